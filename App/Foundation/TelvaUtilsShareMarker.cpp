// The marks the program leaves on folders: the share-id marker ".telva_sn" of a shared
// folder (in the local folder and the session's mirror trees) with the folder's icon and
// info tip, the sync-root id of a pair's local folder, and the sync folder's entries in
// Explorer (the navigation pane, the Links folder and the Quick Access shortcuts).
#include "TelvaUtils.h"
#include "SharedFlag.h"

#include "ApplicationService.h"
#include "MainWindowService.h"
#include "Norb.h"
#include "SessionService.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "VCloudFileBinder.h"

#include "Environment.h"
#include "Files.h"
#include "FolderSettings.h"
#include "Ini.h"
#include "Registry.h"
#include "ShellPaths.h"
#include "ShellProperties.h"
#include "Text.h"

#include <cstring>

namespace {

// Puts share ids, folder icons and a sync-root id on disk, and registers the sync folder with
// Explorer through the registry and shortcuts. Files in a session's trees are reached through Norb
// calls, with the connection, path type and separator taken from the tree's SyncPathInfo;
// Translate turns a local path into the matching path of another tree. WriteLocalShareInfo and
// AddTelvaShareFile mark the local folder before its mirrors and set the icon last, and
// DeleteLocalShareInfo takes the marks away again. The int methods return 0 for success and
// otherwise an error code or -1.
constexpr wchar_t kShareIdFile[] = L".telva_sn";
constexpr wchar_t kDesktopIni[] = L"desktop.ini";
// The marker's record: the share id and zero bytes up to this size.
constexpr DWORD kShareIdBytes = 260;
// Other programs may read, write or delete a marker while it is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The sharing manager's answer when the NAS cannot be reached.
constexpr int kNasUnreachable = 2;

// The class key, the desktop namespace entry and the hide-icon value must all carry this same id,
// or Explorer would not connect them.
constexpr wchar_t kNavigationClassId[] = L"{57D0E8CF-2552-4B76-A5C4-B1E9D413FD14}";

// The folder and a name joined with the tree's separator, which is added only when the
// folder does not end with it.
CString Join(const CString& folder, const wchar_t* name, WCHAR separator) {
    // An empty folder gives a path that starts with the separator. A root such as "D:\" keeps its
    // single backslash.
    CString path = folder;
    if (path.IsEmpty() || path[path.GetLength() - 1] != separator)
        path += separator;
    return path + name;
}

// A missing record, or one with no separator set, is treated as a Windows path.
WCHAR SeparatorOf(const SyncPathInfo* record) {
    return record && record->wPathSymbol ? record->wPathSymbol : L'\\';
}

// SetFolderIcon appends "Res\" directly to this text, so the program folder must come with its
// trailing backslash.
CString ProgramFolder() {
    const IApplicationService* app = TelvaGetApp();
    return app ? app->GetProgramFolder() : CString();
}

CString ShareIcon() {
    return TelvaUtils::IsWin11() ? L"TelvaShare_win11.ico" : L"TelvaShare.ico";
}

bool CloudFilesSupported() {
    const IMainWindowService* window = TelvaGetMainWindow();
    return window && window->IsCloudFilesSupported();
}

// The pair keeps its files online only and the cloud-files library is bound.
bool SpaceSavingBound(ISessionService* session) {
    // This asks whether the library is loaded, while CloudFilesSupported asks the main window. The
    // session is used unchecked, so callers test it for null first.
    const VCloudFileBinder* binder = VGetCloudFileBinder();
    return session->IsSpaceSaving() && binder && binder->IsLoaded();
}

// The same folder in another of the session's trees.
CString Translate(ISessionService* session, const CString& path, const SyncPathInfo* target) {
    // Returns an empty path when the target tree has no root of its own. AddTelvaShareFile skips
    // such a tree, while WriteShareID rejects the empty folder as an invalid parameter.
    CString out;
    const SyncPathInfo* local = session->GetMonitoredPathInfo();
    if (!local || !target || !target->szConnectPath[0])
        return out;
    session->TranslateBackDir(out, path, static_cast<int>(wcslen(local->szConnectPath)),
                              target->szConnectPath, target->hConnection, 0);
    return out;
}

// This compares text, not path parts: "D:\Sync" is also a prefix of "D:\Sync2". A caller that
// needs the folder boundary must include the backslash in the prefix. An empty prefix matches
// nothing.
bool StartsWithNoCase(const CString& text, const CString& prefix) {
    return !prefix.IsEmpty() && text.GetLength() >= prefix.GetLength() &&
           text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

// The share id as the marker keeps it: UTF-8, as it is read back.
std::string ShareIdBytes(const CString& shareId) {
    return win32::WideToUtf8(shareId.GetString());
}

// Writes the bytes into a new marker of the tree: true when all went.
bool WriteMarker(const CString& path, const SyncPathInfo& record, const std::string& bytes, LONG* cancel) {
    // An open that reports success but gives no handle counts as a failure, and so does a write
    // that stores fewer bytes than asked.
    HANDLE file = nullptr;
    if (NorbOpenFile(path, record.nPathType, GENERIC_WRITE, kShareAll, CREATE_ALWAYS, 0, record.hConnection,
                     FALSE, TRUE, L"", cancel, &file) != 0 ||
        !file)
        return false;
    DWORD written = 0;
    const bool ok = NorbWriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written) == 0 &&
                    written == bytes.size();
    NorbCloseFile(&file);
    return ok;
}

// A failure is only logged, so the callers' results do not show it.
void ConvertExcluded(const CString& path) {
    const int result = TelvaUtils::ConvertToCloudFile(FALSE, VCF_PIN_STATE_EXCLUDED, path);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::ConvertToCloudFile(%s) failed(%d)", path, result);
}

} // namespace

