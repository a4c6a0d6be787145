// The NAS-information operations: the sync service's status, the NAS's internal
// configuration, the system id and the entry the client writes into the NAS's sync log.
#include "NRXConfigRequests.h"
#include "ShareManager.h"
#include "ShareManagerCall.h"
#include "TelvaDebugLog.h"
#include "Win32.h"

int CShareManager::GetNASStatus(BOOL homeFolderDetail, NRXNASStatusInfo& reply, LONG* cancel) {
    // The status thread asks before sharing is up, so only the retries test availability.
    Call call(*this, L"GetNASStatus", cancel);
    if (!call.Clone())
        return kFailed;
    RunTries(call, Retry::Standard, 3, [&] {
        return NRXTelvaGetNASStatus(call.clone, call.host.GetString(), call.port, L"",
                                    homeFolderDetail ? 1 : 0, call.Cancel(), &call.status, &reply);
    });
    call.Release();
    if (call.parse == 0 && call.status == 0)
        return 0;
    const int result = call.parse == 2 || call.alive == 0 ? UnreachableResult() : kFailed;
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetNASStatus Failed(dwStatus=%d)(dwNRXStatus=%d)", result,
              call.status);
    return result;
}

int CShareManager::GetInternalConfigInfo(HANDLE engineConnection, std::vector<std::pair<int, CString>>& items,
                                         LONG* cancel) {
    if (!engineConnection) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CShareManager::GetInternalConfigInfo ERROR_INVALID_PARAMETER(connection info)");
        return ERROR_NOT_SUPPORTED;
    }
    Call call(*this, L"GetInternalConfigInfo", cancel, engineConnection);
    if (!call.Clone())
        return kFailed;
    NRX_TELVA_INTERNAL_CONFIG_ITEM_LIST list{};
    RunTries(
        call, Retry::Standard, 3,
        [&] {
            return NRXGetInternalConfigInfo(call.clone, call.host.GetString(), call.port, call.Cancel(),
                                            &list);
        },
        [&] { NRXFreeInternalConfigItemList(&list); });
    call.Release();
    int result = 0;
    if (call.parse != 0) {
        result = call.parse == 2 || call.alive == 0 ? UnreachableResult() : kFailed;
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetInternalConfigInfo Failed(dwParsingRet=%d)",
                  call.parse);
    } else {
        for (uint32_t i = 0; i < list.unCount; ++i) {
            const NRX_TELVA_INTERNAL_CONFIG_ITEM_INFO* item = list.ppItems ? list.ppItems[i] : nullptr;
            if (item && item->nKey != 0 && item->lpValue)
                items.emplace_back(item->nKey, CString(item->lpValue));
        }
    }
    NRXFreeInternalConfigItemList(&list);
    if (result == 0 && Cancelled(cancel))
        result = ERROR_REQUEST_ABORTED;
    return result;
}
