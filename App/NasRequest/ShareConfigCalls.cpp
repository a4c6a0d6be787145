#include "ShareConfigCalls.h"

#include "NRXMaintenanceRequests.h"
#include "NRXResult.h"
#include "NRXShareQueries.h"
#include "Norb.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include <memory>

namespace {

// A read answered 4 (no reply in time) or 12 (service unavailable) is worth another try.
bool Retryable(int result) {
    return result == NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL ||
           result == NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL;
}

bool Cancelled(LONG* cancel) {
    return cancel && __atomic_load_n(cancel, __ATOMIC_SEQ_CST) != 0;
}

// A caller's list in the request's form; the texts stay the caller's.
struct ItemList {
    std::vector<NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO> items;
    std::vector<PNRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO> slots;
    NRX_TELVA_DEVICE_CONFIG_ITEM_LIST list{};

    explicit ItemList(const std::vector<NasConfigItem>& from) {
        items.reserve(from.size());
        for (const NasConfigItem& item : from)
            items.push_back({item.nItem, const_cast<LPWSTR>(item.strValue.GetString()), item.nAction});
        for (NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO& item : items)
            slots.push_back(&item);
        list.unCount = static_cast<uint32_t>(slots.size());
        list.ppItems = slots.data();
    }
};

} // namespace

int CShareConfigCalls::Run(LPCWSTR name, const ShareCallTarget& target, bool repeat, LONG* cancel,
                           int* status, const std::function<int(NRXConnectionInfo*, int*)>& request) const {
    *status = -1;
    NRXConnectionInfo* clone = nullptr;
    if (NorbCloneConnectionInstance(target.hEngineConnection, &clone) != 0 || !clone) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s NorbCloneConnectionInstance failed", name);
        return -1;
    }
    int result = request(clone, status);
    for (int attempt = 1; repeat && attempt < 3 && Retryable(result); ++attempt) {
        if (Cancelled(cancel) || !IsShareEnable() || !TelvaUtils::IsConnectionAlive())
            break;
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s dwParsingRet(%d) retry(%d)", name, result, attempt);
        *status = -1;
        result = request(clone, status);
    }
    NorbDestroyConnectionInstance(target.hEngineConnection, clone);
    return result;
}

int CShareConfigCalls::Result(int request, int status, bool noConfigIsTwo, LONG* cancel) {
    if (request == 0 && status == 0)
        return 0;
    if (Cancelled(cancel))
        return ERROR_REQUEST_ABORTED;
    if (request == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL || (request != 0 && !TelvaUtils::IsConnectionAlive()))
        return TelvaUtils::IsConnectionAlive() ? ERROR_BAD_NETPATH : ERROR_NETWORK_UNREACHABLE;
    if (request == 0 && status == -4 && noConfigIsTwo)
        return ERROR_FILE_NOT_FOUND;
    return -1;
}

// The common checks: the arguments, the connection and sharing.
#define SHARE_CALL_CHECKS(name, valid)                                                                       \
    if (!(valid)) {                                                                                          \
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::" name L" ERROR_INVALID_PARAMETER");                     \
        return ERROR_INVALID_PARAMETER;                                                                      \
    }                                                                                                        \
    if (!target.hEngineConnection) {                                                                         \
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::" name L" ERROR_INVALID_PARAMETER(connection info)");    \
        return ERROR_NOT_SUPPORTED;                                                                          \
    }                                                                                                        \
    if (!IsShareEnable()) {                                                                                  \
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::" name L" !IsShareEnable()");                            \
        return ERROR_NOT_SUPPORTED;                                                                          \
    }

int CShareConfigCalls::GetDeviceConfigInfo(const ShareCallTarget& target, const CString& deviceUID,
                                           int readMode, int checkExist, std::vector<NasConfigItem>& items,
                                           LONG* cancel) const {
    SHARE_CALL_CHECKS(L"GetDeviceConfigInfo", !deviceUID.IsEmpty())
    items.clear();
    int status = -1;
    const int request =
        Run(L"GetDeviceConfigInfo", target, true, cancel, &status, [&](NRXConnectionInfo* info, int* s) {
            NRX_TELVA_DEVICE_CONFIG_ITEM_LIST list{};
            const int r = NRXGetDeviceConfigInfo(info, target.strHost, target.wPort, deviceUID, readMode,
                                                 checkExist, cancel, s, &list);
            items.clear();
            for (uint32_t i = 0; i < list.unCount; ++i)
                if (const NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO* item = list.ppItems[i])
                    items.push_back({item->nItem, item->lpValue ? item->lpValue : L"", 0});
            NRXFreeDeviceConfigItemList(&list);
            return r;
        });
    const int result = Result(request, status, true, cancel);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CShareManager::InternalGetDeviceConfigInfo Failed(dwParsingRet=%d)(dwZEZStatus=%d)",
                  request, status);
    return result;
}

