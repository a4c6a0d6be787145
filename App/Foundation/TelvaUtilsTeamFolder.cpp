// The NAS's sharing answers folded into the lists the sessions and the sharing centre use:
// share events into one entry per shared folder (NAS without team folders), and the own
// and received team folders with their local paths and links (NAS with team folders).
#include "TelvaUtils.h"
#include "SharedFlag.h"

#include "SessionService.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"

namespace {

// Shared folders of the home sync folder live below this folder of the NAS.
constexpr wchar_t kHomeShareFolder[] = L".Telva";
// Team folders are asked for in pages of this many entries.
constexpr int kTeamFolderPage = 10;

bool Cancelled(const LONG* cancel) {
    return FlagSet(cancel);
}

bool IsSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

// The part of a NAS path after the folder ".Telva" and the separator that follows it; false
// when no component of the path is ".Telva" (those letters at the start of a longer name,
// ".TelvaBackup", name another folder).
bool PartAfterHomeShareFolder(const CString& path, CString& part) {
    const int length = static_cast<int>(wcslen(kHomeShareFolder));
    int at = -1;
    for (int from = 0; (at = path.Find(kHomeShareFolder, from)) >= 0; from = at + 1) {
        const int end = at + length;
        if ((at == 0 || IsSeparator(path[at - 1])) && (end == path.GetLength() || IsSeparator(path[end])))
            break;
    }
    if (at < 0)
        return false;
    part = path.Mid(at + length);
    if (!part.IsEmpty() && (part[0] == L'/' || part[0] == L'\\'))
        part = part.Mid(1);
    return true;
}

bool StartsWithNoCase(const CString& text, const CString& prefix) {
    return text.GetLength() >= prefix.GetLength() && text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

CString WithFinalSlash(CString path) {
    if (path.IsEmpty() || path[path.GetLength() - 1] != L'/')
        path += L'/';
    return path;
}

// Every team folder of one event type: the manager asks the NAS page by page itself.
int QueryAllTeamFolders(IShareManagerService* manager, int eventType, LONG* cancel, HANDLE engine,
                        std::vector<TeamFolderRecord>& folders) {
    return manager->GetTeamFolders(eventType, L"", L"", 0, kTeamFolderPage, folders, cancel, engine);
}

} // namespace

int TelvaUtils::UpdateEventInfo(IConnectionService* connection, LONG* cancel, int& count,
                                std::vector<ShareEventFolder>& folders) {
    count = 0;
    folders.clear();
    if (!connection || connection->IsTeamFolderEnabled())
        return 0;
    IShareManagerService* manager = connection->GetShareManager();
    if (!manager)
        return ERROR_NOT_SUPPORTED;
    std::vector<ShareEventRecord> events;
    const int result = manager->GetMyShareEvent(events, cancel);
    if (Cancelled(cancel))
        return ERROR_OPERATION_ABORTED;
    for (const ShareEventRecord& event : events) {
        if (Cancelled(cancel))
            return ERROR_OPERATION_ABORTED;
        if (event.nEventType == NRX_EVENT_TYPE_SHARED && event.nEventStatus == TEAM_FOLDER_STATUS_INVITED)
            ++count;
        ShareEventFolder* known = nullptr;
        for (auto it = folders.rbegin(); it != folders.rend() && !known; ++it)
            if (it->strShareID.CompareNoCase(event.strShareID) == 0)
                known = &*it;
        if (known) {
            // A withdrawn share (status 1) does not count as another event of the folder.
            if (event.nEventStatus != 1) {
                ++known->nEventCount;
                if (!event.strTargetName.IsEmpty())
                    known->strTargetName = event.strTargetName;
            }
            continue;
        }
        CString relative;
        if (!PartAfterHomeShareFolder(event.strFile, relative))
            continue;
        relative.Replace(L'/', L'\\');
        ShareEventFolder folder;
        folder.unEventID = event.unEventID;
        folder.nEventCount = 1;
        folder.strTargetName = event.strTargetName;
        folder.nEventType = event.nEventType;
        folder.nEventStatus = event.nEventStatus;
        folder.strShareID = event.strShareID;
        folder.strRelativePath = relative;
        connection->BuildShareSubPath(folder.strLocalPath, relative);
        if (!folder.strLocalPath.IsEmpty() && !relative.IsEmpty()) {
            if (folder.strLocalPath[folder.strLocalPath.GetLength() - 1] != L'\\')
                folder.strLocalPath += L'\\';
            folder.strLocalPath += relative;
        }
        folders.push_back(folder);
    }
    return result;
}

// A folder name from the NAS becomes a local folder below the pair's: a "." or ".." component,
// a separator or a drive colon would lead it elsewhere, and an empty name would be the pair's
// own folder.
static bool IsOneFolderName(const CString& name) {
    return !name.IsEmpty() && !TelvaUtils::HasDotComponent(name) && name.FindOneOf(L"/\\:") < 0;
}

int TelvaUtils::UpdateTeamFolderInfo(IConnectionService* connection, LONG* cancel, int& count,
                                     std::vector<TeamFolderRecord>& folders,
                                     std::vector<CString>& acceptedHomePaths,
                                     std::vector<CString>& acceptedLinks, std::vector<CString>& allHomePaths,
                                     std::vector<CString>& allLinks, int& ownResult, int& sharedResult,
                                     ISessionService* session) {
    ownResult = -1;
    sharedResult = -1;
    count = 0;
    folders.clear();
    acceptedHomePaths.clear();
    acceptedLinks.clear();
    if (!connection || !connection->IsTeamFolderEnabled())
        return -1;
    IShareManagerService* manager = connection->GetShareManager();
    if (!manager)
        return -1;
    const SyncPathInfo* nas = connection->GetNasPathInfo();
    const HANDLE engine = nas ? nas->hConnection : nullptr;
    const CString nasPath = nas ? nas->szPath : L"";

    CString sessionFolder;
    if (session) {
        sessionFolder = session->GetLocalSyncPath();
        if (!sessionFolder.IsEmpty() && sessionFolder[sessionFolder.GetLength() - 1] == L'\\')
            sessionFolder.Delete(sessionFolder.GetLength() - 1);
    }

    std::vector<TeamFolderRecord> own;
    ownResult = QueryAllTeamFolders(manager, NRX_EVENT_TYPE_SHARE, cancel, engine, own);
    if (Cancelled(cancel))
        return ERROR_OPERATION_ABORTED;
    if (ownResult != 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"TelvaUtils::UpdateTeamFolderInfo(%s) GetTeamFolders(NRX_EVENT_TYPE_SHARE) failed(%d)",
                  nasPath, ownResult);
        return ownResult;
    }
    for (TeamFolderRecord& folder : own) {
        if (Cancelled(cancel))
            return ERROR_OPERATION_ABORTED;
        CString sub;
        if (!PartAfterHomeShareFolder(folder.strPath, sub))
            continue;
        if (TelvaUtils::HasDotComponent(sub)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::UpdateTeamFolderInfo passed over path(%s)", folder.strPath);
            continue;
        }
        if (!sub.IsEmpty() && sub[sub.GetLength() - 1] == L'/')
            sub.Delete(sub.GetLength() - 1);
        folder.strSubPath = sub;
        folder.nType = NRX_EVENT_TYPE_SHARE;
        folder.strName = TelvaUtils::GetLeafName(sub, L'/');
        connection->GetLocalPathOfNasPath(folder.strLocalPath, sub, 0);
        folder.strPath = L"Telva/" + sub;
        if (folder.strLocalPath.IsEmpty())
            continue;
        // A session keeps only the shares inside its own folder.
        if (session && !(folder.strLocalPath.CompareNoCase(sessionFolder) == 0 ||
                         folder.strLocalPath.CompareNoCase(sessionFolder + L"\\") == 0 ||
                         StartsWithNoCase(folder.strLocalPath, sessionFolder + L"\\")))
            continue;
        folders.push_back(folder);
    }

