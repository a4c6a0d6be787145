// The share-link dialog's link creation: the hosts a link may use, their ports, and the
// worker that has the NAS make the link of the picked items.
#include "ShareFileMainDlg.h"

#include "MainWindowService.h"
#include "SessionService.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"

#include <cwchar>
#include <memory>

namespace {

// The loopback address. As the address of the engine or of the connection it means nothing to
// someone who receives a link, so the code below passes over it and uses the cloud link where one
// is offered.
const wchar_t kRelayEnd[] = L"127.0.0.1";

// A fixed-width text field of the engine's record, which may fill its width.
CString Field(const WCHAR* field, size_t capacity) {
    // The count stops at the capacity because a text that fills its field has no terminator;
    // wcslen would read on into the field behind it.
    size_t length = 0;
    while (length < capacity && field[length])
        ++length;
    return CString(std::wstring(field, length).c_str());
}

bool IsPrivateAddress(const CString& host) {
    BOOL isPrivate = FALSE;
    return TelvaUtils::CheckIPv4Address(isPrivate, host) && isPrivate;
}

// Appends the text to the hosts unless it is there (ignoring case), and gives it the kind
// unless it has one (kind 0 is never stored).
void AddHost(ShareLinkHosts& hosts, const CString& text, int kind) {
    // The first entry of a text wins, place and kind alike, so the order of the calls in
    // ChooseLinkHosts decides both. Empty fields of the address record drop out here.
    if (text.IsEmpty() || hosts.Contains(text))
        return;
    hosts.Hosts.push_back(text);
    if (kind != SHARE_HOST_KIND_NONE && hosts.KindOf(text) < 0)
        hosts.Kinds.emplace_back(text, kind);
}

bool IsChinaCloudName(const CString& name) {
    return TelvaUtils::IsCloudHostName(name, 2);
}

} // namespace

BOOL ShareLinkHosts::Contains(const CString& host) const {
    for (const CString& entry : Hosts)
        if (entry.CompareNoCase(host) == 0)
            return TRUE;
    return FALSE;
}

// The match is exact although Contains ignores case. A host found there in another spelling can
// therefore give -1 here, which is why callers fall back on GetConnectType.
int ShareLinkHosts::KindOf(const CString& host) const {
    for (const auto& [text, kind] : Kinds)
        if (text == host)
            return kind;
    return -1;
}

ShareLinkAddressInfo ShareLinkAddressInfoFrom(const NorbAddressInfo& a) {
    ShareLinkAddressInfo info;
    info.strCloudName = Field(a.szCloudName, NORB_TEXT);
    info.strExternalName = Field(a.szDDNSName, NORB_TEXT);
    info.strWanAddress = Field(a.szExternalAddress, NORB_TEXT);
    info.strLanAddress = Field(a.szLocalAddress, NORB_TEXT);
    CString used = Field(a.szHostAddress, NORB_TEXT);
    if (used.Find(L':') >= 0)
        used = used.Left(used.Find(L':'));
    info.strEngineAddress = used;
    std::vector<CString> list;
    TelvaUtils::SplitByComma(Field(a.szLocalAddressList, 2080), list);
    for (CString& entry : list)
        if (!entry.IsEmpty())
            info.LanAddresses.push_back(entry);
    list.clear();
    TelvaUtils::SplitByComma(Field(a.szDDNSNameList, 2080), list);
    for (CString& entry : list)
        if (!entry.IsEmpty())
            info.ExternalNames.push_back(entry);
    // The order is fixed: the port functions take index 0 or 1 for LAN and 2 or 3 for WAN, the odd
    // one for https. A value outside 1 to 65535 becomes 0, which makes them look for a port
    // elsewhere.
    const int reported[4] = {a.nHttpPort, a.nHttpsPort, a.nExtHttpPort, a.nExtHttpsPort};
    for (int i = 0; i < 4; ++i)
        info.nPorts[i] = reported[i] > 0 && reported[i] <= 0xFFFF ? reported[i] : 0;
    return info;
}

