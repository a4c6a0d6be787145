// What the parts of the cloud-files stand-in share: the placeholder state kept in an
// item's metadata record, items found by path or handle, and the registered sync roots.
#pragma once

#include "CloudFilter.h"
#include "FileMetadata.h"
#include "SyncRootManager.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cloudfilter {

// A range of a file's content, [begin, end).
struct Range {
    uint64_t begin = 0;
    uint64_t end = 0;
};

// The placeholder state of an item and its custom states, kept in the extension bytes
// of its metadata record.
struct ItemState {
    bool placeholder = false;
    bool inSync = false;             // as marked; see InSyncNow
    bool populationDisabled = false; // folders: children are not populated on demand
    DWORD pinState = CF_PIN_STATE_UNSPECIFIED;
    std::string identity;
    std::vector<Range> present; // files: the content that is on disk, sorted and apart
    // The content as the platform last left it: a later write by anyone changes either.
    int64_t knownWriteTimeNs = 0;
    uint64_t knownSize = 0;
    std::vector<Windows::Storage::Provider::StorageProviderItemProperty> properties;
};

// The state in a record's extension (an empty state when there is none).
ItemState DecodeState(const std::string& extension);
std::string EncodeState(const ItemState& state);

// Notes the content the stat shows as the platform's own.
void NoteContent(ItemState& state, const win32::FileStat& st);
// Whether a file's content was written since the platform last left it.
bool ContentWritten(const ItemState& state, const win32::FileStat& st);
// Whether the marked in-sync state still holds for an item of this stat.
bool InSyncNow(const ItemState& state, const win32::FileStat& st);
// Marks the state in sync for the content the stat shows.
void MarkInSync(ItemState& state, const win32::FileStat& st);
// What a read of [begin, end) has to fetch first. Nothing once the file was written: what
// a program wrote is the content now, and fetching would overwrite it.
std::vector<Range> RangesToFetch(const ItemState& state, const win32::FileStat& st, uint64_t begin,
                                 uint64_t end);

// The parts of [begin, end) that `present` does not cover, in order.
std::vector<Range> MissingRanges(const std::vector<Range>& present, uint64_t begin, uint64_t end);
// Adds [begin, end) to a sorted list of ranges, joining neighbours.
void AddRange(std::vector<Range>& ranges, uint64_t begin, uint64_t end);
// Removes [begin, end) from a sorted list of ranges.
void RemoveRange(std::vector<Range>& ranges, uint64_t begin, uint64_t end);
uint64_t PresentBytes(const std::vector<Range>& ranges);

// Serialises the changes of placeholder state within the process (read, change, write).
std::mutex& StateLock();

// An item on disk with its Windows path, its POSIX path and its lstat.
struct Item {
    std::wstring windows;
    std::string posix;
    win32::FileStat st;
    bool IsFolder() const;
};

// The item at a Windows path: 0 or the Win32 error (2 or 3 for a missing one).
DWORD ItemOfPath(std::wstring_view path, Item& out);
// The item of an open handle (CreateFileW or CfOpenFileWithOplock): 0 or the Win32 error.
DWORD ItemOfHandle(HANDLE handle, Item& out);

// The record and state of an item as they read now.
struct ItemRecord {
    win32::meta::Record record;
    ItemState state;
};
ItemRecord ReadItem(const Item& item);
// Writes the state back with the attribute bits that follow from it: RECALL_ON_DATA_ACCESS
// while a placeholder file misses content, PINNED and UNPINNED by the pin state.
// 0 or the Win32 error.
DWORD WriteItem(const Item& item, ItemRecord& current);

// A descriptor that may change a placeholder's content, also of a read-only file: the
// platform writes a placeholder's content whatever its attributes say. Its changes are the
// platform's own, so directory-change watches do not report them.
class ContentFile {
public:
    explicit ContentFile(const Item& item);
    ~ContentFile();
    ContentFile(const ContentFile&) = delete;
    ContentFile& operator=(const ContentFile&) = delete;
    int Fd() const { return m_fd; }
    DWORD Error() const { return m_error; }
    // Puts the last-write time of `before` back after the stand-in's own change of the
    // content, so that the change neither shows as the user's nor takes the file out of sync.
    void KeepWriteTime(const win32::FileStat& before) const;

private:
    int m_fd = -1;
    DWORD m_error = ERROR_SUCCESS;
    mutable std::optional<win32::QuietContentChange> m_quiet; // settled by KeepWriteTime
};

// The HRESULT of a Win32 error.
inline HRESULT FromWin32(DWORD error) {
    return HRESULT_FROM_WIN32(error);
}

// The Win32 error that a failed request's status gives a reader.
DWORD Win32FromStatus(NTSTATUS status);

// A registered sync root.
struct SyncRoot {
    std::wstring id;
    std::wstring path;         // the folder as registered
    std::string posix;         // its folder on disk now (empty when it is gone)
    bool unregistered = false; // only its folder's mark is left
    Windows::Storage::Provider::StorageProviderSyncRootInfo info;
};

// The root whose folder holds the POSIX path (or is it); marks of unregistered roots
// count when `withMarks`.
std::optional<SyncRoot> FindSyncRoot(const std::string& posix, bool withMarks);

// The provider name of an id: what comes before its first "!".
std::wstring ProviderNameOfId(const std::wstring& id);

// Fetches what [begin, end) of a placeholder file misses through the provider connected
// to its sync root, waiting until it is present or the request failed. `process` is what
// the provider is told of the reader (null: nothing). STATUS_SUCCESS when it is present.
NTSTATUS HydrateRange(const Item& item, uint64_t begin, uint64_t end, const cftest::ProgramProcess* process,
                      DWORD timeoutMs, bool implicitRead);

// What the provider is told of this process when it reads a placeholder.
cftest::ProgramProcess ThisProcess();

// The platform's time-out of one request.
constexpr DWORD kRequestTimeoutMs = 60000;

} // namespace cloudfilter