// Returns the path of desktop.ini so that the caller can exclude that file from cloud handling;
// failures of the single steps are not reported. An empty icon name leaves the icon entries out,
// and an info tip id of 0 leaves out the tip, but the folder is still made a system folder.
CString TelvaUtils::SetFolderIcon(const CString& folder, const CString& iconFile, UINT infoTipId) {
    const CString ini = Join(folder, kDesktopIni, L'\\');
    const CString iconPath = ProgramFolder() + L"Res\\" + iconFile;
    if (!iconFile.IsEmpty())
        WritePrivateProfileStringW(L".shellclassinfo", L"IconFile", iconPath, ini);
    CString index;
    index.Format(L"%d", 0);
    WritePrivateProfileStringW(L".shellclassinfo", L"iconindex", index, ini);
    if (infoTipId)
        WritePrivateProfileStringW(L".shellclassinfo", L"InfoTip", TelvaLoadString(infoTipId), ini);
    SetFileAttributesW(ini, kHiddenSystem);
    // Explorer takes desktop.ini into account only in a folder that has the read-only or system
    // attribute, which this call sets.
    PathMakeSystemFolderW(folder);
    if (!iconFile.IsEmpty()) {
        SHFOLDERCUSTOMSETTINGS settings{};
        settings.dwSize = sizeof(settings);
        // The mask tells the shell which members of the structure to use. The cast is needed
        // because the same structure also serves for reading; here the text is only passed in.
        settings.dwMask = FCSM_ICONFILE;
        settings.pszIconFile = const_cast<LPWSTR>(iconPath.GetString());
        settings.iIconIndex = 0;
        SHGetSetFolderCustomSettings(&settings, folder, FCS_FORCEWRITE);
    }
    return ini;
}

int TelvaUtils::DeleteFolderIcon(const CString& folder, const SyncPathInfo* record, LPCWSTR text) {
    if (folder.IsEmpty() || !record)
        return ERROR_INVALID_PARAMETER;
    // The shell is told to refresh the folder whatever the result of the delete, and that result
    // is what the caller gets.
    const int result = NorbDeleteFileByPath(
        record->hConnection, Join(folder, kDesktopIni, SeparatorOf(record)), FALSE, text, nullptr);
    NotifyShellChange(folder);
    return result;
}

// With no path the whole shell is told that associations changed, which refreshes icons
// everywhere, and the call does not wait. With a path only that item is updated, and SHCNF_FLUSH
// waits until the notice is delivered.
void TelvaUtils::NotifyShellChange(const CString& path) {
    if (path.IsEmpty())
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSHNOWAIT, nullptr, nullptr);
    else
        SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_FLUSH | SHCNF_PATHW, path.GetString(), nullptr);
}