int CShareConfigCalls::SetDeviceConfigInfo(const ShareCallTarget& target, const CString& deviceUID,
                                           const CString& userName, const CString& password, int templateFlag,
                                           const std::vector<NasConfigItem>& items, LONG* cancel) const {
    SHARE_CALL_CHECKS(L"SetDeviceConfigInfo", !deviceUID.IsEmpty() && !userName.IsEmpty() && !items.empty())
    ItemList list(items);
    int status = -1;
    const int request =
        Run(L"SetDeviceConfigInfo", target, false, cancel, &status, [&](NRXConnectionInfo* info, int* s) {
            return NRXSetDeviceConfigInfo(info, target.strHost, target.wPort, cancel, userName, deviceUID,
                                          password.IsEmpty() ? nullptr : password.GetString(), templateFlag,
                                          &list.list, s);
        });
    const int result = Result(request, status, true, cancel);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CShareManager::InternalSetDeviceConfigInfo Failed(dwParsingRet=%d)(dwZEZStatus=%d)",
                  request, status);
    return result;
}

int CShareConfigCalls::GetConfigNotifyInfo(const ShareCallTarget& target, const CString& deviceUID,
                                           const CString& userName, int lower, int upper,
                                           std::vector<ConfigNotifyEvent>& events, LONG* cancel) const {
    SHARE_CALL_CHECKS(L"GetConfigNotifyInfo", upper >= lower)
    events.clear();
    int status = -1;
    const int request =
        Run(L"GetConfigNotifyInfo", target, true, cancel, &status, [&](NRXConnectionInfo* info, int* s) {
            NRX_TELVA_CONFIG_NOTIFY_ITEM_LIST list{};
            const int r = NRXGetConfigNotifyInfo(info, target.strHost, target.wPort, userName, deviceUID,
                                                 lower, upper, cancel, s, &list);
            events.clear();
            for (uint32_t i = 0; i < list.unCount; ++i) {
                const NRX_TELVA_CONFIG_NOTIFY_ITEM_INFO* item = list.ppItems[i];
                if (!item)
                    continue;
                ConfigNotifyEvent e;
                e.nEventID = item->nEventID;
                e.nAction = item->nAction;
                e.nType = item->nType;
                e.nStatus = item->nStatus;
                e.strTime = item->szTime;
                e.strUser = item->szUser;
                e.strDeviceUID = item->szDeviceUID;
                e.strModifier = item->szModifier;
                e.strValue = item->lpValue ? item->lpValue : L"";
                // Share events concern every device of every user; the others must be ours.
                if (e.nAction != 5) {
                    if (!deviceUID.IsEmpty() && deviceUID.CompareNoCase(e.strDeviceUID.c_str()) != 0) {
                        TELVA_LOG(TELVA_LOG_ERROR,
                                  L"CShareManager::GetConfigNotifyInfo strDeviceUID not equal(%s)(%s)",
                                  deviceUID, e.strDeviceUID);
                        continue;
                    }
                    if (!userName.IsEmpty() && userName.CompareNoCase(e.strUser.c_str()) != 0) {
                        TELVA_LOG(TELVA_LOG_ERROR,
                                  L"CShareManager::GetConfigNotifyInfo strUsername not equal(%s)(%s)",
                                  userName, e.strUser);
                        continue;
                    }
                }
                events.push_back(std::move(e));
            }
            NRXFreeConfigNotifyItemList(&list);
            return r;
        });
    return Result(request, status, true, cancel);
}

int CShareConfigCalls::GetConfigACLInfo(const ShareCallTarget& target, NRX_TELVA_CONFIG_ACL_INFO& flags,
                                        LONG* cancel) const {
    SHARE_CALL_CHECKS(L"GetConfigACLInfo", true)
    NRX_TELVA_CONFIG_ACL_INFO read{};
    int status = -1;
    const int request =
        Run(L"GetConfigACLInfo", target, true, cancel, &status, [&](NRXConnectionInfo* info, int* s) {
            return NRXGetConfigACL(info, target.strHost, target.wPort, cancel, s, &read);
        });
    const int result = Result(request, status, false, cancel);
    if (result == 0)
        flags = read;
    return result;
}

int CShareConfigCalls::AuthConfigPassword(const ShareCallTarget& target, const CString& password,
                                          int* verdict, LONG* cancel) const {
    SHARE_CALL_CHECKS(L"AuthConfigPassword", verdict != nullptr)
    int status = -1, answer = -1;
    const int request =
        Run(L"AuthConfigPassword", target, true, cancel, &status, [&](NRXConnectionInfo* info, int* s) {
            return NRXAuthConfigPassword(info, target.strHost, target.wPort, password, cancel, s, &answer);
        });
    const int result = Result(request, status, false, cancel);
    if (result == 0)
        *verdict = answer;
    return result;
}

int CShareConfigCalls::SetUserPolicy(const ShareCallTarget& target, int policy, LONG* cancel) const {
    SHARE_CALL_CHECKS(L"SetUserPolicy", policy == 16 || policy == 32 || policy == 64)
    int status = -1;
    const int request =
        Run(L"SetUserPolicy", target, false, cancel, &status, [&](NRXConnectionInfo* info, int* s) {
            return DorviManSetPolicy(info, target.strHost, target.wPort, policy, cancel, s);
        });
    if (request != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::SetUserPolicy Failed(dwParsingRet=%d)", request);
        if (request == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
            return TelvaUtils::IsConnectionAlive() ? ERROR_BAD_NETPATH : ERROR_NETWORK_UNREACHABLE;
        if (status != 0 && status != -1)
            return status;
        return Cancelled(cancel) ? ERROR_REQUEST_ABORTED : -1;
    }
    if (status != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::SetUserPolicy Failed(dwStatus=%d)", status);
        return status;
    }
    return 0;
}
