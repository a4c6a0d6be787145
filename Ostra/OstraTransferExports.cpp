// Transfers of one file between a local folder and a NAS. An upload is the NAS
// connection's. A download never writes the destination directly: the content goes into a
// temporary file, the times are set on it, an existing destination is kept under the
// conflict name, and only then does the temporary file move into place; with cloud files
// the result becomes a placeholder, or only a placeholder is made. The resumable forms
// keep the temporary file between attempts and go on from an offset.
#include "Ostra.h"
#include "OstraCopy.h"
#include "OstraLog.h"
#include "OstraState.h"
#include "VCloudFileBinder.h"
#include "VCloudFiles.h"
#include "VConnection.h"
#include "VHelpers.h"

#include <string>

namespace {

// Placeholder modes of a download.
constexpr int kPlainFile = 0;
constexpr int kPlaceholderWithContent = 1;
constexpr int kPlaceholderOnly = 2;
constexpr int kPinnedPlaceholder = 3;
constexpr int kExcludedFile = 4;

constexpr int kMoveAttempts = 3;
constexpr DWORD kMoveRetryMs = 500;

bool IsNas(CVConnection* connection) {
    const int scheme = connection->GetConnectionScheme();
    return scheme == OSTRA_SCHEME_NAS_HTTP || scheme == OSTRA_SCHEME_NAS_HTTPS;
}

// The caller's cancel flag is set from another thread.
bool Cancelled(LONG* cancel) {
    return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
}

bool IsFolderThere(const std::wstring& path) {
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The words of one call of the four exports.
struct Transfer {
    const wchar_t* name; // the export's name, which begins its log lines
    bool resume = false;
    bool profile = false;
    CVFile* source = nullptr;
    CVConnection* target = nullptr;
    LPCWSTR tempFolder = nullptr;
    LPWSTR tempName = nullptr;
    LPCWSTR destination = nullptr;
    LPCWSTR conflictName = nullptr;
    LONGLONG offset = 0;
    LONGLONG reserve = 0;
    LPPROGRESS_ROUTINE progress = nullptr;
    LPVOID context = nullptr;
    int* checkDestination = nullptr;
    LONG* cancel = nullptr;
    DWORD flags = 0;
    LONGLONG size = 0;
    FILETIME creation{}, access{}, write{};
    int profileType = 0;
    LONGLONG profileValue = 0;
    LONGLONG profileSize = 0;
    LPCWSTR openWord = nullptr;
    CVConnection* altConnection = nullptr;
    CVFile* altFile = nullptr;
    int mode = kPlainFile;
};

// A log line of the export: its name, then the rest of the format.
template <class... Args> void Log(DWORD bit, const Transfer& t, const wchar_t* rest, const Args&... args) {
    if (!(VGetFileLogMask() & bit))
        return;
    const std::wstring format = std::wstring(t.name) + rest;
    VTelvaFileLog(bit, format.c_str(), args...);
}

class Download {
public:
    explicit Download(Transfer& t) : m_t(t), m_sep(L'\\') {}
    int Run();

private:
    int CheckName(const std::wstring& path);
    int MakeTemporaryFile(CVFile** file, std::wstring& path, int& lastOpen);
    int KeepConflict();
    int PrepareParent(int conversionMode);
    int MoveIntoPlace();
    int PlainFinish(bool retryHeld);
    // With a conflict name the destination was moved aside, or was not there: whatever is
    // there when the copy comes is another program's file made meanwhile, and the copy never
    // replaces it (the move then fails with 183). Without one the copy replaces the file.
    bool PlacesOverDestination() const { return !m_t.conflictName || !m_t.conflictName[0]; }
    // A hold on the destination is often its writer's: a program saving the file keeps it
    // open while it writes. Before a move tried again over a held destination, the file is
    // looked at again: one that changed since the first try is a save made meanwhile, which
    // the copy never replaces (the move is refused then, as for a hold that lasts).
    struct Sighting {
        bool there = false;
        ULONGLONG size = 0;
        FILETIME write{};
    };
    Sighting LookAtDestination() const;
    bool ChangedSince(const Sighting& first);
    void DeleteTemporary(CVFile*& file, const std::wstring& path);
    int OpenOn(DWORD flags, const std::wstring& path, DWORD access, DWORD disposition, int cloudKind,
               CVFile** file);
    int MakeFolder(DWORD flags, const std::wstring& path, int cloudKind);
    bool ParentLeft() const;

    Transfer& m_t;
    WCHAR m_sep;
    std::wstring m_parent;
    std::wstring m_tempPath;
    CVFile* m_temp = nullptr;
    bool m_excluded = false;
    bool m_parentPinned = false;
    bool m_changedWhileHeld = false;
    // The nearest folder at or above the destination's that was there as the download began
    // (ParentLeft); empty when none was.
    std::wstring m_anchor;
};

Download::Sighting Download::LookAtDestination() const {
    Sighting seen;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(m_t.destination, GetFileExInfoStandard, &data)) {
        seen.there = true;
        seen.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        seen.write = data.ftLastWriteTime;
    }
    return seen;
}

bool Download::ChangedSince(const Sighting& first) {
    const Sighting now = LookAtDestination();
    if (now.there == first.there && now.size == first.size &&
        now.write.dwLowDateTime == first.write.dwLowDateTime &&
        now.write.dwHighDateTime == first.write.dwHighDateTime)
        return false;
    m_changedWhileHeld = true;
    Log(OSTRA_LOG_FAILURE, m_t, L"(Destination changed while held)(DestPath=%s)", m_t.destination);
    return true;
}

int Download::OpenOn(DWORD flags, const std::wstring& path, DWORD access, DWORD disposition, int cloudKind,
                     CVFile** file) {
    *file = nullptr;
    return m_t.target->OpenFile(flags, path.c_str(), access, 7, disposition, FILE_FLAG_BACKUP_SEMANTICS, 0,
                                FALSE, m_t.openWord, 1, m_t.cancel, nullptr, nullptr, cloudKind, nullptr,
                                nullptr, file);
}

// Opens a folder of the target, made with the missing ones above it, and closes it again: 0
// or the code. The target is a folder that was there when it was opened; while it is gone (moved
// away, its drive taken out) nothing is made in its place: a folder made there would be one the
// user never made, taking the name the user's folder is to come back under, or filling an empty
// mount point. The download fails as on a missing path and is made again once it is back.
// So for the destination's own folder when it was there as the download began and is gone at
// its end: the user renamed, moved or removed it while the bytes came. Made again, the file
// came back under the folder's old name, the renamed folder left without it. So too for a
// folder still to come below one that was there and went: made with the missing ones above
// it, it brought the folder the user renamed back under its old name. A folder not there at
// the start, below one still there, is one still to come (its own making runs beside the
// download), and is made as before.
int Download::MakeFolder(DWORD flags, const std::wstring& path, int cloudKind) {
    if (path == m_parent && ParentLeft()) {
        Log(OSTRA_LOG_FAILURE, m_t, L"(Destination folder gone)(DestPath=%s)", m_t.destination);
        return ERROR_PATH_NOT_FOUND;
    }
    const LPCWSTR root = m_t.target->GetPathName();
    if (root && root[0]) {
        const DWORD attributes = GetFileAttributesW(root);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            Log(OSTRA_LOG_FAILURE, m_t, L"(Target root gone)(%s)(DestPath=%s)", std::wstring(root), path);
            return ERROR_PATH_NOT_FOUND;
        }
    }
    CVFile* dir = nullptr;
    const int code = OpenOn(flags, path, FILE_LIST_DIRECTORY, OPEN_ALWAYS, cloudKind, &dir);
    if (dir)
        m_t.target->CloseFile(dir);
    return code;
}