// A marker that does not exist is reported with whatever code the delete gives;
// DeleteLocalShareInfo is the one that accepts the not-found codes.
int TelvaUtils::DeleteShareIDFile(const CString& folder, const SyncPathInfo* record, LPCWSTR text) {
    if (folder.IsEmpty() || !record)
        return ERROR_INVALID_PARAMETER;
    return NorbDeleteFileByPath(record->hConnection, Join(folder, kShareIdFile, SeparatorOf(record)), TRUE,
                                text, nullptr);
}

// False means either that there is no marker or that the lookup failed; callers cannot tell the
// two apart.
bool TelvaUtils::IsShareIDFilePresent(const CString& folder, const SyncPathInfo* record, LPCWSTR text,
                                      LPCWSTR /*secondText*/) {
    if (folder.IsEmpty() || !record)
        return false;
    BOOL present = FALSE;
    return NorbIsPathPresent(record->hConnection, record->nPathType,
                             Join(folder, kShareIdFile, SeparatorOf(record)), FALSE, TRUE, text, nullptr,
                             &present) == 0 &&
           present;
}

// Gives the id as zero-terminated wide text. When openFile is passed, the open handle goes to the
// caller, who must close it, even if the read or the size check failed. If the open itself fails,
// openFile is left untouched.
int TelvaUtils::ReadShareID(const CString& folder, const SyncPathInfo* record, LPCWSTR text,
                            DWORD bufferChars, LPWSTR buffer, LONG* cancel, HANDLE* openFile) {
    if (folder.IsEmpty() || bufferChars == 0 || !buffer || !record)
        return ERROR_INVALID_PARAMETER;
    HANDLE file = nullptr;
    int result =
        NorbOpenFile(Join(folder, kShareIdFile, SeparatorOf(record)), record->nPathType, GENERIC_READ,
                     kShareAll, OPEN_EXISTING, 0, record->hConnection, FALSE, TRUE, text, cancel, &file);
    if (result != 0)
        return result;
    char bytes[kShareIdBytes] = {};
    DWORD read = 0;
    result = NorbReadFile(file, bytes, kShareIdBytes, &read);
    if (result == 0) {
        // The bytes read are compared with the buffer's size in characters. A record from
        // WriteShareID is 260 bytes long, so a buffer of fewer than 260 characters is refused even
        // when the id is short.
        if (read > bufferChars) {
            result = ERROR_INSUFFICIENT_BUFFER;
        } else {
            // The id ends at the first zero byte or at the end of what was read. "AB12" in a
            // 260-byte record gives length 4, and so does the 5-byte form that AddTelvaShareFile
            // writes.
            const size_t length = strnlen(bytes, read);
            const std::wstring id = win32::Utf8ToWide(std::string_view(bytes, length));
            // One place stays free for the terminator. bufferChars was checked to be nonzero, so
            // the subtraction cannot wrap.
            const size_t n = std::min(id.size(), static_cast<size_t>(bufferChars - 1));
            wmemcpy(buffer, id.data(), n);
            buffer[n] = L'\0';
        }
    }
    if (openFile)
        *openFile = file;
    else
        NorbCloseFile(&file);
    return result;
}

