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
    if (code == 0 && made)
        code = OstraSetFileTime(made, &r.creation, &r.access, &r.write, r.cancel);
    if (code == 0 && made)
        code =
            OstraMoveFileToPath(&made, target, to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED,
                                FALSE, r.slave, r.cancel);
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
    CVFile* file = nullptr;
    int code =
        OstraOpenFile(source->connection, source->PathFlags(), from.c_str(), GENERIC_READ, 7, OPEN_EXISTING,
                      0, 0, FALSE, r.slave, 1, r.cancel, nullptr, nullptr, 0, nullptr, nullptr, &file);
    if (code != 0 || !file)
        return code != 0 ? code : ERROR_FILE_NOT_FOUND;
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
        const LONGLONG offset = tempName[0] ? r.resume->llOffset : 0;
        code = OstraResumeCopyandMoveFileToPath(
            file, target, r.tempFolder.c_str(), tempName.data(), to.c_str(), nullptr, offset, 0, Progress,
            data, nullptr, r.cancel, 0, r.size, r.creation, r.access, r.write, r.slave, nullptr, nullptr, 0);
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
    } else {
        code = OstraCopyandMoveFileToPath(file, target, r.tempFolder.c_str(), tempName.data(), to.c_str(),
                                          nullptr, 0, Progress, data, nullptr, r.cancel, 0, r.size,
                                          r.creation, r.access, r.write, r.slave, nullptr, nullptr, 0);
    }
    OstraCloseFile(file);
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
