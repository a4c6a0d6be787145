// The engine's part of its jobs: one file's bytes carried between two trees by the
// file-access library's copy-and-move transfers (a download into a temporary file that
// takes the destination's name once whole, an upload under the NAS's temporary name), and
// the engine's start and end.
#include "NorbEngine.h"
#include "NorbJobs.h"
#include "NorbPathText.h"

#include "Ostra.h"

#include <atomic>
#include <memory>
#include <vector>

namespace norb {

namespace {

DWORD CALLBACK Progress(LARGE_INTEGER total, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                        DWORD, HANDLE, HANDLE, LPVOID data) {
    const auto* request = static_cast<const TransferRequest*>(data);
    return request && request->progress ? request->progress(transferred.QuadPart, total.QuadPart)
                                        : PROGRESS_CONTINUE;
}

// The engine's note of one resumable NAS upload under way: the source version it is of and
// the NAS's temporary name, one small file per destination in the request's mark folder.
// It is written once the NAS has named the upload and goes once the file is whole there; an
// upload stopped or failed keeps it, and a later one takes it up only for the same source
// version and while the NAS still holds the part.
class UploadMark {
public:
    UploadMark(const TransferRequest& r, const std::wstring& to) : m_request(r) {
        if (r.resumeMarks.empty())
            return;
        m_path = r.resumeMarks + L"\\" + NoteFileName(NormalNasPath(to)) + L".upload";
    }

    // The temporary name of an earlier upload of this very source version, or false.
    bool Read(WCHAR* tempName, size_t capacity) const {
        if (m_path.empty() || capacity < 2)
            return false;
        HANDLE file =
            CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        char text[512] = {};
        DWORD read = 0;
        const BOOL ok = ReadFile(file, text, sizeof text - 1, &read, nullptr);
        CloseHandle(file);
        if (!ok)
            return false;
        const std::string line(text, read);
        const std::string expected = Version() + " ";
        if (line.compare(0, expected.size(), expected) != 0)
            return false;
        const std::wstring name = win32::Utf8ToWide(line.substr(expected.size()));
        if (name.empty() || name.size() >= capacity || name.find_first_of(L"\\/\r\n") != std::wstring::npos)
            return false;
        std::copy(name.begin(), name.end(), tempName);
        tempName[name.size()] = 0;
        return true;
    }

    void Write(const WCHAR* tempName) {
        if (m_path.empty() || m_written || !tempName || !tempName[0])
            return;
        m_written = true;
        CreateDirectoryW(m_request.resumeMarks.c_str(), nullptr);
        const std::string text = Version() + " " + win32::WideToUtf8(tempName);
        HANDLE file = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }

    void Drop() const {
        if (!m_path.empty())
            DeleteFileW(m_path.c_str());
    }

private:
    std::string Version() const {
        const ULONGLONG write =
            (static_cast<ULONGLONG>(m_request.write.dwHighDateTime) << 32) | m_request.write.dwLowDateTime;
        return std::to_string(m_request.size) + " " + std::to_string(write);
    }