// Makes sure the folder exists, replaces its marker with a fixed-size record, and hides and
// excludes the marker where it lies in the local tree. It handles one tree per call; the caller
// repeats it for each tree.
int TelvaUtils::WriteShareID(ISessionService* session, const CString& folder, const SyncPathInfo* record,
                             const CString& shareId, LONG* cancel) {
    if (folder.IsEmpty() || shareId.IsEmpty() || !session || !record)
        return ERROR_INVALID_PARAMETER;
    const CString sessionName = session->GetSessionName();
    // The local tree is recognised by pointer, so the record must be the session's own object and
    // not a copy of it.
    const bool localSpaceSaving =
        record == session->GetMonitoredPathInfo() && session->IsSpaceSaving() && CloudFilesSupported();
    const int cloudMode = localSpaceSaving ? (session->GetSpaceSavingSetting() ? 3 : 2) : 0;
    HANDLE handle = nullptr;
    // OPEN_ALWAYS is used for its side effect of creating the folder, and the handle is closed at
    // once. A failure is not acted on here; it shows when the marker cannot be created inside.
    if (NorbOpenFile6(folder, record->nPathType, GENERIC_READ, kShareAll, OPEN_ALWAYS, 0, record->hConnection,
                      TRUE, TRUE, sessionName, cancel, cloudMode, &handle) == 0)
        NorbCloseFile(&handle);

    const CString marker = Join(folder, kShareIdFile, SeparatorOf(record));
    // The result is ignored because there may be no earlier marker; the open that follows decides
    // whether the method can go on.
    NorbDeleteFileByPath(record->hConnection, marker, TRUE, sessionName, cancel);
    const int opened =
        NorbOpenFile(marker, record->nPathType, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_ALWAYS, 0,
                     record->hConnection, FALSE, TRUE, sessionName, cancel, &handle);
    if (opened != 0)
        return opened;
    if (!handle)
        return -1;

    char bytes[kShareIdBytes] = {};
    const std::string id = ShareIdBytes(shareId);
    // At most 259 bytes are copied into the zeroed record, so at least one zero always follows the
    // id.
    memcpy(bytes, id.data(), std::min<size_t>(id.size(), kShareIdBytes - 1));
    DWORD written = 0;
    // The full 260 bytes are written however short the id is, so every marker made here has the
    // same length.
    int result = NorbWriteFile(handle, bytes, kShareIdBytes, &written);
    if (result == 0 && written != kShareIdBytes)
        result = ERROR_WRITE_FAULT;
    // The hidden and system attributes go only to a marker under the local sync path, and are set
    // through the handle while it is still open.
    if (result == 0 && StartsWithNoCase(marker, session->GetLocalSyncPath()))
        NorbSetFileAttributes(handle, kHiddenSystem);
    NorbCloseFile(&handle);

    if (localSpaceSaving) {
        // Runs after the handle is closed. A failure is logged but does not change the result,
        // since the id is already written.
        const int pinned = SetPinState(VCF_PIN_STATE_EXCLUDED, marker);
        if (pinned != 0)
            TELVA_LOG(TELVA_LOG_INFO, L"TelvaUtils::WriteShareID SetPinState(%d)", pinned);
    }
    return result;
}

// Marks the local folder, then the view tree, then sets the icon. If the view marker fails, the
// local one is removed and the error returned; this also happens when the session has no view
// path, because Translate then gives an empty folder.
int TelvaUtils::WriteLocalShareInfo(ISessionService* session, const CString& folder, const CString& shareId,
                                    LONG* cancel) {
    if (!session || folder.IsEmpty() || shareId.IsEmpty())
        return ERROR_INVALID_PARAMETER;
    // Has to be asked before WriteShareID, which creates a missing folder; afterwards the answer
    // would always be yes.
    const bool existed = GetFileAttributesLongPath(folder) != INVALID_FILE_ATTRIBUTES;
    SyncPathInfo* local = session->GetMonitoredPathInfo();
    int result = WriteShareID(session, folder, local, shareId, cancel);
    if (result != 0)
        return result;
    // The view tree must agree with the folder: without its marker the folder is no
    // shared folder either.
    SyncPathInfo* view = session->GetViewPathInfo();
    result = WriteShareID(session, Translate(session, folder, view), view, shareId, cancel);
    if (result != 0) {
        DeleteShareIDFile(folder, local, L"");
        return result;
    }
    const CString ini = SetFolderIcon(folder, ShareIcon(), IDS_FOLDER_INFO_TIP);
    // An update record is added only for a folder that this call brought into being.
    if (!existed)
        if (IMainWindowService* window = TelvaGetMainWindow())
            window->AddFileUpdateRecord(session, folder, nullptr, 5, 2, 0, nullptr);

    IConnectionService* connection = session->GetConnection();
    if (connection && connection->IsReady()) {
        // The trailing backslash is removed so that the length test and the prefix in the loop
        // work the same for both spellings of the root.
        CString root = session->GetLocalSyncPath();
        if (!root.IsEmpty() && root[root.GetLength() - 1] == L'\\')
            root.Delete(root.GetLength() - 1);
        // Visits the folder and each parent below the root. With root "D:\Sync" and folder
        // "D:\Sync\a\b" it checks "D:\Sync\a\b" and "D:\Sync\a", then stops because the root is
        // not longer than itself. Cancelling ends only this walk; the method still returns 0.
        for (CString level = folder; !FlagSet(cancel);) {
            if (level.GetLength() <= root.GetLength() || !StartsWithNoCase(level, root + L"\\"))
                break;
            if (IsSpecialCharFile(FALSE, L'\\', level, L"", FALSE, nullptr))
                session->UpdateSpecialCharFileRecord(level, 1, 0);
            const CString parent = GetParentPath(level, L'\\');
            // A path that is its own parent cannot be shortened further and would keep the loop
            // running forever.
            if (parent == level)
                break;
            level = parent;
        }
    }
    if (SpaceSavingBound(session))
        ConvertExcluded(ini);
    return 0;
}

