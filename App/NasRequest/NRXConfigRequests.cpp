// The device-configuration requests and the names of the settings.
#include "NRXConfigRequests.h"

#include "LastError.h"
#include "NRXFrame.h"
#include "ShareStatusJson.h"
#include "Text.h"

#include <memory>
#include <new>
#include <vector>

namespace {

struct ConfigItemName {
    int32_t item;
    const char* section;
    const char* key;
};

// The NAS names each setting by these exact texts.
const ConfigItemName kConfigItems[] = {
    {NRX_CONFIG_ITEM_SMART_SYNC, "Synchronize", "smart sync"},
    {NRX_CONFIG_ITEM_CONFLICT_POLICY, "Policy", "conflict Policy"},
    {NRX_CONFIG_ITEM_BLACK_FILE_FILTER, "Policy", "black file filter"},
    {NRX_CONFIG_ITEM_MAIL_SEND_METHOD, "Mails", "send method"},
    {NRX_CONFIG_ITEM_MAIL_SENDER_ADDRESS, "Mails", "sender address"},
    {NRX_CONFIG_ITEM_MAIL_SMTP_AUTH, "Mails", "sender smtp auth"},
    {NRX_CONFIG_ITEM_MAIL_USER_NAME, "Mails", "sender username"},
    {NRX_CONFIG_ITEM_MAIL_PASSWORD, "Mails", "sender password"},
    {NRX_CONFIG_ITEM_MAIL_SERVER_NAME, "Mails", "server name"},
    {NRX_CONFIG_ITEM_MAIL_SERVER_PORT, "Mails", "server port"},
    {NRX_CONFIG_ITEM_MAIL_SERVER_SECURE, "Mails", "server secure"},
    {NRX_CONFIG_ITEM_MAIL_SECURITY_PROTOCOL, "Mails", "server security protocol"},
    {NRX_CONFIG_ITEM_OFFICIAL_VERSION, "Config", "official version"},
    {NRX_CONFIG_ITEM_MANUAL_VERSION, "Config", "manual version"},
};

bool EqualsAsciiNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

// The device UID as it goes into the query: the NAS's decoding gives back the very text,
// and no text of it can add a parameter.
bool DeviceUidArgument(LPCWSTR lpDeviceUID, std::string& out) {
    std::string utf8;
    if (!NRXRequestCore::ShortUtf8(lpDeviceUID, utf8))
        return false;
    out = NRXRequestCore::EscapeComponent(lpDeviceUID);
    return true;
}

// A user name as it goes into the query: percent-encoded, at most 259 bytes.
bool UserArgument(LPCWSTR lpUserName, std::string& out) {
    std::wstring encoded = lpUserName;
    NRXUrlEncode(encoded);
    return NRXRequestCore::ShortUtf8(encoded.c_str(), out);
}

std::string Base64OfUtf8(const std::wstring& text, bool& ok) {
    const std::string utf8 = win32::WideToUtf8(text);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[(utf8.size() + 2) / 3 * 4 + 1]);
    ok = buffer != nullptr;
    if (!ok)
        return std::string();
    const int written =
        NRXBase64Encode(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), buffer.get());
    return std::string(buffer.get(), static_cast<size_t>(written));
}

LPWSTR CopyValue(const std::wstring& text) {
    auto* copy = new (std::nothrow) WCHAR[text.size() + 1];
    if (copy) {
        text.copy(copy, text.size());
        copy[text.size()] = 0;
    }
    return copy;
}

// Cut to the field, never overrun.
template <size_t N> void CutCopy(WCHAR (&field)[N], const std::wstring& text) {
    const size_t length = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field, length);
    field[length] = 0;
}

// The config lists a read fills: an array for every entry the reply held, one item each;
// an item that cannot be had is left out and the rest keep their order.
template <class Item, class List, class Fill>
void FillList(NRXTelvaRequest& r, List* pList, size_t count, const wchar_t* arrayLine,
              const wchar_t* itemLine, Fill fill) {
    if (count == 0)
        return;
    auto** items = new (std::nothrow) Item*[count]();
    if (!items) {
        r.Line(arrayLine);
        return;
    }
    pList->ppItems = items;
    for (size_t i = 0; i < count; ++i) {
        auto* item = new (std::nothrow) Item();
        if (!item || !fill(*item, i)) {
            delete item;
            r.Line(itemLine);
            continue;
        }
        items[pList->unCount++] = item;
    }
}