// Works in four steps that build on each other: fill the list, pick a default host, let the
// remembered choice replace it, then settle the kind. An empty strHost in the result stands for
// the cloud link.
ShareLinkHosts ChooseLinkHosts(const ShareLinkAddressInfo& info, IConnectionService& connection) {
    ShareLinkHosts hosts;
    const CString& engine = info.strEngineAddress;
    if (!engine.IsEmpty() && engine != kRelayEnd && !hosts.Contains(engine)) {
        // The record's own fields are compared first, and the connection is asked only when none
        // fits. Later calls of AddHost skip this address as a duplicate, so the kind found here
        // stands.
        int kind = SHARE_HOST_KIND_NONE;
        if (TelvaUtils::IsCloudDeviceName(engine))
            kind = SHARE_HOST_KIND_CLOUD_NAME;
        else if (engine == info.strWanAddress)
            kind = SHARE_HOST_KIND_WAN;
        else if (engine == info.strExternalName)
            kind = SHARE_HOST_KIND_EXTERNAL;
        else
            kind = connection.GetConnectType(engine);
        AddHost(hosts, engine, kind);
        hosts.strHost = engine;
    }
    // Names under the China cloud suffix are not offered.
    if (!IsChinaCloudName(info.strCloudName))
        AddHost(hosts, info.strCloudName, SHARE_HOST_KIND_CLOUD_NAME);
    if (!IsChinaCloudName(info.strExternalName))
        AddHost(hosts, info.strExternalName, SHARE_HOST_KIND_EXTERNAL);
    for (const CString& name : info.ExternalNames)
        if (!IsChinaCloudName(name))
            AddHost(hosts, name, SHARE_HOST_KIND_EXTERNAL);
    AddHost(hosts, info.strWanAddress, SHARE_HOST_KIND_WAN);
    AddHost(hosts, info.strLanAddress, SHARE_HOST_KIND_LAN);
    for (const CString& address : info.LanAddresses)
        AddHost(hosts, address, SHARE_HOST_KIND_LAN);
    // Names known to the connection come after those the engine reported, so they only add what is
    // not yet in the list.
    for (const CString& name : connection.GetAddressTexts(SHARE_HOST_KIND_EXTERNAL))
        if (!IsChinaCloudName(name))
            AddHost(hosts, name, SHARE_HOST_KIND_EXTERNAL);

    const CString current = connection.GetCurrentNasAddress();
    // With no address reported the list still gets one entry, the connection's current address, or
    // the cloud link entry when that address is the loopback one.
    if (hosts.Hosts.empty())
        hosts.Hosts.push_back(current == kRelayEnd ? CString(kCloudLinkHost) : current);
    // This entry is added without a kind. Its kind comes from the empty host that stands for it,
    // at the end of the function.
    if (!info.strCloudName.IsEmpty() && connection.IsSupportCloudLink() && !hosts.Contains(kCloudLinkHost))
        hosts.Hosts.push_back(kCloudLinkHost);

    // Only reached with an empty host when the engine gave no usable address. If the connection
    // runs over the loopback address and the cloud link is offered, the host stays empty on
    // purpose.
    if (hosts.strHost.IsEmpty()) {
        if (current != kRelayEnd && hosts.Contains(current))
            hosts.strHost = current;
        else if (!(current == kRelayEnd && hosts.Contains(kCloudLinkHost)))
            hosts.strHost = hosts.Hosts.front();
    }

    // The last host chosen for a link wins when it is still offered.
    CString lastHost;
    int lastKind = 0;
    BOOL lastSsl = FALSE;
    connection.GetShareLinkChoice(lastHost, lastKind, lastSsl);
    if (lastKind == SHARE_HOST_KIND_CLOUD_LINK && hosts.Contains(kCloudLinkHost)) {
        // The remembered host is compared with the default first; when they are the same there is
        // nothing to replace.
        hosts.strHost.Empty();
    } else if (!lastHost.IsEmpty() && lastHost.CompareNoCase(hosts.strHost) != 0) {
        bool taken = false;
        if (hosts.Contains(lastHost)) {
            hosts.strHost = lastHost;
            taken = true;
        } else if (lastKind != SHARE_HOST_KIND_NONE) {
            for (const auto& [text, kind] : hosts.Kinds)
                if (kind == lastKind) {
                    hosts.strHost = text;
                    hosts.nHostKind = kind;
                    taken = true;
                    break;
                }
        }
        // The connection's configured DNS name is accepted even when the list lacks it. It is not
        // added to the list, so CreateLink later treats it as a custom host and works out its port
        // itself.
        const CString configured = connection.GetHostName();
        if (!taken && !configured.IsEmpty() && !TelvaUtils::IsCloudDeviceName(configured) &&
            TelvaUtils::IsValidHostName(configured) && configured.CompareNoCase(lastHost) == 0)
            hosts.strHost = lastHost;
    }

    // The kind is still 0 unless the search by kind set it. An empty host gives 7; others take the
    // listed kind, or the connection's answer when the map has none.
    if (hosts.nHostKind == SHARE_HOST_KIND_NONE) {
        if (hosts.strHost.IsEmpty() || hosts.strHost == kRelayEnd) {
            hosts.nHostKind = SHARE_HOST_KIND_CLOUD_LINK;
        } else {
            const int listed = hosts.KindOf(hosts.strHost);
            hosts.nHostKind = listed >= 0 ? listed : connection.GetConnectType(hosts.strHost);
        }
    }
    return hosts;
}