// The local marker goes first, and a real failure there stops everything, so the icon stays as
// long as the folder still counts as shared. After that the icon is removed, and the result is
// that of deleting the view marker.
int TelvaUtils::DeleteLocalShareInfo(ISessionService* session, const CString& folder) {
    if (folder.IsEmpty() || !session)
        return ERROR_INVALID_PARAMETER;
    SyncPathInfo* local = session->GetMonitoredPathInfo();
    const int result = DeleteShareIDFile(folder, local, session->GetSessionName());
    // A marker that is not there is as good as deleted.
    if (result != 0 && result != ERROR_FILE_NOT_FOUND && result != ERROR_PATH_NOT_FOUND) {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::DeleteLocalShareInfo(%s) DeleteShareIDFile failed", folder);
        return result;
    }
    // With 0 as attributes the function looks up the folder's own.
    if (PathIsSystemFolderW(folder, 0))
        PathUnmakeSystemFolderW(folder);
    DeleteFolderIcon(folder, local, L"");
    SyncPathInfo* view = session->GetViewPathInfo();
    return DeleteShareIDFile(Translate(session, folder, view), view, L"");
}

// Unlike WriteShareID, this writes a short marker of the id and one zero byte, and also serves the
// destination cache tree. Only the local marker decides the result; failures in the cache or view
// tree are logged.
int TelvaUtils::AddTelvaShareFile(ISessionService* session, const CString& shareId,
                                  const CString& localFolder, LONG* cancel) {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || !session || localFolder.IsEmpty() || shareId.IsEmpty())
        return ERROR_INVALID_PARAMETER;
    CString folder = localFolder;
    // Without this, a folder given as "D:\Sync\a\" would get two backslashes before the marker's
    // name.
    if (folder[folder.GetLength() - 1] == L'\\')
        folder.Delete(folder.GetLength() - 1);
    const CString marker = folder + L"\\" + kShareIdFile;

    const SyncPathInfo* local = session->GetMonitoredPathInfo();
    const SyncPathInfo* cache = session->GetDestCachePathInfo();
    const SyncPathInfo* view = session->GetViewPathInfo();
    // The cache tree takes part only when the program is set to use it and the session has a path
    // for it.
    const bool useCache = window->IsUseDestCache() && cache && cache->szConnectPath[0];
    const CString cacheFolder = useCache ? Translate(session, folder, cache) : CString();
    const CString cacheMarker = useCache ? Translate(session, marker, cache) : CString();
    const CString viewFolder = Translate(session, folder, view);
    const CString viewMarker = Translate(session, marker, view);

    CreateFolder(folder, TRUE, cancel);
    HANDLE file = nullptr;
    if (NorbOpenFile(marker, local->nPathType, GENERIC_WRITE, kShareAll, CREATE_ALWAYS, 0, local->hConnection,
                     FALSE, TRUE, L"", cancel, &file) != 0 ||
        !file)
        return -1;
    // ReadShareID finds the end of the id at this zero, just as in the padded record: "AB12" is
    // stored as 5 bytes.
    std::string bytes = ShareIdBytes(shareId);
    bytes.push_back('\0');
    DWORD written = 0;
    const bool ok = NorbWriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written) == 0 &&
                    written == bytes.size();
    if (!ok) {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::AddTelvaShareFile(%s) write file failed", marker);
    } else {
        // The mirrors are written only after the local marker is complete, so a failed local write
        // does not spread to them.
        if (useCache && !cacheMarker.IsEmpty()) {
            CreateFolder(cacheFolder, TRUE, cancel);
            if (!WriteMarker(cacheMarker, *cache, bytes, cancel))
                TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::AddTelvaShareFile(%s) write file failed",
                          cacheMarker);
        }
        if (!viewMarker.IsEmpty()) {
            CreateFolder(viewFolder, TRUE, cancel);
            if (!WriteMarker(viewMarker, *view, bytes, cancel))
                TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::AddTelvaShareFile(%s) write file failed",
                          viewMarker);
        }
    }
    // The marker is closed before its attributes are set and it is converted by path. Both happen
    // even after a failed write, because the file exists by then.
    NorbCloseFile(&file);
    SetFileAttributesW(marker, kHiddenSystem);
    const bool spaceSaving = SpaceSavingBound(session);
    if (spaceSaving)
        ConvertExcluded(marker);
    if (!ok)
        return -1;
    // The icon shows the folder as shared, so it is set only when the local marker holds the whole
    // id.
    const CString ini = SetFolderIcon(folder, ShareIcon(), IDS_FOLDER_INFO_TIP);
    if (spaceSaving)
        ConvertExcluded(ini);
    return 0;
}

