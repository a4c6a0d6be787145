#include "ShareConfigCalls.h"

#include "NRXMaintenanceRequests.h"
#include "NRXResult.h"
#include "NRXShareQueries.h"
#include "Norb.h"
#include "ShareManagerService.h"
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
            items.push_back(
                {item.nItem, const_cast<LPWSTR>(item.strValue.GetString()), item.nAction ? 1 : 0});
        for (NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO& item : items)
            slots.push_back(&item);
        list.unCount = static_cast<uint32_t>(slots.size());
        list.ppItems = slots.data();
    }
};

} // namespace

int CShareConfigCalls::Run(LPCWSTR name, const ShareCallTarget& target, int tries, LONG* cancel, int* status,
                           bool* networkLost,
                           const std::function<int(NRXConnectionInfo*, int*)>& request) const {
    *status = -1;
    *networkLost = false;
    NRXConnectionInfo* clone = nullptr;
    if (NorbCloneConnectionInstance(target.hEngineConnection, &clone) != 0 || !clone) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s NorbCloneConnectionInstance failed", name);
        return -1;
    }
    int result = request(clone, status);
    for (int left = tries - 1; left > 0 && Retryable(result); --left) {
        if (Cancelled(cancel) || !IsShareEnable())
            break;
        if (!TelvaUtils::IsConnectionAlive()) {
            *networkLost = true;
            break;
        }
        // The count is of the tries still to make, the one about to start included.
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s dwParsingRet(%d) retry(%d)", name, result, left);
        *status = -1;
        result = request(clone, status);
    }
    NorbDestroyConnectionInstance(target.hEngineConnection, clone);
    return result;
}

int CShareConfigCalls::Result(int request, int status, bool networkLost, Mapping mapping, LONG* cancel) {
    if (request == 0 && status == 0)
        return 0;
    if (request == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL || networkLost)
        return TelvaUtils::IsConnectionAlive() ? ERROR_BAD_NETPATH : ERROR_NETWORK_UNREACHABLE;
    if (mapping == Mapping::Query) {
        // The queries the connection's polling retries: an unavailable service is told
        // apart, and the NAS's own status is passed on.
        if (request == NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL)
            return SHARE_RESULT_SERVICE_UNAVAILABLE;
        if (status != 0 && status != -1)
            return status;
    } else if (status == -4) {
        return ERROR_FILE_NOT_FOUND; // the NAS keeps no configuration for the device
    }
    return Cancelled(cancel) ? ERROR_REQUEST_ABORTED : -1;
}

// The common checks: the arguments, the connection and sharing.
#define SHARE_CALL_CHECKS(name, valid)                                                                       \
    if (!(valid)) {                                                                                          \
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::" name L" ERROR_INVALID_PARAMETER");                     \
        return ERROR_INVALID_PARAMETER;                                                                      \
    }                                                                                                        \
    if (!target.hEngineConnection || target.strHost.IsEmpty() || target.wPort == 0) {                        \
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::" name L" ERROR_INVALID_PARAMETER(connection info)");    \
        return ERROR_NOT_SUPPORTED;                                                                          \
    }                                                                                                        \
    if (!target.bCallerConnection && !IsShareEnable()) {                                                     \
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::" name L" !IsShareEnable()");                            \
        return ERROR_NOT_SUPPORTED;                                                                          \
    }

int CShareConfigCalls::GetDeviceConfigInfo(const ShareCallTarget& target, const CString& deviceUID,
                                           int readMode, int checkExist, std::vector<NasConfigItem>& items,
                                           LONG* cancel) const {
    SHARE_CALL_CHECKS(L"GetDeviceConfigInfo", !deviceUID.IsEmpty())
    items.clear();
    int status = -1;
    bool lost = false;
    const int request =
        Run(L"GetDeviceConfigInfo", target, 3, cancel, &status, &lost, [&](NRXConnectionInfo* info, int* s) {
            NRX_TELVA_DEVICE_CONFIG_ITEM_LIST list{};
            const int r = NRXGetDeviceConfigInfo(info, target.strHost, target.wPort, deviceUID, readMode,
                                                 checkExist, cancel, s, &list);
            items.clear();
            for (uint32_t i = 0; i < list.unCount; ++i)
                if (const NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO* item = list.ppItems[i];
                    item && item->nItem != 0 && item->lpValue)
                    items.push_back({item->nItem, item->lpValue, 0});
            NRXFreeDeviceConfigItemList(&list);
            return r;
        });
    const int result = Result(request, status, lost, Mapping::Config, cancel);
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
    bool lost = false;
    const int request =
        Run(L"SetDeviceConfigInfo", target, 1, cancel, &status, &lost, [&](NRXConnectionInfo* info, int* s) {
            return NRXSetDeviceConfigInfo(info, target.strHost, target.wPort, cancel, userName, deviceUID,
                                          password.IsEmpty() ? nullptr : password.GetString(), templateFlag,
                                          &list.list, s);
        });
    const int result = Result(request, status, lost, Mapping::Config, cancel);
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
    bool lost = false;
    const int request =
        Run(L"GetConfigNotifyInfo", target, 3, cancel, &status, &lost, [&](NRXConnectionInfo* info, int* s) {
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
                if (!KeepNotifyEvent(deviceUID, userName, e))
                    continue;
                events.push_back(std::move(e));
            }
            NRXFreeConfigNotifyItemList(&list);
            return r;
        });
    return Result(request, status, lost, Mapping::Config, cancel);
}

