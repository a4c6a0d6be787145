// View records of a tree's entries: the engine's store (Common/NorbViewStore.h) behind
// the file handles and paths of its trees.
#include "NorbEngine.h"
#include "NorbJobs.h"
#include "NorbPathText.h"
#include "NorbRecords.h"

#include "LastError.h"
#include "Ostra.h"

using namespace norb;

NORB_API int NorbSetViewFileInfo(const NorbViewFileInfo* pInfo, HANDLE hFile, DWORD dwMask) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    const std::shared_ptr<File> file = hFile ? Files().Find(hFile) : nullptr;
    if (!file)
        return ERROR_INVALID_HANDLE;
    const int code =
        SetViewRecord(RecordRoot(*file->tree), RecordPath(*file->tree, file->normalPath), pInfo, dwMask);
    if (code != 0)
        Log(1, L"NorbSetViewFileInfo(%s)(%u) failed(%d)", file->normalPath, dwMask, code);
    return code;
}

NORB_API BOOL NorbGetViewFileInfo(HANDLE hFile, DWORD dwSelector, DWORD* pdwMask, NorbViewFileInfo* pInfo) {
    if (pdwMask)
        *pdwMask = 0;
    const std::shared_ptr<File> file = hFile ? Files().Find(hFile) : nullptr;
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return GetViewRecord(RecordRoot(*file->tree), RecordPath(*file->tree, file->normalPath), dwSelector,
                         pdwMask, pInfo);
}

bool norb::ReadChildRecords(HANDLE hConnection, const std::wstring& folder, ChildRecords& children) {
    children.clear();
    const std::shared_ptr<Tree> tree = TreeOf(hConnection);
    std::wstring normal;
    if (!tree || tree->nas || ResolvePath(tree, folder.c_str(), normal) != 0)
        return false;
    return GetChildRecords(RecordRoot(*tree), RecordPath(*tree, normal), children) == 0;
}

bool norb::WriteTimesRecords(HANDLE hConnection, const std::vector<TimesRecord>& entries,
                             const std::function<bool(size_t)>& keep) {
    const std::shared_ptr<Tree> tree = TreeOf(hConnection);
    if (!tree || entries.empty())
        return tree != nullptr;
    // The entries of one folder share a store; one that lies elsewhere is written by itself.
    std::shared_ptr<ViewStore> shared;
    std::vector<KeyedTimes> keyed;
    std::vector<size_t> index;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::wstring normal;
        if (ResolvePath(tree, entries[i].path.c_str(), normal) != 0)
            continue;
        RecordPlace place = PlaceOf(RecordRoot(*tree), RecordPath(*tree, normal), true);
        if (!place.store)
            continue;
        std::vector<KeyedTimes> one;
        const bool alone = shared && place.store != shared;
        (alone ? one : keyed).push_back({std::move(place.key), entries[i].write, entries[i].size});
        if (alone) {
            if (DWORD e = place.store->PutTimes(one, [&](size_t) { return !keep || keep(i); }))
                Log(1, L"WriteTimesRecords(%s) failed(%d)", entries[i].path, e);
            continue;
        }
        shared = place.store;
        index.push_back(i);
    }
    if (shared)
        if (DWORD e = shared->PutTimes(keyed, [&](size_t k) { return !keep || keep(index[k]); }))
            Log(1, L"WriteTimesRecords(%s) failed(%d)", entries[index.front()].path, e);
    return true;
}

NORB_API BOOL NorbGetViewFileInfoByPath(HANDLE hConnection, int32_t nPathType, LPCWSTR lpPath,
                                        DWORD dwSelector, BOOL bCaseCheck, NorbViewFileInfo* pInfo) {
    const std::shared_ptr<Tree> tree = TreeOf(hConnection);
    std::wstring normal;
    if (DWORD e = ResolvePath(tree, lpPath, normal)) {
        SetLastError(e);
        return FALSE;
    }
    // A record is the entry's only while the entry is there.
    BOOL directory = FALSE;
    const int code =
        OstraIsPathDirectoryEx(tree->connection, tree->PathFlags(), tree->LibraryPath(lpPath).c_str(),
                               bCaseCheck, nullptr, nullptr, &directory);
    if (code != 0) {
        SetLastError(static_cast<DWORD>(code));
        return FALSE;
    }
    return GetViewRecord(RecordRoot(*tree), RecordPath(*tree, normal), dwSelector, nullptr, pInfo);
}