// Stores the id in a file inside a ".telvaclient" subfolder, which is created if needed. The
// session may be null; the session name is then empty and the space-saving steps are left out.
int TelvaUtils::WriteSyncRootID(ISessionService* session, const CString& localFolder,
                                const CString& syncRootId) {
    if (localFolder.IsEmpty() || syncRootId.IsEmpty())
        return ERROR_INVALID_PARAMETER;
    const CString sessionName = session ? session->GetSessionName() : CString();
    const bool spaceSaving = session && session->IsSpaceSaving() && CloudFilesSupported();
    const CString folder = Join(localFolder, L".telvaclient", L'\\');
    HANDLE handle = nullptr;
    if (NorbOpenFile6(folder, 2, GENERIC_READ, kShareAll, OPEN_ALWAYS, 0, nullptr, TRUE, TRUE, sessionName,
                      nullptr, spaceSaving ? 4 : 0, &handle) == 0)
        NorbCloseFile(&handle);
    const CString path = folder + L"\\.syncrootid";
    // The old file is removed first and the result ignored, as on the first call there is none.
    NorbDeleteFileByPath(nullptr, path, TRUE, sessionName, nullptr);
    const int opened = NorbOpenFile(path, 2, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_ALWAYS, 0,
                                    nullptr, FALSE, TRUE, sessionName, nullptr, &handle);
    if (opened != 0)
        return opened;
    if (!handle)
        return -1;
    // This id is stored in the ANSI code page, unlike the UTF-8 share ids, and without padding or
    // a closing zero. The file's length is therefore the id's length, at most 259 bytes.
    std::string text = win32::WideToAnsi(syncRootId.GetString());
    if (text.size() > kShareIdBytes - 1)
        text.resize(kShareIdBytes - 1);
    DWORD written = 0;
    int result = NorbWriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written);
    if (result == 0 && written != text.size())
        result = ERROR_WRITE_FAULT;
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::WriteSyncRootID failed (%s)(%s)(%d)", path, syncRootId,
                  result);
    else
        TELVA_LOG(TELVA_LOG_INFO, L"TelvaUtils::WriteSyncRootID (%s)(%s)", path, syncRootId);
    NorbCloseFile(&handle);
    // Done after the file is closed. Its result is dropped, so the method reports only how the
    // write went.
    if (spaceSaving)
        SetPinState(VCF_PIN_STATE_EXCLUDED, path);
    return result;
}