bool Download::ParentLeft() const {
    return !m_anchor.empty() && !IsFolderThere(m_anchor);
}

// The nearest folder at or above `folder` that is there; empty when none is.
std::wstring NearestFolderThere(const std::wstring& folder, WCHAR sep) {
    for (std::wstring path = folder; !path.empty();) {
        if (IsFolderThere(path))
            return path;
        const size_t cut = path.rfind(sep);
        if (cut == std::wstring::npos || cut == 0)
            break;
        path.resize(cut);
    }
    return {};
}

int Download::CheckName(const std::wstring& path) {
    std::wstring buffer;
    const std::wstring_view last = VGetLastPathPart(path.c_str(), m_sep, buffer);
    if (IsFilterPath(path.c_str(), m_sep)) {
        Log(OSTRA_LOG_FAILURE, m_t, L" IsFilterPath(DestPath=%s)", path);
        return ERROR_INVALID_NAME;
    }
    if (!last.empty() && last.back() == L' ') {
        Log(OSTRA_LOG_FAILURE, m_t, L" invalid name(DestPath=%s)", path);
        return ERROR_INVALID_NAME;
    }
    return 0;
}

int Download::MakeTemporaryFile(CVFile** file, std::wstring& path, int& lastOpen) {
    std::wstring folder = m_t.tempFolder;
    if (folder.back() != m_sep)
        folder += m_sep;
    auto makeFolder = [&] { MakeFolder(0x2, folder, 0); };
    for (int attempt = 0; attempt < 5; ++attempt) {
        WCHAR name[MAX_PATH] = {};
        if (GetTempFileNameW(folder.c_str(), L"telva", 0, name) == 0) {
            const DWORD error = GetLastError();
            Log(OSTRA_LOG_FAILURE, m_t, L"(GenerateRandomFileName Failed)(%d)", error);
            // The name is made by creating the file: on a full disk that is the failure the
            // caller must see (112), not a code of no meaning.
            lastOpen = static_cast<int>(error);
            // A missing folder answers 267 (the path names no folder).
            if (error == ERROR_DIRECTORY || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                makeFolder();
            continue;
        }
        lastOpen = OpenOn(0x2, name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, 0, file);
        if (lastOpen == 0 && *file) {
            path = name;
            return 0;
        }
        DeleteFileW(name);
        if (lastOpen == ERROR_FILE_NOT_FOUND || lastOpen == ERROR_PATH_NOT_FOUND) {
            Log(OSTRA_LOG_FAILURE, m_t, L"(OpenFile Failed)(%d)", lastOpen);
            makeFolder();
        }
    }
    return lastOpen;
}

// An existing destination is kept under the conflict name, which must be free: an older
// copy of that name is never replaced. 0 when nothing had to be kept or it was kept.
int Download::KeepConflict() {
    if (!m_t.conflictName || !m_t.conflictName[0])
        return 0;
    const std::wstring conflict = m_parent + m_sep + m_t.conflictName;
    int code = 0;
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
        if (attempt > 0) {
            if (Cancelled(m_t.cancel))
                return ERROR_REQUEST_ABORTED;
            Sleep(kMoveRetryMs);
        }
        if (MoveFileExW(m_t.destination, conflict.c_str(), 0)) {
            if (SetInSyncState(conflict.c_str()) != 0)
                Log(OSTRA_LOG_FAILURE, m_t, L"(SetInSyncStateByPath Failed)(DestPath=%s)(ConflictPath=%s)",
                    m_t.destination, conflict);
            return 0;
        }
        code = static_cast<int>(GetLastError());
        Log(OSTRA_LOG_FAILURE, m_t, L"(MoveFileEx Failed)(%d)(DestPath=%s)(ConflictPath=%s)", code,
            m_t.destination, conflict);
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return 0; // no destination: nothing to keep
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
            return ERROR_ALREADY_EXISTS;
    }
    return code;
}

