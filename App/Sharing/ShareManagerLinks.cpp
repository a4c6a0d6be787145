// The share-link operations: a link of items got or made, read from an older NAS,
// registered with its options, changed, mailed by the NAS, its items and the user's links
// listed, and deleted. Access codes and mail passwords go to the request functions only;
// no line here writes them.
#include "NRXShareLinkRequests.h"
#include "SessionService.h"
#include "ShareManager.h"
#include "ShareManagerCall.h"
#include "ShareManagerTexts.h"
#include "TelvaDebugLog.h"
#include "Win32.h"

#include <memory>

namespace {

// What the request does with a link besides making it: the NAS mails it when there are
// addressees.
int DownloadType(const CString& addressees) {
    return addressees.IsEmpty() ? NRX_LINK_CREATE_DOWNLOAD_LINK : NRX_LINK_EMAIL_DOWNLOAD_LINK;
}

// A link with an expiry date ends then; without one it is valid for ever.
int ValidKind(const CString& expireDate) {
    return expireDate.IsEmpty() ? NRX_LINK_VALID_FOREVER : NRX_LINK_VALID_SPECIFIC_TIME;
}

} // namespace

int CShareManager::RunLinkChange(LPCWSTR name, LONG* cancel, const std::function<int(Call&)>& request) {
    if (const int r = CheckEnabled(name))
        return r;
    Call call(*this, name, cancel);
    // Without a request description nothing was asked: never a success.
    if (!call.Clone())
        return Cancelled(cancel) ? ERROR_REQUEST_ABORTED : kFailed;
    // A NAS that takes the change without a word of status has taken it.
    call.status = 0;
    call.parse = request(call);
    call.Release();
    const int result = MapResult(call);
    if (call.parse != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s Failed(dwParseResult=%d)", name, call.parse);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s Failed(dwStatus=%d)", name, result);
    return result;
}