// Asks the connection's share manager about a NAS folder. out is filled on success, or from an
// earlier answer when the NAS cannot be reached; in all other cases it keeps what the caller had
// in it.
int TelvaUtils::GetShareFolderInfo(ISessionService* session, const CString& nasPath, const CString& unused,
                                   const SyncPathInfo* record, ShareFolderRecord* out, LONG* cancel) {
    if (nasPath.IsEmpty() || !out || !session || !record)
        return ERROR_INVALID_PARAMETER;
    // Only NAS folders have share information.
    if (record->nConnectionType != 4)
        return TELVA_ERROR_NOT_A_NAS_FOLDER;
    IConnectionService* connection = session->GetConnection();
    // A session without a connection and a connection without a manager both end in the same "not
    // supported" answer.
    IShareManagerService* manager = connection ? connection->GetShareManager() : nullptr;
    if (!manager)
        return ERROR_NOT_SUPPORTED;
    ShareFolderRecord found{};
    const int result = manager->GetShareFolderInfo(session, nasPath, unused, found, cancel);
    if (result == 0) {
        // An answer without a share id is of no use to the caller and is turned into a failure.
        if (found.strShareID.IsEmpty())
            return -1;
        *out = found;
        return 0;
    }
    // The NAS could not be reached: an answer it gave before still counts.
    if (result == kNasUnreachable && !found.strShareID.IsEmpty())
        *out = found;
    // For an unreachable NAS the error is still returned although out may be filled, so the caller
    // has to look at both.
    return result;
}

// Adds the sync folder to Explorer's navigation pane for the current user. Everything goes under
// HKEY_CURRENT_USER, which needs no administrator rights. Existing keys are opened and their
// values overwritten, so calling it again updates the target folder and the icon.
void TelvaUtils::CreateNavigationPane(const CString& syncFolder) {
    const IApplicationService* app = TelvaGetApp();
    if (!app || syncFolder.IsEmpty())
        return;
    const CString classKey = CString(L"SOFTWARE\\classes\\CLSID\\") + kNavigationClassId;
    CString icon;
    icon.Format(L"%s%s,0", app->GetProgramFolder(), L"Telva.exe");

    // The type decides which member counts: number for REG_DWORD, text for the string types.
    // failure is a format string that must take exactly one int, the status.
    struct Value {
        const wchar_t* name; // null: the key's default value
        DWORD type;
        CString text;
        DWORD number;
        const wchar_t* failure;
    };
    struct Key {
        CString path;
        std::vector<Value> values;
    };
    // shell32 itself serves the item, and TargetFolderPath tells it which folder to show. The
    // Desktop\NameSpace entry makes the item part of the shell's tree, while the value 1 under
    // HideDesktopIcons keeps its icon off the desktop.
    const Key keys[] = {
        {classKey,
         {{nullptr, REG_SZ, L"Telva", 0,
           L"TelvaUtils::CreateNavigationPane Set value default of {57D0E8CF-2552-4B76-A5C4-B1E9D413FD14} "
           L"failed (%d)"},
          {L"SortOrderIndex", REG_DWORD, L"", 0x42,
           L"TelvaUtils::CreateNavigationPane Set value (SortOrderIndex) failed (%d)"},
          {L"System.IsPinnedToNamespaceTree", REG_DWORD, L"", 1,
           L"TelvaUtils::CreateNavigationPane Set value (System.IsPinnedToNamespaceTree) failed (%d)"}}},
        {classKey + L"\\DefaultIcon",
         {{nullptr, REG_SZ, icon, 0,
           L"TelvaUtils::CreateNavigationPane Set defualt value of DefaultIcon failed (%d)"}}},
        {classKey + L"\\InProcServer32",
         {{nullptr, REG_EXPAND_SZ, L"%SYSTEMROOT%\\system32\\shell32.dll", 0,
           L"TelvaUtils::CreateNavigationPane Set default value of InProcServer32 failed (%d)"}}},
        {classKey + L"\\Instance",
         {{L"CLSID", REG_SZ, L"{0E5AAE11-A475-4c5b-AB00-C66DE400274E}", 0,
           L"TelvaUtils::CreateNavigationPane Set value (Instance\\CLSID) failed (%d)"}}},
        {classKey + L"\\Instance\\InitPropertyBag",
         {{L"TargetFolderPath", REG_SZ, syncFolder, 0,
           L"TelvaUtils::CreateNavigationPane Set value (InitPropertyBag\\TargetFolderPath) failed (%d)"},
          {L"Attributes", REG_DWORD, L"", 0x11,
           L"TelvaUtils::CreateNavigationPane Set value (InitPropertyBag\\Attributes) failed (%d)"}}},
        {classKey + L"\\ShellFolder",
         {{L"FolderValueFlags", REG_DWORD, L"", 0x28,
           L"TelvaUtils::CreateNavigationPane Set value (ShellFolder\\FolderValueFlags) failed (%d)"},
          {L"Attributes", REG_DWORD, L"", 0xF080004D,
           L"TelvaUtils::CreateNavigationPane Set value (ShellFolder\\Attributes) failed (%d)"}}},
        {CString(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace\\") +
             kNavigationClassId,
         {{nullptr, REG_SZ, L"Telva", 0,
           L"TelvaUtils::CreateNavigationPane Set value default of {namespace} failed (%d)"}}},
        {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel\\",
         {{kNavigationClassId, REG_DWORD, L"", 1,
           L"TelvaUtils::CreateNavigationPane Set value (newstartpanel) failed (%d)"}}},
    };
    for (const Key& key : keys) {
        HKEY handle = nullptr;
        // A key that cannot be made is left out; the next start writes the item again.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key.path, 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                            nullptr) != ERROR_SUCCESS)
            continue;
        for (const Value& value : key.values) {
            // A value that cannot be set is logged and the next one is tried. String sizes are
            // given in bytes with the terminating zero: "Telva" takes (5 + 1) * 2 = 12.
            LSTATUS status;
            if (value.type == REG_DWORD)
                status = RegSetValueExW(handle, value.name, 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&value.number), sizeof(DWORD));
            else
                status = RegSetValueExW(handle, value.name, 0, value.type,
                                        reinterpret_cast<const BYTE*>(value.text.GetString()),
                                        static_cast<DWORD>((value.text.GetLength() + 1) * sizeof(WCHAR)));
            if (status != ERROR_SUCCESS)
                TELVA_LOG(TELVA_LOG_ERROR, value.failure, static_cast<int>(status));
        }
        RegCloseKey(handle);
    }
}