    const TransferRequest& m_request;
    std::wstring m_path;
    bool m_written = false;
};

// While an upload runs: the progress of the request, and the mark once the NAS named it.
struct MarkedProgress {
    const TransferRequest* request = nullptr;
    UploadMark* mark = nullptr;
    const WCHAR* tempName = nullptr;
};

DWORD CALLBACK MarkingProgress(LARGE_INTEGER total, LARGE_INTEGER transferred, LARGE_INTEGER a,
                               LARGE_INTEGER b, DWORD c, DWORD d, HANDLE e, HANDLE f, LPVOID data) {
    auto* marked = static_cast<MarkedProgress*>(data);
    if (marked && marked->mark)
        marked->mark->Write(marked->tempName);
    return Progress(total, transferred, a, b, c, d, e, f,
                    marked ? const_cast<TransferRequest*>(marked->request) : nullptr);
}

LONGLONG Ticks(const FILETIME& t) {
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// A local destination that is there is kept under the request's name in its folder (never
// over an item of that name): 0 when it is kept or was not there, else the code.
int KeepExisting(const TransferRequest& r, CVConnection* target, const std::wstring& to) {
    if (r.keepAs.empty())
        return 0;
    const std::wstring folder = ParentPath(to);
    if (folder.empty())
        return ERROR_PATH_NOT_FOUND;
    CVFile* existing = nullptr;
    int code =
        OstraOpenFile(target, target ? 0x2 : 0, to.c_str(), 0, 7, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                      0, FALSE, r.slave, 1, r.cancel, nullptr, nullptr, 0, nullptr, nullptr, &existing);
    if (Missing(static_cast<DWORD>(code)))
        return 0;
    if (code != 0 || !existing)
        return code != 0 ? code : ERROR_FILE_NOT_FOUND;
    const std::wstring kept = folder + (folder.back() == L'\\' ? L"" : L"\\") + r.keepAs;
    code = OstraMoveFileToPath(&existing, target, kept.c_str(), 0, FALSE, r.slave, r.cancel);
    if (existing)
        OstraCloseFile(existing);
    return code;
}

// A copy between two local trees: into a temporary file in the temporary folder (or
// beside the destination), which takes the source's times and then the destination's
// name; whatever fails, the destination is left as it was.
int LocalCopy(const TransferRequest& r, CVFile* file, CVConnection* target, const std::wstring& to) {
    static std::atomic<unsigned> serial{0};
    const std::wstring folder = r.tempFolder.empty() ? ParentPath(to) : r.tempFolder;
    if (folder.empty())
        return ERROR_PATH_NOT_FOUND;
    CVFile* dir = nullptr;
    if (OstraOpenFile(target, target ? 0x2 : 0, folder.c_str(), FILE_LIST_DIRECTORY, 7, OPEN_ALWAYS,
                      FILE_FLAG_BACKUP_SEMANTICS, 0, FALSE, r.slave, 1, r.cancel, nullptr, nullptr, 0,
                      nullptr, nullptr, &dir) == 0 &&
        dir)
        OstraCloseFile(dir);
    const std::wstring temp = folder + (folder.back() == L'\\' ? L"" : L"\\") + L".~" + LeafName(to) + L"." +
                              std::to_wstring(++serial) + L".tmp";
    CVFile* made = nullptr;
    int code = OstraCopyFileToPath(file, target, temp.c_str(), Progress, const_cast<TransferRequest*>(&r),
                                   r.cancel, 0, FALSE, r.slave, &made);
    if (code == 0 && made && r.heldToSize) {
        LONGLONG held = -1;
        if (OstraGetFileSize(made, r.cancel, &held) != 0 || held != r.size) {
            Log(1, L"TransferFile(%s) the peer's copy has %lld bytes, not %lld", r.destPath, held, r.size);
            code = kPeerCopyRefused;
        }
    }
    if (code == 0 && made)
        code = OstraSetFileTime(made, &r.creation, &r.access, &r.write, r.cancel);
    if (code == 0 && made && r.holdLocal)
        code = CheckByLook(r.destTree, r.destPath, r.expected, r.slave, r.cancel);
    if (code == 0 && made)
        code = KeepExisting(r, target, to);
    // Once the other copy is kept aside, a file at the name is another program's, made
    // meanwhile: the copy does not replace it (183).
    const DWORD over = r.keepAs.empty() ? MOVEFILE_REPLACE_EXISTING : 0;
    if (code == 0 && made) {
        code = OstraMoveFileToPath(&made, target, to.c_str(), over | MOVEFILE_COPY_ALLOWED, FALSE, r.slave,
                                   r.cancel);
        if (code == ERROR_FILE_EXISTS)
            code = ERROR_ALREADY_EXISTS;
    }
    if (made)
        OstraCloseFile(made);
    if (code != 0)
        OstraDeleteFileByPath(target, temp.c_str(), FALSE, r.slave, FALSE, nullptr);
    return code;
}

} // namespace

int TransferFile(const TransferRequest& r) {
    const std::shared_ptr<Tree> source = TreeOf(r.sourceTree);
    const std::shared_ptr<Tree> dest = TreeOf(r.destTree);
    if (!source || !dest)
        return ERROR_INVALID_HANDLE;
    const std::wstring from = source->LibraryPath(r.sourcePath.c_str());
    // The library's NAS file opened without a disposition is bound to its name without the
    // presence question: the job has just had the answer.
    const DWORD disposition = source->nas && r.sourceSeen ? 0 : OPEN_EXISTING;
    CVFile* file = nullptr;
    int code =
        OstraOpenFile(source->connection, source->PathFlags(), from.c_str(), GENERIC_READ, 7, disposition, 0,
                      0, FALSE, r.slave, 1, r.cancel, nullptr, nullptr, 0, nullptr, nullptr, &file);
    if (code != 0 || !file)
        return code != 0 ? code : ERROR_FILE_NOT_FOUND;
    // The LAN server's file: the library's download reads it in place of the NAS's.
    const std::shared_ptr<Tree> alt = r.altTree ? TreeOf(r.altTree) : nullptr;
    CVFile* altFile = nullptr;
    if (r.altTree &&
        (!alt || !alt->peer || !alt->connection ||
         OstraOpenFile(alt->connection, 0, r.altPath.c_str(), GENERIC_READ, 7, OPEN_EXISTING, 0, 0, FALSE,
                       r.slave, 1, r.cancel, nullptr, nullptr, 0, nullptr, nullptr, &altFile) != 0 ||
         !altFile)) {
        OstraCloseFile(file);
        Log(1, L"TransferFile(%s) the peer's file cannot be named(%s)", r.destPath, r.altPath);
        return ERROR_INVALID_PARAMETER;
    }
    CVConnection* altConnection = altFile ? alt->connection : nullptr;
    struct AltCloser {
        CVFile*& f;
        ~AltCloser() {
            if (f)
                OstraCloseFile(f);
        }
    } altCloser{altFile};
    CVConnection* target = dest->connection;
    if (!source->nas && !dest->nas) {
        code = LocalCopy(r, file, target, r.destPath);
        OstraCloseFile(file);
        if (code != 0)
            Log(1, L"TransferFile(%s)(%s) failed(%d)", r.sourcePath, r.destPath, code);
        return code;
    }
    const std::wstring to = dest->LibraryPath(r.destPath.c_str());
    std::vector<WCHAR> tempName(NORB_RESUME_NAME_CHARS, L'\0');
    auto* data = const_cast<TransferRequest*>(&r);
    if (r.resumable && r.resume) {
        for (size_t i = 0; i + 1 < tempName.size() && r.resume->szTempName[i]; ++i)
            tempName[i] = r.resume->szTempName[i];
        LONGLONG offset = tempName[0] ? r.resume->llOffset : 0;
        UploadMark mark(r, to);
        if (dest->nas && tempName[0]) {
            // The program's record is written when a transfer stops for a retry, so a later
            // attempt may have sent more before the program was stopped: the upload goes on
            // from what the NAS holds of it now (the record's offset when the NAS cannot say).
            LONGLONG held = -1;
            if (OstraGetChunkFileSize(dest->connection, r.tempFolder.c_str(), tempName.data(), r.slave,
                                      r.cancel, &held) == 0 &&
                held >= 0 && held <= r.size) {
                if (held != offset)
                    Log(2, L"TransferFile(%s) goes on from %lld bytes the NAS holds, not %lld", r.destPath,
                        held, offset);
                offset = held;
            }
        } else if (dest->nas && mark.Read(tempName.data(), tempName.size())) {
            // No record from the program: an upload it never heard the end of goes on from
            // what the NAS holds of it, when the NAS still knows it.
            LONGLONG held = -1;
            if (OstraGetChunkFileSize(dest->connection, r.tempFolder.c_str(), tempName.data(), r.slave,
                                      r.cancel, &held) == 0 &&
                held >= 0 && held <= r.size) {
                offset = held;
                Log(2, L"TransferFile(%s) goes on from %lld bytes the NAS holds", r.destPath, held);
            } else {
                std::fill(tempName.begin(), tempName.end(), L'\0');
                mark.Drop();
            }
        }
        MarkedProgress marked{&r, dest->nas ? &mark : nullptr, tempName.data()};
        // An upload taken up again skips the request that carries the check: the NAS item is
        // looked at instead before the rest goes.
        const bool checked = r.profile && dest->nas;
        code =
            checked && tempName[0] ? CheckByLook(r.destTree, r.destPath, r.expected, r.slave, r.cancel) : 0;
        if (code == 0 && checked)
            code = OstraResumeCopyandMoveFileToPathWithCheckProfile(
                file, target, r.tempFolder.c_str(), tempName.data(), to.c_str(), nullptr, offset, 0,
                MarkingProgress, &marked, nullptr, r.cancel, 0, r.size, r.creation, r.access, r.write,
                r.expected.exists ? 1 : 0, Ticks(r.expected.write), r.expected.size, r.slave, nullptr,
                nullptr, 0);
        else if (code == 0)
            code = OstraResumeCopyandMoveFileToPath(
                file, target, r.tempFolder.c_str(), tempName.data(), to.c_str(),
                dest->nas ? nullptr : r.keepAs.c_str(), offset, 0, MarkingProgress, &marked, nullptr,
                r.cancel, 0, r.size, r.creation, r.access, r.write, r.slave, altConnection, altFile, 0);
        if (code == 0)
            mark.Drop();
        if (code == ERROR_RETRY) {
            CopyText(r.resume->szTempName, tempName.data());
            LONGLONG held = 0;
            if (dest->nas) {
                OstraGetChunkFileSize(dest->connection, r.tempFolder.c_str(), tempName.data(), r.slave,
                                      nullptr, &held);
            } else {
                // What the temporary file holds is where the next attempt goes on.
                std::wstring temp = r.tempFolder;
                if (!temp.empty() && temp.back() != L'\\')
                    temp += L'\\';
                temp += tempName.data();
                CVFile* partial = nullptr;
                if (OstraOpenFile(target, target ? 0x2 : 0, temp.c_str(), GENERIC_READ, 7, OPEN_EXISTING, 0,
                                  0, FALSE, r.slave, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                  &partial) == 0) {
                    OstraGetFileSize(partial, nullptr, &held);
                    OstraCloseFile(partial);
                }
            }
            r.resume->llOffset = held;
        }
    } else if (r.profile && dest->nas) {
        code = OstraCopyandMoveFileToPathWithCheckProfile(
            file, target, r.tempFolder.c_str(), tempName.data(), to.c_str(), nullptr, 0, Progress, data,
            nullptr, r.cancel, 0, r.size, r.creation, r.access, r.write, r.expected.exists ? 1 : 0,
            Ticks(r.expected.write), r.expected.size, r.slave, nullptr, nullptr, 0);
    } else {
        code = OstraCopyandMoveFileToPath(file, target, r.tempFolder.c_str(), tempName.data(), to.c_str(),
                                          dest->nas ? nullptr : r.keepAs.c_str(), 0, Progress, data, nullptr,
                                          r.cancel, 0, r.size, r.creation, r.access, r.write, r.slave,
                                          altConnection, altFile, 0);
    }
    OstraCloseFile(file);
    // A source that was not asked for before it was read is asked when the read failed:
    // one gone from the NAS meanwhile fails as not found, as the question would have told.
    if (code != 0 && disposition == 0 && code != ERROR_REQUEST_ABORTED && !Cancelled(r.cancel)) {
        BOOL present = TRUE;
        if (OstraIsPathPresentEx(source->connection, source->PathFlags(), from.c_str(), FALSE, FALSE, r.slave,
                                 r.cancel, &present) == 0 &&
            !present)
            code = ERROR_FILE_NOT_FOUND;
    }
    if (code != 0)
        Log(1, L"TransferFile(%s)(%s) failed(%d)", r.sourcePath, r.destPath, code);
    return code;
}

// The engine scripts nothing and keeps no record of the callbacks.
int ScriptedJobStatus(JobStep, const std::wstring&) {
    return 0;
}

bool ScriptedVerdict(const std::wstring&, int&) {
    return false;
}

bool RecordsCallbacks() {
    return false;
}

void RecordCallback(const CallbackRecord&) {}

void RecordJobCreation(const CreationRecord&) {}

} // namespace norb

using namespace norb;

NORB_API int NorbInitialize(int32_t nLevel, LPCWSTR lpLogFolder, int32_t nMaxRecords, BOOL bSaveLog,
                            BOOL bAppend, LPCSTR lpTrustFile, LPCSTR lpClientName, BOOL) {
    NorbUpdateDebugLevel(nLevel, nMaxRecords, 0);
    OstraInitialize(nLevel, lpLogFolder, nMaxRecords, bSaveLog, bAppend, lpTrustFile, lpClientName, 0);
    return 0;
}

NORB_API int NorbUnInitialize() {
    // A job still running at the end would call back into a program that is gone.
    if (!EndAllJobs(30000))
        Log(1, L"NorbUnInitialize jobs still running");
    OstraUninitialize();
    return 0;
}
