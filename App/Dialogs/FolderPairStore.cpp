/*
 * Turns a filled-in pair into a stored record and a session, in steps that build on each other:
 * the key path gives the number, the record is written under it, the session is made from the
 * record, and the monitor is made for the session. The outcome starts as NoKey, so the early
 * returns set nothing. Failures after the number check delete the key again before they return.
 */
#include "FolderPairStore.h"

#include "ApplicationService.h"
#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaServiceDomains.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Registry.h"

#include <cwchar>

namespace {

// The key number of a pair key path ("...\FolderPairInfo\<n>").
UINT32 KeyNumber(const CString& keyPath) {
    // A path that ends in "\12" gives 12. A last part that does not start with a number gives 0,
    // which the caller takes as having no key.
    const CString leaf = TelvaUtils::GetLeafName(keyPath, L'\\');
    return static_cast<UINT32>(wcstoul(leaf, nullptr, 10));
}

} // namespace

FolderPairStoreOutcome TelvaStoreFolderPair(IMainWindowService* window, IConnectionService* connection,
                                            FolderPairInfo& pair, const CString* loggedNasPath) {
    FolderPairStoreOutcome outcome;
    if (!window || !connection)
        return outcome;
    pair.strRegPath = window->GetNewFolderPairRegPath(TRUE);
    pair.unSessionID = KeyNumber(pair.strRegPath);
    pair.strSyncInfoPath.Format(L"%s\\%d", window->GetPairInfoRoot(), window->ScanNumberedDataFolders());
    const auto deleteKey = [&] {
        const CString root = TelvaGetRegistryRoot() + L"\\";
        CString relative = pair.strRegPath;
        // A path that does not start with the registry root is rebuilt from its last part, so for
        // pair 7 the key deleted is the root plus "FolderPairInfo\7". SHDeleteKeyW also removes
        // all subkeys, so the path has to end in the pair's own number.
        if (relative.Left(root.GetLength()).CompareNoCase(root) != 0)
            relative = root + L"FolderPairInfo\\" + TelvaUtils::GetLeafName(pair.strRegPath, L'\\');
        SHDeleteKeyW(HKEY_CURRENT_USER, relative);
    };
    // Without a key number there is no key of this pair to take back: the path would name
    // the tree of every pair.
    if (pair.unSessionID == 0)
        return outcome;
    if (!window->UpdateSessionReg(&pair, pair.unConnectionID)) {
        deleteKey();
        outcome.result = FolderPairStoreResult::RegistryFailed;
        return outcome;
    }
    TELVA_LOG(TELVA_LOG_SYSINFO,
              L"[%s] Add Sync Pair(NAS Path=%s)(Local Path=%s)(SpaceSaving=%d)(SelectiveSync=%d)",
              connection->GetServerName(),
              loggedNasPath ? *loggedNasPath : pair.strShareFolderPath + pair.strShareSubFolderPath,
              pair.strMonitoredPath, pair.nUseSpaceSaving, pair.NotSyncFolders.empty() ? 0 : 1);
    ISessionService* session = connection->AddSession(pair);
    if (!session) {
        NorbDeleteFileByPath(nullptr, pair.strSyncInfoPath, FALSE, L"", nullptr);
        deleteKey();
        outcome.result = FolderPairStoreResult::SessionFailed;
        return outcome;
    }
    outcome.result = FolderPairStoreResult::Stored;
    outcome.session = session;
    // The result is already Stored here, so a failed monitor shows only in monitorStarted, and the
    // sessions are then not started from here.
    if (window->CreateDirMonitor(session)) {
        outcome.monitorStarted = TRUE;
        window->StartSessionsBySharePath(
            pair.unConnectionID, pair.strShareFolderPath + pair.strShareSubFolderPath, pair.strSlaveID);
    }
    if (IApplicationService* app = TelvaGetApp())
        if (HANDLE trigger = app->GetClientTriggerEvent())
            SetEvent(trigger);
    window->SaveMonitoredPathRegistry();
    return outcome;
}