int Download::PrepareParent(int conversionMode) {
    if (int code = CheckName(m_parent))
        return code;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(m_parent.c_str(), GetFileExInfoStandard, &data)) {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !GetPlaceholderState(m_parent.c_str(), nullptr)) {
            const int code =
                ConvertToCloudFileEx(m_parent.c_str(), TRUE, conversionMode, data.dwFileAttributes,
                                     data.ftCreationTime, data.ftLastAccessTime, data.ftLastWriteTime, 0);
            if (code != 0)
                Log(OSTRA_LOG_FAILURE, m_t, L" ConvertToCloudFile(%s) failed(%d)", m_parent, code);
        }
        return 0;
    }
    return MakeFolder(0x2 | 0x8, m_parent, conversionMode);
}

// The cloud-files way: the temporary file becomes a placeholder and moves over the
// destination. 0 when it is in place; any other result leaves the plain finish to try.
int Download::MoveIntoPlace() {
    if (Cancelled(m_t.cancel))
        return ERROR_REQUEST_ABORTED;
    const int converted = ConvertToCloudFileEx(m_tempPath.c_str(), FALSE, m_t.mode, 0, m_t.creation,
                                               m_t.access, m_t.write, m_t.size);
    if (converted != 0) {
        Log(OSTRA_LOG_FAILURE, m_t, L"(ConvertToCloudFile Failed)(%d)(DestPath=%s)", converted,
            m_t.destination);
        return converted;
    }
    int code = ERROR_REQUEST_ABORTED;
    const DWORD flags = PlacesOverDestination() ? MOVEFILE_REPLACE_EXISTING : 0;
    const Sighting first = LookAtDestination();
    for (int attempt = 0; attempt < kMoveAttempts && !Cancelled(m_t.cancel); ++attempt) {
        if (attempt > 0)
            Sleep(kMoveRetryMs);
        if (Cancelled(m_t.cancel))
            break;
        if (attempt > 0 && ChangedSince(first))
            break;
        if (MoveFileExW(m_tempPath.c_str(), m_t.destination, flags)) {
            code = 0;
            break;
        }
        code = static_cast<int>(GetLastError());
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
            break;
    }
    if (code != 0) {
        Log(OSTRA_LOG_FAILURE, m_t, L"(MoveFileEx Failed)(%d)(DestPath=%s)(tszTempPath=%s)", code,
            m_t.destination, m_tempPath);
        return code;
    }
    if (SetInSyncState(m_t.destination) != 0) {
        Log(OSTRA_LOG_FAILURE, m_t, L"(SetInSyncStateByPath Failed)(DestPath=%s)", m_t.destination);
    } else if (m_parentPinned && m_t.mode == kPlaceholderWithContent) {
        SetPinState(m_t.destination, VCF_PIN_STATE_UNSPECIFIED);
    } else if (m_excluded && !m_t.resume) {
        SetPinState(m_t.destination, VCF_PIN_STATE_EXCLUDED);
    }
    return 0;
}