USHORT ShareLinkPortForHost(const CString& host, BOOL ssl, const int (&ports)[4],
                            IConnectionService& connection) {
    if (host.IsEmpty())
        return 0;
    const int kind = connection.GetConnectType(host);
    const bool lan = kind == SHARE_HOST_KIND_LAN || kind == SHARE_HOST_KIND_DEVICE_NAME ||
                     (kind == SHARE_HOST_KIND_NONE && IsPrivateAddress(host));
    int port = lan ? ports[ssl ? 1 : 0] : ports[ssl ? 3 : 2];
    if (port <= 0 || port > 0xFFFF)
        port = connection.GetPortForType(kind, ssl);
    if (port <= 0 || port > 0xFFFF)
        port = TelvaUtils::GetDefaultPort(ssl);
    return static_cast<USHORT>(port);
}

USHORT ShareLinkCustomHostPort(const CString& host, BOOL ssl, const int (&ports)[4],
                               IConnectionService& connection) {
    // The name test comes first, so a valid DNS name takes the WAN side without being tried as an
    // IPv4 address.
    const bool lan = !TelvaUtils::IsValidHostName(host) && IsPrivateAddress(host);
    int port = lan ? ports[ssl ? 1 : 0] : ports[ssl ? 3 : 2];
    if (port <= 0 || port > 0xFFFF)
        port = connection.GetPortForType(lan ? SHARE_HOST_KIND_LAN : SHARE_HOST_KIND_WAN, ssl);
    // Unlike ShareLinkPortForHost this does not end in a default port: 0 tells the caller that no
    // port is known.
    return static_cast<USHORT>(port > 0 && port <= 0xFFFF ? port : 0);
}

USHORT CShareFileMainDlg::GetLinkPortForHost(const CString& host, BOOL ssl) {
    IMainWindowService* window = TelvaGetMainWindow();
    IConnectionService* connection = Connection();
    if (host.IsEmpty() || !window || !window->IsSessionValid(m_pSession) || !connection)
        return 0;
    return ShareLinkPortForHost(host, ssl, m_AddressInfo.nPorts, *connection);
}

// Runs on the worker and needs m_pSession, which CreateLink has checked by then. The old hosts are
// cleared first, so a missing connection leaves an empty list instead of stale entries.
BOOL CShareFileMainDlg::BuildLinkHostList() {
    IConnectionService* connection = Connection();
    m_KindMap.clear();
    m_AddressInfo = ShareLinkAddressInfo();
    m_Record.strHost.Empty();
    m_HostList.clear();
    if (!connection)
        return FALSE;
    auto record = std::make_unique<NorbConnectionInformation>();
    *record = NorbConnectionInformation{};
    HANDLE engine = connection->GetNasEngineConnection();
    // A failed query does not end the work: the address record stays empty and ChooseLinkHosts
    // goes by what the connection knows. The closing flag is passed so that the request can be
    // cancelled.
    if (engine && NorbGetConnectionInformation(engine, NORB_CI_ADDRESSES, m_pSession->GetSlaveID(),
                                               &m_lClosing, record.get()) == 0) {
        m_AddressInfo = ShareLinkAddressInfoFrom(record->addressInfo);
    }
    const ShareLinkHosts hosts = ChooseLinkHosts(m_AddressInfo, *connection);
    m_HostList = hosts.Hosts;
    m_KindMap = hosts.Kinds;
    m_Record.strHost = hosts.strHost;
    m_Record.nHostKind = hosts.nHostKind;
    return TRUE;
}