bool CShareConfigCalls::KeepNotifyEvent(const CString& deviceUID, const CString& userName,
                                        const ConfigNotifyEvent& e) {
    // Share events concern every device of every user; the others must be ours.
    if (e.nAction == 5)
        return true;
    if (!deviceUID.IsEmpty() && deviceUID.CompareNoCase(e.strDeviceUID.c_str()) != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetConfigNotifyInfo strDeviceUID not equal(%s)(%s)",
                  deviceUID, e.strDeviceUID);
        return false;
    }
    if (!userName.IsEmpty() && userName.CompareNoCase(e.strUser.c_str()) != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetConfigNotifyInfo strUsername not equal(%s)(%s)",
                  userName, e.strUser);
        return false;
    }
    return true;
}

int CShareConfigCalls::GetConfigACLInfo(const ShareCallTarget& target, NRX_TELVA_CONFIG_ACL_INFO& flags,
                                        LONG* cancel) const {
    SHARE_CALL_CHECKS(L"GetConfigACLInfo", true)
    NRX_TELVA_CONFIG_ACL_INFO read{};
    int status = -1;
    bool lost = false;
    const int request =
        Run(L"GetConfigACLInfo", target, 2, cancel, &status, &lost, [&](NRXConnectionInfo* info, int* s) {
            return NRXGetConfigACL(info, target.strHost, target.wPort, cancel, s, &read);
        });
    const int result = Result(request, status, lost, Mapping::Query, cancel);
    if (result == 0)
        flags = read;
    return result;
}

int CShareConfigCalls::AuthConfigPassword(const ShareCallTarget& target, const CString& password,
                                          int* verdict, LONG* cancel) const {
    SHARE_CALL_CHECKS(L"AuthConfigPassword", verdict != nullptr)
    int status = -1, answer = -1;
    bool lost = false;
    const int request =
        Run(L"AuthConfigPassword", target, 2, cancel, &status, &lost, [&](NRXConnectionInfo* info, int* s) {
            return NRXAuthConfigPassword(info, target.strHost, target.wPort, password, cancel, s, &answer);
        });
    const int result = Result(request, status, lost, Mapping::Query, cancel);
    if (result == 0)
        *verdict = answer;
    return result;
}

int CShareConfigCalls::SetUserPolicy(const ShareCallTarget& target, int policy, LONG* cancel) const {
    SHARE_CALL_CHECKS(L"SetUserPolicy", policy == 16 || policy == 32 || policy == 64)
    int status = -1;
    bool lost = false;
    const int request =
        Run(L"SetUserPolicy", target, 1, cancel, &status, &lost, [&](NRXConnectionInfo* info, int* s) {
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