// A read of this family: its URL on the record's CGI and the settings they share.
void ConfigRead(NRXTelvaRequest& r, const NRXConnectionInfo* pInfo, const std::string& query) {
    r.m_url = r.CgiRoot(pInfo, std::string()) + query;
    r.m_headers = NRX_HEADERS_FORM;
    r.m_proxyAuthName = L"HTTP_STATUS_PROXY_AUTH_REQ";
}

// The NAS's error reaches the caller only through the status output.
bool ErrorStatus(const NRXTelvaRequest& r, int status, int* pStatus) {
    *pStatus = status;
    if (status == 0)
        return false;
    r.Line(L": get error status(%d)", status);
    return true;
}

template <class List> void FreeList(List* pList) {
    if (!pList)
        return;
    for (uint32_t i = 0; pList->ppItems && i < pList->unCount; ++i) {
        if (pList->ppItems[i])
            delete[] pList->ppItems[i]->lpValue;
        delete pList->ppItems[i];
    }
    delete[] pList->ppItems;
    pList->ppItems = nullptr;
    pList->unCount = 0;
}

} // namespace

bool GetConfigItemContent(int32_t nItem, std::wstring& strSection, std::wstring& strKey) {
    strSection.clear();
    strKey.clear();
    for (const auto& name : kConfigItems) {
        if (name.item != nItem)
            continue;
        strSection = win32::Utf8ToWide(name.section);
        strKey = win32::Utf8ToWide(name.key);
        return true;
    }
    return false;
}

int32_t DeviceConfigKeyToItem(const std::string& section, const std::string& key) {
    if (section.empty() || key.empty())
        return 0;
    for (const auto& name : kConfigItems)
        if (EqualsAsciiNoCase(section, name.section) && EqualsAsciiNoCase(key, name.key))
            return name.item;
    return 0;
}