int Download::PlainFinish(bool retryHeld) {
    CVFile* temp = nullptr;
    int code = OpenOn(0x2, m_tempPath, 0, OPEN_EXISTING, 0, &temp);
    if (code != 0) {
        Log(OSTRA_LOG_FAILURE, m_t, L"(OpenFile Failed)(%d)(DestPath=%s)(TempFilePath=%s)", code,
            m_t.destination, m_tempPath);
        return code;
    }
    m_temp = temp;
    // A cancel keeps the destination where it is, under its own name.
    if (Cancelled(m_t.cancel))
        return ERROR_REQUEST_ABORTED;
    CVFile* existing = nullptr;
    if (OpenOn(0x2, m_t.destination, m_t.resume ? GENERIC_READ : 0, OPEN_EXISTING, 0, &existing) == 0 &&
        existing) {
        if (m_t.conflictName && m_t.conflictName[0]) {
            const std::wstring conflict = m_parent + m_sep + m_t.conflictName;
            // Never over an older copy of that name.
            code = m_t.target->MoveFileToPath(&existing, conflict.c_str(), 0, m_t.openWord, m_t.cancel);
            if (code != 0) {
                Log(OSTRA_LOG_FAILURE, m_t, L"(MoveFileToPath Failed)(%d)(DestPath=%s)(ConflictPath=%s)",
                    code, m_t.destination, conflict);
                if (existing)
                    m_t.target->CloseFile(existing);
                return code == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : code;
            }
        }
        if (existing)
            m_t.target->CloseFile(existing);
    }
    if (MakeFolder(0x2 | 0x8, m_parent, 0) == ERROR_PATH_NOT_FOUND && ParentLeft())
        return ERROR_PATH_NOT_FOUND;
    if (Cancelled(m_t.cancel))
        return ERROR_REQUEST_ABORTED;
    // A destination that any handle holds at this moment cannot be replaced (a look at it by
    // the program's own scan, an indexer): the move is tried again, as the placeholder's move
    // is, before the hold counts as a refusal, which keeps the file out of the sync until the
    // user clears it. After a placeholder move that already waited out its tries, once.
    const DWORD flags = PlacesOverDestination() ? MOVEFILE_REPLACE_EXISTING : 0;
    const int attempts = retryHeld ? kMoveAttempts : 1;
    const Sighting first = LookAtDestination();
    for (int attempt = 0;; ++attempt) {
        code = m_t.target->MoveFileToPath(&m_temp, m_t.destination, flags, m_t.openWord, m_t.cancel);
        if (code == 0 || attempt + 1 >= attempts ||
            (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION))
            break;
        Sleep(kMoveRetryMs);
        if (Cancelled(m_t.cancel))
            return ERROR_REQUEST_ABORTED;
        if (ChangedSince(first))
            break;
        // The move closes the temporary file before it tries.
        if (!m_temp) {
            if (const int opened = OpenOn(0x2, m_tempPath, 0, OPEN_EXISTING, 0, &m_temp)) {
                code = opened;
                break;
            }
        }
    }
    if (code != 0)
        Log(OSTRA_LOG_FAILURE, m_t, L"(MoveFileToPath Failed)(%d)(DestPath=%s)(TempFilePath=%s)", code,
            m_t.destination, m_tempPath);
    return code == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : code;
}

void Download::DeleteTemporary(CVFile*& file, const std::wstring& path) {
    if (file) {
        m_t.target->CloseFile(file);
        file = nullptr;
    }
    if (!path.empty())
        m_t.target->DeletePath(path.c_str(), FALSE, m_t.openWord, FALSE, m_t.cancel);
}

