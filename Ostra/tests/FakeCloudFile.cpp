// A cloud-files library for tests, built three ways: complete, without "vcGetSyncRootId",
// and with a support test that answers false. Placeholders are kept in the item's Windows
// metadata: the attribute bits (a file without its data has RECALL_ON_DATA_ACCESS, the pin
// states PINNED and UNPINNED) and a small state in the record's extension bytes. As the
// platform does, dehydration refuses an item that is no placeholder (376) or not in sync
// (377) and keeps its data.
//
// Besides the library's names it exports fakecf* functions the tests reach through
// GetProcAddress: call counts and the last transfer completion.
#include "CloudFileApi.h"
#include "FileMetadata.h"
#include "PathMap.h"
#include "Win32.h"

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// C linkage keeps the names unmangled, so GetProcAddress finds them by their plain text; default
// visibility exports them even from a build that hides symbols.
#define FAKECF_API extern "C" __attribute__((visibility("default")))

namespace {

// Starts the extension bytes of a placeholder's record. After it come one digit for the pin state,
// one for the in-sync flag, and the identity in UTF-8: pin 1, in sync, identity "a.txt" gives
// "fakecf1:11a.txt".
constexpr char kMark[] = "fakecf1:";

// The decoded form of the extension bytes. Without the mark, placeholder stays false and the other
// fields keep their empty defaults.
struct State {
    bool placeholder = false;
    DWORD pin = 0;
    DWORD inSync = 0;
    std::wstring identity;
};

// What the library remembers between calls, apart from what it writes to disk. The fields are read
// and written under lock, as the code under test may call in from several threads.
struct Calls {
    std::mutex lock;
    std::map<std::string, int> counts;
    LONGLONG shrinkNew = 0; // bytes new placeholders lack of their described size
    LONGLONG lastConnectionKey = 0, lastTransferKey = 0, lastOffset = 0, lastLength = 0;
    LONG lastStatus = 0;
    bool lastHadBuffer = false;
};

// A plain static: the library is unloaded and loaded again within one test program, and
// its state must go with it.
Calls& Log() {
    static Calls calls;
    return calls;
}

// Takes the lock itself, and a std::mutex cannot be locked twice by one thread, so a caller must
// not hold it yet; vcExecuteAction counts first and locks afterwards for this reason.
void Count(const char* name) {
    std::lock_guard guard(Log().lock);
    ++Log().counts[name];
}

// HRESULT_FROM_WIN32 turns 0 into S_OK, so a failure that left no error code is reported as file
// not found instead of passing for success. Error 376, for example, becomes 0x80070178.
HRESULT FromError(DWORD error) {
    return HRESULT_FROM_WIN32(error ? error : ERROR_FILE_NOT_FOUND);
}

// The item on disk: 0 and its POSIX path, or the Win32 error.
DWORD Locate(LPCWSTR path, std::string& posix, win32::FileStat* st = nullptr) {
    win32::ResolvedPath r;
    const DWORD error = win32::ResolveWindowsPath(path, r);
    if (error)
        return error;
    // If just the last part of the path is missing the answer is file not found; otherwise it is
    // path not found, as Windows tells the two apart.
    if (r.state != win32::PathState::Exists)
        return r.state == win32::PathState::LastMissing ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    posix = r.posix;
    if (st)
        *st = r.st;
    return 0;
}

State ReadState(const win32::meta::Record& record) {
    State s;
    const std::string& e = record.extension;
    // The mark is 8 characters and sizeof counts its closing zero as well, hence the minus 1. An
    // empty or foreign extension does not match, and the item is read as a plain one.
    if (e.compare(0, sizeof(kMark) - 1, kMark) != 0)
        return s;
    s.placeholder = true;
    // With sizeof(kMark) at 9, the pin digit is at index 8, the in-sync digit at 9 and the
    // identity runs from 10 to the end. WriteState must keep the same layout.
    s.pin = static_cast<DWORD>(e[sizeof(kMark) - 1] - '0');
    s.inSync = static_cast<DWORD>(e[sizeof(kMark)] - '0');
    s.identity = win32::Utf8ToWide(e.substr(sizeof(kMark) + 1));
    return s;
}

void WriteState(win32::meta::Record& record, const State& s) {
    // The mark is written whatever s.placeholder says, so passing a plain item's state through
    // here turns it into a placeholder. The pin has one character to fit in; the setter keeps it
    // between 0 and 4.
    record.extension = std::string(kMark) + static_cast<char>('0' + s.pin) +
                       static_cast<char>('0' + s.inSync) + win32::WideToUtf8(s.identity);
    // Both bits are cleared first so that a change from pinned to unpinned cannot leave the two
    // set together. States other than those two leave both clear.
    record.attributes &= ~(FILE_ATTRIBUTE_PINNED | FILE_ATTRIBUTE_UNPINNED);
    if (s.pin == VCF_PIN_STATE_PINNED)
        record.attributes |= FILE_ATTRIBUTE_PINNED;
    else if (s.pin == VCF_PIN_STATE_UNPINNED)
        record.attributes |= FILE_ATTRIBUTE_UNPINNED;
}

HRESULT Store(const std::string& posix, const win32::FileStat& st, win32::meta::Record& record) {
    // Writes the record as it stands, without encoding a State into it. Callers that change
    // attributes alone, or remove the mark, use this instead of Item::Save.
    const DWORD error = win32::meta::WriteRecord(posix, st, record);
    return error ? FromError(error) : S_OK;
}

// One item on disk with its record and placeholder state.
struct Item {
    // Load fills these four together, as a snapshot of the item. Methods change meta and state in
    // memory, and nothing reaches the disk until Save or Store.
    std::string posix;
    win32::FileStat st;
    win32::meta::Record meta;
    State state;