// Puts a shortcut to the sync folder into the Links folder of the user's profile, with the program
// file as its icon source.
void TelvaUtils::CreateLinksShortcut(const CString& syncFolder) {
    const IApplicationService* app = TelvaGetApp();
    if (!app || syncFolder.IsEmpty())
        return;
    WCHAR profile[2048] = {};
    ExpandEnvironmentStringsW(L"%USERPROFILE%", profile, 2048);
    const size_t length = wcslen(profile);
    CString shortcut;
    // The format is chosen so that exactly one backslash precedes "Links": a profile "D:\" gives
    // "D:\Links\Telva.lnk", and "C:\Users\me" gives "C:\Users\me\Links\Telva.lnk". The length is
    // tested first because an empty text has no last character.
    shortcut.Format(length && profile[length - 1] == L'\\' ? L"%sLinks\\%s.lnk" : L"%s\\Links\\%s.lnk",
                    profile, L"Telva");
    CreateShortcut(syncFolder, app->GetProgramFolder() + L"Telva.exe", shortcut,
                   TelvaLoadString(IDS_FOLDER_INFO_TIP), 1);
}

// UpdateFolderShortcutIcon looks for these names in the program's "res" folder, so files with
// exactly these names have to be there.
CString TelvaUtils::GetFolderIconName(BOOL spaceSaving) {
    const bool win11 = IsWin11();
    return spaceSaving
               ? (win11 ? L"TelvaFolder_space_saving_mode_win11.ico" : L"TelvaFolder_space_saving_mode.ico")
               : (win11 ? L"TelvaFolder_win11.ico" : L"TelvaFolder.ico");
}

bool TelvaUtils::UpdateFolderShortcutIcon(const CString& name, const CString& target, BOOL spaceSaving) {
    const IApplicationService* app = TelvaGetApp();
    // Without the application object the data folder is empty, and so is quickAccess. The check
    // below then returns false, which is why app can be used after it without a test of its own.
    const CString data = app ? app->GetDataFolder() : CString();
    const CString quickAccess = data.IsEmpty() ? CString() : data + L"Quick Access";
    if (name.IsEmpty() || target.IsEmpty() || quickAccess.IsEmpty())
        return false;
    // A negative result from CreateShortcut means failure. The shortcut's file name comes from
    // name, so the same name has to be passed again to change the icon of an existing one.
    return CreateShortcut(target, app->GetProgramFolder() + L"res\\" + GetFolderIconName(spaceSaving),
                          quickAccess + L"\\" + name + L".lnk", TelvaLoadString(IDS_FOLDER_INFO_TIP), 0) >= 0;
}