int Download::Run() {
    if (!IsNas(m_t.source->GetConnection()))
        return ERROR_INVALID_PARAMETER;
    if (LPCWSTR symbol = OstraGetConnectionPathSymbol(m_t.target))
        m_sep = symbol[0];
    if (m_t.resume && m_t.mode == kExcludedFile) {
        m_excluded = true;
        m_t.mode = kPlaceholderWithContent;
    }
    if (int code = CheckName(m_t.destination))
        return code;
    {
        std::wstring destination = m_t.destination;
        const size_t sep = destination.rfind(m_sep);
        m_parent = sep == std::wstring::npos ? std::wstring() : destination.substr(0, sep);
    }
    m_anchor = NearestFolderThere(m_parent, m_sep);
    const bool cloud = VGetCloudFileBinder() != nullptr;
    const bool conflictGiven = m_t.conflictName && m_t.conflictName[0];
    // The parent's pin decides only for a placeholder mode (the mode below, the pin after the
    // move): a plain download does not read it, nor whether the destination is there, which
    // only that decision asks.
    if (cloud && m_t.mode != kPlainFile) {
        DWORD parentPin = 0;
        m_parentPinned =
            GetPlaceholderState(m_parent.c_str(), &parentPin) && parentPin == VCF_PIN_STATE_PINNED;
        if (m_parentPinned &&
            (conflictGiven || GetFileAttributesW(m_t.destination) == INVALID_FILE_ATTRIBUTES))
            m_t.mode = kPinnedPlaceholder;
    }
    if (!m_t.tempFolder || !m_t.tempFolder[0])
        return ERROR_INVALID_PARAMETER;

    // A resumed download goes on in the temporary file of the last attempt when it still
    // holds what the offset says.
    CVFile* old = nullptr;
    std::wstring oldPath;
    if (m_t.resume && m_t.tempName && m_t.tempName[0]) {
        oldPath = m_t.tempFolder;
        if (oldPath.back() != m_sep)
            oldPath += m_sep;
        oldPath += m_t.tempName;
        const int opened = OpenOn(0x2, oldPath, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, 0, &old);
        if (opened != 0) {
            Log(OSTRA_LOG_FAILURE, m_t, L"(OpenFile)(%d)(DestPathName=%s)(TempFileName=%s)", opened,
                m_t.destination, oldPath);
            old = nullptr;
        } else {
            LONGLONG have = 0;
            if (m_t.target->GetFileSize(old, m_t.cancel, &have) != 0 || have < m_t.offset)
                DeleteTemporary(old, oldPath);
        }
    }
    if (!old)
        m_t.offset = 0;

    CVFile* made = nullptr;
    std::wstring madePath;
    int lastOpen = -1;
    MakeTemporaryFile(&made, madePath, lastOpen);
    if (!made) {
        if (!(lastOpen == 0 && m_t.mode == kPlaceholderOnly))
            Log(OSTRA_LOG_FAILURE, m_t, L"(CopyMoveFrom)(pTempDestFile = NULL)(%s)", m_t.destination);
        if (old)
            m_t.target->CloseFile(old);
        return lastOpen;
    }
    if (!m_t.resume && m_t.mode == kExcludedFile) {
        Log(OSTRA_LOG_FAILURE, m_t, L" Exclude file(%s)", m_t.destination);
        m_excluded = true;
        m_t.mode = kPlaceholderWithContent;
    }
    LONGLONG amount = m_t.reserve + m_t.size;
    if (m_t.resume && m_t.offset > 0 && m_t.offset <= amount)
        amount -= m_t.offset;
    if (cloud && m_t.mode == kPlaceholderOnly)
        amount = m_t.reserve;
    if (m_t.target->CheckFreeSpace(made, &amount) == ERROR_DISK_FULL) {
        Log(OSTRA_LOG_FAILURE, m_t, L"(ERROR_DISK_FULL)(%d)(DestPath=%s)", ERROR_DISK_FULL, m_t.destination);
        DeleteTemporary(made, madePath);
        DeleteTemporary(old, oldPath);
        return ERROR_DISK_FULL;
    }
    if (old) {
        DeleteTemporary(made, madePath);
        m_temp = old;
        m_tempPath = oldPath;
    } else {
        m_temp = made;
        m_tempPath = madePath;
        if (m_t.resume && m_t.tempName) {
            std::wstring buffer;
            const std::wstring last = VGetLastPathPart(madePath.c_str(), m_sep, buffer);
            wcsncpy(m_t.tempName, last.c_str(), MAX_PATH - 1);
            m_t.tempName[MAX_PATH - 1] = 0;
        }
    }

    if (cloud && m_t.mode == kPlaceholderOnly) {
        DeleteTemporary(m_temp, m_tempPath);
        int code = KeepConflict();
        if (code == 0)
            code = PrepareParent(kPlaceholderOnly);
        if (code == 0 && m_t.resume && m_excluded && conflictGiven)
            SetPinState((m_parent + m_sep + m_t.conflictName).c_str(), VCF_PIN_STATE_EXCLUDED);
        if (code == 0) {
            const LONGLONG size = m_t.profile ? m_t.profileSize : m_t.size;
            code = CreateCloudFile(m_t.destination, FALSE, m_t.creation, m_t.access, m_t.write, size);
            if (code != 0)
                Log(OSTRA_LOG_FAILURE, m_t,
                    m_t.resume ? L" CreateCloudFile Failed(%s)(%d)"
                               : L" CreateCloudFile(DestPath=%s) failed(%d)",
                    m_t.destination, code);
        }
        return code;
    }

    int result = 0;
    if (m_t.resume && m_t.offset > 0) {
        result = m_t.target->SetFilePointer(m_temp, &m_t.offset, FILE_BEGIN);
        if (result != 0)
            Log(OSTRA_LOG_FAILURE, m_t, L"(OstraSetFilePointer Failed)(%d)", result);
    }
    if (result == 0) {
        CVFile* from = m_t.source;
        CVConnection* fromConnection = m_t.source->GetConnection();
        if (m_t.altConnection && m_t.altFile) {
            from = m_t.altFile;
            fromConnection = m_t.altConnection;
        }
        if (m_t.resume) {
            result = fromConnection->ResumeCopyMoveTo(from, m_temp, m_t.destination, m_t.offset, m_t.progress,
                                                      m_t.context, m_t.cancel, m_t.flags, m_t.openWord,
                                                      m_t.size, m_t.write);
            if (result != 0)
                Log(OSTRA_LOG_FAILURE, m_t, L"(ResumeCopyMoveTo Failed)(%d)(DestPath=%s)(TempFilePath=%s)",
                    result, m_t.destination, m_tempPath);
            if (result == ERROR_RETRY) {
                // What came so far stays for the next attempt.
                m_t.target->CloseFile(m_temp);
                m_temp = nullptr;
                return result;
            }
        } else {
            result = fromConnection->CopyMoveTo(from, m_temp, m_t.destination, m_t.progress, m_t.context,
                                                m_t.cancel, m_t.flags, m_t.openWord, m_t.size, m_t.write);
            if (result != 0)
                Log(OSTRA_LOG_FAILURE, m_t, L"(CopyMoveTo Failed)(%d)(DestPath=%s)(TempFilePath=%s)", result,
                    m_t.destination, m_tempPath);
        }
    }
    if (result == 0) {
        if (int timed = m_t.target->SetFileTime(m_temp, &m_t.creation, &m_t.access, &m_t.write, m_t.cancel))
            Log(OSTRA_LOG_FAILURE, m_t, L"(SetFileTime Failed)(%d)(DestPath=%s)(TempFilePath=%s)", timed,
                m_t.destination, m_tempPath);
        m_t.target->CloseFile(m_temp);
        m_temp = nullptr;
        if (CheckCaseDisMatch(m_t.destination)) {
            OSTRA_LOG(OSTRA_LOG_DETAIL, L"%s ERROR_INVALID_ACCESS (CaseDisMatch)(lpDestPathName=%s)",
                      m_t.name, m_t.destination);
            result = ERROR_INVALID_ACCESS;
        }
    }
    bool placed = false, triedPlace = false;
    if (result == 0 && cloud && (m_t.mode == kPlaceholderWithContent || m_t.mode == kPinnedPlaceholder)) {
        result = KeepConflict();
        if (result == 0)
            result = PrepareParent(m_t.mode);
        if (result == 0) {
            triedPlace = true;
            const int moved = MoveIntoPlace();
            placed = moved == 0;
            // A file made at the destination meanwhile is the user's, not one to move aside.
            if (moved == ERROR_ALREADY_EXISTS || moved == ERROR_FILE_EXISTS)
                result = ERROR_ALREADY_EXISTS;
        }
    }
    // A save found made while the placeholder's move waited is not tried over once more.
    if (result == 0 && !placed && m_changedWhileHeld)
        result = ERROR_ACCESS_DENIED;
    if (result == 0 && !placed)
        result = PlainFinish(!triedPlace);
    if (m_temp) {
        m_t.target->CloseFile(m_temp);
        m_temp = nullptr;
    }
    if (result != 0)
        m_t.target->DeletePath(m_tempPath.c_str(), FALSE, m_t.openWord, FALSE, m_t.cancel);
    return result;
}