    std::vector<TeamFolderRecord> shared;
    sharedResult = QueryAllTeamFolders(manager, NRX_EVENT_TYPE_SHARED, cancel, engine, shared);
    if (Cancelled(cancel))
        return ERROR_OPERATION_ABORTED;
    if (sharedResult != 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"TelvaUtils::UpdateTeamFolderInfo(%s) GetTeamFolders(NRX_EVENT_TYPE_SHARED)(%d) failed",
                  nasPath, sharedResult);
        return sharedResult;
    }
    const CString userName = connection->GetUserName();
    CString shareRoot;
    connection->BuildShareSubPath(shareRoot, L"");
    const CString sessionSubPath = session ? session->GetShareSubPath() : CString();
    for (TeamFolderRecord& folder : shared) {
        if (Cancelled(cancel))
            return ERROR_OPERATION_ABORTED;
        const TeamFolderReceiver* receiver = nullptr;
        for (const TeamFolderReceiver& r : folder.receivers)
            if (!receiver && r.strName.CompareNoCase(userName) == 0)
                receiver = &r;
        if (!receiver)
            continue;
        folder.nStatus = receiver->nStatus;
        const bool accepted = folder.nStatus == TEAM_FOLDER_STATUS_ACCEPTED;
        const bool invited = folder.nStatus == TEAM_FOLDER_STATUS_INVITED;
        if (!accepted && !invited)
            continue;

        if (!folder.strPath.IsEmpty() && folder.strPath[folder.strPath.GetLength() - 1] == L'/')
            folder.strPath.Delete(folder.strPath.GetLength() - 1);
        CString lastComponent;
        CString below;
        if (PartAfterHomeShareFolder(folder.strPath, below))
            lastComponent = TelvaUtils::GetLeafName(below, L'/');
        const CString name = receiver->strFolder.IsEmpty() ? lastComponent : receiver->strFolder;
        if (!IsOneFolderName(name) || TelvaUtils::HasDotComponent(folder.strTeamFolderPath)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::UpdateTeamFolderInfo passed over folder(%s) path(%s)", name,
                      folder.strPath);
            continue;
        }
        folder.nType = NRX_EVENT_TYPE_SHARED;
        folder.strName = name;

        if (accepted || !shareRoot.IsEmpty()) {
            CString nameRoot;
            connection->BuildShareSubPath(nameRoot, name);
            // The session's sub-path is this folder or a folder inside it.
            const CString folderPrefix = L"/" + name;
            const bool sessionFits = !session || sessionSubPath.IsEmpty() ||
                                     sessionSubPath.CompareNoCase(folderPrefix) == 0 ||
                                     StartsWithNoCase(sessionSubPath, folderPrefix + L"/");
            if (!nameRoot.IsEmpty() && sessionFits) {
                folder.strSubPath = name;
                connection->GetLocalPathOfNasPath(folder.strLocalPath, name, invited ? 1 : 0);
            }
        }
        folder.strPath = L"Telva/" + receiver->strFolder;
        if (!folder.strLocalPath.IsEmpty()) {
            if (invited)
                ++count;
            folders.push_back(folder);
        }
        if (!accepted)
            continue;

        const int marker = folder.strTeamFolderPath.Find(L"/.team_folder/");
        if (folder.strTeamFolderPath.IsEmpty() || folder.strPath.IsEmpty() || marker < 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"TelvaUtils::UpdateTeamFolderInfo invalid parameter strTeamFolderPath(%s) "
                      L"strDisplayName(%s) "
                      L"strPath(%s) strTeamFolderPath(%s)",
                      folder.strTeamFolderPath, folder.strLabel, folder.strPath, folder.strTeamFolderPath);
            continue;
        }
        CString id = folder.strTeamFolderPath.Mid(marker + 14);
        const int end = id.Find(L'/');
        if (end >= 0)
            id = id.Left(end);
        const CString link = WithFinalSlash(L"vtf://" + id);
        CString linkText = link;
        if (!folder.strLabel.IsEmpty())
            linkText.Format(L"%s%c%s", folder.strLabel, L'\t', link);
        const CString homePath =
            WithFinalSlash(receiver->strFolder.IsEmpty() ? L"/home/" + folder.strPath
                                                         : L"/home/.Telva/" + receiver->strFolder);
        if (!folder.strLocalPath.IsEmpty()) {
            acceptedLinks.push_back(linkText);
            acceptedHomePaths.push_back(homePath);
        }
        allLinks.push_back(linkText);
        allHomePaths.push_back(homePath);
        TELVA_LOG(TELVA_LOG_INFO, L"TelvaUtils::UpdateTeamFolderInfo Add receiver accept team folder(%s)(%s)",
                  homePath, link);
    }
    return ownResult == 0 && sharedResult == 0 ? 0 : -1;
}