unsigned __stdcall CShareFileMainDlg::CreateandShareLinkProc(void* param) {
    auto* dialog = static_cast<CShareFileMainDlg*>(param);
    // The result (2 for a link made, 3 for a failure) is stored before the message is posted, so
    // that it is in place when the dialog handles it. Posting also keeps this thread from waiting
    // on the dialog's.
    dialog->m_nWorkerResult = dialog->CreateLink() == 0 ? 2 : 3;
    dialog->PostMessage(WM_SHARE_WORK_DONE);
    return 0;
}

// Returns 0 on success, else -1 or the manager's code. Connections that support the combined
// request get one link for several items in one call; the others need two calls and take a single
// item.
int CShareFileMainDlg::CreateLink() {
    IMainWindowService* window = TelvaGetMainWindow();
    IConnectionService* connection = Connection();
    IShareManagerService* manager = connection ? connection->GetShareManager() : nullptr;
    if (!window || !m_pSession || !connection || !manager)
        return -1;
    BuildLinkHostList();
    ShareLinkRequest& r = m_Record;
    // An empty host is valid only together with the cloud link kind; otherwise no host was found.
    if ((r.strHost.IsEmpty() && r.nHostKind != SHARE_HOST_KIND_CLOUD_LINK) || m_HostList.empty())
        return -1;
    // The former link is wiped before the request, so a failed attempt leaves no ssid behind.
    // UpdateAndMail refuses to work without one.
    r.strSsid.Empty();
    r.strLinkUrl.Empty();
    r.strLinkName.Empty();
    r.strLinkPrefix.Empty();
    r.NasPaths.clear();
    m_FailedItems.Clear();
    m_nFailedFolders = m_nFailedFiles = 0;
    r.bCombinedRequest = FALSE;

    const SyncPathInfo* local = m_pSession->GetMonitoredPathInfo();
    const SyncPathInfo* nas = m_pSession->GetDestPathInfo();
    const CString nasRoot = nas ? CString(nas->szConnectPath) : CString();
    if (!nasRoot.IsEmpty() && local)
        for (const auto& [name, kind] : m_Items) {
            CString nasPath;
            m_pSession->TranslateBackDir(nasPath, m_strBaseFolder + name,
                                         static_cast<int>(wcslen(local->szConnectPath)), nasRoot,
                                         nas->hConnection, 0);
            r.NasPaths.push_back(nasPath);
        }
    CString expiry;
    if (r.bHasExpiry)
        expiry.Format(L"%I64d", r.llExpiry);
    else
        expiry.Format(L"%d", 0);
    const CString slave = m_pSession->GetSlaveID();
    int result = -1;

    if (connection->IsSupportGetandCreateLink()) {
        CString shareDir, names;
        // One request covers one folder. "/Docs/Work/a.txt" gives the folder "/Docs/Work" and the
        // name "a.txt"; an item with a different parent is logged and left out, as is a path with
        // nothing after its last slash.
        for (const CString& path : r.NasPaths) {
            // The engine's NAS paths begin with the share folder, as the request takes the
            // folder: the share directory is the first item's parent, whole.
            const int leafAt = path.ReverseFind(L'/');
            if (leafAt < 0 || leafAt + 1 >= path.GetLength())
                continue;
            const CString parent = path.Left(leafAt);
            // Both strings are tested because the parent of "/a.txt" is itself empty. With
            // shareDir alone, a later item from another folder would replace the folder after
            // names had been collected.
            if (shareDir.IsEmpty() && names.IsEmpty()) {
                shareDir = parent;
            } else if (parent.CompareNoCase(shareDir) != 0) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CShareFileMainDlg::CreateandShareLinkProc Skip (ShareDir=%s)(SharePath=%s)",
                          shareDir, path);
                continue;
            }
            names += path.Mid(leafAt + 1) + L"\t";
        }
        BOOL cloud =
            (connection->IsSupportCloudLink() && connection->IsRelayConnection() && r.strHost == kRelayEnd) ||
            (r.strHost.IsEmpty() && r.nHostKind == SHARE_HOST_KIND_CLOUD_LINK);
        CString host = cloud ? CString() : r.strHost;
        USHORT port = 0;
        BOOL custom = FALSE;
        // A host outside the list is the configured name that ChooseLinkHosts let through; the
        // request must carry its port and the custom flag.
        if (!cloud && !ShareLinkHosts{m_HostList, {}, {}, 0}.Contains(host)) {
            custom = TRUE;
            port = ShareLinkCustomHostPort(host, r.bSSL, m_AddressInfo.nPorts, *connection);
        }
        r.bCloudLink = cloud;
        r.bCustomHost = custom;
        r.usPort = port;
        // The answers go into locals and reach the record only on success, so a failed call cannot
        // leave half a link in it.
        CString linkUrl, linkName, ssid, prefix;
        result = manager->GetandCreateShareLink(shareDir, names, host, r.strPassword, r.strExpireDateText,
                                                expiry, linkUrl, linkName, ssid, prefix, slave, cloud, custom,
                                                port, &m_lClosing, r.bSSL);
        if (result == 0) {
            r.strLinkUrl = linkUrl;
            r.strSsid = ssid;
            r.strLinkName = linkName;
            r.strExpireTime = expiry;
            r.strLinkPrefix = prefix;
            r.bCombinedRequest = TRUE;
            if (cloud)
                connection->UpdateShareLinkReg(CString(), SHARE_HOST_KIND_CLOUD_LINK, r.bSSL);
            else
                connection->UpdateShareLinkReg(host, r.nHostKind, r.bSSL);
        }
        // A result of 0 without a link or ssid counts as a failure. Failed requests leave here
        // too, since both texts were cleared above, so what follows runs only for a link that
        // exists.
        if (r.strLinkUrl.IsEmpty() || r.strSsid.IsEmpty())
            return result == 0 ? -1 : result;
        if (r.NasPaths.size() >= 2) {
            CString dir = TelvaUtils::GetParentPath(r.NasPaths.front(), L'/');
            // Keeps only the part from "/home/.Telva" on when the folder contains it, so
            // "/x/home/.Telva/y" is asked for as "/home/.Telva/y".
            const int team = dir.Find(L"/home/.Telva");
            if (team >= 0)
                dir = dir.Mid(team);
            std::vector<ShareLinkItemEntry> items;
            int count = static_cast<int>(m_Items.size()) + 1;
            if (manager->GetShareLinkItemList(r.strSsid, dir, r.strLinkPrefix, &count, items, &m_lClosing) ==
                    0 &&
                items.size() != m_Items.size()) {
                // Finds the items missing from the link by elimination: all picked items go in,
                // then each one the NAS lists comes out. With three picked and two listed, one
                // stays and is counted by its kind. The link itself still counts as made.
                for (const auto& [name, kind] : m_Items)
                    m_FailedItems.Add(name, kind);
                for (const ShareLinkItemEntry& item : items)
                    m_FailedItems.Remove(item.strFileName);
                for (const auto& [name, kind] : m_FailedItems)
                    ++(kind == SHARE_ITEM_FOLDER ? m_nFailedFolders : m_nFailedFiles);
            }
        }
        return result;
    }

    // The two-call way handles exactly one item. The second test also catches a session without a
    // NAS root, for which no path was translated.
    if (m_Items.size() != 1 || r.NasPaths.size() != 1)
        return -1;
    const CString& nasPath = r.NasPaths.front();
    CString linkUrl;
    result = manager->GetShareLink(nasPath, r.strHost, CString(), r.strPassword, r.strExpireDateText, expiry,
                                   linkUrl, slave, &m_lClosing, r.bSSL);
    if (result != 0)
        return result;
    r.strLinkName = TelvaUtils::GetLeafName(nasPath, L'/');
    r.strLinkUrl = linkUrl;
    r.strExpireTime = expiry;
    // The ssid comes out of the link's query: in "?ssid=0abc&x=1" the text after the five
    // characters of "ssid=" is cut at the next "&", leaving "0abc".
    const int at = linkUrl.Find(L"ssid=");
    if (at >= 0) {
        CString ssid = linkUrl.Mid(at + 5);
        if (ssid.Find(L'&') >= 0)
            ssid = ssid.Left(ssid.Find(L'&'));
        r.strSsid = ssid;
    }
    if (r.strLinkUrl.IsEmpty() || r.strSsid.IsEmpty())
        return -1;
    // If the dialog began to close during the first call, the second is not sent.
    if (m_lClosing)
        return result;
    result = manager->CreateShareLink(
        nasPath, r.strHost, CString(), r.strPassword, CString(), r.strExpireDateText, r.strExpireTime,
        r.strLinkUrl + L";", r.strValidityText, r.strSubject, r.strMessage, slave, &m_lClosing, r.bSSL);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CShareFileMainDlg::CreateandShareLinkProc CreateShareLink(%s)(%s) failure(%d)", nasPath,
                  r.strLinkUrl, result);
    return result;
}