int RunTransfer(Transfer& t) {
    if (!t.source || !t.source->GetConnection() || !t.destination || !t.destination[0])
        return -1;
    t.target = t.target ? t.target : VDefaultLocalConnection();
    if (t.target == t.source->GetConnection()) {
        Log(OSTRA_LOG_FAILURE, t, L"(pSrcConnection==pDestConnection)(ERROR_NOT_SUPPORTED)");
        return ERROR_NOT_SUPPORTED;
    }
    if (t.flags & 0x1) {
        CVFile* existing = nullptr;
        const int code =
            t.target->OpenFile(0x2, t.destination, 0, 7, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0, FALSE,
                               t.openWord, 1, t.cancel, nullptr, nullptr, 0, nullptr, nullptr, &existing);
        if (code == 0 || existing) {
            Log(OSTRA_LOG_FAILURE, t, L"(COPY_FILE_FAIL_IF_EXISTS)(Destination file exist(%s))",
                t.destination);
            if (existing)
                t.target->CloseFile(existing);
            return code;
        }
    }
    if (t.source->IsDirectory())
        return ERROR_NOT_SUPPORTED;
    if (t.resume)
        Log(OSTRA_LOG_DETAIL, t, L"(DestPath=%s)(offset=%lld)", t.destination, t.offset);
    else
        Log(OSTRA_LOG_DETAIL, t, L"(DestPath=%s)", t.destination);
    if (IsNas(t.target)) {
        FILETIME expectedTime{static_cast<DWORD>(t.profileValue & 0xFFFFFFFF),
                              static_cast<DWORD>(static_cast<ULONGLONG>(t.profileValue) >> 32)};
        int* exist = t.profile ? &t.profileType : nullptr;
        LONGLONG* expectedSize = t.profile ? &t.profileSize : nullptr;
        FILETIME* expected = t.profile ? &expectedTime : nullptr;
        int code;
        if (t.resume) {
            code = t.target->ResumeCopyMoveFrom(t.source, t.tempFolder, t.tempName, t.destination,
                                                t.conflictName, t.offset, t.progress, t.context,
                                                t.checkDestination, t.cancel, t.flags, t.size, t.write, exist,
                                                expectedSize, expected, t.openWord);
            if (code != 0)
                Log(OSTRA_LOG_FAILURE, t, L"(ResumeCopyMoveFrom)(%d)(DestPathName=%s)(TempFileName=%s)", code,
                    t.destination, t.tempName ? t.tempName : L"");
        } else {
            code = t.target->CopyMoveFrom(t.source, t.tempFolder, t.tempName, t.destination, t.conflictName,
                                          t.progress, t.context, t.checkDestination, t.cancel, t.flags,
                                          t.size, t.write, exist, expectedSize, expected, t.openWord);
            if (code != 0)
                Log(OSTRA_LOG_FAILURE, t, L"(ResumeCopyFrom)(%d)(DestPathName=%s)(TempFileName=%s)", code,
                    t.destination, t.tempName ? t.tempName : L"");
        }
        return code;
    }
    return Download(t).Run();
}

