// The answers every Norb* call gives alike, whoever serves it: the engine over the
// file-access library, or the scripted engine over the Win32 stand-in's file system.
// Keeping them here keeps the two from drifting apart on the contract's small rules.
#pragma once

#include "NorbPathText.h"

#include "CloudFileApi.h"
#include "FileTypes.h"

#include "WinError.h"
#include "WinTypes.h"

#include <memory>
#include <string>

namespace norb {

// 1235 when the caller's cancel flag is set. Another thread sets it (a job's cancel, the
// program's stop), so it is read as the atomic it is written as.
inline DWORD Cancelled(const LONG* cancel) {
    return cancel && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) ? ERROR_REQUEST_ABORTED : 0;
}

// Whether a code says the item is not there (rather than that it could not be reached).
inline bool Missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// A move or rename onto a name another item holds: the file system's 183 is told as 80,
// the one answer callers test.
inline int TakenNameAnswer(int code) {
    return code == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : code;
}

// A text into a fixed field of a record, cut to fit and always terminated. The source is
// read only up to its terminator, so a field of another record may be given as it is.
template <size_t N>
void CopyText(WCHAR (&to)[N], const WCHAR* from, size_t length = static_cast<size_t>(-1)) {
    size_t i = 0;
    for (; i + 1 < N && i < length && from[i]; ++i)
        to[i] = from[i];
    to[i] = L'\0';
}
template <size_t N> void CopyText(WCHAR (&to)[N], const std::wstring& from) {
    CopyText(to, from.c_str(), from.size());
}

// The tree a handle named (null: no such tree) and the path checked against its root:
// 0, 6 without a tree, else the answer of CheckTreePath (CheckNasTreePath for a NAS tree).
template <class Tree>
DWORD ResolvePath(const std::shared_ptr<Tree>& tree, LPCWSTR path, std::wstring& normal) {
    if (!tree)
        return ERROR_INVALID_HANDLE;
    return tree->nas ? CheckNasTreePath(path, tree->normalRoot, normal)
                     : CheckTreePath(path, tree->normalRoot, normal);
}

// Where the view records of a tree's entry are kept: the root and path the record calls
// of NorbRecords.h take. A NAS tree's live in the per-user store.
template <class Tree> std::wstring RecordRoot(const Tree& tree) {
    return tree.nas ? std::wstring() : tree.normalRoot;
}
template <class Tree> std::wstring RecordPath(const Tree& tree, const std::wstring& normal) {
    return tree.nas ? NasRecordPath(tree.nasId, normal) : normal;
}

// The answer of NorbGetConnectionPathSymbol: the tree's separator as a text of the
// engine's own (null without a tree), also copied to the caller's two characters.
inline LPCWSTR PathSymbolAnswer(bool tree, WCHAR symbol, LPWSTR out) {
    static const WCHAR kBackslash[] = L"\\";
    static const WCHAR kSlash[] = L"/";
    const LPCWSTR text = !tree ? nullptr : symbol == L'/' ? kSlash : kBackslash;
    if (out) {
        out[0] = text ? text[0] : L'\0';
        out[1] = L'\0';
    }
    return text;
}

// The answer of NorbValidateConnection: TRUE only for status 0, which the caller is given.
inline BOOL ValidationAnswer(int32_t status, int32_t* out) {
    if (out)
        *out = status;
    return status == 0 ? TRUE : FALSE;
}

// The first answers of NorbCloudFileCopy: 87 for a missing path, context or callback
// record, 1235 when the request is already cancelled, else 0.
inline int CloudFileCopyArguments(LPCWSTR nasPath, LPCWSTR localPath, const CloudFileCopyContext* context,
                                  const LONG* cancel) {
    if (!nasPath || !nasPath[0] || !localPath || !localPath[0] || !context || !context->pCallbackInfo)
        return ERROR_INVALID_PARAMETER;
    return static_cast<int>(Cancelled(cancel));
}

// Tells a hydration's progress routine how far the copy is (the context's offset at the
// start, the end of the file at the end): the routine's answer, PROGRESS_CONTINUE without
// one.
inline DWORD ReportCloudFileProgress(LPPROGRESS_ROUTINE progress, CloudFileCopyContext* context,
                                     LONGLONG transferred) {
    if (!progress)
        return PROGRESS_CONTINUE;
    LARGE_INTEGER total{};
    LARGE_INTEGER done{};
    total.QuadPart = context->llOffset + context->llRemaining;
    done.QuadPart = transferred;
    return progress(total, done, total, done, 1, CALLBACK_CHUNK_FINISHED, nullptr, nullptr, context);
}

// One copy of an open file to a path (NorbFileCopyToPath), as the shared frame hands it to
// the library that serves it: the progress routine and cancel word are the frame's own.
struct CopyRequest {
    HANDLE source = nullptr;
    HANDLE destConnection = nullptr;
    LPCWSTR path = nullptr;
    LPPROGRESS_ROUTINE progress = nullptr;
    LPVOID context = nullptr;
    LONG* cancel = nullptr;
    DWORD flags = 0;
    BOOL caseCheck = FALSE;
    LPCWSTR slave = nullptr;
    HANDLE* out = nullptr; // null, or a null handle that takes the new file on success
};

// Copies what the request names: 0, or the error; the new file goes to *out only on
// success. Each library that answers the Norb* calls defines it.
__attribute__((visibility("hidden"))) int CopyOpenFile(const CopyRequest& request);

} // namespace norb