    // S_OK, or the HRESULT of a missing item.
    HRESULT Load(LPCWSTR path) {
        if (!path)
            return E_INVALIDARG;
        if (const DWORD error = Locate(path, posix, &st))
            return FromError(error);
        meta = win32::meta::CurrentRecord(posix, st);
        state = ReadState(meta);
        return S_OK;
    }
    bool Folder() const { return S_ISDIR(st.mode); }
    // The recall attribute is the sole sign that a file's data is absent; the size on disk does
    // not show it, because DropData keeps the logical size.
    bool Dehydrated() const { return (meta.attributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS) != 0; }
    // Encodes state into the record before storing it, which also sets the pin attributes and the
    // placeholder mark. It is therefore meant for items that are, or are about to become,
    // placeholders.
    HRESULT Save() {
        WriteState(meta, state);
        return Store(posix, st, meta);
    }
};

// Keeps a file's logical size with no data behind it, its last-write time unchanged.
bool DropData(const std::string& posix, LONGLONG size) {
    // Read before the file is touched, since truncating stamps a new modification time.
    struct stat before {};
    if (::stat(posix.c_str(), &before) != 0)
        return false;
    // Two steps are needed: cutting a 10-byte file straight to 10 would keep its bytes, while 10
    // to 0 to 10 leaves a hole that reads as zeros.
    if (::truncate(posix.c_str(), 0) != 0 || ::truncate(posix.c_str(), size) != 0)
        return false;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return ::utimensat(AT_FDCWD, posix.c_str(), times, 0) == 0;
}

HRESULT SetTimes(LPCWSTR path, bool folder, const PlaceholderRecord* record) {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Asking for attribute access
    // alone is enough to set times and does not touch the data.
    HANDLE h =
        CreateFileW(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FromError(GetLastError());
    const BOOL ok =
        SetFileTime(h, &record->ftCreationTime, &record->ftLastAccessTime, &record->ftLastWriteTime);
    // Fetched before CloseHandle, which may replace the thread's last error. The value counts only
    // if SetFileTime failed.
    const DWORD error = GetLastError();
    CloseHandle(h);
    return ok ? S_OK : FromError(error);
}

// The metadata of a placeholder from a record: attributes (never pinned), times, size.
HRESULT Apply(LPCWSTR path, const PlaceholderRecord* record, bool dehydrated, DWORD pin) {
    Item item;
    if (HRESULT hr = item.Load(path); FAILED(hr))
        return hr;
    const bool folder = item.Folder();
    // Folders have no data to drop. A failed drop returns before the record is changed, so the
    // item is not marked as lacking data that may still be there.
    if (!folder && dehydrated && !DropData(item.posix, record->llFileSize))
        return FromError(ERROR_ACCESS_DENIED);
    item.state.placeholder = true;
    // Applying a record brings the item in step with its description, so an update also marks an
    // item in sync that was not.
    item.state.inSync = 1;
    item.state.pin = pin;
    item.state.identity = record->lpFileIdentity ? record->lpFileIdentity : L"";
    // The described attributes replace the old ones, limited to those the metadata can store. The
    // pinned bit is taken out here and set again by Save if the pin argument asks for it, so a
    // record cannot pin an item.
    item.meta.attributes =
        (record->dwFileAttributes & win32::meta::kStoredAttributes) & ~FILE_ATTRIBUTE_PINNED;
    if (!folder)
        item.meta.attributes |=
            FILE_ATTRIBUTE_ARCHIVE | (dehydrated ? FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS : 0);
    if (HRESULT hr = item.Save(); FAILED(hr))
        return hr;
    // Last, because DropData puts the file's old times back and would undo times set earlier.
    return SetTimes(path, folder, record);
}

// The path form of a handle form.
template <class ByPath> HRESULT ByHandle(HANDLE file, ByPath byPath) {
    // Turns the handle into its path and passes that on, so both forms share one implementation.
    // An exported handle form that counts itself thus adds to two counts, its own and that of the
    // path form.
    if (!file || file == INVALID_HANDLE_VALUE)
        return E_INVALIDARG;
    WCHAR buffer[4096];
    const DWORD n = GetFinalPathNameByHandleW(file, buffer, 4096, VOLUME_NAME_DOS);
    // On success the length leaves out the closing zero; for a buffer too small the call returns
    // the size needed instead. A result of 4096 or more therefore means that the buffer holds no
    // usable path.
    return n > 0 && n < 4096 ? byPath(std::wstring(buffer, n).c_str()) : E_INVALIDARG;
}

} // namespace

FAKECF_API void vcInit() {
    Count("vcInit");
}
FAKECF_API void vcUninit() {
    Count("vcUninit");
}

FAKECF_API BOOL vcSupportCloudFiles() {
    Count("vcSupportCloudFiles");
#ifdef FAKECF_UNSUPPORTED
    return FALSE;
#else
    return TRUE;
#endif
}

FAKECF_API HRESULT vcRegisterSyncRoot(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR) {
    Count("vcRegisterSyncRoot");
    return E_NOTIMPL;
}
FAKECF_API BOOL vcIsRegisteredSyncRoot(LPCWSTR, LONG* providerState) {
    // Reports no registration for any path, with -1 as the provider state; the pointer may be
    // null.
    if (providerState)
        *providerState = -1;
    return FALSE;
}
FAKECF_API BOOLEAN vcIsSyncRootRegistered(LPCWSTR, LONG* providerState) {
    if (providerState)
        *providerState = -1;
    return 0;
}
FAKECF_API HRESULT vcUnregisterSyncRoot(LPCWSTR, LPCWSTR, LPCWSTR) {
    return E_NOTIMPL;
}
FAKECF_API HRESULT vcConnectSyncRoot(LPCWSTR, const CloudFileCallbackEntry*, LPVOID, LONGLONG*) {
    return E_NOTIMPL;
}
FAKECF_API HRESULT vcDisconnectSyncRoot(LONGLONG*) {
    return E_NOTIMPL;
}

FAKECF_API HRESULT vcCreatePlaceholder(LPCWSTR folder, const PlaceholderRecord* described) {
    Count("vcCreatePlaceholder");
    // The identity doubles as the new item's name below the folder, so it cannot be missing here,
    // although vcConvertToPlaceholder and the update accept a null one.
    if (!folder || !described || !described->lpFileIdentity)
        return E_INVALIDARG;
    // A copy, so that the shrinking does not change the caller's record. The size stops at zero:
    // 10 bytes shrunk by 4 give 6, and by 20 give 0.
    PlaceholderRecord made = *described;
    {
        std::lock_guard guard(Log().lock);
        made.llFileSize = std::max<LONGLONG>(0, made.llFileSize - Log().shrinkNew);
    }
    const PlaceholderRecord* record = &made;
    std::wstring path = folder;
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    path += record->lpFileIdentity;
    const bool directory = (record->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (directory) {
        if (!CreateDirectoryW(path.c_str(), nullptr))
            return FromError(GetLastError());
    } else {
        // CREATE_NEW fails if the name exists, as CreateDirectoryW does for folders, so an
        // existing item is not overwritten. The file is made empty and closed; Apply then gives it
        // its size.
        HANDLE h =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return FromError(GetLastError());
        CloseHandle(h);
    }
    // New files start dehydrated, with the described size and no data. Folders get the placeholder
    // state without the recall attribute.
    if (HRESULT hr = Apply(path.c_str(), record, !directory, VCF_PIN_STATE_UNSPECIFIED); FAILED(hr))
        return hr;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // An item gone again by now gives the bare value -1, which is negative and so fails a
        // FAILED test like other error HRESULTs. Any other attribute error is ignored.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return -1;
    }
    return S_OK;
}

FAKECF_API HRESULT vcConvertToPlaceholder(LPCWSTR path, const PlaceholderRecord* record) {
    Count("vcConvertToPlaceholder");
    if (!path || !record)
        return E_INVALIDARG;
    Item item;
    if (HRESULT hr = item.Load(path); FAILED(hr))
        return hr;
    // Unlike an update this does not go through Apply: the data, times, attributes and pin state
    // stay, and of the record just the identity is used.
    item.state.placeholder = true;
    item.state.inSync = 1;
    item.state.identity = record->lpFileIdentity ? record->lpFileIdentity : L"";
    return item.Save();
}

FAKECF_API HRESULT vcRevertPlaceholderByPath(LPCWSTR path) {
    Item item;
    if (HRESULT hr = item.Load(path); FAILED(hr))
        return hr;
    // Without the extension ReadState finds no mark and the item is plain again. Store is called
    // directly, because Save would write the mark back.
    item.meta.extension.clear();
    item.meta.attributes &=
        ~(FILE_ATTRIBUTE_PINNED | FILE_ATTRIBUTE_UNPINNED | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
    return Store(item.posix, item.st, item.meta);
}

FAKECF_API HRESULT vcUpdatePlaceholderByPath(LPCWSTR path, const PlaceholderRecord* record) {
    Count("vcUpdatePlaceholderByPath");
    if (!path || !record)
        return E_INVALIDARG;
    Item item;
    if (HRESULT hr = item.Load(path); FAILED(hr))
        return hr;
    if (!item.state.placeholder)
        return FromError(ERROR_NOT_A_CLOUD_FILE);
    // As on the platform, an update never empties a placeholder: a file that became empty
    // on the NAS needs a placeholder made anew.
    PlaceholderRecord kept = *record;
    // With 100 bytes on disk and a described size of 0, the placeholder keeps 100.
    if (kept.llFileSize == 0)
        kept.llFileSize = static_cast<LONGLONG>(item.st.size);
    // The dehydrated state and the pin carry over. A file that has its data keeps its bytes and
    // length, since Apply uses the described size just when it drops data.
    return Apply(path, &kept, item.Dehydrated(), item.state.pin);
}

FAKECF_API HRESULT vcUpdatePlaceholder(HANDLE file, const PlaceholderRecord* record) {
    Count("vcUpdatePlaceholder");
    return ByHandle(file, [&](LPCWSTR path) { return vcUpdatePlaceholderByPath(path, record); });
}

FAKECF_API HRESULT vcGetPlaceholderInfoByPath(LPCWSTR path, PlaceholderStateRecord* out) {
    Count("vcGetPlaceholderInfoByPath");
    if (!path || !out)
        return E_INVALIDARG;
    Item item;
    if (HRESULT hr = item.Load(path); FAILED(hr))
        return hr;
    // A plain item gives E_FAIL here, not the 376 that the calls changing a placeholder return.
    if (!item.state.placeholder)
        return E_FAIL;
    *out = PlaceholderStateRecord{};
    // A dehydrated file still has its full logical size in st, so the recall attribute decides: a
    // 100-byte file reports 0 without its data and 100 with it.
    out->llOnDiskDataSize = item.Dehydrated() ? 0 : static_cast<LONGLONG>(item.st.size);
    out->dwPinState = item.state.pin <= 4 ? item.state.pin : 0;
    out->dwInSync = item.state.inSync;
    return S_OK;
}

FAKECF_API HRESULT vcGetPlaceholderInfo(HANDLE file, PlaceholderStateRecord* out) {
    Count("vcGetPlaceholderInfo");
    return ByHandle(file, [&](LPCWSTR path) { return vcGetPlaceholderInfoByPath(path, out); });
}

FAKECF_API HRESULT vcHydratePlaceholderByPath(LPCWSTR path) {
    Item item;
    if (HRESULT hr = item.Load(path); FAILED(hr))
        return hr;
    if (item.Folder())
        return E_FAIL;
    // No data is fetched; clearing the attribute is the whole hydration, and the bytes on disk
    // stay as they are. Store leaves the extension alone, so a plain file does not become a
    // placeholder.
    item.meta.attributes &= ~FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;
    return Store(item.posix, item.st, item.meta);
}

FAKECF_API HRESULT vcHydratePlaceholder(HANDLE file) {
    return ByHandle(file, [](LPCWSTR path) { return vcHydratePlaceholderByPath(path); });
}

FAKECF_API HRESULT vcDehydratePlaceholder(LPCWSTR path) {
    Count("vcDehydratePlaceholder");
    Item item;
    if (HRESULT hr = item.Load(path); FAILED(hr))
        return hr;
    if (item.Folder())
        return E_FAIL;
    // Both refusals come before DropData, which cannot be undone. Placeholder is tested first,
    // since a plain item's in-sync flag is 0 and would otherwise give 377 in place of 376.
    if (!item.state.placeholder)
        return FromError(ERROR_NOT_A_CLOUD_FILE);
    if (!item.state.inSync)
        return FromError(ERROR_CLOUD_FILE_NOT_IN_SYNC);
    if (!DropData(item.posix, static_cast<LONGLONG>(item.st.size)))
        return FromError(ERROR_ACCESS_DENIED);
    item.meta.attributes |= FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;
    return Store(item.posix, item.st, item.meta);
}

FAKECF_API HRESULT vcSetPinStateByPath(LPCWSTR path, DWORD pin) {
    Count("vcSetPinStateByPath");
    Item item;
    if (HRESULT hr = item.Load(path); FAILED(hr))
        return hr;
    if (!item.state.placeholder)
        return FromError(ERROR_NOT_A_CLOUD_FILE);
    // Values outside 1 to 4 are stored as 0. Pinning changes the state and attributes alone; it
    // does not bring data in or drop it.
    item.state.pin = pin >= 1 && pin <= 4 ? pin : 0;
    return item.Save();
}

FAKECF_API HRESULT vcSetPinState(HANDLE file, DWORD pin) {
    return ByHandle(file, [&](LPCWSTR path) { return vcSetPinStateByPath(path, pin); });
}

FAKECF_API HRESULT vcSetInSyncStateByPath(LPCWSTR path, DWORD inSync) {
    Count("vcSetInSyncStateByPath");
    Item item;
    if (HRESULT hr = item.Load(path); FAILED(hr))
        return hr;
    if (!item.state.placeholder)
        return FromError(ERROR_NOT_A_CLOUD_FILE);
    // Just the value 1 means in sync; 2, for instance, is stored as 0.
    item.state.inSync = inSync == 1 ? 1 : 0;
    return item.Save();
}

FAKECF_API HRESULT vcSetInSyncState(HANDLE file, DWORD inSync) {
    return ByHandle(file, [&](LPCWSTR path) { return vcSetInSyncStateByPath(path, inSync); });
}

FAKECF_API HRESULT vcExecuteAction(LONGLONG connectionKey, LONGLONG transferKey, DWORD, LONG status,
                                   LPCVOID buffer, LONGLONG offset, LONGLONG length) {
    Count("vcExecuteAction");
    auto& log = Log();
    // Locked after Count has released the same mutex. The completion is only noted: no file is
    // written, and of the buffer just its presence is kept, not the pointer.
    std::lock_guard guard(log.lock);
    log.lastConnectionKey = connectionKey;
    log.lastTransferKey = transferKey;
    log.lastStatus = status;
    log.lastHadBuffer = buffer != nullptr;
    log.lastOffset = offset;
    log.lastLength = length;
    return S_OK;
}

FAKECF_API HRESULT vcReportTransferState(LONGLONG, LONGLONG, DWORD, ULONGLONG, ULONGLONG) {
    return E_NOTIMPL;
}
FAKECF_API HRESULT vcSetErrorStatus(LPCWSTR, LPCWSTR, BOOL) {
    return E_NOTIMPL;
}
FAKECF_API HRESULT vcRemoveErrorStatus(LPCWSTR, DWORD) {
    return E_NOTIMPL;
}

#ifndef FAKECF_NO_SYNC_ROOT_ID
// Compiled out in one of the builds, so that looking the name up by GetProcAddress fails there.
FAKECF_API HRESULT vcGetSyncRootId(LPCWSTR, LPWSTR, DWORD, DWORD*) {
    return E_FAIL;
}
#endif

// Test hooks.

FAKECF_API int fakecfCallCount(const char* name) {
    std::lock_guard guard(Log().lock);
    // find, not the index operator, so that asking about a name never called returns 0 without
    // adding an entry.
    auto it = Log().counts.find(name);
    return it == Log().counts.end() ? 0 : it->second;
}

FAKECF_API void fakecfResetCalls() {
    std::lock_guard guard(Log().lock);
    // The keys, offset, length and buffer flag of the last transfer are not reset and stay
    // readable until the next completion.
    Log().counts.clear();
    Log().lastStatus = 0;
    Log().shrinkNew = 0;
}

// Placeholders made from now on are that many bytes shorter than described, as on a volume
// that cannot keep the size asked for (0: as described again; fakecfResetCalls too).
FAKECF_API void fakecfShrinkNewPlaceholders(LONGLONG bytes) {
    std::lock_guard guard(Log().lock);
    Log().shrinkNew = bytes;
}

// The last completion of a transfer: its keys, status, whether data came with it, its
// offset and length.
FAKECF_API void fakecfLastExecuteAction(LONGLONG* connectionKey, LONGLONG* transferKey, LONG* status,
                                        BOOL* hadBuffer, LONGLONG* offset, LONGLONG* length) {
    // The lock makes the six values belong to one completion. They are written unchecked, so the
    // caller passes six valid pointers.
    std::lock_guard guard(Log().lock);
    *connectionKey = Log().lastConnectionKey;
    *transferKey = Log().lastTransferKey;
    *status = Log().lastStatus;
    *hadBuffer = Log().lastHadBuffer;
    *offset = Log().lastOffset;
    *length = Log().lastLength;
}

// A placeholder state of an item: its in-sync flag (for the not-in-sync case).
FAKECF_API HRESULT fakecfSetInSync(LPCWSTR path, DWORD inSync) {
    // Goes through the library's own call, so it also raises the count of vcSetInSyncStateByPath.
    return vcSetInSyncStateByPath(path, inSync);
}