// The words every form shares.
Transfer Words(const wchar_t* name, CVFile* source, CVConnection* target, LPCWSTR tempFolder, LPWSTR tempName,
               LPCWSTR destination, LPCWSTR conflictName, LONGLONG reserve, LPPROGRESS_ROUTINE progress,
               LPVOID context, int* checkDestination, LONG* cancel, DWORD flags, LONGLONG size,
               FILETIME creation, FILETIME access, FILETIME write, LPCWSTR openWord,
               CVConnection* altConnection, CVFile* altFile, int mode) {
    Transfer t{name};
    t.source = source;
    t.target = target;
    t.tempFolder = tempFolder;
    t.tempName = tempName;
    t.destination = destination;
    t.conflictName = conflictName;
    t.reserve = reserve;
    t.progress = progress;
    t.context = context;
    t.checkDestination = checkDestination;
    t.cancel = cancel;
    t.flags = flags;
    t.size = size;
    t.creation = creation;
    t.access = access;
    t.write = write;
    t.openWord = openWord;
    t.altConnection = altConnection;
    t.altFile = altFile;
    t.mode = mode;
    return t;
}

void SetProfile(Transfer& t, int type, LONGLONG value, LONGLONG size) {
    t.profile = true;
    t.profileType = type;
    t.profileValue = value;
    t.profileSize = size;
}

} // namespace