int CShareManager::GetandCreateShareLink(const CString& shareDir, const CString& names, const CString& host,
                                         const CString& password, const CString& expireDate,
                                         CString& expireTime, CString& linkUrl, CString& linkName,
                                         CString& ssid, CString& linkPrefix, const CString& slaveId,
                                         BOOL cloud, BOOL customHost, USHORT port, LONG* cancel, BOOL ssl) {
    constexpr LPCWSTR name = L"GetandCreateShareLink";
    if (const int r =
            CheckArguments(name, !shareDir.IsEmpty() && !names.IsEmpty() && (cloud || !host.IsEmpty())))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    auto result = std::make_unique<ShareLinkResult>();
    const CString requested = expireTime;
    call.parse = NRXGetandCreateShareLink(call.clone, call.host.GetString(), call.port, slaveId.GetString(),
                                          ValidKind(expireDate), host.GetString(), shareDir.GetString(),
                                          names.GetString(), password.GetString(), expireDate.GetString(),
                                          requested.GetString(), ssl ? 1 : 0, cloud ? 1 : 0,
                                          customHost ? 1 : 0, port, call.Cancel(), result.get());
    call.Release();
    linkUrl = result->szLinkUrl;
    linkName = result->szLinkName;
    expireTime = result->szExpireTime;
    ssid = result->szSsid;
    linkPrefix = result->szSlaveID;
    int code;
    if (call.parse == 0)
        code = result->nStatus;
    else
        code = call.parse == 2 ? UnreachableResult() : kFailed;
    if (call.parse != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetandCreateShareLink Failed(dwParsingRet=%d)",
                  call.parse);
    if (code != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetandCreateShareLink Failed(dwStatus=%d)", code);
    return code;
}

int CShareManager::GetShareLink(const CString& nasPath, const CString& host, const CString& addressees,
                                const CString& password, const CString& expireDate, CString& expireTime,
                                CString& linkUrl, const CString& slaveId, LONG* cancel, BOOL ssl) {
    constexpr LPCWSTR name = L"GetShareLink";
    if (const int r = CheckArguments(name, !nasPath.IsEmpty() && !host.IsEmpty()))
        return r;
    WCHAR link[NRX_SHARE_LINK_TEXT_CHARS] = {};
    WCHAR expiry[NRX_SHARE_LINK_TEXT_CHARS] = {};
    const CString requested = expireTime;
    bool sent = false;
    const int result = RunPlain(name, cancel, Retry::Standard, 3, [&](Call& call) {
        sent = true;
        link[0] = expiry[0] = 0;
        int chars = NRX_SHARE_LINK_TEXT_CHARS;
        return NRXGetShareLink(call.clone, call.host.GetString(), call.port, slaveId.GetString(),
                               DownloadType(addressees), ValidKind(expireDate), host.GetString(),
                               addressees.GetString(), nasPath.GetString(), password.GetString(),
                               expireDate.GetString(), requested.GetString(), ssl ? 1 : 0, call.Cancel(),
                               &chars, expiry, link, &call.status);
    });
    if (sent) {
        linkUrl = link;
        expireTime = expiry;
    }
    return result;
}

int CShareManager::CreateShareLink(const CString& nasPath, const CString& host, const CString& addressees,
                                   const CString& password, const CString& mailPassword,
                                   const CString& expireDate, const CString& expireTime,
                                   const CString& linkList, const CString& validity, const CString& subject,
                                   const CString& message, const CString& slaveId, LONG* cancel, BOOL ssl) {
    constexpr LPCWSTR name = L"CreateShareLink";
    if (const int r = CheckArguments(name, !nasPath.IsEmpty() && !host.IsEmpty()))
        return r;
    return RunLinkChange(name, cancel, [&](Call& call) {
        return NRXCreateShareLink(call.clone, call.host.GetString(), call.port, slaveId.GetString(),
                                  DownloadType(addressees), ValidKind(expireDate), host.GetString(),
                                  addressees.GetString(), nasPath.GetString(), password.GetString(),
                                  mailPassword.GetString(), expireDate.GetString(), ssl ? 1 : 0,
                                  expireTime.GetString(), linkList.GetString(), validity.GetString(),
                                  subject.GetString(), message.GetString(), call.Cancel(), &call.status);
    });
}

int CShareManager::UpdateShareLink(const CString& host, const CString& password, const CString& expireDate,
                                   const CString& expireTime, const CString& linkName,
                                   const CString& validity, const CString& ssid, const CString& linkPrefix,
                                   CString& newLinkUrl, BOOL ssl, BOOL uploadAllowed, BOOL cloudLink,
                                   BOOL customHost, USHORT port, LONG* cancel) {
    constexpr LPCWSTR name = L"UpdateShareLink";
    newLinkUrl.Empty();
    if (const int r = CheckArguments(name, !ssid.IsEmpty() && (cloudLink || !host.IsEmpty())))
        return r;
    std::vector<WCHAR> link(NRX_SHARE_LINK_URL_CHARS, 0);
    int parse = -1;
    const int result = RunLinkChange(name, cancel, [&](Call& call) {
        int chars = NRX_SHARE_LINK_URL_CHARS;
        parse = NRXUpdateShareLink(call.clone, call.host.GetString(), call.port, linkPrefix.GetString(),
                                   ValidKind(expireDate), port, host.GetString(), password.GetString(),
                                   expireDate.GetString(), ssl ? 1 : 0, uploadAllowed ? 1 : 0,
                                   customHost ? 1 : 0, expireTime.GetString(), ssid.GetString(),
                                   linkName.GetString(), validity.GetString(), cloudLink ? 1 : 0,
                                   call.Cancel(), &chars, link.data(), &call.status);
        return parse;
    });
    // The NAS may write a word before the link itself.
    if (parse == 0 && link[0])
        newLinkUrl = sharetexts::LinkFromHttp(CString(link.data()));
    return result;
}

int CShareManager::SendShareLinkMail(const CString& ssid, const CString& addressees, const CString& subject,
                                     const CString& content, const CString& mailPassword,
                                     const CString& slaveId, int includeAccessCode, LONG* cancel) {
    constexpr LPCWSTR name = L"SendShareLinkMail";
    if (const int r = CheckArguments(name, !ssid.IsEmpty() && !addressees.IsEmpty() && !subject.IsEmpty() &&
                                               !content.IsEmpty()))
        return r;
    return RunLinkChange(name, cancel, [&](Call& call) {
        return NRXSendShareLinkMail(call.clone, call.host.GetString(), call.port, slaveId.GetString(),
                                    call.Cancel(), includeAccessCode, addressees.GetString(),
                                    subject.GetString(), content.GetString(), ssid.GetString(),
                                    mailPassword.GetString(), &call.status);
    });
}

int CShareManager::SendShareLinkMail2(const CString& ssids, const CString& addressees, const CString& subject,
                                      const CString& content, const CString& mailPassword,
                                      const CString& slaveId, int includeAccessCode, LONG* cancel) {
    constexpr LPCWSTR name = L"SendShareLinkMail2";
    if (const int r = CheckArguments(name, !ssids.IsEmpty() && !addressees.IsEmpty() && !subject.IsEmpty() &&
                                               !content.IsEmpty()))
        return r;
    return RunLinkChange(name, cancel, [&](Call& call) {
        return NRXSendShareLinkMail2(call.clone, call.host.GetString(), call.port, slaveId.GetString(),
                                     call.Cancel(), includeAccessCode, DownloadType(addressees),
                                     addressees.GetString(), subject.GetString(), content.GetString(),
                                     ssids.GetString(), mailPassword.GetString(), &call.status);
    });
}

int CShareManager::GetShareLinkItemList(const CString& ssid, const CString& dir, const CString& linkPrefix,
                                        int* count, std::vector<ShareLinkItemEntry>& items, LONG* cancel) {
    constexpr LPCWSTR name = L"GetShareLinkItemList";
    if (const int r = CheckArguments(name, !ssid.IsEmpty() && count && *count > 0))
        return r;
    const int capacity = *count;
    std::vector<ShareLinkItemRecord> buffers(static_cast<size_t>(capacity));
    std::vector<ShareLinkItemRecord*> slots;
    for (ShareLinkItemRecord& b : buffers)
        slots.push_back(&b);
    slots.push_back(nullptr);
    int filled = 0;
    int total = 0;
    const int result = RunPlain(name, cancel, Retry::Standard, 3, [&](Call& call) {
        for (ShareLinkItemRecord& b : buffers)
            b = ShareLinkItemRecord();
        filled = capacity;
        total = 0;
        const int parse = NRXGetShareLinkItemList(call.clone, call.host.GetString(), call.port,
                                                  dir.GetString(), linkPrefix.GetString(), call.Cancel(),
                                                  ssid.GetString(), &total, &filled, slots.data());
        // The share page has no status of its own: an answer is the NAS's success.
        if (parse == 0)
            call.status = 0;
        return parse;
    });
    *count = 0;
    if (result != 0)
        return result;
    for (int i = 0; i < filled && i < capacity; ++i) {
        items.push_back(
            {buffers[static_cast<size_t>(i)].strFileName.c_str(), buffers[static_cast<size_t>(i)].bIsFolder});
        ++*count;
    }
    return 0;
}

int CShareManager::GetShareLinkList(int first, int end, const CString& nodeId, int* total,
                                    std::vector<ShareLinkRecord>& links, LONG* cancel) {
    constexpr LPCWSTR name = L"GetShareLinkList";
    if (const int r = CheckArguments(name, first >= 0 && end - first >= 1))
        return r;
    const int pageSize = end - first;
    std::vector<ShareLinkListRecord> buffers(static_cast<size_t>(pageSize));
    std::vector<ShareLinkListRecord*> slots;
    for (ShareLinkListRecord& b : buffers)
        slots.push_back(&b);
    slots.push_back(nullptr);
    const CString ownNode = m_pConnection ? m_pConnection->GetSlaveID() : CString();
    int nasTotal = 0;
    int accepted = 0;
    int result = 0;
    for (int start = first; !Cancelled(cancel);) {
        int pageTotal = start;
        int returned = 0;
        const int pageResult = RunPlain(name, cancel, Retry::Standard, 3, [&](Call& call) {
            for (ShareLinkListRecord& b : buffers)
                b = ShareLinkListRecord();
            pageTotal = start;
            returned = pageSize;
            const int parse =
                NRXGetShareLinkList(call.clone, call.host.GetString(), call.port, nodeId.GetString(),
                                    pageSize, call.Cancel(), &pageTotal, &returned, slots.data());
            if (parse == 0)
                call.status = 0;
            return parse;
        });
        if (pageResult != 0) {
            // The links read so far stay; the caller learns that the list is not whole.
            result = pageResult;
            break;
        }
        nasTotal = pageTotal;
        if (nasTotal < 1 || returned < 1)
            break;
        for (int i = 0; i < returned && i < pageSize; ++i) {
            const ShareLinkListRecord& b = buffers[static_cast<size_t>(i)];
            if (b.strDownloadLink.empty() || b.strFileName.empty() || b.strSsid.empty())
                continue;
            ShareLinkRecord link;
            link.strSsid = b.strSsid.c_str();
            link.strItemPath = b.strFileName.c_str();
            link.strDownloadLink = b.strDownloadLink.c_str();
            link.strCreator = b.strCreator.c_str();
            link.strLinkName = b.strLinkName.c_str();
            link.bIsFolder = b.bIsFolder;
            link.nMultiple = b.nMultiple;
            if (!nodeId.IsEmpty() && nodeId != ownNode)
                link.strDownloadLink = sharetexts::UrlForNode(link.strDownloadLink, nodeId);
            if (link.strItemPath.Find(L"vtf://") >= 0 && m_pConnection) {
                CString text;
                m_pConnection->GetShareLinkInfo(text, link.strItemPath, nodeId);
                if (!text.IsEmpty())
                    link.strItemPath = text;
            }
            link.strNodeID = nodeId;
            links.push_back(std::move(link));
            ++accepted;
        }
        start += returned;
        if (accepted >= nasTotal || accepted >= pageSize || start >= nasTotal)
            break;
    }
    if (total)
        *total = nasTotal;
    return result;
}

int CShareManager::DeleteShareLink(const CString& itemPath, const CString& downloadLink, const CString& ssid,
                                   const CString& nasId, LONG* cancel) {
    constexpr LPCWSTR name = L"DeleteShareLink";
    if (const int r = CheckArguments(name, !itemPath.IsEmpty() && !downloadLink.IsEmpty()))
        return r;
    return RunPlain(name, cancel, Retry::Single, 1, [&](Call& call) {
        return NRXDeleteShareLink(call.clone, call.host.GetString(), call.port, nasId.GetString(),
                                  itemPath.GetString(), downloadLink.GetString(), ssid.GetString(),
                                  call.Cancel(), &call.status);
    });
}