int NRXSetDeviceConfigInfo(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel,
                           LPCWSTR lpUserName, LPCWSTR lpDeviceUID, LPCWSTR lpPassword, int nTemplate,
                           const NRX_TELVA_DEVICE_CONFIG_ITEM_LIST* pItems, int* pStatus) {
    NRXTelvaRequest r(L"NRXSetDeviceConfigInfo", lpHost, nPort);
    if (!lpUserName || !lpUserName[0] || !lpDeviceUID || !lpDeviceUID[0] || !pStatus || !pItems ||
        pItems->unCount < 1 || !pItems->ppItems)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string user;
    std::string device;
    if (!UserArgument(lpUserName, user) || !DeviceUidArgument(lpDeviceUID, device))
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;

    cpr::Payload form;
    if (nTemplate == 1)
        form.Add({"template", "1"});
    int n = 0;
    for (uint32_t i = 0; i < pItems->unCount; ++i) {
        const NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO* item = pItems->ppItems[i];
        if (!item)
            continue;
        const std::wstring value = item->lpValue ? item->lpValue : L"";
        std::wstring section;
        std::wstring key;
        if (!GetConfigItemContent(item->nItem, section, key)) {
            r.Line(L": GetConfigItemContent failed(%d)(%s)", item->nItem, value);
            continue;
        }
        std::string sent;
        if (item->nItem == NRX_CONFIG_ITEM_BLACK_FILE_FILTER) {
            // The NAS keeps the filter's entries on one line.
            sent = win32::WideToUtf8(NRXReplaceAll(value, L"\t", L"\\t"));
        } else if (item->nItem == NRX_CONFIG_ITEM_MAIL_PASSWORD) {
            bool ok = false;
            sent = Base64OfUtf8(value, ok);
            if (!ok) {
                r.Line(L": new szPassword buffer failed (%d)", static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
                continue;
            }
        } else {
            sent = win32::WideToUtf8(value);
        }
        form.Add({NRXFormatA("section%d", n), win32::WideToUtf8(section)});
        form.Add({NRXFormatA("key%d", n), win32::WideToUtf8(key)});
        form.Add({NRXFormatA("value%d", n), sent});
        if (item->nAction == 1)
            form.Add({NRXFormatA("action%d", n), "1"});
        ++n;
    }
    if (n == 0) {
        r.Line(L": NRX_PARSE_XML_INVALID_PARAMETER item number(%d)", n);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    if (lpPassword && lpPassword[0]) {
        bool ok = false;
        const std::string password = Base64OfUtf8(lpPassword, ok);
        if (!ok) {
            r.Line(L": new szPassword buffer failed (%d)", static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
            return NRX_PARSE_XML_INVALID_PARAMETER;
        }
        form.Add({"password", password});
    }

    r.m_url =
        r.CgiRoot(pInfo, std::string()) +
        NRXFormatA("?func=orvel_save_device_config&sid=%s&device_uid=%s&user=%s&apply=1&config_number=%d",
                   r.m_sid, device, user, n);
    r.m_post = true;
    r.m_hasForm = true;
    r.m_form = std::move(form);
    r.m_headers = NRX_HEADERS_FORM;
    r.m_proxyAuthName = L"HTTP_STATUS_PROXY_AUTH_REQ";

    CShareJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    ErrorStatus(r, parser.m_nStatus, pStatus);
    return 0;
}

int NRXGetDeviceConfigInfo(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpDeviceUID,
                           int nReadMode, int bCheckExist, int* pCancel, int* pStatus,
                           NRX_TELVA_DEVICE_CONFIG_ITEM_LIST* pItems) {
    NRXTelvaRequest r(L"NRXGetDeviceConfigInfo", lpHost, nPort);
    if (!lpDeviceUID || !lpDeviceUID[0] || !pStatus || !pItems)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string device;
    if (!DeviceUidArgument(lpDeviceUID, device))
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;
    pItems->unCount = 0;
    pItems->ppItems = nullptr;

    std::string suffix = nReadMode == NRX_CONFIG_READ_ALL ? "&get_all=2" : "&get_all=1";
    if (nReadMode == NRX_CONFIG_READ_TEMPLATE)
        suffix += "&get_template=1";
    if (bCheckExist)
        suffix += "&check_exist=1";
    ConfigRead(r, pInfo,
               NRXFormatA("?func=orvel_get_device_config&sid=%s&device_uid=%s%s", r.m_sid, device, suffix));

    CGetConfigItemInfoJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    if (ErrorStatus(r, parser.m_nStatus, pStatus))
        return 0;
    FillList<NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO>(
        r, pItems, parser.m_Items.size(), L": new PNRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO failed",
        L": new NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO failed",
        [&](NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO& item, size_t i) {
            item.nItem = parser.m_Items[i].nItem;
            item.nAction = 0;
            item.lpValue = CopyValue(parser.m_Items[i].strValue);
            return item.lpValue != nullptr;
        });
    return 0;
}

int NRXGetInternalConfigInfo(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel,
                             NRX_TELVA_INTERNAL_CONFIG_ITEM_LIST* pItems) {
    NRXTelvaRequest r(L"NRXGetInternalConfigInfo", lpHost, nPort);
    // The web file manager has no form of this request.
    if (!pItems || !pInfo || !pInfo->bSyncCGI)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    pItems->unCount = 0;
    pItems->ppItems = nullptr;
    ConfigRead(r, pInfo, NRXFormatA("?func=orvel_get_registry&sid=%s", r.m_sid));

    CGetInternalConfigItemInfoJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0 || parser.m_nStatus != 0)
        return result;
    FillList<NRX_TELVA_INTERNAL_CONFIG_ITEM_INFO>(r, pItems, parser.m_Items.size(),
                                                  L": new PNRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO failed",
                                                  L": new NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO failed",
                                                  [&](NRX_TELVA_INTERNAL_CONFIG_ITEM_INFO& item, size_t i) {
                                                      item.nKey = parser.m_Items[i].nItem;
                                                      item.lpValue = CopyValue(parser.m_Items[i].strValue);
                                                      return item.lpValue != nullptr;
                                                  });
    return 0;
}

int NRXGetConfigNotifyInfo(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpUserName,
                           LPCWSTR lpDeviceUID, int nLower, int nUpper, int* pCancel, int* pStatus,
                           NRX_TELVA_CONFIG_NOTIFY_ITEM_LIST* pEvents) {
    NRXTelvaRequest r(L"NRXGetConfigNotifyInfo", lpHost, nPort);
    if (!pStatus || !pEvents || static_cast<uint32_t>(nUpper) < static_cast<uint32_t>(nLower))
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string suffix;
    std::string text;
    if (lpUserName && lpUserName[0]) {
        if (!UserArgument(lpUserName, text))
            return r.InvalidParameter(r.m_invalidFormat);
        suffix += "&user=" + text;
    }
    if (lpDeviceUID && lpDeviceUID[0]) {
        if (!DeviceUidArgument(lpDeviceUID, text))
            return r.InvalidParameter(r.m_invalidFormat);
        suffix += "&device_uid=" + text;
    }
    *pStatus = -1;
    pEvents->unCount = 0;
    pEvents->ppItems = nullptr;
    r.m_url =
        r.CgiRoot(pInfo, std::string()) +
        NRXFormatA("?func=orvel_query_notify&sid=%s&lower=%d&upper=%d%s", r.m_sid, nLower, nUpper, suffix);
    r.m_headers = NRX_HEADERS_FORM;
    r.m_proxyAuthName = L"HTTP_STATUS_PROXY_AUTH_REQ";
    r.m_closingSeparator = L" ";

    CGetConfigNotifyItemInfoJson parser;
    parser.m_strExpectedUserName = lpUserName ? lpUserName : L"";
    parser.m_strExpectedDeviceUID = lpDeviceUID ? lpDeviceUID : L"";
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    if (ErrorStatus(r, parser.m_nStatus, pStatus))
        return 0;
    FillList<NRX_TELVA_CONFIG_NOTIFY_ITEM_INFO>(r, pEvents, parser.m_Events.size(),
                                                L": new PNRX_TELVA_CONFIG_NOTIFY_ITEM_INFO failed",
                                                L": new NRX_TELVA_CONFIG_NOTIFY_ITEM_INFO failed",
                                                [&](NRX_TELVA_CONFIG_NOTIFY_ITEM_INFO& item, size_t i) {
                                                    const ConfigNotifyEvent& e = parser.m_Events[i];
                                                    item.nEventID = e.nEventID;
                                                    item.nAction = e.nAction;
                                                    item.nType = e.nType;
                                                    item.nStatus = e.nStatus;
                                                    CutCopy(item.szTime, e.strTime);
                                                    CutCopy(item.szUser, e.strUser);
                                                    CutCopy(item.szDeviceUID, e.strDeviceUID);
                                                    CutCopy(item.szModifier, e.strModifier);
                                                    item.lpValue = nullptr;
                                                    if (!e.strValue.empty()) {
                                                        item.lpValue = CopyValue(e.strValue);
                                                        return item.lpValue != nullptr;
                                                    }
                                                    return true;
                                                });
    return 0;
}

int NRXGetConfigACL(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel, int* pStatus,
                    NRX_TELVA_CONFIG_ACL_INFO* pFlags) {
    NRXTelvaRequest r(L"NRXGetConfigACL", lpHost, nPort);
    if (!pStatus || !pFlags)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pStatus = -1;
    *pFlags = NRX_TELVA_CONFIG_ACL_INFO{};
    ConfigRead(r, pInfo, NRXFormatA("?func=orvel_get_config_acl&sid=%s", r.m_sid));

    CGetConfigACLInfoJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    if (ErrorStatus(r, parser.m_nStatus, pStatus))
        return 0;
    pFlags->bManagerMode = parser.m_bManagerMode;
    pFlags->bUseManagerPassword = parser.m_bUseManagerPassword;
    pFlags->bClientSetConfig = parser.m_bClientSetConfig;
    pFlags->bSmartSync = parser.m_bSmartSync;
    pFlags->bConflictPolicy = parser.m_bConflictPolicy;
    pFlags->bBlackFileFilter = parser.m_bBlackFileFilter;
    pFlags->bMails = parser.m_bMails;
    return 0;
}

void NRXFreeDeviceConfigItemList(NRX_TELVA_DEVICE_CONFIG_ITEM_LIST* pList) {
    FreeList(pList);
}

void NRXFreeInternalConfigItemList(NRX_TELVA_INTERNAL_CONFIG_ITEM_LIST* pList) {
    FreeList(pList);
}

void NRXFreeConfigNotifyItemList(NRX_TELVA_CONFIG_NOTIFY_ITEM_LIST* pList) {
    FreeList(pList);
}