OSTRA_API int OstraCopyandMoveFileToPath(CVFile* pSource, CVConnection* pDestConnection, LPCWSTR lpTempFolder,
                                         LPWSTR lpTempName, LPCWSTR lpDestination, LPCWSTR lpConflictName,
                                         LONGLONG llReserve, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                                         int* pCheckDestination, LONG* pbCancel, DWORD dwFlags,
                                         LONGLONG llFileSize, FILETIME ftCreation, FILETIME ftLastAccess,
                                         FILETIME ftLastWrite, LPCWSTR lpOpenWord,
                                         CVConnection* pAltConnection, CVFile* pAltFile,
                                         int nPlaceholderMode) {
    Transfer t = Words(L"OstraCopyandMoveFileToPath", pSource, pDestConnection, lpTempFolder, lpTempName,
                       lpDestination, lpConflictName, llReserve, lpProgress, lpContext, pCheckDestination,
                       pbCancel, dwFlags, llFileSize, ftCreation, ftLastAccess, ftLastWrite, lpOpenWord,
                       pAltConnection, pAltFile, nPlaceholderMode);
    return RunTransfer(t);
}

OSTRA_API int OstraCopyandMoveFileToPathWithCheckProfile(
    CVFile* pSource, CVConnection* pDestConnection, LPCWSTR lpTempFolder, LPWSTR lpTempName,
    LPCWSTR lpDestination, LPCWSTR lpConflictName, LONGLONG llReserve, LPPROGRESS_ROUTINE lpProgress,
    LPVOID lpContext, int* pCheckDestination, LONG* pbCancel, DWORD dwFlags, LONGLONG llFileSize,
    FILETIME ftCreation, FILETIME ftLastAccess, FILETIME ftLastWrite, int nProfileType,
    LONGLONG llProfileValue, LONGLONG llProfileSize, LPCWSTR lpOpenWord, CVConnection* pAltConnection,
    CVFile* pAltFile, int nPlaceholderMode) {
    Transfer t = Words(L"OstraCopyandMoveFileToPathWithCheckProfile", pSource, pDestConnection, lpTempFolder,
                       lpTempName, lpDestination, lpConflictName, llReserve, lpProgress, lpContext,
                       pCheckDestination, pbCancel, dwFlags, llFileSize, ftCreation, ftLastAccess,
                       ftLastWrite, lpOpenWord, pAltConnection, pAltFile, nPlaceholderMode);
    SetProfile(t, nProfileType, llProfileValue, llProfileSize);
    return RunTransfer(t);
}

OSTRA_API int OstraResumeCopyandMoveFileToPath(
    CVFile* pSource, CVConnection* pDestConnection, LPCWSTR lpTempFolder, LPWSTR lpTempName,
    LPCWSTR lpDestination, LPCWSTR lpConflictName, LONGLONG llOffset, LONGLONG llReserve,
    LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int* pCheckDestination, LONG* pbCancel, DWORD dwFlags,
    LONGLONG llFileSize, FILETIME ftCreation, FILETIME ftLastAccess, FILETIME ftLastWrite, LPCWSTR lpOpenWord,
    CVConnection* pAltConnection, CVFile* pAltFile, int nPlaceholderMode) {
    Transfer t = Words(L"OstraResumeCopyandMoveFileToPath", pSource, pDestConnection, lpTempFolder,
                       lpTempName, lpDestination, lpConflictName, llReserve, lpProgress, lpContext,
                       pCheckDestination, pbCancel, dwFlags, llFileSize, ftCreation, ftLastAccess,
                       ftLastWrite, lpOpenWord, pAltConnection, pAltFile, nPlaceholderMode);
    t.resume = true;
    t.offset = llOffset;
    return RunTransfer(t);
}

OSTRA_API int OstraResumeCopyandMoveFileToPathWithCheckProfile(
    CVFile* pSource, CVConnection* pDestConnection, LPCWSTR lpTempFolder, LPWSTR lpTempName,
    LPCWSTR lpDestination, LPCWSTR lpConflictName, LONGLONG llOffset, LONGLONG llReserve,
    LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int* pCheckDestination, LONG* pbCancel, DWORD dwFlags,
    LONGLONG llFileSize, FILETIME ftCreation, FILETIME ftLastAccess, FILETIME ftLastWrite, int nProfileType,
    LONGLONG llProfileValue, LONGLONG llProfileSize, LPCWSTR lpOpenWord, CVConnection* pAltConnection,
    CVFile* pAltFile, int nPlaceholderMode) {
    Transfer t = Words(L"OstraResumeCopyandMoveFileToPathWithCheckProfile", pSource, pDestConnection,
                       lpTempFolder, lpTempName, lpDestination, lpConflictName, llReserve, lpProgress,
                       lpContext, pCheckDestination, pbCancel, dwFlags, llFileSize, ftCreation, ftLastAccess,
                       ftLastWrite, lpOpenWord, pAltConnection, pAltFile, nPlaceholderMode);
    SetProfile(t, nProfileType, llProfileValue, llProfileSize);
    t.resume = true;
    t.offset = llOffset;
    return RunTransfer(t);
}
