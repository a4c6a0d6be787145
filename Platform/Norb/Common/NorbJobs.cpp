// The jobs of NorbCreateJob and the one-folder copy of NorbUpdateDir: each job runs on a
// thread of its own (one an ended job left, when one waits) and reports every step to the progress callback
// from there, so the calls of one job never overlap; it follows the callback's answers, stops at a cancel
// with its last report (1), and holds while paused. Trees are reached only through the
// library's own Norb* calls; the bytes of a file through TransferFile.
#include "NorbJobs.h"

#include "NorbCalls.h"
#include "NorbHandles.h"
#include "NorbPathText.h"
#include "NorbSentNoteText.h"

#include "Clock.h"
#include "FileTypes.h"
#include "Files.h"
#include "LastError.h"
#include "Threads.h"
#include "Text.h"
#include "WinError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace norb {

std::wstring NoteFileName(const std::wstring& text) {
    // FNV-1a of the text without case.
    uint64_t hash = 1469598103934665603ull;
    for (wchar_t c : win32::ToUpper(text)) {
        hash ^= static_cast<uint32_t>(c);
        hash *= 1099511628211ull;
    }
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring name;
    for (int shift = 60; shift >= 0; shift -= 4)
        name += kDigits[(hash >> shift) & 0xF];
    return name;
}

namespace {

constexpr int32_t kLanPeerTree = 5;         // a tree on another client's LAN server
constexpr DWORD kSameTimeTicks = 20000000;  // file systems keep times at steps of up to 2 s
constexpr LONGLONG kProgressStep = 1 << 20; // bytes between two reports of a transfer
constexpr int kMaxRetries = 3;              // answers 8 honoured for one file
constexpr DWORD kNoMultiPart = 0x20000;     // job flag: every file goes by itself
constexpr size_t kMaxFoldersMade = 64;      // folders made above one file whose folder is missing
constexpr int kNasNoSuchItem = -14;         // a NAS transfer's answer: no such file or folder there
// How long after a job gave up on a request the NAS may still be carrying it out: an upload
// note kept meanwhile stays although the NAS does not hold what was sent (yet).
constexpr ULONGLONG kNasMayStillHandleMs = 60000;
// Job flags of the steps that change what a destination holds. With kCheckProfile a NAS
// destination is held to the job's records by the NAS itself, on the change's own request; a
// job with kSettles carries the winning side of a conflict over the other, which it meets as
// it stands, and with kKeepOther too the copy it replaces is kept under a conflict name on
// both sides.
constexpr DWORD kCheckProfile = 0x8000000;
constexpr DWORD kSettles = 0x80000;
constexpr DWORD kKeepOther = 0x40000;
// The names a kept copy may take in its folder before the job gives up on keeping it.
constexpr int kMostKeptNames = 100;
// Files of a folder copy to or from the NAS carried side by side. One transfer of a small file
// costs a round trip to the NAS, which a single connection waits out file after file; a few
// in flight keep the link busy while the job's thread makes the reports.
constexpr size_t kTransfersBeside = 4;
// The smallest upload to a NAS carried resumably, whatever the program's own least size: a
// resumable upload costs a request to open it and a note of its name on disk, and after a cut
// a question for what the NAS holds; a file below this is sent again whole for less.
constexpr LONGLONG kMinResumableUpload = 64 << 10;
// The largest file found where a NAS move stopped halfway that is read to tell it is the
// moved one. Reading it costs less than what not taking it costs (the file sent up whole, the
// halfway copy fetched back), but the read holds up the rename's job: past a few seconds of a
// slow link the file is not taken, and the move goes on as one the NAS did not make.
constexpr LONGLONG kMostHalfwayBytesRead = 64LL << 20;

// The five blocks of a job.
enum Slot { kSource = 0, kView = 1, kDest = 2, kSourceCache = 3, kDestCache = 4, kSlots = 5 };

struct Block {
    std::wstring path;
    std::wstring aux; // a rename's old path
    HANDLE tree = nullptr;
    bool given = false;
};

std::wstring Text(LPCWSTR text) {
    return text ? std::wstring(text) : std::wstring();
}

WCHAR SeparatorOf(HANDLE tree) {
    const LPCWSTR symbol = NorbGetConnectionPathSymbol(tree, 2, nullptr);
    return symbol && symbol[0] ? symbol[0] : L'\\';
}

std::wstring Join(const std::wstring& folder, WCHAR separator, const std::wstring& name) {
    if (folder.empty())
        return {};
    return folder.back() == separator ? folder + name : folder + separator + name;
}

ULONGLONG Ticks(const FILETIME& t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
    const ULONGLONG x = Ticks(a), y = Ticks(b);
    return (x > y ? x - y : y - x) <= kSameTimeTicks;
}

// A NAS keeps times to the second and checks a change's expected time to the second.
bool SameSecond(const FILETIME& a, const FILETIME& b) {
    return Ticks(a) / 10000000ULL == Ticks(b) / 10000000ULL;
}

// Whether a file's time on the disk is the time it was given: a disk keeps it as given or cut
// down to its own step (10 ms, a second, or two as FAT does); any other time was written since.
bool KeptAsGiven(const FILETIME& disk, const FILETIME& given) {
    const ULONGLONG kept = Ticks(disk), wanted = Ticks(given);
    if (kept == wanted)
        return true;
    for (const ULONGLONG step : {100000ULL, 10000000ULL, 20000000ULL})
        if (kept == wanted - wanted % step)
            return true;
    return false;
}

// What a tree holds under a path.
struct Item {
    bool exists = false;
    bool folder = false;
    // A link (to a folder or a file): what it leads to is no part of the tree that holds it.
    bool link = false;
    LONGLONG size = 0;
    FILETIME creation{}, access{}, write{};
};

bool SameContent(const Item& a, const Item& b) {
    return SameVersion(a.size, a.write, b.size, b.write);
}

// Whether a file is as its view record says. A local file (`fine`) is unchanged only at its
// record's very time: a same-size save a moment after the last sync is a change. A NAS keeps
// coarser times, which are compared within the 2 s step.
bool AsRecorded(const Item& now, const Item& record, bool fine) {
    return SameVersion(now.size, now.write, record.size, record.write, fine);
}

Expected ExpectedFrom(const Item& item) {
    Expected expected;
    expected.exists = item.exists;
    expected.folder = item.folder;
    expected.size = item.folder ? 0 : item.size;
    expected.write = item.write;
    return expected;
}

// Whether what a tree holds now is what the records say.
bool Holds(const Item& now, const Expected& expected) {
    if (!expected.exists || !now.exists)
        return expected.exists == now.exists;
    if (now.folder != expected.folder)
        return false;
    if (expected.folder)
        return true;
    return SameVersion(now.size, now.write, expected.size, expected.write, expected.exact);
}

// 0 with the item (exists false when nothing is there), else the code that kept the
// question from an answer. A caller that expects a file asks for one first: on a NAS each
// question is a request, and the open of a file with its times and size answers the kind
// question too. Anything else under the name (a folder, nothing, a failure) is then asked
// the long way, kind first.
int Look(HANDLE tree, const std::wstring& path, LPCWSTR slave, LONG* cancel, Item& item,
         bool fileExpected = false, bool missingIsAnswer = false) {
    item = Item{};
    // The record is large (three texts of the longest path): a new one cleared for every look
    // cost more than the look itself. Each thread keeps one, of which only what is read is
    // cleared before each open; the opens write nothing but the fields asked for.
    thread_local const std::unique_ptr<NorbFileInfo> record(new NorbFileInfo);
    NorbFileInfo* const info = record.get();
    const auto clear = [info] {
        info->dwAttributes = 0;
        info->llFileSize = 0;
        info->ftCreationTime = info->ftLastAccessTime = info->ftLastWriteTime = FILETIME{};
    };
    clear();
    HANDLE file = nullptr;
    const int opened = fileExpected ? NorbOpenFile3(path.c_str(), 2, 0, 7, OPEN_EXISTING, 0, tree, FALSE,
                                                    NORB_INFO_TIMES | NORB_INFO_SIZE | NORB_INFO_ATTRIBUTES,
                                                    FALSE, slave, 0, 0, cancel, info, &file)
                                    : -1;
    if (opened == 0 && !(info->dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        NorbCloseFile(&file);
        item.exists = true;
        item.size = info->llFileSize;
        item.creation = info->ftCreationTime;
        item.access = info->ftLastAccessTime;
        item.write = info->ftLastWriteTime;
        return 0;
    }
    NorbCloseFile(&file);
    // The open answers for a folder under the name as well: a caller that needs only to know
    // whether something is there takes its "not found" as it is.
    if (missingIsAnswer && Missing(static_cast<DWORD>(opened)))
        return 0;
    clear();
    BOOL folder = FALSE;
    int code = NorbIsPathDirectory(tree, 2, path.c_str(), FALSE, slave, cancel, &folder);
    if (Missing(static_cast<DWORD>(code)))
        return 0;
    if (code != 0)
        return code;
    item.exists = true;
    item.folder = folder != FALSE;
    code = NorbOpenFile3(path.c_str(), 2, 0, 7, OPEN_EXISTING, 0, tree, folder,
                         NORB_INFO_TIMES | NORB_INFO_SIZE, FALSE, slave, 0, 0, cancel, info, &file);
    NorbCloseFile(&file);
    if (Missing(static_cast<DWORD>(code))) {
        item = Item{};
        return 0;
    }
    if (code != 0)
        return code;
    item.size = item.folder ? 0 : info->llFileSize;
    item.creation = info->ftCreationTime;
    item.access = info->ftLastAccessTime;
    item.write = info->ftLastWriteTime;
    return 0;
}

struct Child {
    std::wstring name;
    Item item;
};

} // namespace

bool SameVersion(LONGLONG sizeA, const FILETIME& timeA, LONGLONG sizeB, const FILETIME& timeB, bool exact) {
    if (sizeA != sizeB)
        return false;
    return exact ? Ticks(timeA) == Ticks(timeB) : SameTime(timeA, timeB);
}

namespace {

// What tells a local file from another of its size and write time: its identity on its volume,
// and the time of its last change of any kind (its bytes, its times, its attributes), which
// moves when a program writes the file and gives it its old write time again. A file made
// anew under the name is another file, whatever it holds.
struct FileMark {
    DWORD volume = 0;
    ULONGLONG index = 0;
    LONGLONG changed = 0;
    bool operator==(const FileMark&) const = default;
};

// The thread's last error as an answer: never 0 for a call that failed.
int LastErrorCode() {
    const DWORD e = GetLastError();
    return static_cast<int>(e ? e : ERROR_GEN_FAILURE);
}

// The mark of an open local file, with its information: false with the code in `code`.
bool MarkOf(HANDLE os, BY_HANDLE_FILE_INFORMATION& info, FileMark& mark, int& code) {
    FILE_BASIC_INFO basic{};
    if (!os) {
        code = ERROR_NOT_SUPPORTED;
        return false;
    }
    if (!GetFileInformationByHandle(os, &info) ||
        !GetFileInformationByHandleEx(os, FileBasicInfo, &basic, sizeof basic)) {
        code = LastErrorCode();
        return false;
    }
    mark.volume = info.dwVolumeSerialNumber;
    mark.index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    mark.changed = basic.ChangeTime.QuadPart;
    return true;
}

// The mark of a local file, taken before its bytes are compared, so that a step that acts on
// the compare's answer later can tell the file is still the one compared. The look shares
// everything and reads nothing: it keeps no program from the file. 0, else the open's code.
int MarkLocalFile(HANDLE tree, const std::wstring& path, LPCWSTR slave, LONG* cancel, FileMark& mark) {
    if (!LocalTreePath(tree, path))
        return ERROR_NOT_SUPPORTED;
    HANDLE file = nullptr;
    int code = NorbOpenFile3(path.c_str(), 2, FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0, tree,
                             FALSE, 0, FALSE, slave, 1, 0, cancel, nullptr, &file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (code == 0)
        MarkOf(NorbGetFileHandle(file), info, mark, code);
    NorbCloseFile(&file);
    return code;
}

// The answer of RetimeHeldFile for a file of the compared size and time that is not the file
// compared (made anew, or written and given its time back since the mark). Never leaves the
// engine.
constexpr int kNotTheFileCompared = -1385;

// The answer of RetimeHeldFile for a file that is not the file compared and has the compared
// size under the very time it was to be given: a record of the version compared under that
// time would pass it for in step, whatever its bytes. Never leaves the engine.
constexpr int kSavedUnderTheTimeGiven = -1386;

// Gives a local file the write time `write` while it is still the version `held` (its size,
// and its time to 100 ns) and the file `compared` marked before its bytes were compared, as
// looked at on the handle that sets the time. That handle reads the file and shares no
// writing, and is opened as the engine opens any local file (the path's long form): a program
// holding the file open to write it keeps it from being opened (32), and no save can start
// until the time is set. So a user's edit is never given an older time, under which the next
// look would take it for the version recorded, nor bytes the compare never read the NAS's.
// 0 with the time the disk keeps in `kept`; kDestChanged when the file is another version now
// or gone, as a look at it confirms; kNotTheFileCompared for another file of that version;
// kSavedUnderTheTimeGiven for another file of the compared size under the time `write`; else
// the code that left it as it is.
int RetimeHeldFile(HANDLE tree, const std::wstring& path, const Item& held, const FileMark& compared,
                   const FILETIME& write, LPCWSTR slave, LONG* cancel, FILETIME& kept) {
    if (!LocalTreePath(tree, path))
        return ERROR_NOT_SUPPORTED;
    HANDLE file = nullptr;
    const int opened = NorbOpenFile3(path.c_str(), 2, GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, 0, tree, FALSE, 0,
                                     FALSE, slave, 1, 0, cancel, nullptr, &file);
    if (opened != 0) {
        NorbCloseFile(&file);
        if (!Missing(static_cast<DWORD>(opened)))
            return opened;
        // Gone only when a look finds it so: a file still there as compared that the open
        // did not find keeps its own time on record.
        Item now;
        if (Look(tree, path, slave, cancel, now, true) != 0)
            return opened;
        return now.exists && !now.folder && SameVersion(now.size, now.write, held.size, held.write, true)
                   ? opened
                   : kDestChanged;
    }
    const HANDLE os = NorbGetFileHandle(file);
    int code = 0;
    BY_HANDLE_FILE_INFORMATION info{};
    FileMark mark;
    if (MarkOf(os, info, mark, code)) {
        const LONGLONG size = (static_cast<LONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!folder && mark != compared && SameVersion(size, info.ftLastWriteTime, held.size, write, true))
            code = kSavedUnderTheTimeGiven;
        else if (folder || !SameVersion(size, info.ftLastWriteTime, held.size, held.write, true))
            code = kDestChanged;
        else if (mark != compared)
            code = kNotTheFileCompared;
        else if (!SetFileTime(os, nullptr, nullptr, &write) || !GetFileTime(os, nullptr, nullptr, &kept))
            code = LastErrorCode();
    }
    NorbCloseFile(&file);
    return code;
}

} // namespace

int CheckByLook(HANDLE tree, const std::wstring& path, const Expected& expected, LPCWSTR slave,
                LONG* cancel) {
    Item now;
    if (const int code = Look(tree, path, slave, cancel, now, !expected.folder, true))
        return code;
    return Holds(now, expected) ? 0 : kDestChanged;
}

namespace {

// The entries of a folder of another tree, found by name as a look-up of one path finds
// them. They are kept in the order of their upper-case names, stably, so that names that
// differ only in case stay in the listing's order: a local tree lists in that order
// already, and checking it is then all the work. A walk that asks in that order too (the
// source's listing) finds each name where the last look-up left off.
class FolderNames {
public:
    void Take(std::vector<Child>&& children) {
        m_children = std::move(children);
        m_order.resize(m_children.size());
        for (size_t i = 0; i < m_order.size(); ++i)
            m_order[i] = i;
        bool ordered = true;
        for (size_t i = 1; ordered && i < m_children.size(); ++i)
            ordered = win32::CompareNoCase(m_children[i - 1].name, m_children[i].name) <= 0;
        if (!ordered)
            std::stable_sort(m_order.begin(), m_order.end(), [&](size_t a, size_t b) {
                return win32::CompareNoCase(m_children[a].name, m_children[b].name) < 0;
            });
        m_hint = 0;
    }
    // The entry of that exact name, else the first one that differs from it only in case.
    const Child* Find(std::wstring_view name) {
        const size_t from = LowerBound(name);
        size_t end = from;
        const Child* exact = nullptr;
        for (; end < m_order.size() && win32::CompareNoCase(At(end).name, name) == 0; ++end)
            if (!exact && At(end).name == name)
                exact = &At(end);
        m_hint = end;
        return exact ? exact : from < end ? &At(from) : nullptr;
    }
    // The first entry whose name differs from it at most in case.
    const Child* FindFolded(std::wstring_view name) {
        const size_t from = LowerBound(name);
        if (from == m_order.size() || win32::CompareNoCase(At(from).name, name) != 0) {
            m_hint = from;
            return nullptr;
        }
        m_hint = from + 1;
        return &At(from);
    }

private:
    const Child& At(size_t i) const { return m_children[m_order[i]]; }
    bool Before(size_t i, std::wstring_view name) const { return win32::CompareNoCase(At(i).name, name) < 0; }
    // The first place whose name is not below the name: at the hint or just after it on an
    // ordered walk, else found by halving.
    size_t LowerBound(std::wstring_view name) const {
        const size_t n = m_order.size();
        for (size_t at = std::min(m_hint, n), tries = 0; tries < 2 && at <= n; ++at, ++tries)
            if ((at == n || !Before(at, name)) && (at == 0 || Before(at - 1, name)))
                return at;
        size_t low = 0, high = n;
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (Before(middle, name))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    std::vector<Child> m_children;
    std::vector<size_t> m_order;
    size_t m_hint = 0;
};

// Whether text is the path Join makes of the folder and the name, without making it.
bool IsJoinedNoCase(std::wstring_view text, const std::wstring& folder, WCHAR separator,
                    std::wstring_view name) {
    if (folder.empty())
        return text.empty();
    const size_t head = folder.back() == separator ? folder.size() : folder.size() + 1;
    if (text.size() != head + name.size() || !win32::EqualsNoCase(text.substr(0, folder.size()), folder))
        return false;
    if (head > folder.size() && win32::ToUpper(text[folder.size()]) != win32::ToUpper(separator))
        return false;
    return win32::EqualsNoCase(text.substr(head), name);
}

// Whether a rename from one path to the other changes nothing but letter case.
bool IsCaseOnlyRename(const std::wstring& from, const std::wstring& to) {
    return from != to && win32::EqualsNoCase(from, to);
}

// A name the other side gave that cannot stand as one part of a path here. A separator
// inside it, "." or ".." would put the entry at another place (a NAS file "a\b" would
// replace the file b of the local folder a), and an empty name would be the folder itself.
// Windows drops a trailing dot or space, so on a local destination "x." would land on "x".
bool UnusableName(const std::wstring& name, bool localDest) {
    if (name.empty() || name == L"." || name == L"..")
        return true;
    // Asked of every listed name: one pass over it, not a search of a set per character.
    for (const wchar_t c : name)
        if (c == L'\\' || c == L'/')
            return true;
    return localDest && (name.back() == L'.' || name.back() == L' ');
}

// The entries of a folder: 0, else the code that stopped the listing. An entry whose name
// is unusable goes to unusable when that is given, and is left out when not. `kindsOnly`:
// the caller reads names and kinds alone (a view or cache tree's entries), and the items
// carry no size or times.
int List(HANDLE tree, const std::wstring& path, LPCWSTR slave, LONG* cancel, std::vector<Child>& children,
         std::vector<Child>* unusable = nullptr, bool localDest = false, bool localTree = false,
         bool kindsOnly = false) {
    children.clear();
    if (unusable)
        unusable->clear();
    HANDLE folder = nullptr;
    int code = NorbOpenFile(path.c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0, tree, TRUE, FALSE, slave,
                            cancel, &folder);
    if (code != 0)
        return code;
    // The record is large (three texts of the longest path): a new one cleared for each
    // listing wrote more memory than the listing read, so each thread keeps one, of which
    // only what is read is cleared, before the first entry and after each.
    thread_local const std::unique_ptr<NorbFileInfo> record(new NorbFileInfo);
    NorbFileInfo* const entry = record.get();
    const auto clear = [entry] {
        entry->szName[0] = 0;
        entry->szPathName[0] = 0;
        entry->dwAttributes = 0;
        entry->llFileSize = 0;
        entry->ftCreationTime = entry->ftLastAccessTime = entry->ftLastWriteTime = FILETIME{};
    };
    clear();
    // A local tree's entry is named by the last part of its path: the name field is the
    // shell's name of the item, which costs a look-up of its own per entry.
    const DWORD flags = (localTree ? NORB_INFO_PATH : NORB_INFO_NAME) | NORB_INFO_ATTRIBUTES |
                        (kindsOnly ? NORB_INFO_KIND_ONLY : NORB_INFO_TIMES | NORB_INFO_SIZE);
    code = NorbFindFirstFile(folder, flags, L"*", 0, 0, cancel, entry);
    while (code == 0) {
        Child child;
        if (localTree) {
            std::wstring_view entryPath = entry->szPathName;
            while (!entryPath.empty() && entryPath.back() == L'\\')
                entryPath.remove_suffix(1);
            const size_t cut = entryPath.find_last_of(L'\\');
            child.name = std::wstring(cut == std::wstring_view::npos ? entryPath : entryPath.substr(cut + 1));
        } else {
            child.name = entry->szName;
        }
        child.item.exists = true;
        child.item.folder = (entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        child.item.link = (entry->dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        child.item.size = child.item.folder ? 0 : entry->llFileSize;
        child.item.creation = entry->ftCreationTime;
        child.item.access = entry->ftLastAccessTime;
        child.item.write = entry->ftLastWriteTime;
        if (!UnusableName(child.name, localDest))
            children.push_back(std::move(child));
        else if (unusable)
            unusable->push_back(std::move(child));
        clear();
        code = NorbFindNextFile(folder, flags, 0, 0, cancel, entry);
    }
    NorbFindClose(folder);
    NorbCloseFile(&folder);
    return code == ERROR_NO_MORE_FILES ? 0 : code;
}

// Makes a folder of a tree (and the missing ones above it): 0 or the code.
int MakeFolder(HANDLE tree, const std::wstring& path, LPCWSTR slave, LONG* cancel) {
    if (int scripted = ScriptedJobStatus(JobStep::MakeFolder, path))
        return scripted;
    HANDLE folder = nullptr;
    const int code = NorbOpenFile(path.c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_ALWAYS, 0, tree,
                                  TRUE, FALSE, slave, cancel, &folder);
    NorbCloseFile(&folder);
    return code;
}

WCHAR ParentSeparator(const std::wstring& path) {
    return path.find(L'\\') == std::wstring::npos && path.find(L'/') != std::wstring::npos ? L'/' : L'\\';
}

std::wstring Parent(const std::wstring& path) {
    const size_t at = path.find_last_of(ParentSeparator(path));
    if (at == std::wstring::npos || at == 0)
        return at == 0 ? path.substr(0, 1) : std::wstring();
    return path.substr(0, at);
}

void Remove(HANDLE tree, const std::wstring& path, LPCWSTR slave, LONG* cancel) {
    if (!path.empty())
        NorbDeleteFileByPath(tree, path.c_str(), TRUE, slave, cancel);
}

// The entries of a folder of a view or cache tree (`from`) joined with those at the place it
// moves to (`to`): an entry at the new place is the newer and is kept, the old one under that
// name goes, and so does the old folder once empty. `stopped`: whether to stop between two.
void JoinRecords(HANDLE tree, WCHAR separator, const std::wstring& from, const std::wstring& to, LPCWSTR slave,
                 LONG* cancel, const std::function<bool()>& stopped, int depth = 0) {
    constexpr int kMostJoinDepth = 256;
    Item there;
    if (depth > kMostJoinDepth || stopped() || Look(tree, to, slave, cancel, there) != 0 || !there.exists ||
        !there.folder)
        return;
    std::vector<Child> children;
    if (List(tree, from, slave, cancel, children, nullptr, false, true, true) != 0)
        return;
    for (const Child& child : children) {
        if (stopped())
            return;
        const std::wstring old = Join(from, separator, child.name);
        const std::wstring now = Join(to, separator, child.name);
        if (NorbRenamePath(old.c_str(), now.c_str(), tree, 2, FALSE, slave, cancel, 0) != ERROR_FILE_EXISTS)
            continue;
        Item taken;
        if (child.item.folder && Look(tree, now, slave, cancel, taken) == 0 && taken.exists && taken.folder)
            JoinRecords(tree, separator, old, now, slave, cancel, stopped, depth + 1);
        else
            Remove(tree, old, slave, cancel);
    }
    // An entry that could not be moved keeps the old folder.
    if (List(tree, from, slave, cancel, children, nullptr, false, true, true) == 0 && children.empty())
        Remove(tree, from, slave, cancel);
}

// A renamed item's entries in a view or cache tree go to its new name. A folder's new
// place may hold entries already: a job that ran beside the rename wrote its own there (a
// file made in the moved folder and carried before the rename was done), and the move
// stops at a name that is taken. The old folder's entries then join them (JoinRecords).
// Left behind, the records of the folder's other files would be missing at the new place,
// and a change to one of them taken for a new file meeting the other side's. The folder it
// goes into may have no entry in the tree yet (the item was moved into a folder the other
// side made, whose own creation has not come over): it is made there first. Left at the old
// name, the entry no longer described the item, and the item at its new place was taken for
// one the pair had never seen. The move itself is not cancelled.
void MoveRecords(HANDLE tree, WCHAR separator, const std::wstring& from, const std::wstring& to, bool folder,
                 LPCWSTR slave, LONG* cancel, const std::function<bool()>& stopped) {
    int code = NorbRenamePath(from.c_str(), to.c_str(), tree, 2, FALSE, slave, nullptr, 0);
    if (code == ERROR_PATH_NOT_FOUND) {
        const std::wstring parent = Parent(to);
        BOOL present = FALSE;
        if (!parent.empty() && NorbIsPathPresent(tree, 2, from.c_str(), folder, FALSE, slave, nullptr, &present) == 0 &&
            present && MakeFolder(tree, parent, slave, nullptr) == 0)
            code = NorbRenamePath(from.c_str(), to.c_str(), tree, 2, FALSE, slave, nullptr, 0);
    }
    if (code == ERROR_FILE_EXISTS && folder && !win32::EqualsNoCase(from, to))
        JoinRecords(tree, separator, from, to, slave, cancel, stopped);
}

// Writes an entry of a view or cache tree with the item's time and size (its parent
// folders made first): 0 or the code.
// The entries the jobs write while a cache build has a listing out. A build mirrors what
// it listed, but an entry written after its listing was taken (a file another job has just
// carried up, with its cache entry) is newer than anything that listing says of it: the
// build neither removes nor rewrites it. Writes are kept only while some listing is out,
// and only as long as the oldest listing out needs them.
class RecentWrites {
public:
    // The stamp of a listing about to be taken; every stamp is given back by Release.
    ULONGLONG Take() {
        std::lock_guard guard(m_lock);
        m_out.insert(++m_last);
        return m_last;
    }
    void Release(ULONGLONG stamp) {
        std::lock_guard guard(m_lock);
        m_out.erase(m_out.find(stamp));
        if (m_out.empty()) {
            m_written.clear();
            return;
        }
        const ULONGLONG oldest = *m_out.begin();
        for (auto it = m_written.begin(); it != m_written.end();)
            it = it->second < oldest ? m_written.erase(it) : std::next(it);
    }
    // The write's stamp (0 while no listing is out, when no write is kept).
    ULONGLONG Wrote(const std::wstring& path) {
        std::lock_guard guard(m_lock);
        if (m_out.empty())
            return 0;
        m_written[win32::ToUpper(path)] = ++m_last;
        return m_last;
    }
    bool WrittenAfter(const std::wstring& path, ULONGLONG stamp) {
        std::lock_guard guard(m_lock);
        const auto it = m_written.find(win32::ToUpper(path));
        return it != m_written.end() && it->second > stamp;
    }

private:
    std::mutex m_lock;
    ULONGLONG m_last = 0;
    std::multiset<ULONGLONG> m_out;
    std::unordered_map<std::wstring, ULONGLONG> m_written;
};

RecentWrites& Written() {
    static auto* written = new RecentWrites;
    return *written;
}

// A listing's stamp for the time the listing is used.
struct ListingStamp {
    const ULONGLONG value = Written().Take();
    ListingStamp() = default;
    ListingStamp(const ListingStamp&) = delete;
    ListingStamp& operator=(const ListingStamp&) = delete;
    ~ListingStamp() { Written().Release(value); }
};

// A view record per thread for the writes and reads of an entry's time and size: a new one
// cleared for every entry wrote its texts (some 25 KB) only to ask for two fields.
NorbViewFileInfo& ThreadViewRecord() {
    thread_local const std::unique_ptr<NorbViewFileInfo> record(new NorbViewFileInfo);
    return *record;
}

// Opens an entry file of a view or cache tree, made when missing (its parent folders made
// first): 0 or the code.
int OpenEntryFile(HANDLE tree, const std::wstring& path, LPCWSTR slave, LONG* cancel, HANDLE& file) {
    int code = NorbOpenFile4(path.c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_ALWAYS, 0, tree, FALSE,
                             FALSE, slave, cancel, &file);
    if (code == ERROR_PATH_NOT_FOUND) {
        const std::wstring parent = Parent(path);
        if (!parent.empty() && MakeFolder(tree, parent, slave, cancel) == 0)
            code = NorbOpenFile4(path.c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_ALWAYS, 0, tree,
                                 FALSE, FALSE, slave, cancel, &file);
    }
    return code;
}

int WriteEntry(HANDLE tree, const std::wstring& path, const Item& item, LPCWSTR slave, LONG* cancel) {
    // Told before the write: a build that lists the cache in between must not take the
    // entry for one its listing left out.
    Written().Wrote(path);
    if (item.folder)
        return MakeFolder(tree, path, slave, cancel);
    HANDLE file = nullptr;
    int code = OpenEntryFile(tree, path, slave, cancel, file);
    if (code != 0)
        return code;
    // Only the fields of the mask are read: the rest of the record (its texts) is neither
    // cleared nor read.
    NorbViewFileInfo& record = ThreadViewRecord();
    record.ftLastWriteTime = item.write;
    record.llFileSize = item.size;
    code = NorbSetViewFileInfo(&record, file, NORB_VIEW_TIME | NORB_VIEW_SIZE);
    NorbCloseFile(&file);
    return code;
}

// The view record of an entry (time and size), when there is one.
bool ReadRecord(HANDLE tree, const std::wstring& path, Item& item) {
    // The read writes the selected fields it finds and nothing else: those two are cleared,
    // the record's texts are neither cleared nor read.
    NorbViewFileInfo& record = ThreadViewRecord();
    record.ftLastWriteTime = FILETIME{};
    record.llFileSize = 0;
    if (!NorbGetViewFileInfoByPath(tree, 2, path.c_str(), NORB_VIEW_TIME | NORB_VIEW_SIZE, FALSE, &record))
        return false;
    item.exists = true;
    item.write = record.ftLastWriteTime;
    item.size = record.llFileSize;
    return true;
}

// The root of a tree as it was opened; empty for the local file system or when the engine
// cannot say.
std::wstring RootOf(HANDLE tree) {
    if (!tree)
        return {};
    // A record per thread: a new one cleared for every note (some 130 KB) only to read the
    // root, which the call writes. Its root is cleared first, so that no answer can give the
    // root of the tree this thread asked about last.
    thread_local const std::unique_ptr<NorbConnectionInformation> info(new NorbConnectionInformation);
    info->szPathName[0] = L'\0';
    if (NorbGetConnectionInformation(tree, NORB_CI_ROOT, L"", nullptr, info.get()) != 0)
        return {};
    return info->szPathName;
}

// The root of a view tree, without a separator at its end; empty without a view tree.
std::wstring ViewRootOf(HANDLE viewTree) {
    std::wstring root = RootOf(viewTree);
    while (!root.empty() && (root.back() == L'\\' || root.back() == L'/'))
        root.pop_back();
    return root;
}

// Whether a path lies below a root given without a separator at its end, a name or more down.
bool BelowRoot(const std::wstring& path, const std::wstring& root) {
    return !root.empty() && path.size() > root.size() + 1 && win32::StartsWithNoCase(path, root) &&
           (path[root.size()] == L'\\' || path[root.size()] == L'/');
}

// Makes a folder a job carries something into (and the missing ones above it, up to the
// tree's root): 0 or the code. A local tree is opened on a folder that is there; while that
// folder is gone (the user moved it away, its drive was taken out) nothing is made in its
// place. Made again there, it would be a folder the user never made: the user's folder
// could not be put back under its name (its move back refused, as the name is taken), the
// pair would go on beside it, and a drive's empty mount point would be filled. The job
// fails as on a missing path instead and is done again once the folder is back.
int MakeFolderBelowRoot(HANDLE tree, const std::wstring& path, LPCWSTR slave, LONG* cancel) {
    if (tree && SeparatorOf(tree) != L'/') {
        const std::wstring root = RootOf(tree);
        BOOL present = TRUE;
        if (!root.empty() &&
            NorbIsPathPresent(tree, 2, root.c_str(), TRUE, FALSE, slave, cancel, &present) == 0 && !present)
            return ERROR_PATH_NOT_FOUND;
    }
    return MakeFolder(tree, path, slave, cancel);
}

// The engine's own folder beside a view tree, in the pair's information folder: its notes
// stay out of every synchronised tree. Empty without a view tree.
std::wstring EngineFolderOf(HANDLE viewTree) {
    const std::wstring parent = ParentPath(ViewRootOf(viewTree));
    return parent.empty() ? std::wstring() : parent + L"\\.engine";
}

// A note of a file on its way to the NAS, one small file in the engine's folder beside the
// view tree, from just before the bytes go until the job is done with the file (by then its
// records are written, or it failed and goes again). The NAS may take a file whose answer
// the program never gets, when the program ends (a crash, a kill, a power cut) while the
// answer is on its way. Its next run then met a NAS file that no record knew and took it for
// one the NAS had made: a file the user had moved or removed here meanwhile (its folder
// renamed before the program was up again) came back under its old name, with its folder. A
// folder made on the NAS for the pair has a note of its own (".made", without the version
// line), from before it is made until its view entry is written or the job is done with the
// file it was made for. A note left over is settled before the next run compares
// (SettleSentNotes). A job that ends without the item's record (cut short by a pause or a
// close while the NAS's answer was on its way, or out of attempts) keeps its note: the NAS
// may hold the item all the same, and the next settling of the run takes the note (Keep).
// A kept note says when it was kept, on a line of its own after the two paths ("kept" and
// the system time as a file time), which a reader of the two paths alone passes over: the
// next run may start before the NAS is done with the request. A folder moved on the NAS has a
// note too (".moved": its new places on the NAS and in the view, then its old ones, then its
// new and old places here), from before the NAS is asked until its view entries have moved:
// ended in between, the program left the folder's records at the old place while both sides
// held it at the new one, and the next run took each file saved in it for a new one meeting
// the NAS's, a conflict that put the older version under the file's name. A move's note whose
// records a settling moved goes on as ".settled" (named by when it was settled, so that the
// moves are taken in that order) until the program has taken it (TakeSettledMoves) and made
// its other trees follow the move: ended in between, the program met the NAS log's entry of
// the move as another device's and carried it here again.
class SentNote {
public:
    // A file, with the version that goes; `kind`: the notes' file extension (".sent";
    // ".placed" for a file coming down, PlacedNote). `from`: the local file a file going up is
    // sent from, whose bytes the settling compares with the NAS's file (SettleSentNotes).
    SentNote(HANDLE viewTree, const std::wstring& viewPath, const std::wstring& nasPath, const Item& sent,
             LPCWSTR kind = L".sent", const std::wstring& from = {}) {
        Write(viewTree, viewPath, kind,
              std::to_string(sent.size) + " " + std::to_string(Ticks(sent.write)) + "\n" + Lines(nasPath, viewPath) +
                  (from.empty() ? std::string() : SentNoteText::kFrom + win32::WideToUtf8(from) + "\n"));
    }
    // A folder to be made on the NAS.
    struct Folder {};
    SentNote(HANDLE viewTree, const std::wstring& viewPath, const std::wstring& nasPath, Folder) {
        Write(viewTree, viewPath, L".made", Lines(nasPath, viewPath));
    }
    // A folder moved on the NAS, each tree's old and new place.
    struct Move {
        std::wstring nasFrom, nasTo, viewFrom, viewTo, localFrom, localTo;
    };
    SentNote(HANDLE viewTree, const Move& move) {
        Write(viewTree, move.viewTo, L".moved",
              Lines(move.nasTo, move.viewTo) + Lines(move.nasFrom, move.viewFrom) +
                  Lines(move.localTo, move.localFrom));
    }
    ~SentNote() { Drop(); }
    // The note goes on under another extension (a file coming down: once it is in place).
    void Mark(LPCWSTR kind) {
        if (m_path.empty())
            return;
        const std::wstring path = m_path.substr(0, m_path.rfind(L'.')) + kind;
        Book& book = Notes();
        std::lock_guard guard(book.lock);
        if (!MoveFileExW(m_path.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
            return;
        book.Release(m_path);
        m_path = path;
        ++book.held[win32::ToUpper(m_path)];
    }
    // All the bytes of a file going up have been read for the NAS, whose answer is still to come:
    // the note takes their digest (`hex`, RunningDigest), once. The settling then tells the NAS's
    // file for the upload's or another device's save of the same size and second also once the
    // local file is gone or changed (a removal or an edit here while the program was down, which
    // is to go up as one). A note without it (the run ended before the last byte) records nothing
    // then.
    void Digest(const std::string& hex) {
        if (m_path.empty() || m_digested || hex.empty())
            return;
        Book& book = Notes();
        std::lock_guard guard(book.lock);
        m_digested = Append(m_path, SentNoteText::kDigest + hex + "\n");
    }
    // The job is done with the item without its record: the note stays for the next settling
    // of its folder in this run (and for the next run).
    void Keep() {
        if (m_path.empty())
            return;
        Book& book = Notes();
        std::lock_guard guard(book.lock);
        book.Release(m_path);
        book.keptAt[win32::ToUpper(m_path)] = GetTickCount64();
        book.keptHere.insert(win32::ToUpper(m_path));
        Stamp(m_path);
        book.Touched(m_path);
        const auto at = book.left.find(win32::ToUpper(ParentPath(m_path)));
        // A folder never settled yet is listed whole at its first settling.
        if (at != book.left.end())
            Book::Add(at->second, m_path);
        m_path.clear();
    }
    SentNote(const SentNote&) = delete;
    SentNote& operator=(const SentNote&) = delete;

    // The notes of this process: those a job still holds, which no settling takes from it,
    // and for each folder settled once, the notes left for its next settling.
    struct Book {
        std::mutex lock;
        std::unordered_map<std::wstring, int> held; // upper case
        std::unordered_map<std::wstring, std::vector<std::wstring>> left;
        // When a job of this run kept a note (Keep), or an earlier run's did as this run's
        // clock has it (SettleSentNotes); a note written again is a new job's.
        std::unordered_map<std::wstring, ULONGLONG> keptAt;
        // One settling of a folder's notes at a time (SettleSentNotes), by folder.
        std::unordered_map<std::wstring, std::mutex> settling;
        // By folder, whether a settling of this run has settled a move that the program has
        // not taken yet; a folder not asked about yet may hold an earlier run's.
        std::unordered_map<std::wstring, bool> settledWaiting;
        // The notes a job of this run kept (Keep), until one is written again (upper case):
        // the program carries on with such a move itself (the rename asked again).
        std::unordered_set<std::wstring> keptHere;
        // The notes settlings are at (upper case), their looks at the NAS and their compares
        // without the turn: how many are at each, and how often a job wrote, kept or dropped it
        // since the first began. A settling whose note a job touched meanwhile leaves it: it is
        // that job's. Two settlings may compare one note at once (a job kept it during the first
        // one's compare, and a job's start settled it): each tells its own compare by the count
        // it began with. An entry
        // stays until each settling is done with the note (its record written or not), and
        // `settled` is told when one goes (AwaitSettling).
        struct Compared {
            int settlings = 0;
            unsigned long long touches = 0;
        };
        std::unordered_map<std::wstring, Compared> compared;
        std::condition_variable settled;
        void Touched(const std::wstring& note) {
            const auto at = compared.find(win32::ToUpper(note));
            if (at != compared.end())
                ++at->second.touches;
        }
        bool Held(const std::wstring& note) const { return held.count(win32::ToUpper(note)) != 0; }
        void Release(const std::wstring& note) {
            const auto at = held.find(win32::ToUpper(note));
            if (at != held.end() && --at->second <= 0)
                held.erase(at);
        }
        static void Add(std::vector<std::wstring>& notes, const std::wstring& note) {
            const std::wstring key = win32::ToUpper(note);
            if (std::none_of(notes.begin(), notes.end(),
                             [&](const std::wstring& n) { return win32::ToUpper(n) == key; }))
                notes.push_back(note);
        }
    };
    static Book& Notes() {
        static auto* book = new Book;
        return *book;
    }
    // A job about to send the file of `viewPath` again reads its record only once no settling is
    // comparing the note an earlier attempt left for it: the settling may find the NAS's file to
    // be that attempt's bytes and write its record, which the job is then held to. A job that
    // read the record first and wrote its own note meanwhile had the settling leave the note to
    // it, and took its own earlier upload on the NAS for another device's file (a conflict copy
    // of the user's last save). Until `stopped` says the job ends: false when it did so first.
    // `*kept` tells whether the note is one a job kept and no settling has taken since, which
    // the job's start did not settle: the earlier job was still at it then, and kept it after
    // (it ended as this job began).
    template <typename Stopped>
    static bool AwaitSettling(HANDLE viewTree, const std::wstring& viewPath, Stopped&& stopped, bool* kept) {
        *kept = false;
        const std::wstring folder = FolderOf(viewTree);
        if (folder.empty() || viewPath.empty())
            return true;
        const std::wstring upper = win32::ToUpper(folder + L"\\" + NoteFileName(viewPath) + L".sent");
        Book& book = Notes();
        std::unique_lock guard(book.lock);
        while (book.compared.count(upper) != 0 && !stopped())
            book.settled.wait_for(guard, std::chrono::milliseconds(100));
        if (book.compared.count(upper) != 0)
            return false;
        *kept = book.keptAt.count(upper) != 0 && !book.Held(upper);
        return true;
    }

    static std::wstring FolderOf(HANDLE viewTree) { return InEngineFolder(EngineFolderOf(viewTree)); }
    static std::wstring InEngineFolder(const std::wstring& engine) {
        return engine.empty() ? std::wstring() : engine + L"\\sent";
    }
    // The notes in `folder` whose names end in one of `kinds`, as full paths.
    static std::vector<std::wstring> List(const std::wstring& folder, std::initializer_list<LPCWSTR> kinds) {
        std::vector<std::wstring> notes;
        WIN32_FIND_DATAW found{};
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return notes;
        do {
            const std::wstring name(found.cFileName);
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                std::any_of(kinds.begin(), kinds.end(), [&](LPCWSTR kind) { return EndsWithNoCase(name, kind); }))
                notes.push_back(folder + L"\\" + name);
        } while (FindNextFileW(find, &found));
        FindClose(find);
        return notes;
    }
    // The NAS item a note names, the place of its record and what went (a folder, or the
    // file's version); false for a note that cannot be read whole. `keptAt`, when asked: the
    // system time the note was kept at as a file time, 0 for a note that tells none whole.
    // A move's note names the folder's new place; `move`, when asked, gets all its places.
    // `from`, when asked: the local file a file going up was sent from, empty for a note that
    // names none (an older version's). `digest`, when asked: the digest of the bytes sent that a
    // kept note took (64 hex digits), empty for one that took none.
    static bool Read(const std::wstring& note, std::wstring& nasPath, std::wstring& viewPath, Item& sent,
                     ULONGLONG* keptAt = nullptr, Move* move = nullptr, std::wstring* from = nullptr,
                     std::string* digest = nullptr) {
        HANDLE file =
            CreateFileW(note.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        // Two paths (a move's six) and a file's local one of at most 32767 characters, each of
        // at most 4 bytes in UTF-8, the version and the time kept, a line of two numbers and one
        // of one, and the digest's line.
        const bool moved = IsMove(note);
        const size_t lines = moved ? 6 : 2;
        std::string text((lines + 1) * 4 * 32768 + 256, '\0');
        DWORD read = 0;
        const BOOL ok = ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
        CloseHandle(file);
        if (!ok)
            return false;
        text.resize(read);
        sent = Item{};
        sent.exists = true;
        sent.folder = moved || EndsWithNoCase(note, L".made");
        SentNoteText told;
        if (!ReadSentNoteText(text, lines, sent.folder, told))
            return false;
        if (!sent.folder) {
            sent.size = static_cast<LONGLONG>(told.size);
            sent.write.dwLowDateTime = static_cast<DWORD>(told.write);
            sent.write.dwHighDateTime = static_cast<DWORD>(told.write >> 32);
        }
        const std::vector<std::wstring>& paths = told.paths;
        nasPath = paths[0];
        viewPath = paths[1];
        if (move && moved)
            *move = Move{paths[2], paths[0], paths[3], paths[1], paths[5], paths[4]};
        if (from)
            *from = told.from;
        if (digest)
            *digest = told.digest;
        if (keptAt)
            *keptAt = told.kept;
        return true;
    }
    static bool IsMove(const std::wstring& note) {
        return EndsWithNoCase(note, L".moved") || EndsWithNoCase(note, kSettled);
    }
    static constexpr wchar_t kSettled[] = L".settled";
    // A move's note once its records have moved goes on under a name that sorts by when it was
    // settled. A note that cannot be renamed goes: its move is not handed over. Under the
    // book's lock.
    static void Settle(Book& book, const std::wstring& folder, const std::wstring& note) {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        static ULONGLONG last = 0;
        last = std::max(last + 1, Ticks(now));
        std::wstring stamp = std::to_wstring(last);
        stamp.insert(0, 20 - std::min<size_t>(20, stamp.size()), L'0');
        const size_t slash = note.rfind(L'\\');
        const size_t dot = note.rfind(L'.');
        const std::wstring name = note.substr(slash + 1, dot - slash - 1);
        const std::wstring settled = folder + L"\\" + stamp + L"-" + name + kSettled;
        if (!MoveFileExW(note.c_str(), settled.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            DeleteFileW(note.c_str());
            return;
        }
        book.settledWaiting[win32::ToUpper(folder)] = true;
    }

private:
    // Adds the time now to a note that is kept. A note left without it is taken as kept at
    // the start of the run that reads it.
    static void Stamp(const std::wstring& path) {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        Append(path, SentNoteText::kKept + std::to_string(Ticks(now)) + "\n");
    }
    // Adds a line at the end of a note: whether it was written whole.
    static bool Append(const std::wstring& path, const std::string& line) {
        HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        const BOOL wrote = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(file);
        return wrote && written == line.size();
    }
    static bool EndsWithNoCase(const std::wstring& text, const std::wstring& end) {
        return text.size() >= end.size() &&
               win32::ToUpper(text.substr(text.size() - end.size())) == win32::ToUpper(end);
    }
    static std::string Lines(const std::wstring& nasPath, const std::wstring& viewPath) {
        return win32::WideToUtf8(nasPath) + "\n" + win32::WideToUtf8(viewPath) + "\n";
    }
    void Write(HANDLE viewTree, const std::wstring& viewPath, const wchar_t* kind, const std::string& text) {
        const std::wstring engine = EngineFolderOf(viewTree);
        if (engine.empty() || viewPath.empty())
            return;
        // The view tree's root is asked once a note.
        const std::wstring folder = InEngineFolder(engine);
        const std::wstring path = folder + L"\\" + NoteFileName(viewPath) + kind;
        // Not while a settling takes a note of the same name (an earlier transfer's).
        Book& book = Notes();
        std::lock_guard guard(book.lock);
        // The notes' folder is there but for the first note of a pair (or after the engine
        // folder was removed): it is made when the note cannot be, not asked for at each note.
        const auto create = [&] {
            return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        };
        HANDLE file = create();
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) {
            CreateDirectoryW(engine.c_str(), nullptr);
            CreateDirectoryW(folder.c_str(), nullptr);
            file = create();
        }
        if (file == INVALID_HANDLE_VALUE)
            return;
        DWORD written = 0;
        const BOOL wrote = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
        book.keptAt.erase(win32::ToUpper(path));
        book.keptHere.erase(win32::ToUpper(path));
        book.Touched(path);
        if (!wrote || written != text.size()) {
            DeleteFileW(path.c_str());
            return;
        }
        m_path = path;
        ++book.held[win32::ToUpper(m_path)];
    }
    void Drop() {
        if (m_path.empty())
            return;
        Book& book = Notes();
        std::lock_guard guard(book.lock);
        book.Release(m_path);
        DeleteFileW(m_path.c_str());
        book.Touched(m_path);
        m_path.clear();
    }

    std::wstring m_path;
    // A file's note has taken the digest of the bytes sent (Digest).
    bool m_digested = false;
};

// The records of a folder the NAS has moved (a move's note) go to its new place while they
// are still at the old place only. A note is only ever the pair's own move, asked once the
// folder had moved here, so the records follow the NAS whatever the folder here has become
// since (moved again or back, a new folder made at the old name): the comparison then meets
// what the user did as changes of the records the NAS matches, not as unrecorded items.
// Whether the records are at the new place now: moved, or there already with none left at the
// old place (a run that ended after moving them and before its note went).
bool MoveRecordsOfMove(HANDLE viewTree, const SentNote::Move& move, LPCWSTR slave, LONG* cancel) {
    Item viewFrom;
    if (Look(viewTree, move.viewFrom, slave, cancel, viewFrom) != 0)
        return false;
    if (!viewFrom.exists) {
        Item viewTo;
        return Look(viewTree, move.viewTo, slave, cancel, viewTo) == 0 && viewTo.exists && viewTo.folder;
    }
    if (!viewFrom.folder)
        return false;
    MoveRecords(viewTree, SeparatorOf(viewTree), move.viewFrom, move.viewTo, true, slave, cancel,
                [cancel] { return cancel && *cancel; });
    return true;
}

// A NAS path the tree refuses as a path (dot parts, a name it cannot carry): no look at it
// will ever answer.
bool Unanswerable(DWORD code) {
    return code == ERROR_INVALID_NAME || code == ERROR_FILENAME_EXCED_RANGE;
}

// A refusal that concerns the one path asked about, not the link to the NAS.
bool RefusedHere(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
}

// Where on this run's clock a note kept at `keptWall` (system time as a file time) was kept:
// now for a note that tells no time, or a time ahead of the system clock (set back since);
// never further back than the while a note stays.
ULONGLONG KeptOnThisClock(ULONGLONG keptWall) {
    FILETIME wall{};
    GetSystemTimeAsFileTime(&wall);
    const ULONGLONG now = Ticks(wall);
    const ULONGLONG ago = keptWall == 0 || keptWall > now ? 0 : (now - keptWall) / 10000;
    return GetTickCount64() - std::min(ago, kNasMayStillHandleMs);
}

// The settling of `folder`'s notes, one at a time (SettleSentNotes and the settled moves' takers).
std::mutex& SettlingOf(SentNote::Book& book, const std::wstring& key) {
    std::lock_guard guard(book.lock);
    return book.settling[key];
}

// The local file a note names when it is the pair's: below the pair's local folder `root`, with
// no "." or ".." part. Empty for any other path: a note left on disk never has the settling read
// what is not the pair's, whose bytes the NAS's file would be taken for.
std::wstring InPair(const std::wstring& from, const std::wstring& root) {
    const std::wstring normalRoot = NormalPath(root);
    return !normalRoot.empty() && BelowRoot(from, root) && CheckTreePath(from.c_str(), normalRoot) == 0
               ? from
               : std::wstring();
}

// What the NAS's file found at the size and time a note sent holds: another device's save of the
// same size within the same 2 s passes that look as well, and recorded as this upload's it was in
// step under this file's time (the user's file never went up, and a later edit here went over the
// other device's). Told by the digest of the bytes sent (a note its job kept), else by the bytes of
// the local file they went from (`from`, the pair's) while it is still the version sent. A note
// that holds neither tells nothing (`kUnknown`): its local file gone or changed since (renamed,
// removed or edited while the program was down) or none of the pair's, the bytes sent are nowhere.
enum class SentBytes { kSent, kOther, kUnknown };
int SentFromHere(const std::wstring& from, const std::string& digest, const Item& sent, HANDLE nasTree,
                 const std::wstring& nasPath, LPCWSTR slave, LONG* cancel, SentBytes& bytes) {
    bytes = SentBytes::kUnknown;
    if (!digest.empty()) {
        std::string there;
        if (const int code = FileDigest(nasTree, nasPath, slave, cancel, there))
            return code;
        bytes = there == digest ? SentBytes::kSent : SentBytes::kOther;
        return 0;
    }
    if (from.empty())
        return 0;
    Item here;
    if (const int code = Look(nullptr, from, slave, cancel, here, true))
        return code;
    if (!here.exists || here.folder || !AsRecorded(here, sent, true))
        return 0;
    bool alike = false;
    const int code = CompareFileBytes(nullptr, from, nasTree, nasPath, slave, cancel, alike);
    if (code == 0)
        bytes = alike ? SentBytes::kSent : SentBytes::kOther;
    return code;
}

// The notes an earlier run left beside `viewTree`, settled before this run compares that view with
// the NAS (`nasTree`): a NAS file that is still the version sent from here (its size and time, and
// the bytes sent, SentFromHere, the local file held to the pair's folder `localTree`) gets the view
// record its job would have written; one of other bytes, or one whose bytes nothing tells, goes
// unrecorded at once, and the comparison meets the NAS's file as one the records do not know (at
// worst it comes here again; a note of an older version, which names no local file, is taken by
// size and time alone, as then). The bytes are compared without the settling's turn, which each
// job of the pair waits for at its start: a note a job wrote, kept or dropped meanwhile is that
// job's. A folder made for the pair that the NAS holds gets its view entry, so
// that a change made here since (the item moved or removed) is carried as one; a folder the NAS has
// moved for the pair gets its records at the new place (MoveRecordsOfMove). Whatever else the NAS
// holds there is left to the comparison. Only the notes there at the run's first call are an
// earlier run's: one written since belongs to a transfer of this run, settled here only once its
// job kept it (SentNote::Keep), never while a job holds it. A note whose path the NAS tree refuses
// goes; one the NAS refuses this pair alone stays, and the next is asked. A note the NAS gave no
// other answer about stays for the next call (and the next run), and so do the notes after it, not
// asked: while the NAS times out, a job's start waits for one look, not for one each. The
// unanswered note goes last, so that one the NAS keeps failing on holds back no other. A note kept
// less than a minute ago stays too while the NAS does not hold what was sent: the job gave up on
// the answer, not the NAS on the request, and the file dropped unrecorded met a change made here
// since (a rename, a removal) as one of the NAS's own. That holds for a note an earlier run kept as
// it closed, the next run started at once: its minute counts from the time the note says, and one
// that says none (left by an older version, or by a run that ended before its job was done) counts
// as kept when this run first reads it. 0 unless the NAS left a note unanswered (its answer). Each
// view tree's notes are settled one call at a time; another pair's wait on its own.
// A settling at one note, from the look that no job holds it (made under the book's lock) until
// the settling is done with the note, its record written or not: its look at the NAS's file and
// the compare of the bytes without the turn.
class Comparing {
public:
    Comparing(SentNote::Book& book, const std::wstring& note) : m_book(book), m_upper(win32::ToUpper(note)) {
        ++m_book.compared[m_upper].settlings;
    }
    ~Comparing() {
        std::lock_guard guard(m_book.lock);
        const auto at = m_book.compared.find(m_upper);
        if (--at->second.settlings == 0) {
            m_book.compared.erase(at);
            m_book.settled.notify_all();
        }
    }
    Comparing(const Comparing&) = delete;
    Comparing& operator=(const Comparing&) = delete;
    // How often a job wrote, kept or dropped the note since the first settling at it began (under
    // the lock).
    unsigned long long Touches() const { return m_book.compared.at(m_upper).touches; }

private:
    SentNote::Book& m_book;
    const std::wstring m_upper;
};

int SettleSentNotes(HANDLE viewTree, HANDLE nasTree, HANDLE localTree, LPCWSTR slave, LONG* cancel) {
    const std::wstring folder = SentNote::FolderOf(viewTree);
    if (folder.empty() || !nasTree)
        return 0;
    const std::wstring root = localTree && SeparatorOf(localTree) != L'/' ? ViewRootOf(localTree) : std::wstring();
    SentNote::Book& book = SentNote::Notes();
    const std::wstring key = win32::ToUpper(folder);
    std::unique_lock one(SettlingOf(book, key));
    std::vector<std::wstring> notes;
    {
        std::lock_guard guard(book.lock);
        const auto [at, first] = book.left.try_emplace(key);
        if (first)
            notes = SentNote::List(folder, {L".sent", L".made", L".moved"});
        else
            notes.swap(at->second);
    }
    int unanswered = 0;
    std::vector<std::wstring> kept;
    for (size_t i = 0; i < notes.size(); ++i) {
        const std::wstring& note = notes[i];
        // From here until the settling is done with the note (declared before the book's lock of
        // the note's end, so that it goes after it): a job that enters the note's file meanwhile
        // reads its record after that, the look at the NAS's file included.
        std::optional<Comparing> comparing;
        unsigned long long touches = 0;
        {
            // A job that sends the same item again holds the note: it is that job's now.
            std::lock_guard guard(book.lock);
            if (book.Held(note))
                continue;
            comparing.emplace(book, note);
            touches = comparing->Touches();
        }
        std::wstring nasPath, viewPath, from;
        std::string digest;
        Item sent, now, old;
        ULONGLONG keptWall = 0;
        SentNote::Move move;
        const bool moved = SentNote::IsMove(note);
        const bool read = SentNote::Read(note, nasPath, viewPath, sent, &keptWall, &move, &from, &digest);
        // The NAS's file is of the size and time sent, and not the bytes sent, or none knows.
        bool otherBytes = false;
        if (read) {
            {
                // An earlier run's note: its minute is put on this run's clock once.
                std::lock_guard guard(book.lock);
                if (!book.Held(note))
                    book.keptAt.try_emplace(win32::ToUpper(note), KeptOnThisClock(keptWall));
            }
            int code = Look(nasTree, nasPath, slave, cancel, now, !moved);
            // A move was made when the NAS holds the folder at its new place and no longer at
            // its old one.
            if (code == 0 && moved && now.exists)
                code = Look(nasTree, move.nasFrom, slave, cancel, old);
            // Its bytes are read only for a file found at the version sent, without the turn.
            if (code == 0 && !from.empty() && now.exists && !now.folder && !sent.folder && SameContent(now, sent)) {
                one.unlock();
                SentBytes bytes = SentBytes::kUnknown;
                code = SentFromHere(InPair(from, root), digest, sent, nasTree, nasPath, slave, cancel, bytes);
                one.lock();
                bool touched = false;
                {
                    std::lock_guard guard(book.lock);
                    touched = comparing->Touches() != touches;
                }
                if (touched)
                    continue;
                otherBytes = code == 0 && bytes != SentBytes::kSent;
            }
            // A path the NAS tree refuses outright can never be answered: the note is dropped as
            // one that cannot be read. A refusal of this path alone (no right to it, say) keeps
            // the note and goes on with the next one. Any other failure is taken for the link's.
            if (Unanswerable(static_cast<DWORD>(code))) {
                std::lock_guard guard(book.lock);
                if (!book.Held(note)) {
                    DeleteFileW(note.c_str());
                    book.keptAt.erase(win32::ToUpper(note));
                }
                continue;
            }
            if (RefusedHere(static_cast<DWORD>(code))) {
                kept.push_back(note);
                continue;
            }
            if (code != 0) {
                unanswered = code;
                kept.insert(kept.end(), notes.begin() + static_cast<std::ptrdiff_t>(i) + 1, notes.end());
                kept.push_back(note);
                break;
            }
        }
        std::lock_guard guard(book.lock);
        // A job wrote, kept or dropped the note since the settling read it: it is that job's.
        if (book.Held(note) || comparing->Touches() != touches)
            continue;
        const bool there = now.exists && now.folder == sent.folder && (sent.folder || SameContent(now, sent)) &&
                           !old.exists && !otherBytes;
        // A job gave up on the NAS's answer a moment ago: the NAS may not be done with the
        // request. The note stays until it holds what was sent, or for that long; not for a file
        // of other bytes, which would be fetched again at each job's start meanwhile.
        const auto keptAt = book.keptAt.find(win32::ToUpper(note));
        if (read && !there && !otherBytes && keptAt != book.keptAt.end() &&
            GetTickCount64() - keptAt->second < kNasMayStillHandleMs) {
            kept.push_back(note);
            continue;
        }
        if (read && there && moved && MoveRecordsOfMove(viewTree, move, slave, cancel)) {
            SentNote::Settle(book, folder, note);
        } else {
            if (read && there && !moved)
                WriteEntry(viewTree, viewPath, sent, slave, cancel);
            DeleteFileW(note.c_str());
        }
        if (keptAt != book.keptAt.end())
            book.keptAt.erase(keptAt);
    }
    std::lock_guard guard(book.lock);
    std::vector<std::wstring>& left = book.left[key];
    for (const std::wstring& note : kept)
        SentNote::Book::Add(left, note);
    return unanswered;
}

// A move's note that a settling could not take for made, the NAS holding the folder at neither
// place (another device moved it on or removed it since) or at the old place only (moved back
// there since): the NAS's log naming the move, old place to new, tells it was made. Its
// records go to the new place as for a move the settling finds made, and the move is handed
// over with those (TakeSettledMoves). Left as they were, the records stayed at the old place
// while the folder here was at the new one: the entry moved whatever the user had at the old
// place since, the NAS's later move of the folder met nothing recorded here, and a file saved
// in it here stayed here alone. A note a job holds is that job's, its move under way; one a job
// of this run kept is left to the program, which asks that move again. Whether a note of the move
// was settled.
bool SettleLoggedMove(HANDLE viewTree, const std::wstring& nasFrom, const std::wstring& nasTo, LPCWSTR slave,
                      LONG* cancel) {
    const std::wstring folder = SentNote::FolderOf(viewTree);
    if (folder.empty())
        return false;
    const auto names = [&](const std::wstring& note, SentNote::Move& move) {
        std::wstring nasPath, viewPath;
        Item sent;
        return SentNote::Read(note, nasPath, viewPath, sent, nullptr, &move) && move.nasFrom == nasFrom &&
               move.nasTo == nasTo;
    };
    // Asked at every folder move the log names: the settling's turn, which a job's start may hold
    // while it asks the NAS, is waited for only when a note names this move.
    const std::vector<std::wstring> notes = SentNote::List(folder, {L".moved"});
    SentNote::Move move;
    if (std::none_of(notes.begin(), notes.end(), [&](const std::wstring& note) { return names(note, move); }))
        return false;
    SentNote::Book& book = SentNote::Notes();
    const std::wstring key = win32::ToUpper(folder);
    std::lock_guard one(SettlingOf(book, key));
    for (const std::wstring& note : SentNote::List(folder, {L".moved"})) {
        if (!names(note, move))
            continue;
        std::lock_guard guard(book.lock);
        const std::wstring upper = win32::ToUpper(note);
        if (book.Held(note) || book.keptHere.count(upper))
            continue;
        book.keptAt.erase(upper);
        const auto left = book.left.find(key);
        if (left != book.left.end())
            std::erase_if(left->second, [&](const std::wstring& n) { return win32::ToUpper(n) == upper; });
        if (MoveRecordsOfMove(viewTree, move, slave, cancel)) {
            SentNote::Settle(book, folder, note);
            return true;
        }
        DeleteFileW(note.c_str());
    }
    return false;
}

// The settled moves of a view tree, handed to `proc` in the order they were settled; each note
// goes once `proc` has returned, so that a run ended before its trees followed the move hands
// it over again. The number handed.
int TakeSettledMoves(HANDLE viewTree, NorbSettledMoveProc proc, void* context) {
    const std::wstring folder = SentNote::FolderOf(viewTree);
    if (folder.empty())
        return 0;
    SentNote::Book& book = SentNote::Notes();
    const std::wstring key = win32::ToUpper(folder);
    // Listed once a run, and again whenever a settling has settled a move since; asked at every
    // folder move the log names, so the settling's turn is not waited for when nothing waits.
    const auto waiting = [&] {
        std::lock_guard guard(book.lock);
        return book.settledWaiting.try_emplace(key, true).first->second;
    };
    if (!waiting())
        return 0;
    std::lock_guard one(SettlingOf(book, key));
    {
        std::lock_guard guard(book.lock);
        bool& flag = book.settledWaiting[key];
        if (!flag)
            return 0;
        flag = false;
    }
    std::vector<std::wstring> notes = SentNote::List(folder, {SentNote::kSettled});
    std::sort(notes.begin(), notes.end());
    int handed = 0;
    for (const std::wstring& note : notes) {
        std::wstring nasPath, viewPath;
        Item sent;
        SentNote::Move move;
        if (SentNote::Read(note, nasPath, viewPath, sent, nullptr, &move)) {
            proc(context, move.nasFrom.c_str(), move.nasTo.c_str());
            ++handed;
        }
        DeleteFileW(note.c_str());
    }
    return handed;
}

// The same note of a file coming down from the NAS (the local path, the view entry and the
// version given), from just before the bytes come until the job is done with the file; once
// the copy has taken its place here it goes on as ".inplace". The program ended between the
// file's placing and the writing of its record (a crash, a kill, a power cut, the record
// waiting for its store) left a file here that no record knew: the next run took it for one
// made here, so that a change the NAS made to it meanwhile stopped at a conflict, its
// removal there brought it back, and a rename of its folder here brought the folder back
// under its old name. A note left over is settled before the next run's first comparison:
// a file here that is still the copy placed (its size, the time it was given) gets the view
// record its job would have written; so does the place of a copy that was in place and has
// changed since (edited, moved or removed here), so that the change is carried as one made
// here. A copy never placed leaves whatever is there to the comparison as before. A note whose
// file could not be looked at (the job cancelled, the disk not answering) waits for the next
// job, as only the notes there at the run's first call are an earlier run's.
void SettlePlacedNotes(HANDLE viewTree, LPCWSTR slave, LONG* cancel) {
    const std::wstring folder = SentNote::FolderOf(viewTree);
    if (folder.empty())
        return;
    static std::mutex lock;
    static auto* left = new std::unordered_map<std::wstring, std::vector<std::pair<std::wstring, bool>>>;
    std::lock_guard guard(lock);
    const auto [at, first] = left->try_emplace(win32::ToUpper(folder));
    std::vector<std::pair<std::wstring, bool>> notes;
    notes.swap(at->second);
    if (first)
        for (const bool inPlace : {false, true})
            for (std::wstring& note : SentNote::List(folder, {inPlace ? L".inplace" : L".placed"}))
                notes.emplace_back(std::move(note), inPlace);
    SentNote::Book& book = SentNote::Notes();
    for (const auto& [note, inPlace] : notes) {
        {
            // A download of the same file in this run holds the note now: it is that job's.
            std::lock_guard held(book.lock);
            if (book.Held(note))
                continue;
        }
        std::wstring localPath, viewPath;
        Item placed, now;
        if (SentNote::Read(note, localPath, viewPath, placed)) {
            if (Look(nullptr, localPath, slave, cancel, now, true) != 0) {
                at->second.emplace_back(note, inPlace);
                continue;
            }
            // The record takes the time the disk gave the copy, as the job's own does.
            const bool asPlaced =
                now.exists && !now.folder && now.size == placed.size && KeptAsGiven(now.write, placed.write);
            Item recorded = placed;
            if (asPlaced)
                recorded.write = now.write;
            std::lock_guard held(book.lock);
            if (book.Held(note))
                continue;
            if (asPlaced || (inPlace && !now.folder))
                WriteEntry(viewTree, viewPath, recorded, slave, cancel);
        }
        DeleteFileW(note.c_str());
    }
}

// ---------------------------------------------------------------------------------------
// Jobs

// The text buffers of a job's reports, kept by a thread for its next job when a job ends:
// a job of one file made and freed them for its handful of reports, and the allocator
// sorted all its small free pieces at each of the two.
struct ReportBuffers {
    std::unique_ptr<WCHAR[]> view, nameOut;
};
ReportBuffers& SpareReportBuffers() {
    thread_local ReportBuffers spare;
    return spare;
}

class Job {
public:
    Block blocks[kSlots];
    std::wstring viewSuffix;
    std::wstring sourceMarker, destMarker;
    std::wstring slave;
    ULONGLONG flags = 0;
    // The smallest file carried resumably, in bytes; the program gives it in KiB. A small
    // file goes in one request: a resumable upload costs a second one to open it and a
    // note of its temporary name, and there is little of it to resume.
    LONGLONG minResume = 0;
    LONGLONG maxFileSize = 0;
    // The folder levels below the job's folder that a cache-building scan walks; 0 or
    // less: all of them.
    int32_t folderDepth = -1;
    NorbProgressProc progress = nullptr;
    void* context = nullptr;
    // The job's stop flag: every call it makes watches it. A job of the engine's own
    // thread has one of its own; the one-folder copy watches its caller's.
    LONG ownCancel = 0;
    // The text buffers a report hands the program (Report; the job's thread only).
    std::unique_ptr<WCHAR[]> m_viewText, m_nameOut;
    LONG* cancel = &ownCancel;
    // What the current entry is to its destination, as the reports tell it: 1 added, 2
    // modified, 3 removed; 0 for an entry that is none of these (folders, scans).
    int32_t changeKind = 0;
    // The move flag of a rename's reports: the item changed folders.
    int32_t moveFlag = 0;
    // An import job: the destination of each report is the program's to rewrite, and what
    // it left there after the last report is in destOut.
    bool writableDest = false;
    std::unique_ptr<WCHAR[]> m_destText;
    std::wstring destOut;

    std::atomic<bool> paused{false};
    std::mutex pauseLock;
    std::condition_variable pauseChanged;

    DWORD Low() const { return static_cast<DWORD>(flags); }
    bool Stopped() const { return cancel && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) != 0; }
    LPCWSTR Slave() const { return slave.c_str(); }

    // Holds while paused; a cancel ends the hold.
    void HoldWhilePaused() {
        std::unique_lock lock(pauseLock);
        while (paused.load() && !Stopped())
            pauseChanged.wait_for(lock, std::chrono::milliseconds(100));
    }

    void Pause(bool pause) {
        {
            std::lock_guard lock(pauseLock);
            paused.store(pause);
        }
        pauseChanged.notify_all();
    }

    void Cancel() {
        {
            std::lock_guard lock(pauseLock);
            __atomic_store_n(cancel, 1, __ATOMIC_RELEASE);
        }
        pauseChanged.notify_all();
    }

    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() {
        ReportBuffers& spare = SpareReportBuffers();
        if (m_viewText && m_nameOut && !spare.view) {
            spare.view = std::move(m_viewText);
            spare.nameOut = std::move(m_nameOut);
        }
    }

    // The paths of one entry in every block (empty where a block is not given).
    struct Paths {
        std::wstring at[kSlots];
    };

    // One call of the callback with the entry's paths; its answer.
    int Report(UINT code, DWORD status, int32_t kind, const Paths& paths, NorbResumeInfo* resume = nullptr,
               NorbThumbnailInfo* thumbnails = nullptr, HANDLE* lan = nullptr, LPWSTR lanUrl = nullptr,
               int32_t timedOut = 0, std::wstring* viewOut = nullptr, int32_t entryArg = 0,
               NorbMultiPartList* batch = nullptr) {
        m_progress.dwCode = code;
        int32_t skipChildren = 0;
        int32_t related = 0;
        DWORD fileDelay = 0;
        int32_t spaceSaving = 0;
        int32_t spaceSaving2 = 0;
        NorbMultiPartList multiPart{};
        // The program may rewrite the view path in place. The buffers are the job's, made
        // once and not cleared: every entry of a scan reports twice, and a job of one file
        // reports a handful of times, so clearing them whole cost more than the rest of the
        // report. Each report writes the texts it hands over with their ends, and the view
        // text read back after the answer ends within its buffer at the latest.
        if (!m_viewText) {
            ReportBuffers& spare = SpareReportBuffers();
            if (spare.view && spare.nameOut) {
                m_viewText = std::move(spare.view);
                m_nameOut = std::move(spare.nameOut);
            } else {
                m_viewText.reset(new WCHAR[NORB_MAX_PATH_TEXT]);
                m_nameOut.reset(new WCHAR[NORB_NAME_OUT_CHARS]);
            }
        }
        WCHAR* const view = m_viewText.get();
        const size_t viewLength =
            std::min(paths.at[kView].size(), static_cast<size_t>(NORB_MAX_PATH_TEXT - 1));
        std::copy_n(paths.at[kView].c_str(), viewLength, view);
        view[viewLength] = L'\0';
        WCHAR* const nameOut = m_nameOut.get();
        nameOut[0] = L'\0';
        // An import job hands the destination in a buffer the program may rewrite.
        LPCWSTR dest = paths.at[kDest].c_str();
        if (writableDest) {
            if (!m_destText)
                m_destText.reset(new WCHAR[NORB_MAX_PATH_TEXT]);
            const size_t destLength =
                std::min(paths.at[kDest].size(), static_cast<size_t>(NORB_MAX_PATH_TEXT - 1));
            std::copy_n(paths.at[kDest].c_str(), destLength, m_destText.get());
            m_destText[destLength] = L'\0';
            dest = m_destText.get();
        }
        int answer = NORB_PROGRESS_CONTINUE;
        if (progress)
            answer = progress(0, context, code, status, kind, 0, 0, paths.at[kSource].c_str(), view, dest,
                              paths.at[kSourceCache].c_str(), paths.at[kDestCache].c_str(), lanUrl,
                              &m_progress, &skipChildren, 0, resume, nullptr, changeKind, cancel, entryArg,
                              moveFlag, 0, timedOut, &related, &fileDelay, thumbnails,
                              batch ? batch : &multiPart, lan, &spaceSaving, &spaceSaving2, 0, nameOut);
        view[NORB_MAX_PATH_TEXT - 1] = L'\0';
        if (RecordsCallbacks()) {
            CallbackRecord record;
            record.context = context;
            record.code = code;
            record.status = status;
            record.kind = kind;
            record.source = paths.at[kSource];
            record.view = view;
            record.dest = paths.at[kDest];
            record.sourceCache = paths.at[kSourceCache];
            record.destCache = paths.at[kDestCache];
            record.fileSize = m_progress.llFileSize;
            record.fileDone = m_progress.llFileDone;
            record.answer = answer;
            record.thread = static_cast<unsigned long>(GetCurrentThreadId());
            RecordCallback(record);
        }
        if (viewOut)
            *viewOut = view;
        if (writableDest) {
            m_destText[NORB_MAX_PATH_TEXT - 1] = L'\0';
            destOut = m_destText.get();
        }
        // A per-file delay the program asks for paces the job.
        if (fileDelay > 0 && fileDelay <= 60000 && (code == NORB_COPY_FILE_COMPLETE || code == 54))
            WaitFor(fileDelay);
        return answer;
    }

    void WaitFor(DWORD ms) {
        std::unique_lock lock(pauseLock);
        pauseChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Stopped(); });
    }

    // The status of the job as a whole.
    void Note(DWORD status) {
        if (status != 0 && status != ERROR_REQUEST_ABORTED)
            m_failure = status;
    }
    DWORD EndStatus() const { return Stopped() ? ERROR_REQUEST_ABORTED : m_failure; }

    NorbProgressInfo m_progress{};

private:
    DWORD m_failure = 0;
};

// The change kind of one entry's reports, back to none when the entry is done.
class EntryKind {
public:
    EntryKind(Job& job, int32_t kind) : m_job(job) { m_job.changeKind = kind; }
    ~EntryKind() { m_job.changeKind = 0; }
    void Set(int32_t kind) { m_job.changeKind = kind; }
    EntryKind(const EntryKind&) = delete;
    EntryKind& operator=(const EntryKind&) = delete;

private:
    Job& m_job;
};

// The move flag of one entry's reports, back to none when the entry is done.
class MoveFlag {
public:
    MoveFlag(Job& job, bool moved) : m_job(job) { m_job.moveFlag = moved ? 1 : 0; }
    ~MoveFlag() { m_job.moveFlag = 0; }
    MoveFlag(const MoveFlag&) = delete;
    MoveFlag& operator=(const MoveFlag&) = delete;

private:
    Job& m_job;
};

// The entry's paths below a folder's paths: each block's path joined with the name in its
// tree's form (a view entry of a file carries the view suffix).
Job::Paths ChildPaths(const Job& job, const Job::Paths& folder, const std::wstring& name, bool isFolder,
                      const WCHAR (&separators)[kSlots]) {
    Job::Paths child;
    for (int i = 0; i < kSlots; ++i)
        if (!folder.at[i].empty())
            child.at[i] = Join(folder.at[i], separators[i], name);
    if (!isFolder && !child.at[kView].empty())
        child.at[kView] += job.viewSuffix;
    return child;
}

// What a job does, by its flags.
enum class Kind { Copy, Scan, Delete, Rename };

Kind KindOf(DWORD low) {
    if (low & NORB_JOB_SCAN)
        return Kind::Scan;
    if (low & NORB_JOB_COPY)
        return Kind::Copy;
    if (low & NORB_JOB_DELETE)
        return Kind::Delete;
    return Kind::Rename;
}

bool EndsWithSuffix(const std::wstring& path, const std::wstring& suffix) {
    return !suffix.empty() && path.size() > suffix.size() &&
           win32::EqualsNoCase(std::wstring_view(path).substr(path.size() - suffix.size()), suffix);
}

// The transfers of a folder copy's files that run beside its walk, each on a worker thread
// with a request of its own to the NAS (the request layer gives every request in flight a
// connection of its own). A transfer does only the work that needs no answer from the
// program itself; whatever it has to ask of the job (its reports, the job's figures) it asks
// through Ask, which runs on the job's thread when that thread serves the asks: between the
// entries of its walk and whenever it waits for a transfer. So the callback keeps running on
// the job's thread, one call at a time, and each file's reports keep their order; only the
// reports of different files interleave.
class Beside {
public:
    explicit Beside(size_t most) : m_most(most) {}
    ~Beside() {
        WaitBelow(1);
        {
            std::lock_guard lock(m_lock);
            m_closing = true;
        }
        m_work.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    // The job's thread: hands a transfer to a worker once fewer than the most run, serving the
    // asks meanwhile. False when no worker could be had: the caller carries the file itself.
    bool Start(std::function<void()> transfer) {
        WaitBelow(m_most);
        std::lock_guard lock(m_lock);
        // A worker for every transfer in flight, up to the most.
        if (m_workers.size() < m_most && m_workers.size() <= m_running) {
            try {
                m_workers.emplace_back([this] { Work(); });
            } catch (...) {
                if (m_workers.empty())
                    return false;
            }
        }
        ++m_running;
        m_queue.push_back(std::move(transfer));
        m_work.notify_one();
        return true;
    }
    // The job's thread: runs what the transfers asked so far.
    void Serve() {
        std::unique_lock lock(m_lock);
        ServeLocked(lock);
    }
    // The job's thread: serves the asks until every transfer has ended.
    void Drain() { WaitBelow(1); }

    // A worker: runs `work` on the job's thread and answers what it returned.
    template <typename F> auto Ask(F&& work) -> decltype(work()) {
        using Result = decltype(work());
        Request request;
        if constexpr (std::is_void_v<Result>) {
            request.work = [&] { work(); };
            Wait(request);
        } else {
            Result result{};
            request.work = [&] { result = work(); };
            Wait(request);
            return result;
        }
    }

private:
    struct Request {
        std::function<void()> work;
        bool done = false;
    };

    void Wait(Request& request) {
        std::unique_lock lock(m_lock);
        m_asks.push_back(&request);
        m_changed.notify_all();
        m_answered.wait(lock, [&] { return request.done; });
    }

    void ServeLocked(std::unique_lock<std::mutex>& lock) {
        while (!m_asks.empty()) {
            Request* request = m_asks.front();
            m_asks.pop_front();
            lock.unlock();
            request->work();
            lock.lock();
            request->done = true;
            m_answered.notify_all();
        }
    }

    void WaitBelow(size_t count) {
        std::unique_lock lock(m_lock);
        for (;;) {
            ServeLocked(lock);
            if (m_running < count)
                return;
            m_changed.wait(lock, [&] { return !m_asks.empty() || m_running < count; });
        }
    }

    void Work() {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_work.wait(lock, [&] { return m_closing || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            std::function<void()> transfer = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            transfer();
            transfer = nullptr;
            lock.lock();
            --m_running;
            m_changed.notify_all();
        }
    }

    const size_t m_most;
    std::mutex m_lock;
    std::condition_variable m_work, m_changed, m_answered;
    std::deque<std::function<void()>> m_queue;
    std::deque<Request*> m_asks;
    std::vector<std::thread> m_workers;
    size_t m_running = 0; // transfers handed over and not yet ended
    bool m_closing = false;
};

class Runner {
public:
    explicit Runner(Job& job) : m_job(job) {
        for (int i = 0; i < kSlots; ++i)
            m_separators[i] = SeparatorOf(job.blocks[i].tree);
        const std::wstring& marker = job.sourceMarker;
        const std::wstring& source = job.blocks[kSource].path;
        m_workingArea = !marker.empty() && source.size() > marker.size() + 1 &&
                        win32::StartsWithNoCase(source, marker) &&
                        (source[marker.size()] == L'\\' || source[marker.size()] == L'/');
    }

    void Run() {
        Job::Paths top;
        for (int i = 0; i < kSlots; ++i)
            top.at[i] = m_job.blocks[i].given ? m_job.blocks[i].path : std::wstring();
        // A file's view entry carries the view suffix; a folder's is the folder itself.
        const bool folder = (m_job.Low() & NORB_JOB_FOLDER) != 0;
        // The program names a file's view entry with its suffix already: it is not added twice.
        if (!folder && !top.at[kView].empty() && !EndsWithSuffix(top.at[kView], m_job.viewSuffix))
            top.at[kView] += m_job.viewSuffix;
        m_job.Report(NORB_JOB_START, 0, 0, top);
        // What an earlier run sent to the NAS just before it ended is recorded before this
        // run compares the view with the NAS (the program asks for it before its first look;
        // a job that comes first does it here).
        if (Given(kView) && SourceIsNas() != DestIsNas())
            SettleSentNotes(Tree(kView), Tree(SourceIsNas() ? kSource : kDest), Tree(SourceIsNas() ? kDest : kSource),
                            m_job.Slave(), m_job.cancel);
        // And what it placed here from the NAS, before any job compares the view with what
        // is here (a scan's first of all).
        if (Given(kView))
            SettlePlacedNotes(Tree(kView), m_job.Slave(), m_job.cancel);
        // A folder copy between the local folder and the NAS carries files side by side, as
        // each transfer waits on the NAS. A file a LAN peer serves still goes on the job's
        // thread, and a copy between two trees of one kind stays one file at a time.
        m_beside = KindOf(m_job.Low()) == Kind::Copy && folder && DestIsNas() != SourceIsNas();
        switch (KindOf(m_job.Low())) {
        case Kind::Copy:
            if (folder)
                CopyFolder(top);
            else
                CopyFile(top, Item{});
            break;
        case Kind::Scan:
            ScanTop(top, folder);
            break;
        case Kind::Delete:
            Delete(top, folder);
            break;
        case Kind::Rename:
            Rename(top, folder);
            break;
        }
        // Every transfer has made its last report by now; the workers end before the job does.
        m_workers.reset();
        m_job.Report(NORB_JOB_END, m_job.EndStatus(), 0, top);
    }

private:
    HANDLE Tree(Slot slot) const { return m_job.blocks[slot].tree; }
    bool Given(Slot slot) const { return m_job.blocks[slot].given && !m_job.blocks[slot].path.empty(); }
    bool Stopped() {
        m_job.HoldWhilePaused();
        return m_job.Stopped();
    }
    bool DestIsNas() const { return m_separators[kDest] == L'/'; }
    bool SourceIsNas() const { return m_separators[kSource] == L'/'; }

    // --- copies ---------------------------------------------------------------------

    void CopyFolder(const Job::Paths& paths) {
        if (Stopped())
            return;
        if (m_job.Report(NORB_COPY_DIR_ENTER, 0, 1, paths) != NORB_PROGRESS_CONTINUE)
            return;
        // A folder made on the NAS is noted until its view entry is written (SentNote).
        std::optional<SentNote> made;
        if (DestIsNas() && !SourceIsNas() && !paths.at[kView].empty())
            made.emplace(Tree(kView), paths.at[kView], paths.at[kDest], SentNote::Folder{});
        int status = MakeFolderBelowRoot(Tree(kDest), paths.at[kDest], m_job.Slave(), m_job.cancel);
        bool viewMade = false;
        // Cut short or refused, the making may have reached the NAS all the same.
        if (status != 0 && made)
            made->Keep();
        if (status == 0) {
            if (!paths.at[kDestCache].empty())
                MakeFolder(Tree(kDestCache), paths.at[kDestCache], m_job.Slave(), m_job.cancel);
            if (!paths.at[kView].empty()) {
                BOOL present = TRUE;
                NorbIsPathPresent(Tree(kView), 2, paths.at[kView].c_str(), TRUE, FALSE, m_job.Slave(),
                                  m_job.cancel, &present);
                viewMade =
                    !present && MakeFolder(Tree(kView), paths.at[kView], m_job.Slave(), m_job.cancel) == 0;
            }
            made.reset();
            std::vector<Child> children, unusable;
            status = List(Tree(kSource), paths.at[kSource], m_job.Slave(), m_job.cancel, children, &unusable,
                          !DestIsNas(), !SourceIsNas());
            for (const Child& child : unusable) {
                if (Stopped())
                    break;
                const Job::Paths at = ChildPaths(m_job, paths, child.name, child.item.folder, m_separators);
                if (child.item.folder) {
                    m_job.Note(ERROR_INVALID_NAME);
                    m_job.Report(NORB_COPY_DIR_DONE, ERROR_INVALID_NAME, 1, at);
                } else {
                    ++m_job.m_progress.dwEntriesSeen;
                    Fail(at, ERROR_INVALID_NAME);
                }
            }
            for (const Child& child : children) {
                if (Stopped())
                    break;
                if (IsMarker(paths, child.name))
                    continue;
                if (m_workers)
                    m_workers->Serve();
                const Job::Paths at = ChildPaths(m_job, paths, child.name, child.item.folder, m_separators);
                if (child.item.folder) {
                    // A folder's reports come after those of the files before it.
                    if (m_workers)
                        m_workers->Drain();
                    CopyFolder(at);
                } else {
                    CopyFile(at, child.item);
                }
            }
        }
        // The folder ends once its files have: their last reports come before its own.
        if (m_workers)
            m_workers->Drain();
        if (Stopped() && status == 0)
            status = ERROR_REQUEST_ABORTED;
        // A view folder tells that the folder is in step on both sides: one this copy made
        // and did not finish goes again, so that the folder is carried whole next time
        // instead of being taken as done.
        if (viewMade && Stopped())
            NorbDeleteFileByPath(Tree(kView), paths.at[kView].c_str(), TRUE, m_job.Slave(), nullptr);
        m_job.Note(static_cast<DWORD>(status));
        ++m_job.m_progress.dwFoldersDone;
        m_job.Report(NORB_COPY_DIR_DONE, static_cast<DWORD>(status), 1, paths);
    }

    // The job's own marker folders are never carried or compared.
    bool IsMarker(const Job::Paths& paths, const std::wstring& name) const {
        const WCHAR separator = m_separators[kSource];
        return (!m_job.sourceMarker.empty() &&
                IsJoinedNoCase(m_job.sourceMarker, paths.at[kSource], separator, name)) ||
               (!m_job.destMarker.empty() &&
                IsJoinedNoCase(m_job.destMarker, paths.at[kSource], separator, name));
    }

    // One file as its reports tell it: its paths, its own figures (each of its reports hands
    // them in the job's record) and what it is to its destination.
    class Sending;
    struct FileRun {
        Job::Paths paths;
        Item source;
        int32_t kind = 1;
        LONGLONG size = 0, done = 0, resumed = 0;
        LONGLONG unsettledBytes = 0; // carried beside the walk, not yet in the job's figures
        ULONGLONG write = 0;
        std::unique_ptr<NorbResumeInfo> resume = std::make_unique<NorbResumeInfo>();
        // Its transfer runs on a worker: what it asks of the job goes through the job's thread.
        bool beside = false;
        std::unique_ptr<NorbFileInfo> sourceInfo; // ChangedSince's record
        // What its destination is held to (guarded), and the verdict its completion tells.
        bool guarded = false;
        Expected expected;
        int32_t verdict = 0;
        // A conflict's winner: the name the other copy is kept under, once it is kept.
        std::wstring keepAs;
        bool kept = false;
        // Carried within another step (a refused rename): it reports no progress of its own.
        bool quiet = false;
        // The last transfer put the job's copy in place (none: the destination held the
        // source's version already), and the bytes it told it had written (-1: none told).
        bool placed = false;
        LONGLONG written = -1;
        // The note of a file coming down, marked once the copy is in place (SettlePlacedNotes).
        SentNote* placedNote = nullptr;
        // Its figures are the source cache's entry, not asked of the NAS (FromSourceCache).
        bool fromSourceCache = false;
        // Its notes while it goes up (Sending): the folders made for it are noted there too.
        Sending* sending = nullptr;
        // Its view record is written (AfterCopy).
        bool recorded = false;
        // The NAS refused its last attempt, which left the NAS's file as it was, and no other
        // went after it (SettleRefusal).
        bool refused = false;
        // A file coming down: the nearest folder above its destination that was here when it
        // was last looked at (LeftSinceLooked).
        std::wstring here;
        void Take(const Item& item) {
            source = item;
            size = item.size;
            done = 0;
            resumed = 0;
            write = Ticks(item.write);
        }
    };

    // A file going up with its record, noted until the job is done with it (SentNote), and
    // the folders made on the NAS on its way (MakeMissingParent), noted as long.
    class Sending {
    public:
        Sending(Runner& runner, FileRun& f) : m_f(f), m_viewTree(runner.Tree(kView)) {
            if (runner.DestIsNas() && !runner.SourceIsNas() && !f.paths.at[kView].empty()) {
                Note();
                f.sending = this;
            }
        }
        ~Sending() {
            if (m_f.sending == this)
                m_f.sending = nullptr;
        }
        Sending(const Sending&) = delete;
        Sending& operator=(const Sending&) = delete;
        void FolderMade(const std::wstring& viewPath, const std::wstring& nasPath) {
            m_folders.push_back(std::make_unique<SentNote>(m_viewTree, viewPath, nasPath, SentNote::Folder{}));
        }
        // The NAS refused the attempt, which left the NAS's file as it was: the file's note goes
        // at once, not when the job is done with the file (End), unless an earlier attempt may be
        // there. The refusal is looked into before the job is done (SettleRefusal compares the
        // bytes), and a run ended meanwhile (a kill) left the note: the next run's settling took
        // the NAS's file, another device's save found within 2 s of it, for this upload's, and
        // recorded it under this file's time.
        void Refused() {
            if (!m_unanswered)
                m_file.reset();
        }
        // The bytes go (again): a note that went with a refusal is written again, for the
        // version that goes now.
        void Sends() {
            if (!m_file)
                Note();
        }
        // The attempt has read all the file's bytes (`digest` of them), before the NAS's answer.
        void AllRead(const std::string& digest) {
            if (m_file)
                m_file->Digest(digest);
        }
        // An attempt ended (`status`) and another follows. One that may be on the NAS all the
        // same (MayBeThere) leaves the run's notes to be kept, whatever the later attempts meet.
        void Attempted(DWORD status) {
            m_unanswered = m_unanswered || MayBeThere(status);
        }
        // The job is done with the file (`status`). Unrecorded and not refused by the NAS,
        // it may be there all the same: its notes stay to be settled (SentNote::Keep). One the
        // NAS refused is not there, whatever followed the refusal (a file here held by a writer,
        // a compare that failed): a note kept would have the next job take the NAS's file,
        // found within 2 s of it, for this upload's and record it under this file's time.
        // Unless an earlier attempt of the run went unanswered: the NAS's file, refused as
        // another version, may then be that attempt's.
        void End(DWORD status) {
            if (m_f.recorded || status == static_cast<DWORD>(kDestChanged) || (m_f.refused && !m_unanswered))
                return;
            if (m_file)
                m_file->Keep();
            for (const auto& folder : m_folders)
                folder->Keep();
        }

    private:
        void Note() {
            m_file.emplace(m_viewTree, m_f.paths.at[kView], m_f.paths.at[kDest], m_f.source, L".sent",
                           m_f.paths.at[kSource]);
        }
        bool MayBeThere(DWORD status) const {
            return !m_f.recorded && !m_f.refused && status != static_cast<DWORD>(kDestChanged);
        }

        FileRun& m_f;
        // An attempt of the run ended where it may have reached the NAS (Attempted).
        bool m_unanswered = false;
        HANDLE m_viewTree;
        std::optional<SentNote> m_file;
        std::vector<std::unique_ptr<SentNote>> m_folders;
    };

    // Runs on the job's thread: at once for a file the job's thread carries, through that
    // thread for one carried beside the walk.
    template <typename F> auto OnJob(FileRun& f, F&& work) -> decltype(work()) {
        if (!f.beside)
            return work();
        return m_workers->Ask(std::forward<F>(work));
    }

    // One report of a file with its own figures and change kind.
    int Say(FileRun& f, UINT code, DWORD status, NorbResumeInfo* resume = nullptr,
            NorbThumbnailInfo* thumbnails = nullptr, HANDLE* lan = nullptr, LPWSTR lanUrl = nullptr,
            int32_t timedOut = 0, NorbMultiPartList* batch = nullptr) {
        return OnJob(
            f, [&] { return SayOnJob(f, code, status, resume, thumbnails, lan, lanUrl, timedOut, batch); });
    }

    // Say's work, on the job's thread. The bytes of a transfer carried beside the walk join the
    // job's figures here, before the file's next report, rather than on a trip of their own.
    int SayOnJob(FileRun& f, UINT code, DWORD status, NorbResumeInfo* resume = nullptr,
                 NorbThumbnailInfo* thumbnails = nullptr, HANDLE* lan = nullptr, LPWSTR lanUrl = nullptr,
                 int32_t timedOut = 0, NorbMultiPartList* batch = nullptr) {
        NorbProgressInfo& p = m_job.m_progress;
        SettleBytes(f);
        p.llFileSize = f.size;
        p.llFileDone = f.done;
        p.llResumed = f.resumed;
        p.ullLastWriteTime = f.write;
        const int32_t entryKind = m_job.changeKind;
        m_job.changeKind = f.kind;
        const int answer =
            m_job.Report(code, status, code == NORB_COPY_FILE_COMPLETE ? f.verdict : 0, f.paths, resume,
                         thumbnails, lan, lanUrl, timedOut, nullptr, 0, batch);
        m_job.changeKind = entryKind;
        return answer;
    }

    // On the job's thread.
    void SettleBytes(FileRun& f) {
        m_job.m_progress.llJobBytes += f.unsettledBytes;
        f.unsettledBytes = 0;
    }

    // On the job's thread: the file counts as carried or failed.
    void Count(FileRun& f, DWORD status) {
        SettleBytes(f);
        if (status == 0)
            ++m_job.m_progress.dwFilesDone;
        else
            ++m_job.m_progress.dwFilesFailed;
        m_job.Note(status);
    }

    // A NAS file to come down as it stands in the source cache, which the program's scan has
    // just written from what the NAS listed: asking the NAS again would cost a round trip a
    // file. The download holds the NAS to that size (its reply's length differs for a file
    // that changed since, and it then ends as 13, so the program looks again and nothing is
    // recorded under the figures read before). An empty size is asked after all: the
    // download of an empty file asks the NAS nothing, and a file grown since would come
    // down empty.
    bool FromSourceCache(const Job::Paths& paths, Item& source) {
        if (!SourceIsNas() || DestIsNas() || !Given(kSourceCache) || paths.at[kSourceCache].empty())
            return false;
        Item cached;
        if (!ReadRecord(Tree(kSourceCache), paths.at[kSourceCache], cached) || cached.size <= 0 ||
            Ticks(cached.write) == 0)
            return false;
        source = cached;
        return true;
    }

    // A download held to the source cache's entry that the NAS refused (its reply's length
    // was another): the entry is stale, the NAS changed the file after the pair last listed
    // it. The entry takes what the NAS holds now, one look, so that the program's look again
    // after the 13 brings the file down under the NAS's figures. Left as it was, every
    // download the program then started was held to the old size and refused again, until
    // the NAS's log told of the change. An entry another job wrote since the look keeps
    // what it wrote.
    void MendSourceCacheEntry(const FileRun& f) {
        const std::wstring& entry = f.paths.at[kSourceCache];
        const ListingStamp lookedAt;
        Item now;
        if (Look(Tree(kSource), f.paths.at[kSource], m_job.Slave(), m_job.cancel, now, true) != 0 ||
            !now.exists || now.folder || SameContent(now, f.source) ||
            Written().WrittenAfter(entry, lookedAt.value))
            return;
        WriteEntry(Tree(kSourceCache), entry, now, m_job.Slave(), m_job.cancel);
    }

    void CopyFile(const Job::Paths& entry, Item source) {
        if (Stopped())
            return;
        // The program may rewrite the entry's view path at its first report; the rest of the
        // entry works on that path.
        auto f = std::make_shared<FileRun>();
        f->paths = entry;
        Job::Paths& paths = f->paths;
        NorbProgressInfo& p = m_job.m_progress;
        ++p.dwEntriesSeen;
        // A conflict's winner is carried as it stands now: the pair has just compared it, and its
        // cache entry may not have caught up with it yet.
        bool fromSourceCache = false;
        if (!source.exists && (Settles() || !(fromSourceCache = FromSourceCache(paths, source)))) {
            if (int code = Look(Tree(kSource), paths.at[kSource], m_job.Slave(), m_job.cancel, source, true);
                code != 0 || !source.exists) {
                Fail(paths, code != 0 ? static_cast<DWORD>(code) : ERROR_FILE_NOT_FOUND);
                return;
            }
        }
        f->Take(source);
        f->fromSourceCache = fromSourceCache;
        NoteFolderHere(*f);
        p.llFileSize = source.size;
        p.llFileDone = 0;
        p.llResumed = 0;
        p.ullLastWriteTime = Ticks(source.write);
        EntryKind kind(m_job, 1);
        if (m_job.Report(NORB_COPY_FILE_ENTER, 0, 0, paths, f->resume.get(), nullptr, nullptr, nullptr, 0,
                         &paths.at[kView]) != NORB_PROGRESS_CONTINUE)
            return;
        // A file synchronised before (its view record, else its copy) is modified, not added.
        // Stopped while it waits, the job sends nothing: going on, it wrote its own note over the
        // one of the earlier attempt and kept it, the bytes sent left unrecorded on the NAS.
        if (DestIsNas() && !SourceIsNas() && !paths.at[kView].empty() &&
            !AwaitEarlierAttempt(paths.at[kView])) {
            Fail(paths, ERROR_REQUEST_ABORTED);
            return;
        }
        Item known;
        const bool before =
            !paths.at[kView].empty()
                ? ReadRecord(Tree(kView), paths.at[kView], known)
                : Look(Tree(kDest), paths.at[kDest], m_job.Slave(), m_job.cancel, known) == 0 && known.exists;
        f->kind = before ? 2 : 1;
        kind.Set(f->kind);
        // The view record just read is what the destination is held to. On the NAS only a
        // record of the very spelling: the view tree ignores case and answers for A.TXT with
        // the record of the a.txt the user removed here, while the NAS's A.TXT is then another
        // item (another device's new file), which a record of its size and second let this
        // copy replace, no copy of it kept.
        if (!Settles() && !paths.at[kView].empty()) {
            f->guarded = Guards();
            const bool ofThisSpelling = !before || !DestIsNas() || !RecordOfAnotherSpelling(paths);
            f->expected = ExpectedFrom(before && ofThisSpelling ? known : Item{});
        } else {
            f->guarded =
                ExpectedOf(paths.at[kView], paths.at[kDestCache], paths.at[kDest], false, f->expected);
        }
        if (Settles() && (m_job.Low() & kKeepOther) && f->guarded && f->expected.exists &&
            !f->expected.folder) {
            f->keepAs = KeptName(paths, f->expected);
            if (f->keepAs.empty()) {
                // Every name to keep it under is taken: the other copy is left as it is.
                Fail(paths, ERROR_FILE_EXISTS);
                return;
            }
        }

        // The program may hand more files of the folder to go with this one.
        if (const UINT offer = (m_job.Low() & NORB_SYNC_UPLOAD)     ? NORB_MULTI_PART_UPLOAD
                               : (m_job.Low() & NORB_SYNC_DOWNLOAD) ? NORB_MULTI_PART_DOWNLOAD
                                                                    : 0;
            offer != 0 && !(m_job.Low() & kNoMultiPart)) {
            NorbMultiPartList batch{};
            m_job.Report(offer, 0, 0, paths, f->resume.get(), nullptr, nullptr, nullptr, 0, nullptr, 0,
                         &batch);
            if (batch.nCount > 0 && batch.ppEntries) {
                CopyBatch(*f, batch);
                return;
            }
        }

        // A LAN peer the program hands back for a download is read in place of the NAS.
        HANDLE lan = nullptr;
        std::vector<WCHAR> lanUrl(NORB_LAN_URL_CHARS, L'\0');
        bool fromPeer = false;
        if (SourceIsNas() && !DestIsNas()) {
            const int answer =
                m_job.Report(NORB_LAN_SYNC_START, 0, 0, paths, nullptr, nullptr, &lan, lanUrl.data());
            fromPeer = answer == NORB_PROGRESS_CONTINUE && lan && lanUrl[0];
        }

        if (!fromPeer && m_beside) {
            if (!m_workers)
                m_workers = std::make_unique<Beside>(kTransfersBeside);
            f->beside = true;
            if (m_workers->Start([this, f] { CarryFile(*f, nullptr, nullptr, false); }))
                return;
            f->beside = false;
        }
        CarryFile(*f, lan, lanUrl.data(), fromPeer);
    }

    // Before a file going up reads its record: the note an earlier attempt left for it is done
    // with (AwaitSettling). A note an earlier job kept after this job's start had settled the
    // notes (the program began this job on that job's report of the file, before that job was
    // done with the note) is settled here: left, the job wrote its own note over it, and the
    // NAS's file, the bytes the earlier job sent, met the save as another device's (a conflict).
    // False when the job was stopped meanwhile.
    bool AwaitEarlierAttempt(const std::wstring& viewPath) {
        const auto stopped = [this] { return m_job.Stopped(); };
        bool kept = false;
        if (!SentNote::AwaitSettling(Tree(kView), viewPath, stopped, &kept))
            return false;
        if (!kept)
            return true;
        SettleSentNotes(Tree(kView), Tree(kDest), Tree(kSource), m_job.Slave(), m_job.cancel);
        // Another settling may have taken the note first and still compare it.
        return !m_job.Stopped() && SentNote::AwaitSettling(Tree(kView), viewPath, stopped, &kept);
    }

    // The transfer of an entered file, its attempts and its completion.
    void CarryFile(FileRun& f, HANDLE lan, LPWSTR lanUrl, bool fromPeer) {
        Sending sending(*this, f);
        // A file coming down with its record, likewise (SettlePlacedNotes).
        std::optional<SentNote> placed;
        if (SourceIsNas() && !DestIsNas() && !f.paths.at[kView].empty())
            placed.emplace(Tree(kView), f.paths.at[kView], f.paths.at[kDest], f.source, L".placed");
        f.placedNote = placed ? &*placed : nullptr;
        struct Unmark {
            FileRun& f;
            ~Unmark() { f.placedNote = nullptr; }
        } unmark{f};
        DWORD status = 0;
        for (int attempt = 0;; ++attempt) {
            NorbThumbnailInfo thumbnails{};
            f.recorded = false;
            f.refused = false;
            status = KeepOtherOnNas(f);
            if (status == 0)
                status = Carry(f, *f.resume, fromPeer ? lan : nullptr, fromPeer ? lanUrl : nullptr);
            // The folder above it may not be there yet (its own action runs beside this one).
            if (ParentMaybeMissing(status, f) && MakeMissingParent(f.paths.at[kDest], &f))
                status = Carry(f, *f.resume, nullptr, nullptr);
            if (status == static_cast<DWORD>(kDestChanged))
                status = SettleRefusal(f, *f.resume);
            // A destination that changed since the records is not replaced: the pair is told
            // of the conflict as of any the engine finds, and no attempt follows.
            if (status == static_cast<DWORD>(kDestChanged)) {
                f.verdict = NORB_SYNC_CONFLICT;
                *f.resume = {};
                OnJob(f, [&] {
                    SettleBytes(f);
                    SayOnJob(f, NORB_COPY_FILE_COMPLETE, 0, f.resume.get(), &thumbnails);
                });
                if (f.kept && !DestIsNas())
                    CarryKept(f);
                return;
            }
            if (status == ERROR_INVALID_DATA && f.fromSourceCache && !fromPeer)
                MendSourceCacheEntry(f);
            if (status == 0 && !f.keepAs.empty())
                f.kept = true;
            if (fromPeer) {
                const bool dropped = status == static_cast<DWORD>(kPeerCopyRefused);
                const int verdict = Say(f, NORB_LAN_SYNC_COMPLETE, dropped ? ERROR_INVALID_DATA : status,
                                        nullptr, nullptr, &lan, lanUrl);
                fromPeer = false; // a retry goes to the NAS
                // The peer's copy was not the NAS's version (it never took the destination's
                // place), or the program refused what the peer served: the NAS's copy comes.
                if (dropped || (status == 0 && verdict == NORB_PROGRESS_RETRY))
                    status = Carry(f, *f.resume, nullptr, nullptr);
            }
            if (status == 0)
                status = AfterCopy(f, thumbnails);
            if (Stopped() && status == 0)
                status = ERROR_REQUEST_ABORTED;
            if (status != ERROR_RETRY)
                *f.resume = {};
            // The program releases the thumbnail texts it gave with the file's end. When no
            // attempt follows, the file is counted on the same trip to the job's thread.
            bool counted = false;
            OnJob(f, [&] {
                const int verdict = SayOnJob(f, NORB_COPY_FILE_COMPLETE, status, f.resume.get(), &thumbnails,
                                             nullptr, nullptr, status == ERROR_TIMEOUT ? 1 : 0);
                if (verdict != NORB_PROGRESS_RETRY || attempt + 1 >= kMaxRetries) {
                    Count(f, status);
                    counted = true;
                }
                return verdict;
            });
            if (counted) {
                sending.End(status);
                if (f.kept && status == 0)
                    CarryKept(f);
                return;
            }
            if (Stopped())
                break;
            sending.Attempted(status);
            f.done = 0;
            OnJob(f, [&] { ++m_job.m_progress.dwAttempts; });
        }
        sending.End(status);
        OnJob(f, [&] { Count(f, status); });
    }

    // The paths of a file of the same folder as an entry, in every block where the entry has
    // one; empty when the entry has no folder.
    Job::Paths SiblingPaths(const Job::Paths& entry, const std::wstring& name) const {
        Job::Paths sibling;
        for (int i = 0; i < kSlots; ++i) {
            const std::wstring& path = entry.at[i];
            if (path.empty())
                continue;
            const size_t cut = path.find_last_of(m_separators[i]);
            if (cut == std::wstring::npos)
                return Job::Paths{};
            sibling.at[i] = path.substr(0, cut + 1) + name;
        }
        if (!sibling.at[kView].empty())
            sibling.at[kView] += m_job.viewSuffix;
        return sibling;
    }

    // What becomes of one file of a batch, written into its entry.
    static void Settle(NorbMultiPartEntry& entry, DWORD status, const Item& item) {
        entry.dwFailure = status;
        entry.llFileSize = item.size;
        entry.ftLastWriteTime = item.write;
    }

    // A batch the program handed for the file: every file of the list is carried on its own
    // (the first is the entry itself), its outcome goes into its entry, and the entry's
    // completion reports them all at once. A file that cannot be carried keeps its failure
    // in its entry; the others go on.
    void CopyBatch(FileRun& f, NorbMultiPartList& batch) {
        const Item source = f.source;
        NorbProgressInfo& p = m_job.m_progress;
        NorbThumbnailInfo thumbnails{};
        NorbResumeInfo none{};
        DWORD status = 0;
        {
            Sending sending(*this, f);
            status = CarryWhole(f, none);
            if (status == 0)
                status = AfterCopy(f, thumbnails);
            if (Stopped() && status == 0)
                status = ERROR_REQUEST_ABORTED;
            sending.End(status);
        }
        for (int i = 0; i < batch.nCount; ++i) {
            NorbMultiPartEntry* entry = batch.ppEntries[i];
            if (!entry || !entry->szName[0])
                continue;
            if (i == 0) {
                Settle(*entry, status, source);
                continue;
            }
            Item item;
            const DWORD done = CarrySibling(f, entry->szName, item);
            Settle(*entry, done, item);
            if (done == 0)
                ++p.dwFilesDone;
            else
                ++p.dwFilesFailed;
            m_job.Note(NotFailure(done));
        }
        // The completion tells the entry's own figures again.
        f.size = source.size;
        f.done = status == 0 ? source.size : 0;
        f.write = Ticks(source.write);
        *f.resume = {};
        Say(f, NORB_COPY_FILE_COMPLETE, status, f.resume.get(), &thumbnails, nullptr, nullptr, 0, &batch);
        if (status == 0)
            ++p.dwFilesDone;
        else
            ++p.dwFilesFailed;
        m_job.Note(NotFailure(status));
    }

    // A batch's file whose destination changed since its record is told in its entry (the pair
    // looks at it again), but a conflict is no failure of the job.
    static DWORD NotFailure(DWORD status) { return status == static_cast<DWORD>(kDestChanged) ? 0 : status; }

    // One further file of a batch, by its name in the entry's folder: 0 or the code.
    DWORD CarrySibling(const FileRun& entry, const std::wstring& name, Item& item) {
        item = Item{};
        if (UnusableName(name, !DestIsNas()))
            return ERROR_INVALID_NAME;
        if (Stopped())
            return ERROR_REQUEST_ABORTED;
        FileRun sibling;
        sibling.paths = SiblingPaths(entry.paths, name);
        sibling.kind = entry.kind;
        const Job::Paths& at = sibling.paths;
        if (at.at[kSource].empty() || at.at[kDest].empty())
            return ERROR_INVALID_PARAMETER;
        if (int code = Look(Tree(kSource), at.at[kSource], m_job.Slave(), m_job.cancel, item);
            code != 0 || !item.exists || item.folder)
            return code != 0 ? static_cast<DWORD>(code) : ERROR_FILE_NOT_FOUND;
        ++m_job.m_progress.dwEntriesSeen;
        sibling.Take(item);
        sibling.guarded = ExpectedOf(at.at[kView], at.at[kDestCache], at.at[kDest], false, sibling.expected);
        Sending sending(*this, sibling);
        NorbResumeInfo none{};
        DWORD status = CarryWhole(sibling, none);
        NorbThumbnailInfo thumbnails{};
        if (status == 0)
            status = AfterCopy(sibling, thumbnails, false);
        if (Stopped() && status == 0)
            status = ERROR_REQUEST_ABORTED;
        sending.End(status);
        return status;
    }

    // The bytes of a file (not from a peer), with the folder above it made when it is missing
    // and a refusal looked into (SettleRefusal).
    DWORD CarryWhole(FileRun& f, NorbResumeInfo& resume) {
        DWORD status = Carry(f, resume, nullptr, nullptr);
        if (ParentMaybeMissing(status, f) && MakeMissingParent(f.paths.at[kDest], &f))
            status = Carry(f, resume, nullptr, nullptr);
        if (status == static_cast<DWORD>(kDestChanged))
            status = SettleRefusal(f, resume);
        return status;
    }

    // Whether a failed transfer may have met a missing destination folder: a local tree says
    // so (3); a NAS answers that nothing is there (kNasNoSuchItem), for a missing folder as for
    // a source gone meanwhile, which needs no folder.
    bool ParentMaybeMissing(DWORD status, const FileRun& f) {
        if (status == ERROR_PATH_NOT_FOUND)
            return true;
        if (status != static_cast<DWORD>(kNasNoSuchItem) || !DestIsNas() || Stopped())
            return false;
        return SourceStillThere(f);
    }

    bool SourceStillThere(const FileRun& f) {
        Item source;
        return Look(Tree(kSource), f.paths.at[kSource], m_job.Slave(), m_job.cancel, source, true) == 0 &&
               source.exists;
    }

    // The rename's old item is surely still in the destination tree.
    bool OldItemThere() {
        const Block& dest = m_job.blocks[kDest];
        Item old;
        return !dest.aux.empty() && !Stopped() &&
               Look(Tree(kDest), dest.aux, m_job.Slave(), m_job.cancel, old) == 0 && old.exists;
    }

    // The rename's old item is surely not in the destination tree (a look that fails tells
    // nothing).
    bool OldItemGone() {
        const Block& dest = m_job.blocks[kDest];
        Item old;
        return !dest.aux.empty() && Look(Tree(kDest), dest.aux, m_job.Slave(), m_job.cancel, old) == 0 &&
               !old.exists;
    }

    // The folders missing above a destination path, the nearest first; false when a look
    // fails or more are missing than one file is given.
    bool MissingAbove(const std::wstring& dest, std::vector<std::wstring>& missing) {
        missing.clear();
        for (std::wstring parent = Parent(dest);; parent = Parent(parent)) {
            Item above;
            if (parent.empty() || Stopped() || missing.size() >= kMaxFoldersMade ||
                Look(Tree(kDest), parent, m_job.Slave(), m_job.cancel, above) != 0)
                return false;
            if (above.exists)
                return true;
            missing.push_back(parent);
        }
    }

    // Whether the topmost folder missing above a file coming down (`levels` above it) was here
    // and went: the user renamed, moved or removed it, before or while the file came. A
    // download makes its missing folders (the file library does as it places the file, the job
    // again after a failed attempt) because a folder's own making runs beside its files'; made
    // again after the user's rename, the folder came back under the old name with the file,
    // and the renamed folder stayed empty on both sides. A folder the pair made here has its
    // view entry from its making on, and a rename carried to the NAS moves that entry only
    // after the NAS has moved the file: asked in that order, the view and then the NAS
    // (`askNas`), one of the two still tells of the folder's departure whenever the other no
    // longer does. Before the transfer the view alone is asked: the transfer asks the NAS for
    // the file itself, and places nothing when it is gone. A NAS that does not answer tells
    // nothing, and the folder is not made on that either: the file goes again. The program,
    // told of the file's end with 3, knows whether the user's move of the folder is to come
    // and makes the folder again itself when none is, answering for the file to go again.
    bool GoneHere(const FileRun& f, size_t levels, bool askNas) {
        if (!SourceIsNas() || DestIsNas() || levels == 0)
            return false;
        if (Given(kView)) {
            std::wstring entry = f.paths.at[kView];
            for (size_t i = 0; i < levels; ++i)
                entry = Parent(entry);
            BOOL viewed = FALSE;
            if (BelowRoot(entry, ViewRootOf(Tree(kView))) &&
                NorbIsPathPresent(Tree(kView), 2, entry.c_str(), TRUE, FALSE, m_job.Slave(), m_job.cancel,
                                  &viewed) == 0 &&
                viewed)
                return true;
        }
        if (!askNas)
            return false;
        Item source;
        return Look(Tree(kSource), f.paths.at[kSource], m_job.Slave(), m_job.cancel, source, true) != 0 ||
               !source.exists;
    }

    // A file coming down into a folder that was here and went is not carried (GoneHere,
    // LeftSinceLooked).
    bool IntoAFolderGoneHere(const FileRun& f) {
        std::vector<std::wstring> missing;
        return SourceIsNas() && !DestIsNas() &&
               (LeftSinceLooked(f) ||
                (MissingAbove(f.paths.at[kDest], missing) && GoneHere(f, missing.size(), false)));
    }

    // The nearest folder above a file coming down that is here, noted with its run. A folder
    // another download made here has no view entry yet: renamed by the user, the rename carried
    // to the NAS meanwhile or not yet, the view does not tell of its departure and the NAS may
    // not either. The folder noted here and gone since does, and the missing folders are not
    // made under its old name (made, they brought the renamed folder back there, with the files
    // still to come in it, while the renamed one went without them).
    void NoteFolderHere(FileRun& f) {
        f.here.clear();
        if (!SourceIsNas() || DestIsNas())
            return;
        for (std::wstring parent = Parent(f.paths.at[kDest]); !parent.empty() && !Stopped();) {
            Item above;
            if (Look(Tree(kDest), parent, m_job.Slave(), m_job.cancel, above) != 0)
                return;
            if (above.exists) {
                if (above.folder)
                    f.here = parent;
                return;
            }
            const std::wstring next = Parent(parent);
            if (next == parent)
                return;
            parent = next;
        }
    }
    bool LeftSinceLooked(const FileRun& f) {
        if (f.here.empty() || Stopped())
            return false;
        Item now;
        return Look(Tree(kDest), f.here, m_job.Slave(), m_job.cancel, now) == 0 &&
               !(now.exists && now.folder);
    }

    // Makes the missing folders a destination path is to go into, from the topmost one down;
    // true when it made them. A file coming down does not make a folder that was here and went
    // (GoneHere). Those made for a file going up with its record (`f`) are noted
    // with it, each with the view entry it stands for.
    bool MakeMissingParent(const std::wstring& dest, const FileRun* f = nullptr) {
        std::vector<std::wstring> missing;
        if (!MissingAbove(dest, missing) || missing.empty() ||
            (f && (LeftSinceLooked(*f) || GoneHere(*f, missing.size(), true))))
            return false;
        // A file gone here while the NAS answered the looks above (its folder renamed or moved
        // away meanwhile) needs no folder: made all the same, the folder came back on the NAS
        // at the place the user had taken it from, empty, and then came back here as well.
        if (f && DestIsNas() && !SourceStillThere(*f))
            return false;
        // The view entries of the folders, as deep below the view's root as theirs below the
        // NAS's; none for a folder above the view's root.
        std::vector<std::wstring> entries(missing.size());
        if (f && f->sending) {
            const std::wstring root = ViewRootOf(Tree(kView));
            std::wstring entry = Parent(f->paths.at[kView]);
            for (size_t i = 0; i < missing.size() && BelowRoot(entry, root); ++i, entry = Parent(entry))
                entries[i] = entry;
        }
        for (size_t i = missing.size(); i-- > 0;) {
            if (Stopped())
                return false;
            if (!entries[i].empty())
                f->sending->FolderMade(entries[i], missing[i]);
            if (MakeFolderBelowRoot(Tree(kDest), missing[i], m_job.Slave(), m_job.cancel) != 0)
                return false;
        }
        return true;
    }

    // A peer's address of the file: a path of its tree, or a LAN address (engine key and
    // '/'-path) that a local tree standing for the peer holds below its root.
    static std::wstring PeerPath(HANDLE peer, LPCWSTR address) {
        std::wstring path(address ? address : L"");
        const bool rooted = path.size() >= 2 && (path[1] == L':' || path[0] == L'\\');
        if (rooted)
            return path;
        auto info = std::make_unique<NorbConnectionInformation>();
        if (NorbGetConnectionInformation(peer, NORB_CI_ROOT | NORB_CI_TYPE, nullptr, nullptr, info.get()) !=
                0 ||
            info->nConnectionType != 0 || !info->szPathName[0])
            return path;
        std::wstring root(info->szPathName);
        for (WCHAR& c : path)
            if (c == L'/')
                c = L'\\';
        if (!root.empty() && root.back() != L'\\' && (path.empty() || path[0] != L'\\'))
            root += L'\\';
        else if (!root.empty() && root.back() == L'\\' && !path.empty() && path[0] == L'\\')
            path.erase(0, 1);
        return root + path;
    }

    // Whether a peer holds the NAS's version of a file (its size and last-write time) where
    // its tree tells what it holds. A LAN server tells nothing of its own: it was asked for
    // that version by size and time and serves only that, at that size.
    static bool IsLanServerTree(HANDLE peer) {
        auto info = std::make_unique<NorbConnectionInformation>();
        return NorbGetConnectionInformation(peer, NORB_CI_TYPE, nullptr, nullptr, info.get()) == 0 &&
               info->nConnectionType == kLanPeerTree;
    }
    bool PeerHoldsVersion(HANDLE peer, const std::wstring& path, const Item& version) {
        if (IsLanServerTree(peer))
            return true;
        Item held;
        return Look(peer, path, m_job.Slave(), m_job.cancel, held, true) == 0 && held.exists &&
               !held.folder && SameContent(held, version);
    }

    // The bytes of one file, with the progress reports of the transfer.
    DWORD Carry(FileRun& f, NorbResumeInfo& resume, HANDLE peer, LPCWSTR peerPath) {
        const Job::Paths& paths = f.paths;
        const Item& source = f.source;
        f.placed = false;
        f.written = -1;
        if (m_job.maxFileSize > 0 && source.size > m_job.maxFileSize)
            return ERROR_FILE_TOO_LARGE;
        if (int scripted = ScriptedJobStatus(JobStep::Copy, paths.at[kSource]))
            return static_cast<DWORD>(scripted);
        // The folder noted stays the sign of the departure for the attempt's end, until the
        // program has made the folder again and the file goes again.
        if (IntoAFolderGoneHere(f))
            return ERROR_PATH_NOT_FOUND;
        NoteFolderHere(f);
        if (f.sending)
            f.sending->Sends();
        TransferRequest r;
        // A LAN server's tree reads through the NAS file's download, which the peer serves;
        // a tree that stands for the peer is read as any tree.
        const bool server = peer && IsLanServerTree(peer);
        r.sourceTree = peer && !server ? peer : Tree(kSource);
        r.sourcePath = peer && !server ? PeerPath(peer, peerPath) : paths.at[kSource];
        r.sourceSeen = !peer || server;
        if (server) {
            r.altTree = peer;
            r.altPath = peerPath ? peerPath : L"";
        }
        // A peer's copy stands for the NAS's version the pair asked for, or is not taken.
        r.heldToSize = peer != nullptr;
        if (peer && !PeerHoldsVersion(peer, r.sourcePath, source))
            return static_cast<DWORD>(kPeerCopyRefused);
        r.destTree = Tree(kDest);
        r.destPath = paths.at[kDest];
        r.tempFolder = m_job.destMarker;
        r.slave = m_job.Slave();
        r.cancel = m_job.cancel;
        r.size = source.size;
        r.creation = source.creation;
        r.access = source.access;
        r.write = source.write;
        r.resumable = (m_job.Low() & NORB_JOB_RESUME) &&
                      source.size >= static_cast<LONGLONG>(m_job.minResume) &&
                      !(DestIsNas() && source.size < kMinResumableUpload);
        r.resume = r.resumable ? &resume : nullptr;
        if (r.resumable && DestIsNas())
            r.resumeMarks = ResumeMarkFolder();
        if (r.resumable && resume.szTempName[0] &&
            (resume.llSourceSize != source.size || !SameTime(resume.ftSourceTime, source.write)))
            resume = {}; // the source changed since: the partial copy is of another version
        // The destination held to the records: a NAS checks it on the transfer's own request,
        // any other tree is looked at before the bytes go. Either answer tells what the
        // destination was when the transfer began, and another device may save the file while
        // the bytes go: it is looked at once more when they have all been read, before the
        // last of them go and the copy takes its place. Only an upload in one request to a
        // NAS that checks it needs no second look: the NAS checks as it places the copy (a
        // resumable upload's check rides on its start).
        const bool checkedAsPlaced = f.guarded && Profiled() && !r.resumable;
        const bool lateLook = f.guarded && !checkedAsPlaced;
        if (f.guarded && Profiled()) {
            r.profile = true;
            r.expected = f.expected;
        } else if (f.guarded) {
            Item now;
            if (const int code =
                    Look(Tree(kDest), paths.at[kDest], m_job.Slave(), m_job.cancel, now, true, true))
                return static_cast<DWORD>(code);
            // A destination that holds the source's version already takes no copy of it: the
            // file is in step, whatever the records knew of it. Unless the destination is as
            // recorded while a local source is not: the two compare within the 2 s step, and
            // the source's own edit of the same size saved within them goes.
            const bool editedHere =
                !SourceIsNas() && !SourceIsRecords() && f.expected.exists && !f.expected.folder &&
                Holds(now, f.expected) &&
                !SameVersion(source.size, source.write, f.expected.size, f.expected.write, true);
            if (now.exists && !now.folder && SameContent(now, source) && f.keepAs.empty() && !editedHere) {
                bool same = false;
                if (const int code = HoldsSourceVersion(f, now, same))
                    return static_cast<DWORD>(code);
                if (same) {
                    f.verdict = NORB_SYNC_EQUAL;
                    return 0;
                }
            }
            if (!Holds(now, f.expected))
                return static_cast<DWORD>(kDestChanged);
        }
        if (!DestIsNas())
            r.keepAs = f.keepAs;
        if (lateLook && !DestIsNas()) {
            r.holdLocal = true;
            r.expected = f.expected;
        }
        bool lookedLate = false;
        int lateCode = 0;
        LONGLONG reported = -1;
        bool aborted = false;
        // A file going up with its note: the bytes the transfer has read are taken into the
        // digest the note gets once they all have (Sending::AllRead), before the NAS can answer.
        std::optional<RunningDigest> digest;
        if (f.sending && !peer)
            digest.emplace(paths.at[kSource]);
        if (digest && r.size == 0)
            f.sending->AllRead(digest->Hex());
        r.progress = [&](LONGLONG done, LONGLONG total) -> DWORD {
            m_job.HoldWhilePaused();
            if (m_job.Stopped())
                return PROGRESS_CANCEL;
            if (f.resumed == 0 && reported < 0 && done > 0 && resume.llOffset > 0)
                f.resumed = resume.llOffset;
            if (digest && f.sending && r.size > 0) {
                digest->ReadTo(done);
                if (done >= (total > 0 ? total : r.size)) {
                    f.sending->AllRead(digest->Hex());
                    digest.reset();
                }
            }
            f.done = done;
            f.written = std::max(f.written, done);
            f.size = total > 0 ? total : f.size;
            // Figures once reported are not reported again: the last call of a transfer that went
            // through repeats the whole file, and each report is a trip to the job's thread.
            if (!f.quiet &&
                (reported < 0 || (done != reported && (done == total || done - reported >= kProgressStep)))) {
                reported = done;
                if (Say(f, NORB_COPY_FILE_PROGRESS, 0) == NORB_PROGRESS_ABORT) {
                    aborted = true;
                    return PROGRESS_CANCEL;
                }
            }
            // Once all bytes have come (the last call tells the whole file; a first one may tell
            // no total yet), after their report. A NAS file that cannot be looked at then is not
            // replaced unseen: the transfer fails with the look's code, and a later attempt
            // looks again. An empty file's upload tells of its end only once the NAS has placed
            // it: the look would meet the pair's own file, so there is none.
            if (lateLook && !lookedLate && (r.size > 0 || !DestIsNas()) && done >= (total > 0 ? total : r.size)) {
                lookedLate = true;
                const int looked =
                    CheckByLook(Tree(kDest), paths.at[kDest], f.expected, m_job.Slave(), m_job.cancel);
                if (looked == kDestChanged || (looked != 0 && DestIsNas())) {
                    lateCode = looked;
                    return PROGRESS_CANCEL;
                }
            }
            return PROGRESS_CONTINUE;
        };
        int code = TransferFile(r);
        if (aborted && code != 0)
            code = ERROR_REQUEST_ABORTED;
        if (lateCode != 0 && code != 0)
            code = lateCode;
        // The move over the file here was refused while a program held it: a hold that ended
        // in a save leaves the file changed since the records (the transfer never replaces it
        // then), a change made here since, as above. (With the other copy kept aside the file
        // is no longer where it was: such a refusal stays one.)
        if ((code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) && lateLook &&
            r.keepAs.empty() &&
            CheckByLook(Tree(kDest), paths.at[kDest], f.expected, m_job.Slave(), m_job.cancel) ==
                kDestChanged)
            code = kDestChanged;
        // The other copy was kept aside and the user saved the file under its name before the
        // copy came (the copy never replaces it then): a change made here since, as above. The
        // copy kept aside goes to the other side all the same.
        if (code == ERROR_ALREADY_EXISTS && !r.keepAs.empty() &&
            CheckByLook(Tree(kDest), paths.at[kDest], f.expected, m_job.Slave(), m_job.cancel) ==
                kDestChanged) {
            code = kDestChanged;
            f.kept = true;
        }
        if (code == 0 && f.placedNote)
            f.placedNote->Mark(L".inplace");
        if (code == 0 && reported != source.size && !f.quiet) {
            // The last report tells the whole file, also for one that needed no byte.
            f.done = source.size;
            Say(f, NORB_COPY_FILE_PROGRESS, 0);
        }
        if (code == 0) {
            f.placed = true;
            if (f.beside)
                f.unsettledBytes += source.size;
            else
                m_job.m_progress.llJobBytes += source.size;
        }
        if (code == ERROR_RETRY && r.resumable) {
            resume.ftSourceTime = source.write;
            resume.llSourceSize = source.size;
        }
        return static_cast<DWORD>(code);
    }

    // Where the notes of resumable uploads go (see EngineFolderOf).
    std::wstring ResumeMarkFolder() { return EngineFolderOf(Tree(kView)); }

    // Whether the source is not what was read before its transfer (gone, another size or
    // last-write time): a file still being written went at the size read then. A NAS source
    // is not asked again, which would cost a request a file: the copy that came down tells
    // its size, and a change of its bytes alone reaches the program through the NAS's log.
    bool ChangedSince(FileRun& f, const Item* localCopy) {
        const Job::Paths& paths = f.paths;
        const Item& before = f.source;
        if (SourceIsNas())
            return localCopy && localCopy->size != before.size;
        // One record for the file, asked once: only what is read of it is cleared, as the
        // whole record is large.
        if (!f.sourceInfo)
            f.sourceInfo = std::make_unique<NorbFileInfo>();
        NorbFileInfo* info = f.sourceInfo.get();
        info->llFileSize = 0;
        info->ftLastWriteTime = FILETIME{};
        HANDLE file = nullptr;
        const int code = NorbOpenFile3(paths.at[kSource].c_str(), 2, 0, 7, OPEN_EXISTING, 0, Tree(kSource),
                                       FALSE, NORB_INFO_TIMES | NORB_INFO_SIZE, FALSE, m_job.Slave(), 0, 0,
                                       m_job.cancel, info, &file);
        NorbCloseFile(&file);
        if (Missing(static_cast<DWORD>(code)))
            return true;
        // A source that cannot be asked now keeps the transfer's result.
        if (code != 0)
            return false;
        return info->llFileSize != before.size || Ticks(info->ftLastWriteTime) != Ticks(before.write);
    }

    // What a copied file leaves besides itself: the program's thumbnails on the NAS, its
    // view entry and its destination-cache entry with the version now on both sides; 0, or
    // 13 when the source changed while it moved. Then the entries record what the
    // destination holds, the base from which the next comparison sees the source's change,
    // and 13 has the program look at the source again instead of counting it in step.
    DWORD AfterCopy(FileRun& f, NorbThumbnailInfo& thumbnails, bool reportUploaded = true) {
        const Job::Paths& paths = f.paths;
        const Item& source = f.source;
        // A local copy holds what was read, under the time it was given: its own size tells
        // how much that was.
        Item copy;
        // The copy is a file: the open that reads its size answers its kind too.
        const bool local = !DestIsNas() &&
                           Look(Tree(kDest), paths.at[kDest], m_job.Slave(), m_job.cancel, copy, true) == 0 &&
                           copy.exists && !copy.folder;
        // The job's copy was given the source's time before it took its place, and holds the
        // bytes the transfer wrote: a file there at any other time or of any other size was
        // written since (the user saved into it the moment it came; a save that has emptied
        // the file and not yet written it still shows the time given) and is not what the job
        // left. Its records then keep the version carried, so that the next look sees the
        // user's change, neither taking it for synced nor fetching the NAS's version over it.
        // A destination that held the source's version already is the file as compared.
        const LONGLONG written = f.written >= 0 ? f.written : source.size;
        const bool asLeft = local && (f.placed ? KeptAsGiven(copy.write, source.write) && copy.size == written
                                               : SameContent(copy, source));
        const bool changed = ChangedSince(f, asLeft ? &copy : nullptr);
        Item held = source;
        if (changed && asLeft)
            held.size = copy.size;
        // A local copy's view record takes the time the disk gave it, which the next scan
        // compares the file with exactly.
        Item recorded = held;
        if (asLeft)
            recorded.write = copy.write;
        // A further file of a batch has no completion of its own to release thumbnails with.
        if (DestIsNas() && reportUploaded) {
            thumbnails.bWanted = 1;
            Say(f, NORB_FILE_UPLOADED, 0, nullptr, &thumbnails);
            for (int i = 0; i < 3; ++i)
                if (thumbnails.lpTempFiles[i] && thumbnails.lpNasPaths[i])
                    SendThumbnail(thumbnails.lpTempFiles[i], thumbnails.lpNasPaths[i]);
        }
        if (!paths.at[kView].empty())
            f.recorded = WriteEntry(Tree(kView), paths.at[kView], recorded, m_job.Slave(), m_job.cancel) == 0;
        if (!paths.at[kDestCache].empty())
            WriteEntry(Tree(kDestCache), paths.at[kDestCache], held, m_job.Slave(), m_job.cancel);
        return changed ? ERROR_INVALID_DATA : 0;
    }

    void SendThumbnail(LPCWSTR tempFile, LPCWSTR nasPath) {
        Item item;
        if (Look(nullptr, tempFile, nullptr, m_job.cancel, item) != 0 || !item.exists || item.folder)
            return;
        MakeFolder(Tree(kDest), Parent(nasPath), m_job.Slave(), m_job.cancel);
        TransferRequest r;
        r.sourcePath = tempFile;
        r.destTree = Tree(kDest);
        r.destPath = nasPath;
        r.slave = m_job.Slave();
        r.cancel = m_job.cancel;
        r.size = item.size;
        r.creation = item.creation;
        r.access = item.access;
        r.write = item.write;
        r.progress = [](LONGLONG, LONGLONG) -> DWORD { return PROGRESS_CONTINUE; };
        if (TransferFile(r) == 0)
            NorbDeleteFileByPath(nullptr, tempFile, FALSE, nullptr, nullptr);
    }

    void Fail(const Job::Paths& paths, DWORD status) {
        ++m_job.m_progress.dwFilesFailed;
        m_job.Note(status);
        m_job.Report(NORB_COPY_FILE_COMPLETE, status, 0, paths);
    }

    // --- the destination as the job's records have it -----------------------------------

    // A sync job (one that carries the view tree or the destination's cache) holds each item
    // it replaces, removes or moves on its destination to what its records said of the item
    // when the pair chose the step, so that a change another device made since is never lost
    // under it; a job that settles a conflict, to the destination as it meets it, which the
    // pair has just compared.
    bool Guards() const { return !(m_job.Low() & NORB_FIX_CACHE) && (Given(kView) || Given(kDestCache)); }
    bool Settles() const { return (m_job.Low() & kSettles) != 0; }
    // The NAS checks the destination itself, on the change's own request.
    bool Profiled() const { return DestIsNas() && (m_job.Low() & kCheckProfile) != 0; }

    // What the records say of a destination item (its view entry, else its cache entry):
    // false when the step is held to nothing.
    // `mirrorToo`: a rename, which loses nothing of the item it moves, is held to the mirror's
    // entry when the view has no record of the item (a view record never written, as for a
    // transfer whose answer was lost): the mirror holds what the NAS last told of it. A step
    // that replaces or removes the item is held to the view alone: a NAS item the pair never
    // recorded is not the pair's to remove or replace.
    bool ExpectedOf(const std::wstring& view, const std::wstring& cache, const std::wstring& dest,
                    bool folder, Expected& expected, bool mirrorToo = false) {
        expected = Expected{};
        if (!Guards())
            return false;
        Item item;
        // A local destination is held to its own time: the file as looked at, or its view
        // record, which was written from it.
        bool exact = !DestIsNas();
        if (Settles()) {
            if (dest.empty() || Look(Tree(kDest), dest, m_job.Slave(), m_job.cancel, item, !folder) != 0)
                return false;
        } else if (!view.empty() || !cache.empty()) {
            const auto read = [&](Slot slot, const std::wstring& entry) {
                if (folder) {
                    BOOL present = FALSE;
                    item.exists = item.folder =
                        NorbIsPathPresent(Tree(slot), 2, entry.c_str(), TRUE, FALSE, m_job.Slave(),
                                          m_job.cancel, &present) == 0 &&
                        present;
                    return item.exists;
                }
                return ReadRecord(Tree(slot), entry, item);
            };
            const bool viewed = read(!view.empty() ? kView : kDestCache, !view.empty() ? view : cache);
            exact = exact && !view.empty();
            if (!viewed && mirrorToo && !view.empty() && !cache.empty() && Given(kDestCache)) {
                read(kDestCache, cache);
                exact = false;
            }
        } else {
            return false;
        }
        expected = ExpectedFrom(item);
        expected.exact = exact;
        return true;
    }

    // Whether the destination's file, found at the source's size and time (`now`), holds the
    // source's version. Within the 2 s step it does, unless both changed since what the step is
    // held to: another device's edit and one made here, saved a moment apart, are two versions
    // then, and only the same bytes (a transfer whose answer or record was lost) are one. So
    // is a file found where the step is held to find none: another device's new file of that
    // name, made a moment apart from this one, is no earlier attempt of this step. After the
    // NAS refused the step (`refused`) its file is not what the step was held to, whatever the
    // 2 s step says: another device's edit saved within 2 s of the last sync still looks as
    // recorded by size and time, and only the same bytes are this step's own.
    // 0 with `same`, else the code of the compare that failed.
    int HoldsSourceVersion(const FileRun& f, const Item& now, bool& same, bool refused = false) {
        same = true;
        const Expected& held = f.expected;
        if (held.folder || SourceIsRecords() ||
            (!refused && held.exists &&
             (Holds(now, held) ||
              SameVersion(f.source.size, f.source.write, held.size, held.write, !SourceIsNas()))))
            return 0;
        return CompareFileBytes(Tree(kSource), f.paths.at[kSource], Tree(kDest), f.paths.at[kDest],
                                m_job.Slave(), m_job.cancel, same);
    }

    // A transfer refused because its destination is not what the records say, looked at once
    // more: one that holds the source's version already counts as carried (an earlier attempt
    // went through and its answer was lost); one gone since its record, from a folder that is
    // still there, is carried again as a new item (the other side removed it; the change
    // made here is kept); so is a local one whose folder went with it, into its folder made
    // again: the NAS's edit outweighs the removal here, and a refusal would only have the
    // pair ask for it again, and be refused again, for as long as the removal is not
    // carried. Anything else stays the conflict (kDestChanged).
    DWORD SettleRefusal(FileRun& f, NorbResumeInfo& resume) {
        f.refused = true;
        if (f.sending)
            f.sending->Refused();
        const auto again = [&] {
            f.refused = false;
            return Carry(f, resume, nullptr, nullptr);
        };
        const std::wstring& dest = f.paths.at[kDest];
        Item now;
        if (Look(Tree(kDest), dest, m_job.Slave(), m_job.cancel, now, true) != 0)
            return static_cast<DWORD>(kDestChanged);
        if (now.exists && !now.folder && SameContent(now, f.source)) {
            const bool retime = Profiled() && !SameSecond(now.write, f.source.write) && !SourceIsNas();
            FileMark compared;
            const int marked = retime ? MarkLocalFile(Tree(kSource), f.paths.at[kSource], m_job.Slave(),
                                                      m_job.cancel, compared)
                                      : ERROR_NOT_SUPPORTED;
            if (marked != 0 && marked != ERROR_NOT_SUPPORTED)
                return static_cast<DWORD>(marked);
            bool same = false;
            if (const int code = HoldsSourceVersion(f, now, same, true))
                return static_cast<DWORD>(code);
            if (!same)
                return static_cast<DWORD>(kDestChanged);
            // The same bytes under another second than the source's are no earlier attempt of
            // this step (that gave the NAS the source's time) but one version put on both sides.
            // The records take the source's time, and the NAS checks the next change against
            // it to the second: it would refuse every later upload of the file. The file here
            // takes the NAS's time instead, as a scan's one version does, so both sides keep one
            // time and nothing goes over the NAS's file, which another device may have saved
            // again within that second. A source saved or removed since it was read keeps its
            // own; the records take the version compared under the NAS's time, and the program,
            // told the source changed, carries the change held to the NAS's file as found. A
            // source another program holds open to write it is asked again later (32), its
            // records as they were: nothing goes over the NAS's file meanwhile. A file whose time
            // cannot be set goes once more, held to the NAS's file as compared. Another file of the
            // version compared (made anew since the compare's mark) is a source changed since it
            // was read. One saved since under the NAS's very time and the compared size stays the
            // conflict, unrecorded: the version compared under that time would be its record, and
            // the next look would pass its bytes for the NAS's.
            if (Profiled() && !SameSecond(now.write, f.source.write)) {
                FILETIME kept{};
                const int code = marked != 0 ? marked
                                             : RetimeHeldFile(Tree(kSource), f.paths.at[kSource], f.source,
                                                              compared, now.write, m_job.Slave(), m_job.cancel,
                                                              kept);
                if (code == 0 || code == kDestChanged || code == kNotTheFileCompared) {
                    f.source.write = code == 0 ? kept : now.write;
                    return 0;
                }
                if (code == ERROR_SHARING_VIOLATION)
                    return ERROR_SHARING_VIOLATION;
                if (code == kSavedUnderTheTimeGiven)
                    return static_cast<DWORD>(kDestChanged);
                f.expected = ExpectedFrom(now);
                return again();
            }
            return 0;
        }
        if (now.exists || !f.expected.exists || Settles())
            return static_cast<DWORD>(kDestChanged);
        Item above;
        const std::wstring parent = Parent(dest);
        if (parent.empty() || Look(Tree(kDest), parent, m_job.Slave(), m_job.cancel, above) != 0 ||
            (above.exists && !above.folder) ||
            (!above.exists && (DestIsNas() || !MakeMissingParent(dest, &f))))
            return static_cast<DWORD>(kDestChanged);
        f.expected = Expected{};
        return again();
    }

    // The name a conflict's other copy is kept under in its folder: the file's name with the
    // conflict and the copy's date, free on both sides. Empty when every name tried is taken.
    std::wstring KeptName(const Job::Paths& paths, const Expected& other) {
        const std::wstring leaf(LeafOf(paths.at[kDest]));
        const size_t dot = leaf.find_last_of(L'.');
        const bool extension = dot != std::wstring::npos && dot > 0;
        const std::wstring stem = extension ? leaf.substr(0, dot) : leaf;
        const std::wstring tail = extension ? leaf.substr(dot) : std::wstring();
        FILETIME local{};
        SYSTEMTIME day{};
        std::wstring date;
        if (FileTimeToLocalFileTime(&other.write, &local) && FileTimeToSystemTime(&local, &day)) {
            const auto digits = [](unsigned value, size_t width) {
                std::wstring text = std::to_wstring(value);
                return std::wstring(text.size() < width ? width - text.size() : 0, L'0') + text;
            };
            date = digits(day.wYear, 4) + L"-" + digits(day.wMonth, 2) + L"-" + digits(day.wDay, 2);
        }
        for (int i = 0; i < kMostKeptNames && !Stopped(); ++i) {
            std::wstring mark = L"Conflicted copy " + date;
            if (i > 0)
                mark += L" (" + std::to_wstring(i) + L")";
            const std::wstring name = stem + L"(" + mark + L")" + tail;
            const Job::Paths at = SiblingPaths(paths, name);
            Item taken;
            if (at.at[kDest].empty() || at.at[kSource].empty())
                return {};
            if (Look(Tree(kDest), at.at[kDest], m_job.Slave(), m_job.cancel, taken) == 0 && taken.exists)
                continue;
            if (Look(Tree(kSource), at.at[kSource], m_job.Slave(), m_job.cancel, taken) == 0 && taken.exists)
                continue;
            return name;
        }
        return {};
    }

    // A conflict's other copy on the NAS goes to its kept name first: the winner then comes
    // where nothing is. 0 when it is kept (or nothing is to be kept), else the code.
    DWORD KeepOtherOnNas(FileRun& f) {
        if (f.keepAs.empty() || f.kept || !DestIsNas())
            return 0;
        const std::wstring kept = SiblingPaths(f.paths, f.keepAs).at[kDest];
        int code = Profiled()
                       ? 0
                       : CheckByLook(Tree(kDest), f.paths.at[kDest], f.expected, m_job.Slave(), m_job.cancel);
        if (code == 0)
            code = RenameItem(Tree(kDest), f.paths.at[kDest], kept, Profiled() ? &f.expected : nullptr,
                              m_job.Slave(), m_job.cancel);
        if (code != 0)
            return static_cast<DWORD>(code);
        f.kept = true;
        f.expected = Expected{};
        return 0;
    }

    // The kept copy of a settled conflict is carried to the winner's side under its kept name,
    // as a new item there, with its view and cache entries: the two sides then hold both.
    void CarryKept(const FileRun& winner) {
        if (Stopped())
            return;
        const Job::Paths side = SiblingPaths(winner.paths, winner.keepAs);
        FileRun f;
        f.paths = side;
        // It lies on the destination's side and goes to the source's.
        std::swap(f.paths.at[kSource], f.paths.at[kDest]);
        std::swap(f.paths.at[kSourceCache], f.paths.at[kDestCache]);
        Item item;
        if (Look(Tree(kDest), side.at[kDest], m_job.Slave(), m_job.cancel, item, true) != 0 || !item.exists ||
            item.folder)
            return;
        f.Take(item);
        ++m_job.m_progress.dwEntriesSeen;
        const EntryKind kind(m_job, 1);
        if (SayOnJob(f, NORB_COPY_FILE_ENTER, 0) != NORB_PROGRESS_CONTINUE)
            return;
        TransferRequest r;
        r.sourceTree = Tree(kDest);
        r.sourcePath = side.at[kDest];
        r.sourceSeen = true;
        r.destTree = Tree(kSource);
        r.destPath = side.at[kSource];
        r.tempFolder = m_job.sourceMarker;
        r.slave = m_job.Slave();
        r.cancel = m_job.cancel;
        r.size = item.size;
        r.creation = item.creation;
        r.access = item.access;
        r.write = item.write;
        // Nothing of that name is there: a NAS is held to that on the request.
        r.profile = SourceIsNas() && (m_job.Low() & kCheckProfile) != 0;
        r.progress = [&](LONGLONG done, LONGLONG total) -> DWORD {
            if (m_job.Stopped())
                return PROGRESS_CANCEL;
            f.done = done;
            f.size = total > 0 ? total : f.size;
            return PROGRESS_CONTINUE;
        };
        int code = TransferFile(r);
        if (code == 0) {
            f.done = item.size;
            m_job.m_progress.llJobBytes += item.size;
            // A copy made here was given the kept item's time, which the disk keeps as given
            // or cut down to its step: its record is that version, at the time the disk holds.
            // A file there at another time was written since, and is no copy of the job's to
            // record as synced: it keeps the version given.
            Item recorded = item;
            Item copy;
            if (!SourceIsNas() &&
                Look(Tree(kSource), side.at[kSource], m_job.Slave(), m_job.cancel, copy, true) == 0 &&
                copy.exists && !copy.folder && copy.size == item.size && KeptAsGiven(copy.write, item.write))
                recorded.write = copy.write;
            if (!side.at[kView].empty())
                WriteEntry(Tree(kView), side.at[kView], recorded, m_job.Slave(), m_job.cancel);
            for (const Slot slot : {kSourceCache, kDestCache})
                if (!side.at[slot].empty())
                    WriteEntry(Tree(slot), side.at[slot], item, m_job.Slave(), m_job.cancel);
        }
        if (Stopped() && code == 0)
            code = ERROR_REQUEST_ABORTED;
        Count(f, static_cast<DWORD>(code));
        SayOnJob(f, NORB_COPY_FILE_COMPLETE, static_cast<DWORD>(code), f.resume.get());
    }

    // --- removals and renames -----------------------------------------------------------

    void Delete(const Job::Paths& entry, bool folder) {
        if (Stopped())
            return;
        Job::Paths paths = entry;
        const EntryKind kind(m_job, 3);
        const UINT enter = folder ? NORB_REMOVE_DIR_ENTER : NORB_REMOVE_FILE_ENTER;
        const UINT done = folder ? NORB_REMOVE_DIR_COMPLETE : NORB_REMOVE_FILE_COMPLETE;
        // Any other answer (6: the program queued the removal itself) leaves the item.
        if (m_job.Report(enter, 0, folder ? 1 : 0, paths, nullptr, nullptr, nullptr, nullptr, 0,
                         &paths.at[kView]) != NORB_PROGRESS_CONTINUE)
            return;
        // The program may hand more removals of the folder to go with this one.
        NorbMultiPartList batch{};
        if (!folder && (m_job.Low() & NORB_SYNC_UPLOAD) && !(m_job.Low() & kNoMultiPart))
            m_job.Report(NORB_MULTI_PART_DELETE, 0, 0, paths, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                         0, &batch);
        DWORD status = RemoveEntry(paths, folder);
        // A file that changed since its record stays: the pair is told of the conflict. A
        // folder that kept some of its items tells the pair its records of the folder are
        // stale, so that it looks at the folder again and brings what stayed over; neither is
        // a failure of the job.
        const bool changed = status == static_cast<DWORD>(kDestChanged) && !folder;
        if (changed)
            status = 0;
        m_job.Note(status == static_cast<DWORD>(kDestChanged) ? 0 : status);
        if (batch.nCount > 0 && batch.ppEntries) {
            for (int i = 0; i < batch.nCount; ++i) {
                NorbMultiPartEntry* item = batch.ppEntries[i];
                if (!item || !item->szName[0])
                    continue;
                DWORD removed = status;
                if (i != 0) {
                    const Job::Paths at = SiblingPaths(paths, item->szName);
                    removed = UnusableName(item->szName, false) ? ERROR_INVALID_NAME
                              : Stopped()                       ? ERROR_REQUEST_ABORTED
                              : at.at[kDest].empty()            ? ERROR_INVALID_PARAMETER
                                                                : RemoveEntry(at, false);
                    m_job.Note(NotFailure(removed));
                }
                item->dwFailure = changed && i == 0 ? static_cast<DWORD>(kDestChanged) : removed;
            }
            m_job.Report(done, status, 0, paths, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, &batch);
            return;
        }
        m_job.Report(done, status, changed ? NORB_SYNC_CONFLICT : folder ? 1 : 0, paths);
    }

    // A local file whose removal is carried, back in its place since (its other side's version
    // came down meanwhile, or it was saved anew): the removal no longer stands, for the file
    // removed by itself or in its folder. Nor does a local folder's that is there: one taken
    // for removed while it stayed (the user's folder, just made and sent up) lost on the NAS all
    // the records held of it, and its files were then removed here as the NAS's removal. The
    // pair looks at the folder again (kDestChanged), which removes on the NAS what is gone from
    // it here. A folder at a file's place still keeps the NAS file. A local tree answers a name
    // under any case: an item there named otherwise in case alone (the user removed Keep and
    // made KEEP, or removed a.txt and made A.TXT) is another item for the NAS, which holds both
    // names, and the old one goes. So is one found through a folder on the way named otherwise
    // (the user removed d6 with its d6/f.md and made D6/f.md): the removed file's records go
    // with it, and the new file is not held to them on its way up.
    enum class Here { No, AsAsked, Otherwise };
    Here AtTheSource(const Job::Paths& paths, bool folder) {
        Item back;
        if (!Guards() || SourceIsNas() || paths.at[kSource].empty() ||
            Look(Tree(kSource), paths.at[kSource], m_job.Slave(), m_job.cancel, back, !folder) != 0 ||
            !back.exists || (folder && !back.folder))
            return Here::No;
        return SpeltAsAskedBelowTheRoot(paths, back.folder) ? Here::AsAsked : Here::Otherwise;
    }
    bool BackAtTheSource(const Job::Paths& paths, bool folder = false) {
        return AtTheSource(paths, folder) == Here::AsAsked;
    }

    // Whether the folder above the path lists the path's own name as the path spells it. A
    // listing that fails answers yes: the item was found, and is kept.
    bool SpeltAsAsked(Slot slot, const std::wstring& path) {
        const size_t cut = path.rfind(m_separators[slot]);
        if (cut == std::wstring::npos || cut == 0 || cut + 1 == path.size())
            return true;
        std::vector<Child> children;
        if (List(Tree(slot), path.substr(0, cut), m_job.Slave(), m_job.cancel, children, nullptr, false,
                 m_separators[slot] != L'/', true) != 0)
            return true;
        const std::wstring_view name(path.data() + cut + 1, path.size() - cut - 1);
        return std::any_of(children.begin(), children.end(), [name](const Child& child) { return child.name == name; });
    }

    // Whether the source path is spelt as asked in its own name and in each folder's on the
    // way up to the pair's root: as many names as the view entry has below the view's root
    // (the leaf alone without a view entry there). Above the pair's root the spelling is
    // not the pair's to judge. One look at the true case first; the names are listed one by
    // one only where it differs. A path of the short form's length or more is listed at once:
    // the look cannot read the true names past it and judges by the nearest folder it can read.
    bool SpeltAsAskedBelowTheRoot(const Job::Paths& paths, bool folder) {
        const std::wstring& source = paths.at[kSource];
        constexpr size_t kShortPathLength = 260;
        BOOL exact = FALSE;
        if (source.size() < kShortPathLength &&
            NorbIsPathPresent(Tree(kSource), 2, source.c_str(), folder ? TRUE : FALSE, TRUE, m_job.Slave(),
                              m_job.cancel, &exact) == 0 &&
            exact)
            return true;
        const std::wstring root = ViewRootOf(Tree(kView));
        const std::wstring& view = paths.at[kView];
        size_t names = 1;
        if (BelowRoot(view, root)) {
            const std::wstring_view below(view.data() + root.size() + 1, view.size() - root.size() - 1);
            names += static_cast<size_t>(std::count(below.begin(), below.end(), m_separators[kView]));
        }
        std::wstring path = source;
        for (size_t i = 0; i < names; ++i) {
            if (!SpeltAsAsked(kSource, path))
                return false;
            const size_t cut = path.rfind(m_separators[kSource]);
            if (cut == std::wstring::npos || cut == 0)
                break;
            path.resize(cut);
        }
        return true;
    }

    // Removes an entry from the destination with its view and cache entries: 0, kDestChanged
    // for an item that is not what its record says (it stays), or the code.
    DWORD RemoveEntry(const Job::Paths& paths, bool folder, bool respelt = false) {
        int status = ScriptedJobStatus(JobStep::Delete, paths.at[kDest]);
        const Here here = status == 0 ? AtTheSource(paths, folder) : Here::No;
        if (here == Here::AsAsked)
            return static_cast<DWORD>(kDestChanged);
        const bool elsewhere = folder && here == Here::Otherwise;
        Expected expected;
        const bool held = status == 0 && ExpectedOf(paths.at[kView], paths.at[kDestCache], paths.at[kDest],
                                                    folder, expected);
        if (held && expected.exists) {
            status = folder && !Settles() ? RemoveHeldFolder(paths, expected, elsewhere)
                                          : RemoveHeld(paths.at[kDest], expected);
        } else if (held && !folder && ViewEntryMissing(paths.at[kView])) {
            // A file the view holds no entry of (the answer to its upload was lost, or it is
            // another device's, not come over yet) is not the pair's to remove: one that is
            // there stays, as one changed since its record does. Removed unchecked, an edit the
            // other side made to it was lost on both sides.
            Item now;
            status = Look(Tree(kDest), paths.at[kDest], m_job.Slave(), m_job.cancel, now, true);
            if (status == 0)
                status = now.exists ? kDestChanged : ERROR_FILE_NOT_FOUND;
        } else if (held && folder && !Settles() && Given(kView) && !paths.at[kView].empty()) {
            // A folder the view holds no entry of (made here and removed again while another
            // device made it on the other side) holds nothing the records know: its files are
            // not the pair's to remove and stay, with the folders above them; what is empty
            // goes, as the removal asks. Removed unchecked, the other device's files went.
            expected.exists = expected.folder = true;
            status = RemoveHeldFolder(paths, expected, elsewhere);
        } else if (status == 0) {
            status =
                NorbDeleteFileByPath(Tree(kDest), paths.at[kDest].c_str(), TRUE, m_job.Slave(), m_job.cancel);
        }
        // What is not there any more counts as removed, unless the records name it under
        // another spelling that the NAS holds: the item is removed there, with its checks.
        // Its records are found by the old spelling too (the record trees ignore case), and
        // were otherwise removed while the item stayed. Not when an item stands here under
        // that other spelling of its own name: the records found are that item's, made since
        // (a.txt removed, A.TXT made), and it stays on the NAS.
        if (Missing(static_cast<DWORD>(status))) {
            const std::wstring there =
                respelt || here == Here::Otherwise ? std::wstring() : RecordedSpelling(paths, folder);
            if (!there.empty()) {
                Job::Paths at = paths;
                at.at[kDest] = there;
                return RemoveEntry(at, folder, true);
            }
            status = 0;
        }
        // A folder's records that the NAS holds under another spelling too (BOX removed here
        // while the NAS kept Box, which it would not let go) are that folder's as well, as the
        // record trees ignore case: they stay with it, so that Box is still known for what it
        // is and its own removal can be carried, not taken for new.
        if (status == 0 && !(folder && !respelt && !RecordedSpelling(paths, folder).empty())) {
            Remove(Tree(kView), paths.at[kView], m_job.Slave(), m_job.cancel);
            Remove(Tree(kDestCache), paths.at[kDestCache], m_job.Slave(), m_job.cancel);
        }
        return static_cast<DWORD>(status);
    }

    // The NAS path of an item spelt as its records are on disk, when that differs from the
    // path asked and the NAS holds an item there; else empty. A folder renamed in letter
    // case alone on the PC after the removal of an item in it was asked, and carried first,
    // leaves the NAS without the old spelling, while the cache and view trees, which ignore
    // case, still answer to it with the renamed item's records. Names are compared from the
    // item upwards, as long as both paths have them.
    std::wstring RecordedSpelling(const Job::Paths& paths, bool folder) {
        if (!DestIsNas() || paths.at[kDest].empty())
            return {};
        const Slot slot = Given(kDestCache) && !paths.at[kDestCache].empty() ? kDestCache : kView;
        std::wstring record = paths.at[slot];
        if (record.empty() || (slot == kView && !Given(kView)))
            return {};
        // A file's view entry carries the view suffix, its NAS name does not.
        const bool suffixed = slot == kView && !folder && EndsWithSuffix(record, m_job.viewSuffix);
        if (suffixed)
            record.resize(record.size() - m_job.viewSuffix.size());
        std::wstring dest = paths.at[kDest];
        const WCHAR recordSeparator = m_separators[slot], destSeparator = m_separators[kDest];
        size_t recordEnd = record.size(), destEnd = dest.size();
        bool changed = false;
        for (bool last = true; recordEnd > 0 && destEnd > 0; last = false) {
            const size_t recordCut = record.rfind(recordSeparator, recordEnd - 1);
            const size_t destCut = dest.rfind(destSeparator, destEnd - 1);
            if (recordCut == std::wstring::npos || destCut == std::wstring::npos || recordCut == 0 ||
                destCut == 0)
                break;
            const std::wstring_view name(record.data() + recordCut + 1, recordEnd - recordCut - 1);
            const std::wstring_view asked(dest.data() + destCut + 1, destEnd - destCut - 1);
            if (name.empty() || !win32::EqualsNoCase(name, asked))
                break;
            const std::wstring wanted = std::wstring(name) + (suffixed && last ? m_job.viewSuffix : L"");
            std::vector<Child> children;
            if (List(Tree(slot), record.substr(0, recordCut), m_job.Slave(), m_job.cancel, children, nullptr,
                     false, true, true) != 0)
                break;
            const Child* match = nullptr;
            for (const Child& child : children) {
                if (child.name == wanted) {
                    match = &child;
                    break;
                }
                if (!match && win32::EqualsNoCase(child.name, wanted))
                    match = &child;
            }
            if (!match)
                break;
            std::wstring spelt = match->name;
            if (suffixed && last)
                spelt.resize(spelt.size() - m_job.viewSuffix.size());
            if (spelt != asked) {
                dest.replace(destCut + 1, destEnd - destCut - 1, spelt);
                changed = true;
            }
            recordEnd = recordCut;
            destEnd = destCut;
        }
        if (!changed)
            return {};
        Item there;
        if (Look(Tree(kDest), dest, m_job.Slave(), m_job.cancel, there, !folder) != 0 || !there.exists ||
            there.folder != folder)
            return {};
        return dest;
    }

    // The view tree answers that it holds no entry at the path (a job without a view holds
    // nothing to it).
    bool ViewEntryMissing(const std::wstring& view) {
        BOOL present = TRUE;
        return Given(kView) && !view.empty() &&
               NorbIsPathPresent(Tree(kView), 2, view.c_str(), FALSE, FALSE, m_job.Slave(), m_job.cancel,
                                 &present) == 0 &&
               !present;
    }

    // The removal of an item held to its record: a NAS checks it on the removal's own request,
    // any other tree is looked at once right before. One refused that has gone meanwhile is
    // removed all the same.
    int RemoveHeld(const std::wstring& dest, const Expected& expected) {
        int status = 0;
        if (Profiled()) {
            status = RemoveItem(Tree(kDest), dest, expected.folder, &expected, m_job.Slave(), m_job.cancel);
        } else {
            Item now;
            status = Look(Tree(kDest), dest, m_job.Slave(), m_job.cancel, now, !expected.folder);
            if (status == 0 && !now.exists)
                return ERROR_FILE_NOT_FOUND;
            if (status == 0)
                status = Holds(now, expected)
                             ? RemoveItem(Tree(kDest), dest, now.folder, nullptr, m_job.Slave(), m_job.cancel)
                             : kDestChanged;
        }
        if (status == kDestChanged) {
            Item now;
            if (Look(Tree(kDest), dest, m_job.Slave(), m_job.cancel, now, !expected.folder) == 0 &&
                !now.exists)
                return ERROR_FILE_NOT_FOUND;
        }
        return status;
    }

    // What a folder's removal meets in the folder: each item with what the records say of it,
    // and, for a folder that keeps some of what it holds, what is in it (`inner`).
    struct Sweep;
    struct SweepStep {
        Job::Paths paths;
        bool folder = false;
        bool recorded = false;
        Expected expected;
        std::unique_ptr<Sweep> inner;
    };
    struct Sweep {
        std::vector<SweepStep> removable;
        bool keeps = false;
        // The swept folder stands here under another spelling only: an item found here below
        // it is found through that other folder, which ignores case, and is not this one's.
        bool elsewhere = false;
    };

    // Items the records hold nothing of that carry no user data, and go with a removed folder:
    // the NAS's own folders and files (its recycle bin "@Recycle", and its hidden ".@" items
    // such as ".@__thumb"), the marks this program leaves on folders, and the helpers a file
    // manager keeps beside a user's files (its folder settings, picture caches and AppleDouble
    // "._" files). Any other name no record holds, a hidden ".draft.md" or ".git" too, may be a
    // user's own: it stays, as an unrecorded file does. So does "@todo.md": a name that begins
    // with '@' is an ordinary one to the pair, which carries it as any other.
    static bool SystemName(const std::wstring& name) {
        static const wchar_t* const kHelpers[] = {L"@Recycle",     L".telva",      L".telva_sn",
                                                  L".telvaclient", L".syncrootid", L".ostra_last_access",
                                                  L"desktop.ini",  L"thumbs.db",   L".DS_Store"};
        if (name.empty())
            return false;
        if (name.rfind(L".@", 0) == 0 || (name.size() > 2 && name.rfind(L"._", 0) == 0))
            return true;
        for (const wchar_t* helper : kHelpers)
            if (win32::EqualsNoCase(name, helper))
                return true;
        return false;
    }

    // What a folder about to be removed holds here, each item with its record, and the same of
    // each folder in it that the sweep goes into (`inner`, by the item's place; `code` the
    // code that kept such a folder from being listed).
    struct Gathered {
        std::vector<Child> children;
        std::vector<SweepStep> steps;
        std::vector<std::unique_ptr<Gathered>> inner;
        int code = 0;
    };
    // A folder the sweep goes into rather than holding it to its record as a whole: one the
    // records hold as a folder, or one they hold nothing of (what is in it may be recorded).
    // Never a link to a folder: it goes itself, as a removal of the whole folder takes it,
    // and what it leads to (elsewhere in the pair, or outside it) stays.
    static bool SweptInto(const Child& child, const SweepStep& step) {
        return step.folder && !child.item.link && (step.recorded || !SystemName(child.name)) &&
               (!step.recorded || step.expected.folder);
    }
    // 0 with what the folder holds here and what the records say of it, read all through the
    // folders the sweep goes into, else the code that kept the folder from being listed.
    int Gather(const Job::Paths& paths, Gathered& here) {
        if (const int code = List(Tree(kDest), paths.at[kDest], m_job.Slave(), m_job.cancel, here.children,
                                  nullptr, false, !DestIsNas()))
            return code;
        here.steps.resize(here.children.size());
        here.inner.resize(here.children.size());
        for (size_t i = 0; i < here.children.size(); ++i) {
            if (Stopped())
                return ERROR_REQUEST_ABORTED;
            SweepStep& step = here.steps[i];
            step.folder = here.children[i].item.folder;
            step.paths = ChildPaths(m_job, paths, here.children[i].name, step.folder, m_separators);
            step.recorded = ExpectedOf(step.paths.at[kView], step.paths.at[kDestCache], step.paths.at[kDest],
                                       step.folder, step.expected) &&
                            step.expected.exists;
            if (!SweptInto(here.children[i], step))
                continue;
            here.inner[i] = std::make_unique<Gathered>();
            here.inner[i]->code = Gather(step.paths, *here.inner[i]);
            if (here.inner[i]->code == ERROR_REQUEST_ABORTED)
                return ERROR_REQUEST_ABORTED;
        }
        return 0;
    }

    // Looks through a folder about to be removed: a file whose record says another size or
    // time, or that no record holds (another device changed or made it since the records),
    // or that is back at the source, stays, with the folders above it. 0 with the plan, else the code that kept the folder
    // from being listed.
    // A NAS folder whose removal comes here may be on the NAS again: the user's new files in it
    // here went up after the removal and made it again. Those files are recorded, and held to
    // their records alone they went from here and stayed on the NAS only. So the NAS folder is
    // listed once (a folder gone there costs that one look, and the folders in it none): a
    // recorded file it holds stays here. A listing the NAS fails tells nothing of what it
    // holds: the sweep stops with that code and removes nothing, and the pair looks at the
    // folder again once the NAS answers. Taken for a folder gone, it removed here the user's
    // files that went up, which the NAS then held alone.
    //
    // Every record below the folder is read before that listing is asked for (Gather): an
    // upload records its file only once the NAS holds it, so a file recorded by then is in the
    // listing, and one whose upload ends later is not the pair's to this removal. Read after
    // the listing, the record of an upload that ended while the NAS answered took the user's
    // new file for one the NAS had removed, and it went from here.
    int PlanSweep(const Job::Paths& paths, Sweep& sweep) {
        Gathered here;
        if (const int code = Gather(paths, here))
            return code;
        return PlanSweep(paths, here, sweep, true);
    }
    int PlanSweep(const Job::Paths& paths, Gathered& here, Sweep& sweep, bool askSource) {
        std::vector<Child> atSource;
        bool sourceThere = false;
        if (askSource && SourceIsNas() && Guards() && !paths.at[kSource].empty()) {
            const int listed = List(Tree(kSource), paths.at[kSource], m_job.Slave(), m_job.cancel, atSource,
                                    nullptr, false, false, true);
            const bool gone = Missing(static_cast<DWORD>(listed)) || listed == kNasNoSuchItem;
            if (listed != 0 && !gone)
                return listed;
            sourceThere = listed == 0;
        }
        const auto heldAtSource = [&](const std::wstring& name) {
            return std::any_of(atSource.begin(), atSource.end(),
                               [&](const Child& there) { return !there.item.folder && there.name == name; });
        };
        for (size_t i = 0; i < here.children.size(); ++i) {
            if (Stopped())
                return ERROR_REQUEST_ABORTED;
            const Child& child = here.children[i];
            SweepStep& step = here.steps[i];
            if (!step.recorded && SystemName(child.name)) {
                sweep.removable.push_back(std::move(step));
                continue;
            }
            if (here.inner[i]) {
                // One gone before its listing (another device removed it meanwhile) is
                // removed already; the folder's own absence is only told by its own listing.
                if (const int code = here.inner[i]->code) {
                    if (Missing(static_cast<DWORD>(code)))
                        continue;
                    return code;
                }
                auto inner = std::make_unique<Sweep>();
                inner->elsewhere = sweep.elsewhere;
                if (const int code = PlanSweep(step.paths, *here.inner[i], *inner, sourceThere))
                    return code;
                // Here each folder is emptied item by item (RemoveHeldFolder): its plan stays.
                if (inner->keeps)
                    sweep.keeps = true;
                if (inner->keeps || !DestIsNas())
                    step.inner = std::move(inner);
                sweep.removable.push_back(std::move(step));
                continue;
            }
            // Looked at after its record: one that came down here meanwhile has a record of
            // the version it brought, and is here again.
            if (!step.recorded || !Holds(child.item, step.expected) ||
                (!sweep.elsewhere && BackAtTheSource(step.paths)) || (sourceThere && heldAtSource(child.name))) {
                sweep.keeps = true;
                continue;
            }
            sweep.removable.push_back(std::move(step));
        }
        return 0;
    }

    // The removal of a folder held to its records: what is in it is held to its records as
    // well (PlanSweep). A NAS folder whose every item is what the records say goes at once, in
    // one request. A folder here is emptied item by item and goes only once empty, each folder
    // in it too: a file the user saved in it after its listing was read is in no plan, and
    // stays. Removed at once, the whole tree went with what it held by then, the user's new
    // file too. Otherwise each item the plan has goes by itself, held to its own record, and
    // the rest stays with the folders above it, whose records go: the other side removed
    // them, so what stayed is new to the pair. 0 when all went, kDestChanged when some stayed,
    // else the code.
    int RemoveHeldFolder(const Job::Paths& paths, const Expected& expected, bool elsewhere = false) {
        Sweep sweep;
        sweep.elsewhere = elsewhere;
        const int planned = PlanSweep(paths, sweep);
        if (Missing(static_cast<DWORD>(planned)))
            return ERROR_FILE_NOT_FOUND;
        if (planned != 0)
            return planned;
        if (!sweep.keeps && DestIsNas())
            return RemoveHeld(paths.at[kDest], expected);
        if (const int code = RemoveSwept(sweep, !sweep.keeps))
            return code;
        if (!sweep.keeps) {
            const int code = RemoveEmptyFolder(Tree(kDest), paths.at[kDest], m_job.Slave(), m_job.cancel);
            if (code == 0 || Missing(static_cast<DWORD>(code)))
                return 0;
            if (code != ERROR_DIR_NOT_EMPTY)
                return code;
        }
        Remove(Tree(kView), paths.at[kView], m_job.Slave(), m_job.cancel);
        return kDestChanged;
    }
    // `viewWithFolder`: the view entries go with the swept folder's own, all at once, as a
    // folder that went whole had them go. Here an item that cannot go (read-only, open
    // elsewhere) keeps its folders, and the rest goes on: the first such code is the answer, as
    // when the folder went whole. A NAS that fails one is asked no more.
    int RemoveSwept(const Sweep& sweep, bool viewWithFolder = false) {
        int failed = 0;
        for (const SweepStep& step : sweep.removable) {
            if (Stopped())
                return ERROR_REQUEST_ABORTED;
            int code = 0;
            if (step.inner) {
                code = RemoveSwept(*step.inner, viewWithFolder);
                if (code == 0 && step.inner->keeps)
                    continue;
                if (code == 0)
                    code = RemoveEmptyFolder(Tree(kDest), step.paths.at[kDest], m_job.Slave(), m_job.cancel);
            } else {
                code = step.recorded ? RemoveHeld(step.paths.at[kDest], step.expected)
                                     : RemoveItem(Tree(kDest), step.paths.at[kDest], step.folder, nullptr,
                                                  m_job.Slave(), m_job.cancel);
            }
            if (Missing(static_cast<DWORD>(code)))
                code = 0;
            // One that changed meanwhile stays as those planned to stay, as does a folder
            // something new came in.
            if (code == kDestChanged || code == ERROR_DIR_NOT_EMPTY)
                continue;
            if (code != 0) {
                if (code == ERROR_REQUEST_ABORTED || DestIsNas())
                    return code;
                failed = failed ? failed : code;
                continue;
            }
            if (!viewWithFolder)
                Remove(Tree(kView), step.paths.at[kView], m_job.Slave(), m_job.cancel);
            Remove(Tree(kDestCache), step.paths.at[kDestCache], m_job.Slave(), m_job.cancel);
        }
        return failed;
    }

    void Rename(const Job::Paths& entry, bool folder) {
        if (Stopped())
            return;
        Job::Paths paths = entry;
        // A file's rename is its addition under the new name, and the removal of the old
        // one is told first: the program's history has its row from the two.
        EntryKind kind(m_job, folder ? 0 : 1);
        const MoveFlag move(m_job, !folder && Moved());
        const UINT enter = folder ? NORB_RENAME_DIR_ENTER : NORB_RENAME_FILE_ENTER;
        const UINT done = folder ? NORB_RENAME_DIR_COMPLETE : NORB_RENAME_FILE_COMPLETE;
        if (m_job.Report(enter, 0, folder ? 1 : 0, paths, nullptr, nullptr, nullptr, nullptr, 0,
                         &paths.at[kView]) != NORB_PROGRESS_CONTINUE)
            return;
        const Block& dest = m_job.blocks[kDest];
        const Block& view = m_job.blocks[kView];
        // A folder moved on the NAS is noted until its records have moved (SentNote).
        std::optional<SentNote> moving;
        if (folder && DestIsNas() && !SourceIsNas() && !dest.aux.empty() && !view.aux.empty() &&
            !paths.at[kView].empty() && !m_job.blocks[kSource].aux.empty() && !paths.at[kSource].empty())
            moving.emplace(Tree(kView), SentNote::Move{dest.aux, paths.at[kDest], OldView(folder), paths.at[kView],
                                                       m_job.blocks[kSource].aux, paths.at[kSource]});
        int status = ScriptedJobStatus(JobStep::Rename, dest.aux);
        if (status == 0)
            status = dest.aux.empty() ? ERROR_INVALID_PARAMETER : RenameHeld(paths.at[kDest], folder);
        // The folder it goes into may not be here yet (the other side made it with the move,
        // and its own creation has not come over): it is made, and the item moves into it.
        // Not when the item itself is gone: nothing moves then, and the folder made for it
        // stayed behind, empty, where the other side may have removed or renamed it since.
        // A NAS move into a folder it does not have gets an answer the NAS does not name; the
        // item still seen at its old place, the move was not made.
        if ((status == ERROR_PATH_NOT_FOUND || (DestIsNas() && status == kNasNoSuchItem)) && !OldItemGone() &&
            MakeMissingParent(paths.at[kDest]))
            status = RenameHeld(paths.at[kDest], folder);
        else if (status == -1 && DestIsNas() && OldItemThere() && MakeMissingParent(paths.at[kDest]))
            status = RenameHeld(paths.at[kDest], folder);
        // A NAS move of a file into another folder under another name is made in two steps;
        // one whose answer was lost may have stopped between them, the file at the first
        // step's place and at neither of the rename's: the step left is made.
        else if (status == -1 && !folder && DestIsNas() && OldItemGone())
            status = FinishMoveLeftHalfway(paths, status);
        // A file changed here since its record and renamed on the other side in letter case
        // only: on this tree, which ignores case, the new name is the file itself, so no copy
        // can come beside it (the copy is refused for the change, and the file stayed under
        // the old spelling while the other side holds the new one). A rename changes no bytes:
        // the file takes the new spelling as it is, its records follow it, and what changed
        // here goes over under the new name as any change made here does. So on the NAS too,
        // where a copy could come beside the changed file: the PC, which ignores case, could
        // then hold only one of the two spellings, and the NAS's change, left under the old
        // one, never came down. Only for the NAS's file under the very spelling its record
        // has: a file of another spelling there is a distinct one (another device's), and
        // keeps its name; a rename refused on the NAS leaves the copy to come beside it.
        if (status == kDestChanged && !folder && IsCaseOnlyRename(dest.aux, paths.at[kDest]) &&
            (!DestIsNas() || SpeltAsItsRecord(dest.aux))) {
            const int renamed = NorbRenamePath(dest.aux.c_str(), paths.at[kDest].c_str(), Tree(kDest), 2,
                                               FALSE, m_job.Slave(), m_job.cancel, 0);
            if (renamed == 0 || !DestIsNas())
                status = renamed;
        }
        // A file that changed since its record keeps its name; what was renamed on the other
        // side comes under the new name as a new file beside it, and the pair is told of the
        // conflict.
        int32_t verdict = folder ? 1 : 0;
        if (status == kDestChanged && !folder) {
            status = static_cast<int>(CopyInstead(paths));
            if (status == 0)
                verdict = NORB_SYNC_CONFLICT;
            m_job.Note(static_cast<DWORD>(status));
            m_job.Report(done, static_cast<DWORD>(status), verdict, paths);
            return;
        }
        // Nothing under the old name here (it never came over, or went since): the source
        // is carried to the new name, so that the file the other side renamed is not left
        // out. A source gone too leaves nothing to carry.
        if (!folder && (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND)) {
            const DWORD copied = CopyInstead(paths);
            if (copied != ERROR_FILE_NOT_FOUND && copied != ERROR_PATH_NOT_FOUND) {
                m_job.Note(copied);
                m_job.Report(done, copied, verdict, paths);
                return;
            }
        }
        if (status == 0) {
            // The view and cache entries go along where they are given.
            const Block& cache = m_job.blocks[kDestCache];
            if (!cache.aux.empty() && !paths.at[kDestCache].empty())
                MoveEntries(kDestCache, cache.aux, paths.at[kDestCache], folder);
            if (!view.aux.empty() && !paths.at[kView].empty())
                MoveEntries(kView, OldView(folder), paths.at[kView], folder);
            moving.reset();
            if (!folder) {
                kind.Set(3);
                m_job.Report(NORB_MOVE_FILE_COMPLETE, 0, 0, OldPaths(paths));
                kind.Set(1);
            }
        }
        // Cut short or refused without a word of why, the move may have reached the NAS all
        // the same. Refused on the NAS's check of the old place (the item there gone, or not as
        // its records say), it was not made: the folder goes up whole at its new place, and a
        // note kept would take the folder that upload makes there for the move made, and move
        // the old place's records onto files not sent yet, which a look then took for removed
        // on the NAS and removed here.
        if (moving && status == kDestChanged)
            moving.reset();
        if (moving)
            moving->Keep();
        m_job.Note(static_cast<DWORD>(status));
        m_job.Report(done, static_cast<DWORD>(status), folder ? 1 : 0, paths);
    }

    // A renamed item's entries in a view or cache tree go to its new name (MoveRecords). The
    // item is renamed by now, so the entries follow even when the job is being cancelled (the
    // pair closing while it waited for the NAS's answer): the moves are local and quick.
    // Left behind, the next start took the renamed folder for one the pair had never seen,
    // and what was removed from it came back from the other side.
    void MoveEntries(Slot slot, const std::wstring& from, const std::wstring& to, bool folder) {
        MoveRecords(Tree(slot), m_separators[slot], from, to, folder, m_job.Slave(), m_job.cancel,
                    [this] { return Stopped(); });
    }

    // The view entry's old path: as the new path, it may come with its suffix already.
    std::wstring OldView(bool folder) const {
        const Block& view = m_job.blocks[kView];
        return view.aux.empty() || folder || EndsWithSuffix(view.aux, m_job.viewSuffix)
                   ? view.aux
                   : view.aux + m_job.viewSuffix;
    }

    // A rename's old paths, each block's where it is given (its new path where not).
    Job::Paths OldPaths(const Job::Paths& paths) const {
        Job::Paths old = paths;
        for (const Slot slot : {kSource, kDest, kSourceCache, kDestCache})
            if (!m_job.blocks[slot].aux.empty())
                old.at[slot] = m_job.blocks[slot].aux;
        if (!m_job.blocks[kView].aux.empty())
            old.at[kView] = OldView(false);
        return old;
    }

    // Whether the destination's item leaves its folder (a move rather than a rename).
    bool Moved() const {
        const Block& dest = m_job.blocks[kDest];
        if (dest.aux.empty())
            return false;
        const auto parent = [&](const std::wstring& path) {
            const size_t cut = path.find_last_of(m_separators[kDest]);
            return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
        };
        return _wcsicmp(parent(dest.aux).c_str(), parent(dest.path).c_str()) != 0;
    }

    // The file of a rename whose two steps on the NAS stopped between them (moved under its
    // old name into the new folder, or renamed in its old folder first when its name is taken
    // in the new one) is found at the first step's place, as its records say, with no record
    // of another item there, and is renamed on to its new place: 0, else `status` as it was.
    // Size and time tell nothing of a file no record holds (another device's, made there
    // meanwhile): it is taken only when it holds the bytes of the file here, up to
    // kMostHalfwayBytesRead; any other is left, and the file goes up whole.
    int FinishMoveLeftHalfway(const Job::Paths& paths, int status) {
        const Block& dest = m_job.blocks[kDest];
        const std::wstring& from = dest.aux;
        const std::wstring& to = paths.at[kDest];
        const auto nameOf = [](const std::wstring& path, WCHAR separator) {
            const size_t cut = path.find_last_of(separator);
            return cut == std::wstring::npos ? std::wstring() : path.substr(cut + 1);
        };
        const std::wstring fromName = nameOf(from, L'/'), toName = nameOf(to, L'/');
        if (fromName.empty() || toName.empty() || fromName == toName ||
            win32::EqualsNoCase(Parent(from), Parent(to)))
            return status;
        const std::wstring oldView = Given(kView) ? OldView(false) : std::wstring();
        Expected expected;
        if (!ExpectedOf(oldView, m_job.blocks[kDestCache].aux, from, false, expected, true) ||
            !expected.exists)
            return status;
        const WCHAR viewSeparator = m_separators[kView];
        const std::wstring& newView = paths.at[kView];
        if (!oldView.empty() && newView.empty())
            return status;
        const struct {
            std::wstring nas, view;
        } halfway[] = {
            {Join(Parent(to), L'/', fromName),
             oldView.empty() ? std::wstring()
                             : Join(Parent(newView), viewSeparator, nameOf(oldView, viewSeparator))},
            {Join(Parent(from), L'/', toName),
             oldView.empty() ? std::wstring()
                             : Join(Parent(oldView), viewSeparator, nameOf(newView, viewSeparator))}};
        for (const auto& place : halfway) {
            Item known;
            if (Stopped() || (!place.view.empty() && ReadRecord(Tree(kView), place.view, known)) ||
                CheckByLook(Tree(kDest), place.nas, expected, m_job.Slave(), m_job.cancel) != 0)
                continue;
            bool same = false;
            if (expected.size > kMostHalfwayBytesRead || paths.at[kSource].empty() ||
                CompareFileBytes(Tree(kSource), paths.at[kSource], Tree(kDest), place.nas, m_job.Slave(),
                                 m_job.cancel, same) != 0 ||
                !same)
                continue;
            return NorbRenamePath(place.nas.c_str(), to.c_str(), Tree(kDest), 2, FALSE, m_job.Slave(),
                                  m_job.cancel, 0) == 0
                       ? 0
                       : status;
        }
        return status;
    }

    // The rename of the destination's old item, held to what its view (else cache) entry says
    // of it: a NAS checks it on the move's own request, any other tree is looked at first.
    int RenameHeld(const std::wstring& to, bool folder) {
        const Block& dest = m_job.blocks[kDest];
        const std::wstring oldView = OldView(folder);
        Expected expected;
        if (ExpectedOf(Given(kView) ? oldView : std::wstring(), m_job.blocks[kDestCache].aux, dest.aux,
                       folder, expected, true) &&
            expected.exists) {
            if (Profiled())
                return RenameItem(Tree(kDest), dest.aux, to, &expected, m_job.Slave(), m_job.cancel);
            if (const int checked = CheckByLook(Tree(kDest), dest.aux, expected, m_job.Slave(), m_job.cancel))
                return checked;
        }
        return NorbRenamePath(dest.aux.c_str(), to.c_str(), Tree(kDest), 2, FALSE, m_job.Slave(),
                              m_job.cancel, 0);
    }

    // Whether the view entry found for the copy is another item's record: its own name spelt
    // otherwise in letter case (its folder spelt as asked) while the file here has the name as
    // the copy spells it, so the record is of the item this file's name had before (removed
    // here, the name made again in another case). A file here still spelt as its record (the
    // NAS renamed it, and the copy goes under the NAS's spelling) keeps its record, and so does
    // a copy sent to the NAS's file under another spelling than the file's here (the user's
    // rename in letter case refused for another device's file of the new spelling, the change
    // going to the pair's file under the old one): the view entry the program hands over is
    // spelt as the file here, but the copy's own name is the record's.
    bool RecordOfAnotherSpelling(const Job::Paths& paths) {
        const auto spelt = [&](Slot slot, const std::wstring& path, BOOL folder) {
            BOOL present = FALSE;
            return !path.empty() &&
                   NorbIsPathPresent(Tree(slot), 2, path.c_str(), folder, TRUE, L"", m_job.cancel,
                                     &present) == 0 &&
                   present;
        };
        const std::wstring& view = paths.at[kView];
        const std::wstring& source = paths.at[kSource];
        if (SourceIsNas() || spelt(kView, view, FALSE) || !spelt(kView, Parent(view), TRUE) ||
            !spelt(kSource, source, FALSE))
            return false;
        const auto leaf = [](const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); };
        std::wstring named = leaf(view);
        if (EndsWithSuffix(named, m_job.viewSuffix))
            named.resize(named.size() - m_job.viewSuffix.size());
        return named == leaf(source) && leaf(paths.at[kDest]) == leaf(source);
    }

    // Whether a path's last name is spelt exactly as the view record's that the job names.
    bool SpeltAsItsRecord(const std::wstring& path) const {
        std::wstring record = OldView(false);
        if (record.empty())
            return false;
        if (EndsWithSuffix(record, m_job.viewSuffix))
            record.resize(record.size() - m_job.viewSuffix.size());
        const auto leaf = [](const std::wstring& text, WCHAR separator) {
            const size_t cut = text.rfind(separator);
            return cut == std::wstring::npos ? text : text.substr(cut + 1);
        };
        return leaf(path, m_separators[kDest]) == leaf(record, m_separators[kView]);
    }

    // The source of a refused rename carried to the new name as a new file, with its view and
    // cache entries there: 0 or the code.
    DWORD CopyInstead(const Job::Paths& paths) {
        FileRun f;
        f.paths = paths;
        f.quiet = true;
        Item source;
        if (const int code =
                Look(Tree(kSource), paths.at[kSource], m_job.Slave(), m_job.cancel, source, true))
            return static_cast<DWORD>(code);
        if (!source.exists || source.folder)
            return ERROR_FILE_NOT_FOUND;
        f.Take(source);
        f.guarded = Guards();
        Sending sending(*this, f);
        NorbResumeInfo none{};
        DWORD status = CarryWhole(f, none);
        NorbThumbnailInfo thumbnails{};
        if (status == 0)
            status = AfterCopy(f, thumbnails, false);
        return status;
    }

    // --- scans ----------------------------------------------------------------------

    void ScanTop(const Job::Paths& paths, bool folder) {
        Item source;
        // A build of one file's cache mirrors the file as the source answers for it now, as the
        // build of a folder mirrors each entry it lists. The program asks for it when a
        // transfer held to the file's mirror entry found the NAS holding another version (a
        // download refused for its length): the mirror then still holds the old figures, and
        // every download that followed was held to them and refused again, until the NAS's log
        // told of the change. An entry another job wrote after the look keeps what it wrote.
        const bool mirrorFile = !folder && BuildsCache() && !paths.at[kSourceCache].empty();
        std::optional<ListingStamp> lookedAt;
        if (mirrorFile)
            lookedAt.emplace();
        const int code = Look(Tree(kSource), paths.at[kSource], m_job.Slave(), m_job.cancel, source);
        if (mirrorFile && code == 0 && source.exists && !source.folder &&
            !Written().WrittenAfter(paths.at[kSourceCache], lookedAt->value))
            WriteEntry(Tree(kSourceCache), paths.at[kSourceCache], source, m_job.Slave(), m_job.cancel);
        lookedAt.reset();
        if (code != 0 || !source.exists) {
            const DWORD status = code != 0 ? static_cast<DWORD>(code) : ERROR_PATH_NOT_FOUND;
            m_job.Note(status);
            m_job.Report(folder ? NORB_SCAN_DIR_COMPLETE : NORB_SCAN_FILE_COMPLETE, status, NORB_SYNC_UNKNOWN,
                         paths);
            return;
        }
        if (!source.folder && SourceIsRecords())
            ReadRecord(Tree(kSource), paths.at[kSource], source);
        Scan(paths, source);
    }

    // A cache tree holds the NAS's entries as empty files whose view records carry the
    // NAS's size and time: a scan from it (a repair of the cache against the local folder)
    // compares what the records say, never the empty files themselves. Each of its folders
    // also holds a ".telva" folder of the cache's own (the mark that it was built whole),
    // which stands for nothing on the NAS and is no entry of the scan's.
    bool SourceIsRecords() const { return (m_job.Low() & NORB_FIX_CACHE) != 0; }
    void TakeRecords(const std::wstring& folder, std::vector<Child>& children) {
        std::erase_if(children, IsCacheMark);
        FillFromRecords(kSource, folder, children, false);
    }
    static bool IsCacheMark(const Child& child) {
        return child.item.folder && win32::EqualsNoCase(child.name, L".telva");
    }

    // Gives the file entries among `children` the times and sizes their view records in
    // `folder` hold, the folder's records read once (each entry looked up where that read
    // fails). With `complete`, an entry whose record is missing or lacks its time or size is
    // an answer the records cannot give: false at once, the rest left as they are.
    bool FillFromRecords(Slot slot, const std::wstring& folder, std::vector<Child>& children, bool complete) {
        ChildRecords records;
        const bool read = ReadChildRecords(Tree(slot), folder, records);
        constexpr DWORD kTimeAndSize = NORB_VIEW_TIME | NORB_VIEW_SIZE;
        for (Child& child : children) {
            if (child.item.folder)
                continue;
            if (!read) {
                if (!ReadRecord(Tree(slot), Join(folder, m_separators[slot], child.name), child.item) &&
                    complete)
                    return false;
                continue;
            }
            const ViewTimes* record = records.Find(child.name);
            if (complete && (!record || (record->fields & kTimeAndSize) != kTimeAndSize))
                return false;
            if (!record)
                continue;
            if (record->fields & NORB_VIEW_TIME)
                child.item.write = record->write;
            if (record->fields & NORB_VIEW_SIZE)
                child.item.size = record->size;
        }
        return true;
    }

    // The view entries of a folder and their records, read once for all its entries: an
    // entry counts as recorded only while it is there, as a look-up of it would answer.
    struct ViewFolder {
        FolderNames entries;
        ChildRecords records;
        // The folder held a record of the pair's when it was read (an entry other than its
        // ".telva" marks): the pair has synced it before. The view is read before the folder's
        // entries are scanned, so the records the scan itself writes do not count.
        bool synced = false;
        bool Holds(std::wstring_view name, bool folder, Item& item) {
            const Child* entry = entries.FindFolded(name);
            if (!entry || entry->item.folder != folder)
                return false;
            if (folder)
                return true;
            const ViewTimes* record = records.Find(name);
            if (!record || record->fields == 0)
                return false;
            item.exists = true;
            item.write = record->write;
            item.size = record->size;
            return true;
        }
    };
    bool ReadViewFolder(const std::wstring& folder, ViewFolder& view) {
        std::vector<Child> children;
        if (folder.empty() || !ReadChildRecords(Tree(kView), folder, view.records) ||
            List(Tree(kView), folder, m_job.Slave(), m_job.cancel, children, nullptr, false, true, true) != 0)
            return false;
        view.synced = std::any_of(children.begin(), children.end(), [&](const Child& child) {
            if (child.item.folder)
                return !win32::EqualsNoCase(child.name, L".telva");
            const ViewTimes* record = view.records.Find(child.name);
            return record && record->fields != 0;
        });
        view.entries.Take(std::move(children));
        return true;
    }
    // Whether the pair has synced the folder of an entry before (see ViewFolder::synced). A
    // walk reads a folder's view before its entries (`walked`): one it could not read (none
    // yet, as in a first sync) is a folder never synced, even once the walk has made records
    // below it. An entry scanned by itself (a scan of one file, a view path moved) has its
    // folder's view read here; a folder whose view cannot be read counts as never synced.
    bool FolderSyncedBefore(const Job::Paths& paths, const ViewFolder* viewFolder, bool walked) {
        if (viewFolder || walked)
            return viewFolder && viewFolder->synced;
        const std::wstring& path = paths.at[kView];
        const size_t cut = path.find_last_of(m_separators[kView]);
        if (path.empty() || cut == std::wstring::npos || cut == 0)
            return false;
        ViewFolder folder;
        return ReadViewFolder(path.substr(0, cut), folder) && folder.synced;
    }
    static std::wstring_view LeafOf(const std::wstring& path) {
        const size_t cut = path.find_last_of(L"\\/");
        return cut == std::wstring::npos ? std::wstring_view(path) : std::wstring_view(path).substr(cut + 1);
    }

    // The verdict of an entry that the source holds. `listed` is the destination's entry
    // from the listing of its folder, when the folder was listed; `walked`: the entry is one
    // of a walk's, whose folder's view (`viewFolder`) was read before its entries.
    int Verdict(const Job::Paths& paths, const Item& source, bool& descend, const Item* listed,
                ViewFolder* viewFolder, bool walked = false) {
        descend = false;
        int scripted = 0;
        if (ScriptedVerdict(paths.at[kSource], scripted))
            return scripted;
        // The entries of a working area (inside the source tree's own marker folder) are
        // marks of the items of that tree, never their content: each one is reported for
        // the program to settle, and nothing is carried from it, whatever the other side
        // holds.
        if (m_workingArea) {
            descend = source.folder;
            return NORB_SYNC_EQUAL;
        }
        Item dest;
        if (listed) {
            dest = *listed;
        } else if (int code = Look(Tree(kDest), paths.at[kDest], m_job.Slave(), m_job.cancel, dest);
                   code != 0) {
            m_lookStatus = static_cast<DWORD>(code);
            return NORB_SYNC_UNKNOWN;
        }
        Item view;
        bool viewed = false;
        if (viewFolder) {
            viewed = viewFolder->Holds(LeafOf(paths.at[kView]), source.folder, view);
        } else if (!paths.at[kView].empty()) {
            if (source.folder) {
                BOOL present = FALSE;
                viewed = NorbIsPathPresent(Tree(kView), 2, paths.at[kView].c_str(), TRUE, FALSE,
                                           m_job.Slave(), m_job.cancel, &present) == 0 &&
                         present;
            } else {
                viewed = ReadRecord(Tree(kView), paths.at[kView], view);
            }
        }
        // An item gone from the destination since its record goes from the source too, unless
        // the source changed since: a change is never lost to a removal, it is carried anew.
        // A removal is never taken from an answer older than the record: the destination's
        // listing or look comes before the record is read, and the program's own addition
        // that ends in between (a folder made on the NAS, a file sent up or brought down)
        // writes its record once the item is there; the NAS's mirror lags further behind (it
        // learns the program's changes from the NAS's log). The destination is asked again
        // now: an item it lacks still is one it removed since the record.
        // A local side is compared with its record exactly, a NAS side within the 2 s step.
        const bool sourceFine = !SourceIsNas() && !SourceIsRecords();
        const bool destFine = !DestIsNas();
        if (!dest.exists && viewed && (source.folder || AsRecorded(source, view, sourceFine))) {
            Item asked;
            const int code = Look(Tree(kDest), paths.at[kDest], m_job.Slave(), m_job.cancel, asked);
            if (code != 0) {
                m_lookStatus = static_cast<DWORD>(code);
                return NORB_SYNC_UNKNOWN;
            }
            dest = asked;
        }
        if (!dest.exists)
            return viewed && (source.folder || AsRecorded(source, view, sourceFine)) ? NORB_SYNC_REMOVE
                                                                                     : NORB_SYNC_COPY;
        if (source.folder != dest.folder)
            return NORB_SYNC_CONFLICT;
        if (source.folder) {
            descend = true;
            return NORB_SYNC_EQUAL;
        }
        const bool sourceChanged = viewed && !AsRecorded(source, view, sourceFine);
        const bool destChanged = viewed && !AsRecorded(dest, view, destFine);
        // The two sides are compared within the 2 s step, which a local file's own edit of the
        // same size, saved a moment after the last sync, lies within: when only that side is
        // not as its record says, the edit is carried, not taken for the other side's file.
        if (SameContent(source, dest) && sourceChanged == destChanged) {
            // Both sides hold the same file and no record says so (a transfer whose bytes
            // arrived while its answer was lost or before its record was written, a file made
            // alike on both sides): the file is in step, and is recorded as such, so that a
            // later removal on either side takes it for what it is and not for something new
            // to the pair.
            const bool recorded = (!viewed || sourceChanged) && RecordsInStep() && !paths.at[kView].empty();
            // The record holds one time, which a later scan compares the local file with
            // exactly and which the NAS checks the next upload against to the second: a local
            // file and a NAS file of other seconds are brought to the NAS's time first.
            const bool retime =
                recorded && SourceIsNas() != DestIsNas() && !SameSecond(source.write, dest.write);
            // Both changed since the record, to one size and time: another device's edit and
            // one made here, saved a moment apart, are two versions all the same, and only the
            // same bytes are one. So are two files with no record in a folder the pair has
            // synced before (made on both sides while the program was not running). A folder's
            // first sync keeps the size-and-time rule, so that two trees already alike fetch
            // nothing, for files of one second: a file is given another time only once its
            // bytes are known to be the NAS's.
            const bool localDest = SourceIsNas() && !DestIsNas();
            const Slot local = localDest ? kDest : kSource;
            FileMark compared;
            int marked = ERROR_NOT_SUPPORTED;
            if ((sourceChanged || (!viewed && (retime || FolderSyncedBefore(paths, viewFolder, walked)))) &&
                !SourceIsRecords()) {
                // The file given the NAS's time is the one these bytes were read from.
                if (retime)
                    marked = MarkLocalFile(Tree(local), paths.at[local], m_job.Slave(), m_job.cancel, compared);
                if (marked != 0 && marked != ERROR_NOT_SUPPORTED) {
                    m_lookStatus = static_cast<DWORD>(marked);
                    return NORB_SYNC_UNKNOWN;
                }
                bool same = false;
                if (const int code = CompareFileBytes(Tree(kSource), paths.at[kSource], Tree(kDest),
                                                      paths.at[kDest], m_job.Slave(), m_job.cancel, same)) {
                    m_lookStatus = static_cast<DWORD>(code);
                    return NORB_SYNC_UNKNOWN;
                }
                if (!same)
                    return NORB_SYNC_CONFLICT;
            }
            if (recorded) {
                Item kept = localDest ? dest : source;
                if (retime) {
                    const Item& nas = localDest ? source : dest;
                    const int code = marked != 0 ? marked
                                                 : RetimeHeldFile(Tree(local), paths.at[local], kept, compared,
                                                                  nas.write, m_job.Slave(), m_job.cancel, kept.write);
                    // Saved or removed here since it was compared: the record takes the version
                    // compared under the NAS's time, so the change goes up held to the NAS's
                    // file as it was found. A file another program holds open to write it is
                    // left unrecorded and looked at again; so is another file of the version
                    // compared, whose bytes the compare never read. A file whose time could not
                    // be set keeps its own. So does one saved since under the NAS's very time
                    // and the compared size: the version compared under that time would be its
                    // record, and the next look would pass its bytes for the NAS's.
                    if (code == ERROR_SHARING_VIOLATION || code == kNotTheFileCompared ||
                        code == kSavedUnderTheTimeGiven) {
                        m_lookStatus = static_cast<DWORD>(code == ERROR_SHARING_VIOLATION ? code : kDestChanged);
                        return NORB_SYNC_UNKNOWN;
                    }
                    if (code == kDestChanged)
                        kept.write = nas.write;
                }
                WriteEntry(Tree(kView), paths.at[kView], kept, m_job.Slave(), m_job.cancel);
            }
            return NORB_SYNC_EQUAL;
        }
        if (!viewed)
            return NORB_SYNC_CONFLICT;
        if (sourceChanged && destChanged)
            return NORB_SYNC_CONFLICT;
        return sourceChanged ? NORB_SYNC_COPY : NORB_SYNC_DEFERRED;
    }

    // A scan of the pair's own trees that keeps the view records (not a repair from the
    // cache's records, nor a job of the activity dialogs, which only look).
    bool RecordsInStep() const {
        return Given(kView) && !SourceIsRecords() && !m_workingArea && (m_job.Low() & 0xE000) == 0;
    }

    // The entries of a destination folder, found by name as a look-up of one path finds
    // it: the exact name first, else one that differs only in case.
    // False when the folder cannot be listed.
    bool ListDest(const std::wstring& folder, FolderNames& listing) {
        std::vector<Child> children;
        if (folder.empty() || List(Tree(kDest), folder, m_job.Slave(), m_job.cancel, children, nullptr, false,
                                   !DestIsNas()) != 0)
            return false;
        listing.Take(std::move(children));
        return true;
    }

    // A scan from the local folder that is given the NAS's mirror compares against the
    // mirror, as the program's own look-ups do: a mirror folder whose build completed (its
    // ".built" marker is there) answers for the NAS folder with its entries and their
    // records, which hold the NAS's sizes and times, and the NAS is not asked. A folder not
    // built, or a file entry without its record, leaves the answer to the NAS's listing.
    bool ListDestMirror(const std::wstring& mirror, FolderNames& listing) {
        if (!DestIsNas() || SourceIsNas() || !Given(kDestCache) || mirror.empty())
            return false;
        const WCHAR separator = m_separators[kDestCache];
        BOOL built = FALSE;
        if (NorbIsPathPresent(Tree(kDestCache), 2,
                              Join(Join(mirror, separator, L".telva"), separator, L".built").c_str(), FALSE,
                              FALSE, m_job.Slave(), m_job.cancel, &built) != 0 ||
            !built)
            return false;
        std::vector<Child> children;
        if (List(Tree(kDestCache), mirror, m_job.Slave(), m_job.cancel, children, nullptr, false, true) != 0)
            return false;
        std::erase_if(children, IsCacheMark);
        if (!FillFromRecords(kDestCache, mirror, children, true))
            return false;
        listing.Take(std::move(children));
        return true;
    }

    // A local item renamed in letter case only (while the program was not running to see it):
    // the NAS and the view record still spell it as it was, so the entry's destination,
    // mirror and view paths keep the recorded spelling and only its source path has the new
    // one. The program tells the rename from that difference; the entry is compared with
    // the item under its recorded name, and so is what lies below a folder.
    void KeepRecordedName(Job::Paths& paths, const Child& source, const std::wstring& destName,
                          ViewFolder& view) {
        if (destName == source.name || !RecordsInStep() || SourceIsNas() || !DestIsNas())
            return;
        const std::wstring viewName = source.item.folder ? destName : destName + m_job.viewSuffix;
        const Child* recorded = view.entries.FindFolded(viewName);
        if (!recorded || recorded->name != viewName || recorded->item.folder != source.item.folder)
            return;
        const auto rename = [&](Slot slot, const std::wstring& name) {
            std::wstring& path = paths.at[slot];
            const size_t cut = path.find_last_of(m_separators[slot]);
            if (!path.empty() && cut != std::wstring::npos)
                path = path.substr(0, cut + 1) + name;
        };
        rename(kDest, destName);
        rename(kDestCache, destName);
        rename(kView, viewName);
    }

    // A cache-building scan with a folder depth walks that many levels: a folder at the limit
    // is compared but neither listed nor built, and its report carries a non-zero entry
    // argument and, when both sides hold it, the verdict "deferred" (its content waits for a
    // job of its own, which finds no ".built" there); other folders keep their verdict.
    bool AtDepthLimit(int level) const {
        return BuildsCache() && m_job.folderDepth > 0 && level >= m_job.folderDepth;
    }

    // The entry's paths come by value: each entry of a walk is made for its own scan, and
    // only its view path is kept aside, to tell whether the program moved it.
    void Scan(Job::Paths paths, const Item& source, const Item* listedDest = nullptr,
              ViewFolder* viewFolder = nullptr, int level = 0) {
        if (Stopped())
            return;
        const std::wstring givenView = paths.at[kView];
        ++m_job.m_progress.dwEntriesSeen;
        m_job.m_progress.llFileSize = source.size;
        m_job.m_progress.ullLastWriteTime = Ticks(source.write);
        const bool folder = source.folder;
        if (m_job.Report(folder ? NORB_SCAN_DIR_ENTER : NORB_SCAN_FILE_ENTER, 0, folder ? 1 : 0, paths,
                         nullptr, nullptr, nullptr, nullptr, 0, &paths.at[kView]) != NORB_PROGRESS_CONTINUE)
            return;
        m_lookStatus = 0;
        DWORD status = static_cast<DWORD>(ScriptedJobStatus(JobStep::Scan, paths.at[kSource]));
        bool descend = false;
        // A view path the program moved elsewhere is read by itself.
        if (paths.at[kView] != givenView)
            viewFolder = nullptr;
        const bool walked = level > 0 && paths.at[kView] == givenView;
        int verdict =
            status == 0 ? Verdict(paths, source, descend, listedDest, viewFolder, walked) : NORB_SYNC_UNKNOWN;
        if (status == 0)
            status = m_lookStatus;
        if (folder && AtDepthLimit(level)) {
            m_job.Note(status);
            m_job.Report(NORB_SCAN_DIR_COMPLETE, status,
                         status == 0 && descend ? NORB_SYNC_DEFERRED : verdict, paths, nullptr, nullptr,
                         nullptr, nullptr, 0, nullptr, 1);
            return;
        }
        // Above the limit every folder is listed, whether or not the other side holds it.
        if (folder && status == 0 && BuildsCache() && m_job.folderDepth > 0)
            descend = true;
        if (folder && status == 0 && descend) {
            std::vector<Child> children, unusable;
            std::optional<ListingStamp> listedAt;
            if (BuildsCache())
                listedAt.emplace();
            status = static_cast<DWORD>(List(Tree(kSource), paths.at[kSource], m_job.Slave(), m_job.cancel,
                                             children, &unusable, !DestIsNas(), !SourceIsNas()));
            // A folder whose listing failed was not compared: its own verdict tells only that
            // both sides hold it, not what it holds. It is reported as not compared, so that
            // the program looks at it again; reported in step, what the other side held there
            // waited for the next full pass. A folder gone since its look keeps its verdict:
            // another look would only find it gone.
            if (status != 0 && status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND)
                verdict = NORB_SYNC_UNKNOWN;
            if (status == 0 && SourceIsRecords())
                TakeRecords(paths.at[kSource], children);
            // The folder's mirror is made a run of entries ahead of the walk rather than whole
            // before it: a large folder's entries cost a file each, and the program starts on
            // what its first entries ask for while the rest are being made. Each entry's own
            // mirror entry is there before it is reported, as before; the listing's stamp is
            // held until the last run is written.
            std::optional<MirrorRuns> mirror;
            if (status == 0 && BuildsCache() &&
                StartMirror(paths, children, listedAt->value, mirror.emplace()))
                MirrorUpTo(children, std::min(children.size(), kMirrorRun), *mirror);
            else
                mirror.reset();
            const auto mirrorAhead = [&](size_t i) {
                if (!mirror || mirror->ended)
                    return;
                if (i >= mirror->next)
                    MirrorUpTo(children, std::min(children.size(), i + kMirrorRun), *mirror);
                if (mirror->next == children.size()) {
                    EndMirror(children, *mirror);
                    listedAt.reset();
                }
            };
            mirrorAhead(0);
            if (!mirror)
                listedAt.reset();
            for (const Child& child : unusable) {
                if (Stopped())
                    break;
                ++m_job.m_progress.dwEntriesSeen;
                m_job.Note(ERROR_INVALID_NAME);
                m_job.Report(child.item.folder ? NORB_SCAN_DIR_COMPLETE : NORB_SCAN_FILE_COMPLETE,
                             ERROR_INVALID_NAME, NORB_SYNC_UNKNOWN,
                             ChildPaths(m_job, paths, child.name, child.item.folder, m_separators));
            }
            // One listing of the destination folder answers for all its entries; a folder
            // that cannot be listed is asked entry by entry.
            FolderNames dest;
            const bool listed = !m_workingArea && (ListDestMirror(paths.at[kDestCache], dest) ||
                                                   ListDest(paths.at[kDest], dest));
            ViewFolder view;
            const bool viewRead = !paths.at[kView].empty() && ReadViewFolder(paths.at[kView], view);
            const Item absent;
            for (size_t i = 0; i < children.size(); ++i) {
                const Child& child = children[i];
                if (Stopped())
                    break;
                mirrorAhead(i);
                if (IsMarker(paths, child.name))
                    continue;
                const Item* known = nullptr;
                Job::Paths childPaths = ChildPaths(m_job, paths, child.name, child.item.folder, m_separators);
                if (listed) {
                    const Child* found = dest.Find(child.name);
                    known = found ? &found->item : &absent;
                    if (found && viewRead)
                        KeepRecordedName(childPaths, child, found->name, view);
                }
                Scan(std::move(childPaths), child.item, known, viewRead ? &view : nullptr, level + 1);
            }
            // A walk that stopped early still leaves the mirror as whole as the listing made it.
            if (mirror && !mirror->ended) {
                MirrorUpTo(children, children.size(), *mirror);
                EndMirror(children, *mirror);
            }
            listedAt.reset();
            if (Stopped())
                return; // a cancelled walk reports only its end
            if (status == 0 && BuildsCache())
                MarkBuilt(paths);
        } else if (folder && status == 0 && BuildsCache()) {
            // A folder the other side lacks is carried whole by the action its verdict asks
            // for; its cache is still built below it, without reports of its entries.
            status = BuildQuietly(paths);
        }
        m_job.Note(status);
        m_job.Report(folder ? NORB_SCAN_DIR_COMPLETE : NORB_SCAN_FILE_COMPLETE, status, verdict, paths);
    }

    DWORD BuildQuietly(const Job::Paths& paths) {
        std::vector<Child> children;
        DWORD status = 0;
        {
            const ListingStamp listedAt;
            // An unusable name stays out of the cache: the copy of this folder reports it.
            status = static_cast<DWORD>(List(Tree(kSource), paths.at[kSource], m_job.Slave(), m_job.cancel,
                                             children, nullptr, !DestIsNas(), !SourceIsNas()));
            if (status != 0)
                return status;
            Mirror(paths, children, listedAt.value);
        }
        for (const Child& child : children) {
            if (Stopped())
                return ERROR_REQUEST_ABORTED;
            if (child.item.folder && !IsMarker(paths, child.name))
                if (DWORD below = BuildQuietly(ChildPaths(m_job, paths, child.name, true, m_separators)))
                    status = below;
        }
        if (status == 0)
            MarkBuilt(paths);
        return status;
    }

    // A scan that builds the source's cache mirrors each folder it listed into it.
    bool BuildsCache() const { return (m_job.Low() & NORB_BUILD_FULL_CACHE) && Given(kSourceCache); }

    // A folder's mirror under way: the cache folder as it stood before the first run (its
    // entries and their records read once), and how far the listed entries are written.
    struct MirrorRuns {
        std::wstring cache;
        WCHAR separator = L'\\';
        ULONGLONG listedAt = 0;
        bool cachedListed = false;
        std::vector<Child> cached;
        ChildRecords records;
        std::unordered_set<std::wstring> cachedFiles;
        size_t next = 0; // the first listed entry not written yet
        bool ended = false;
    };
    // The file entries are made a run at a time, and each run's records are written after
    // them in one transaction (a run bounds what is held for a folder of any size).
    static constexpr size_t kMirrorRun = 256;

    // `listedAt`: the stamp taken before the source was listed. An entry written since is
    // left as it is. False when the cache folder cannot be made (nothing is mirrored).
    bool StartMirror(const Job::Paths& paths, const std::vector<Child>& children, ULONGLONG listedAt,
                     MirrorRuns& m) {
        m.cache = paths.at[kSourceCache];
        if (m.cache.empty() || MakeFolder(Tree(kSourceCache), m.cache, m_job.Slave(), m_job.cancel) != 0)
            return false;
        m.separator = m_separators[kSourceCache];
        m.listedAt = listedAt;
        // The mirror as it stands, its entries and their records each read once for the
        // folder: a file whose entry already holds the listed size and time (a build
        // again over a folder in step, the program's own uploads) is left as it is, which
        // is all that writing it again would leave.
        m.cachedListed = List(Tree(kSourceCache), m.cache, m_job.Slave(), m_job.cancel, m.cached, nullptr,
                              false, true, true) == 0;
        if (m.cachedListed && ReadChildRecords(Tree(kSourceCache), m.cache, m.records))
            for (const Child& entry : m.cached)
                if (!entry.item.folder)
                    m.cachedFiles.insert(entry.name);
        // What the NAS no longer holds leaves the mirror first: those names are none of the
        // listed ones the runs write.
        if (m.cachedListed)
            RemoveUnlisted(children, m);
        return true;
    }

    // Writes the listed entries up to `end` (not included).
    void MirrorUpTo(const std::vector<Child>& children, size_t end, MirrorRuns& m) {
        const auto holds = [&](const Child& child) {
            if (child.item.folder || !m.cachedFiles.count(child.name))
                return false;
            const ViewTimes* record = m.records.Find(child.name);
            return record &&
                   (record->fields & (NORB_VIEW_TIME | NORB_VIEW_SIZE)) ==
                       (NORB_VIEW_TIME | NORB_VIEW_SIZE) &&
                   record->size == child.item.size &&
                   record->write.dwLowDateTime == child.item.write.dwLowDateTime &&
                   record->write.dwHighDateTime == child.item.write.dwHighDateTime;
        };
        // An entry some job wrote since it was made here keeps what that job wrote: it is
        // asked again right before its record is written.
        std::vector<TimesRecord> files;
        std::vector<ULONGLONG> madeAt;
        const auto untouched = [&](size_t i) { return !Written().WrittenAfter(files[i].path, madeAt[i]); };
        const auto writeRecords = [&] {
            if (!WriteTimesRecords(Tree(kSourceCache), files, untouched))
                for (size_t i = 0; i < files.size(); ++i)
                    if (untouched(i)) {
                        Item item;
                        item.write = files[i].write;
                        item.size = files[i].size;
                        WriteEntry(Tree(kSourceCache), files[i].path, item, m_job.Slave(), m_job.cancel);
                    }
            files.clear();
            madeAt.clear();
        };
        for (; m.next < end; ++m.next) {
            const Child& child = children[m.next];
            if (holds(child))
                continue;
            std::wstring entry = Join(m.cache, m.separator, child.name);
            if (Written().WrittenAfter(entry, m.listedAt))
                continue;
            if (child.item.folder) {
                WriteEntry(Tree(kSourceCache), entry, child.item, m_job.Slave(), m_job.cancel);
                continue;
            }
            const ULONGLONG made = Written().Wrote(entry);
            HANDLE file = nullptr;
            if (OpenEntryFile(Tree(kSourceCache), entry, m_job.Slave(), m_job.cancel, file) != 0)
                continue;
            NorbCloseFile(&file);
            files.push_back({std::move(entry), child.item.write, child.item.size});
            madeAt.push_back(made);
            if (files.size() == kMirrorRun)
                writeRecords();
        }
        writeRecords();
    }

    // Once every listed entry is written: a cache folder that could not be listed before is
    // listed now for what the NAS no longer holds.
    void EndMirror(const std::vector<Child>& children, MirrorRuns& m) {
        m.ended = true;
        if (m.cachedListed)
            return;
        if (List(Tree(kSourceCache), m.cache, m_job.Slave(), m_job.cancel, m.cached, nullptr, false, true,
                 true) != 0)
            return;
        RemoveUnlisted(children, m);
    }

    // An entry that came into the mirror after the listing was taken was written after the
    // NAS's listing too, and stays either way.
    void RemoveUnlisted(const std::vector<Child>& children, const MirrorRuns& m) {
        std::unordered_set<std::wstring> listed;
        for (const Child& child : children)
            listed.insert(child.name);
        for (const Child& entry : m.cached) {
            if (win32::EqualsNoCase(entry.name, L".telva") || listed.count(entry.name))
                continue;
            const std::wstring path = Join(m.cache, m.separator, entry.name);
            if (!Written().WrittenAfter(path, m.listedAt))
                Remove(Tree(kSourceCache), path, m_job.Slave(), m_job.cancel);
        }
    }

    // The whole folder's mirror at once (a folder built without reports of its entries).
    void Mirror(const Job::Paths& paths, const std::vector<Child>& children, ULONGLONG listedAt) {
        MirrorRuns m;
        if (!StartMirror(paths, children, listedAt, m))
            return;
        MirrorUpTo(children, children.size(), m);
        EndMirror(children, m);
    }

    void MarkBuilt(const Job::Paths& paths) {
        const std::wstring& cache = paths.at[kSourceCache];
        const WCHAR separator = m_separators[kSourceCache];
        WriteEntry(Tree(kSourceCache), Join(Join(cache, separator, L".telva"), separator, L".built"), Item{},
                   m_job.Slave(), m_job.cancel);
    }

    Job& m_job;
    WCHAR m_separators[kSlots];
    DWORD m_lookStatus = 0;
    bool m_workingArea = false;
    // A folder copy to or from the NAS carries its files side by side, on these workers (made at its
    // first file).
    bool m_beside = false;
    std::unique_ptr<Beside> m_workers;
};

// An import job: the folder tree of a card or a device copied, or only counted, into one
// folder. Every file is proposed at the destination folder under its own name, and goes
// where the program's answer to its report puts it; the program picks the files and
// folders it wants by its answers, and what it leaves out counts nowhere.
class ImportRunner {
public:
    explicit ImportRunner(Job& job) : m_job(job) {
        m_sourceSeparator = SeparatorOf(job.blocks[kSource].tree);
        m_destSeparator = SeparatorOf(job.blocks[kDest].tree);
        m_job.writableDest = true;
    }

    void Run() {
        Job::Paths top;
        top.at[kSource] = m_job.blocks[kSource].path;
        top.at[kDest] = m_job.blocks[kDest].path;
        m_job.Report(NORB_JOB_START, 0, 0, top);
        if (!Counting() && !m_job.Stopped())
            m_job.Report(NORB_IMPORT_COPY_BEGIN, 0, 0, top);
        Item root;
        int code = Look(Tree(kSource), top.at[kSource], m_job.Slave(), m_job.cancel, root);
        if (code == 0 && !(root.exists && root.folder))
            code = ERROR_PATH_NOT_FOUND;
        if (code != 0)
            m_job.Note(static_cast<DWORD>(code));
        else
            Walk(top.at[kSource], 0);
        if (Counting() && !Halted())
            m_job.Report(NORB_COUNT_TOTALS, 0, 0, top);
        m_job.Report(NORB_JOB_END, m_job.EndStatus(), 0, top);
    }

private:
    // Folder levels walked below the source: a link that leads back up cannot hold the job.
    static constexpr int kMostDepth = 64;
    // Names tried beside an existing destination of a camera copy before the file fails.
    static constexpr int kMostNumberedNames = 9999;

    HANDLE Tree(Slot slot) const { return m_job.blocks[slot].tree; }
    bool Counting() const { return (m_job.Low() & NORB_JOB_COUNT) != 0; }
    bool Camera() const { return (m_job.Low() & NORB_JOB_CAMERA) != 0; }
    bool Halted() {
        m_job.HoldWhilePaused();
        return m_aborted || m_job.Stopped();
    }
    void Abort() {
        m_aborted = true;
        m_job.Note(ERROR_OPERATION_ABORTED);
    }

    void Walk(const std::wstring& folder, int depth) {
        std::vector<Child> children;
        const int code = List(Tree(kSource), folder, m_job.Slave(), m_job.cancel, children, nullptr, false,
                              m_sourceSeparator == L'\\');
        if (code != 0) {
            m_job.Note(static_cast<DWORD>(code));
            return;
        }
        std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
            return win32::CompareNoCase(a.name, b.name) < 0;
        });
        for (const Child& child : children) {
            if (Halted())
                return;
            Job::Paths paths;
            paths.at[kSource] = Join(folder, m_sourceSeparator, child.name);
            paths.at[kDest] = Join(m_job.blocks[kDest].path, m_destSeparator, child.name);
            if (!child.item.folder) {
                if (Counting())
                    Count(paths, child.item);
                else
                    Copy(paths, child.item);
                continue;
            }
            if (depth >= kMostDepth)
                continue;
            const int answer =
                m_job.Report(Counting() ? NORB_COUNT_DIR_ENTER : NORB_COPY_DIR_ENTER, 0, 1, paths);
            if (answer == NORB_PROGRESS_ABORT) {
                Abort();
                return;
            }
            if (answer != NORB_PROGRESS_CONTINUE)
                continue;
            ++m_job.m_progress.dwFoldersDone;
            Walk(paths.at[kSource], depth + 1);
        }
    }

    void Present(const Item& item) {
        m_job.m_progress.llFileSize = item.size;
        m_job.m_progress.llFileDone = 0;
        m_job.m_progress.ullLastWriteTime = Ticks(item.write);
        ++m_job.m_progress.dwEntriesSeen;
    }

    void Count(const Job::Paths& paths, const Item& item) {
        Present(item);
        const int answer = m_job.Report(NORB_COUNT_FILE_ENTER, 0, 0, paths);
        if (answer == NORB_PROGRESS_ABORT)
            Abort();
        else if (answer == NORB_PROGRESS_CONTINUE) {
            ++m_job.m_progress.llJobFiles;
            m_job.m_progress.llJobBytes += item.size;
        }
    }

    // Whether the file at `dest` holds the source's bytes.
    bool SameFile(const Job::Paths& paths, const std::wstring& dest, const Item& item, const Item& there) {
        return !there.folder && there.size == item.size &&
               NorbCompareTwoFileEqual(Tree(kSource), Tree(kDest), 2, 2, paths.at[kSource].c_str(),
                                       dest.c_str(), 0, 0, 0, 0, 0, nullptr, m_job.cancel);
    }

    // The first of "<name> (1)<ext>", "(2)"... that is free beside an existing destination;
    // empty when none is, or the look failed (its code in `code`). A numbered name that
    // already holds the source's bytes (the card imported before) ends the search with
    // `identical` set.
    std::wstring FreeName(const Job::Paths& paths, const Item& item, int& code, bool& identical) {
        identical = false;
        const std::wstring& dest = paths.at[kDest];
        const size_t folderEnd = dest.find_last_of(m_destSeparator);
        const size_t dot = dest.find_last_of(L'.');
        const bool hasExtension =
            dot != std::wstring::npos && (folderEnd == std::wstring::npos || dot > folderEnd + 1);
        const std::wstring stem = hasExtension ? dest.substr(0, dot) : dest;
        const std::wstring extension = hasExtension ? dest.substr(dot) : std::wstring();
        for (int i = 1; i <= kMostNumberedNames && !Halted(); ++i) {
            const std::wstring candidate = stem + L" (" + std::to_wstring(i) + L")" + extension;
            Item there;
            code = Look(Tree(kDest), candidate, m_job.Slave(), m_job.cancel, there, true, true);
            if (code != 0)
                return {};
            if (!there.exists)
                return candidate;
            if (SameFile(paths, candidate, item, there)) {
                identical = true;
                return candidate;
            }
        }
        code = m_job.Stopped() ? ERROR_REQUEST_ABORTED : ERROR_FILE_EXISTS;
        return {};
    }

    void Copy(Job::Paths paths, const Item& item) {
        Present(item);
        int answer = m_job.Report(NORB_COPY_FILE_ENTER, 0, 0, paths);
        if (answer == NORB_PROGRESS_ABORT) {
            Abort();
            return;
        }
        if (answer != NORB_PROGRESS_CONTINUE) {
            ++m_job.m_progress.dwFilesSkipped;
            return;
        }
        if (!m_job.destOut.empty())
            paths.at[kDest] = m_job.destOut;
        DWORD status = 0;
        if (Camera()) {
            // A camera copy never replaces what the folder holds: two pictures taken within one
            // second get one dated name, and the second must not take the first one's place.
            Item there;
            int code = Look(Tree(kDest), paths.at[kDest], m_job.Slave(), m_job.cancel, there, true, true);
            if (code == 0 && there.exists) {
                if (SameFile(paths, paths.at[kDest], item, there))
                    status = NORB_STATUS_IDENTICAL_FILE;
                else {
                    bool identical = false;
                    const std::wstring free = FreeName(paths, item, code, identical);
                    if (!free.empty())
                        paths.at[kDest] = free;
                    if (identical)
                        status = NORB_STATUS_IDENTICAL_FILE;
                }
            }
            if (code != 0)
                status = static_cast<DWORD>(code);
        }
        if (status == 0) {
            const std::wstring parent = Parent(paths.at[kDest]);
            if (!parent.empty())
                status =
                    static_cast<DWORD>(MakeFolderBelowRoot(Tree(kDest), parent, m_job.Slave(), m_job.cancel));
        }
        if (status == 0)
            status = Carry(paths, item);
        if (status == 0) {
            ++m_job.m_progress.dwFilesDone;
            ++m_job.m_progress.llJobFiles;
            m_job.m_progress.llJobBytes += item.size;
            m_job.m_progress.llFileDone = item.size;
        } else if (status == NORB_STATUS_IDENTICAL_FILE) {
            ++m_job.m_progress.dwFilesSkipped;
        } else {
            ++m_job.m_progress.dwFilesFailed;
            m_job.Note(status);
        }
        answer = m_job.Report(NORB_COPY_FILE_COMPLETE, status, 0, paths);
        if (answer == NORB_PROGRESS_ABORT)
            Abort();
    }

    DWORD Carry(const Job::Paths& paths, const Item& item) {
        if (int scripted = ScriptedJobStatus(JobStep::Copy, paths.at[kSource]))
            return static_cast<DWORD>(scripted);
        TransferRequest r;
        r.sourceTree = Tree(kSource);
        r.sourcePath = paths.at[kSource];
        r.sourceSeen = true;
        r.destTree = Tree(kDest);
        r.destPath = paths.at[kDest];
        r.slave = m_job.Slave();
        r.cancel = m_job.cancel;
        r.size = item.size;
        r.creation = item.creation;
        r.access = item.access;
        r.write = item.write;
        bool aborted = false;
        LONGLONG reported = -1;
        r.progress = [&](LONGLONG done, LONGLONG) -> DWORD {
            m_job.HoldWhilePaused();
            if (m_job.Stopped())
                return PROGRESS_CANCEL;
            if (reported >= 0 && done != item.size && done - reported < kProgressStep)
                return PROGRESS_CONTINUE;
            reported = done;
            m_job.m_progress.llFileDone = done;
            if (m_job.Report(NORB_COPY_FILE_PROGRESS, 0, 0, paths) == NORB_PROGRESS_ABORT) {
                aborted = true;
                return PROGRESS_CANCEL;
            }
            return PROGRESS_CONTINUE;
        };
        const int code = TransferFile(r);
        if (aborted) {
            Abort();
            return ERROR_REQUEST_ABORTED;
        }
        return static_cast<DWORD>(code);
    }

    Job& m_job;
    WCHAR m_sourceSeparator = L'\\';
    WCHAR m_destSeparator = L'\\';
    bool m_aborted = false;
};

// Whether a job is an import job (Norb.h): its exact flag words.
bool IsImportJob(const Job& job) {
    const DWORD low = job.Low();
    if ((job.flags >> 32) != 0)
        return false;
    return (low & ~static_cast<DWORD>(NORB_JOB_VIEW)) ==
               (NORB_JOB_IMPORT | NORB_JOB_COUNT | NORB_JOB_FOLDER) ||
           (low & ~static_cast<DWORD>(NORB_JOB_CAMERA)) ==
               (NORB_JOB_IMPORT | NORB_JOB_COPY | NORB_JOB_FOLDER);
}

// The running jobs, so the library's end waits for them.
struct Running {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;
};

Running& RunningJobs() {
    static auto* running = new Running;
    return *running;
}

HandleTable<Job>& Jobs() {
    static auto* jobs = new HandleTable<Job>;
    return *jobs;
}

void Begin() {
    std::lock_guard guard(RunningJobs().lock);
    ++RunningJobs().count;
}

void End() {
    {
        std::lock_guard guard(RunningJobs().lock);
        --RunningJobs().count;
    }
    RunningJobs().ended.notify_all();
}

// The threads jobs run on. One whose job has ended waits a while for the next job: the
// program starts a job for every file it carries, and a thread made new waits at the back of
// the scheduler's queue before it runs (measured on a busy machine: a median of 0.07 ms, a
// mean of 0.7 ms and a tenth over 3 ms), while a waiting one is woken at once (0.01 ms,
// 0.05 ms). A job is never queued behind another: it takes a waiting thread or a new one.
class JobThreads {
public:
    // Throws as std::thread does when no thread can be made.
    void Run(std::function<void()> work) {
        {
            std::lock_guard guard(m_lock);
            if (m_waiting > m_work.size()) {
                m_work.push_back(std::move(work));
                m_wake.notify_one();
                return;
            }
        }
        std::thread([this, first = std::move(work)]() mutable { Serve(std::move(first)); }).detach();
    }

private:
    static constexpr size_t kMostWaiting = 8;
    static constexpr auto kWait = std::chrono::seconds(10);

    void Serve(std::function<void()> work) {
        for (;;) {
            work();
            work = nullptr; // what the job held goes with it, not with the wait
            std::unique_lock lock(m_lock);
            if (m_waiting >= kMostWaiting)
                return;
            ++m_waiting;
            const bool given = m_wake.wait_for(lock, kWait, [this] { return !m_work.empty(); });
            --m_waiting;
            if (!given)
                return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    size_t m_waiting = 0;
};

// Never destroyed: a waiting thread may outlive the library's end and the program's statics.
JobThreads& JobThreadPool() {
    static auto* threads = new JobThreads;
    return *threads;
}

} // namespace

bool EndAllJobs(DWORD waitMs) {
    Jobs().ForEach([](Job& job) { job.Cancel(); });
    std::unique_lock lock(RunningJobs().lock);
    return RunningJobs().ended.wait_for(lock, std::chrono::milliseconds(waitMs),
                                        [] { return RunningJobs().count == 0; });
}

} // namespace norb

using namespace norb;

namespace {

int CreateJob(const CreationRecord& call, HANDLE* phJob) {
    if (!phJob)
        return ERROR_INVALID_PARAMETER;
    *phJob = nullptr;
    if (call.paths[kSource].empty() || call.paths[kDest].empty() || !call.progress)
        return ERROR_INVALID_PARAMETER;
    if (int scripted = ScriptedJobStatus(JobStep::Create, call.paths[kSource]))
        return scripted;
    auto job = std::make_shared<Job>();
    for (int i = 0; i < kSlots; ++i) {
        job->blocks[i].path = call.paths[i];
        job->blocks[i].aux = call.auxPaths[i];
        job->blocks[i].tree = call.connections[i];
        job->blocks[i].given = !call.paths[i].empty();
    }
    job->flags = (static_cast<ULONGLONG>(call.flagsHigh) << 32) | call.flagsLow;
    // The view block serves only jobs that carry a view tree.
    if (!(call.flagsLow & NORB_JOB_VIEW))
        job->blocks[kView] = Block{};
    job->viewSuffix = call.viewSuffix;
    job->sourceMarker = call.sourceMarker;
    job->destMarker = call.destMarker;
    job->slave = call.slave;
    job->minResume = static_cast<LONGLONG>(call.minResumeSize) * 1024;
    job->maxFileSize =
        static_cast<LONGLONG>((static_cast<ULONGLONG>(call.maxFileSizeHigh) << 32) | call.maxFileSizeLow);
    job->progress = call.progress;
    job->context = call.context;
    job->folderDepth = call.folderDepth;

    const HANDLE handle = Jobs().Add(job);
    Begin();
    try {
        JobThreadPool().Run([job, handle] {
            if (IsImportJob(*job))
                ImportRunner(*job).Run();
            else
                Runner(*job).Run();
            // The last report is made: the handle names no job from here on.
            Jobs().Remove(handle);
            End();
        });
    } catch (...) {
        Jobs().Remove(handle);
        End();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *phJob = handle;
    return 0;
}

} // namespace

NORB_API int NorbCreateJob(HANDLE* phJob, LPCWSTR lpName, int32_t nReserved, LPCWSTR lpPath1, LPCWSTR lpPath2,
                           LPCWSTR lpPath3, LPCWSTR lpPath4, LPCWSTR lpPath5, LPCWSTR lpAuxPath1,
                           LPCWSTR lpAuxPath2, LPCWSTR lpAuxPath3, LPCWSTR lpAuxPath4, LPCWSTR lpAuxPath5,
                           LPCWSTR lpViewSuffix, LPCWSTR lpSrcMarker, LPCWSTR lpDestMarker,
                           DWORD dwMinResumeSize, DWORD dwFlagsLow, DWORD dwFlagsHigh, int32_t nFolderDepth,
                           DWORD dwMaxFileSizeLow, DWORD dwMaxFileSizeHigh, DWORD dwReserveLow,
                           DWORD dwReserveHigh, NorbProgressProc lpProgress, void* lpContext,
                           HANDLE hConnection1, HANDLE hConnection2, HANDLE hConnection3, HANDLE hConnection4,
                           HANDLE hConnection5, int32_t nJobValue, LPCWSTR lpSlaveId,
                           LPCWSTR lpComputerName) {
    CreationRecord call;
    call.name = Text(lpName);
    call.reserved = nReserved;
    const LPCWSTR paths[kSlots] = {lpPath1, lpPath2, lpPath3, lpPath4, lpPath5};
    const LPCWSTR aux[kSlots] = {lpAuxPath1, lpAuxPath2, lpAuxPath3, lpAuxPath4, lpAuxPath5};
    const HANDLE trees[kSlots] = {hConnection1, hConnection2, hConnection3, hConnection4, hConnection5};
    for (int i = 0; i < kSlots; ++i) {
        call.paths[i] = Text(paths[i]);
        call.auxPaths[i] = Text(aux[i]);
        call.connections[i] = trees[i];
    }
    call.viewSuffix = Text(lpViewSuffix);
    call.sourceMarker = Text(lpSrcMarker);
    call.destMarker = Text(lpDestMarker);
    call.minResumeSize = dwMinResumeSize;
    call.flagsLow = dwFlagsLow;
    call.flagsHigh = dwFlagsHigh;
    call.folderDepth = nFolderDepth;
    call.maxFileSizeLow = dwMaxFileSizeLow;
    call.maxFileSizeHigh = dwMaxFileSizeHigh;
    call.reserveLow = dwReserveLow;
    call.reserveHigh = dwReserveHigh;
    call.progress = lpProgress;
    call.context = lpContext;
    call.jobValue = nJobValue;
    call.slave = Text(lpSlaveId);
    call.computerName = Text(lpComputerName);
    call.tick = GetTickCount64();
    call.result = CreateJob(call, phJob);
    RecordJobCreation(call);
    return call.result;
}

NORB_API int NorbCancelJob(HANDLE hJob) {
    const std::shared_ptr<Job> job = hJob ? Jobs().Find(hJob) : nullptr;
    if (!job)
        return ERROR_INVALID_HANDLE;
    job->Cancel();
    return 0;
}

NORB_API int NorbSettleSentNotes(HANDLE hViewTree, HANDLE hNasTree, HANDLE hLocalTree, LPCWSTR lpSlaveId,
                                 LONG* pbCancel) {
    if (!hViewTree || !hNasTree)
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    return SettleSentNotes(hViewTree, hNasTree, hLocalTree, lpSlaveId ? lpSlaveId : L"", pbCancel);
}

NORB_API int NorbTakeSettledMoves(HANDLE hViewTree, NorbSettledMoveProc pProc, void* pContext) {
    if (!hViewTree || !pProc)
        return 0;
    return TakeSettledMoves(hViewTree, pProc, pContext);
}

NORB_API BOOL NorbSettleLoggedMove(HANDLE hViewTree, LPCWSTR lpNasFrom, LPCWSTR lpNasTo, LPCWSTR lpSlaveId,
                                   LONG* pbCancel) {
    if (!hViewTree || !lpNasFrom || !lpNasTo || !*lpNasFrom || !*lpNasTo)
        return FALSE;
    return SettleLoggedMove(hViewTree, lpNasFrom, lpNasTo, lpSlaveId ? lpSlaveId : L"", pbCancel) ? TRUE
                                                                                                  : FALSE;
}

NORB_API int NorbPauseJob(HANDLE hJob, BOOL bPause) {
    const std::shared_ptr<Job> job = hJob ? Jobs().Find(hJob) : nullptr;
    if (!job)
        return ERROR_INVALID_HANDLE;
    job->Pause(bPause != FALSE);
    return 0;
}

NORB_API BOOL NorbUpdateDir(LPCWSTR lpSrcPath, LPWSTR lpViewPath, LPCWSTR lpDestPath, LPCWSTR lpSrcCachePath,
                            LPCWSTR lpDestCachePath, HANDLE hSrc, int32_t, HANDLE hView, int32_t,
                            HANDLE hDest, int32_t, HANDLE hSrcCache, int32_t, HANDLE hDestCache, int32_t,
                            int32_t, LPCWSTR lpSlaveId, LONG* pbCancel, NorbProgressProc lpProgress,
                            void* lpContext, DWORD, int32_t, int32_t* pbSettled, DWORD* pError) {
    if (pbSettled)
        *pbSettled = 0;
    if (pError)
        *pError = 0;
    const auto fail = [&](DWORD code) {
        if (pError)
            *pError = code;
        return FALSE;
    };
    if (!lpSrcPath || !lpSrcPath[0] || !lpDestPath || !lpDestPath[0])
        return fail(ERROR_INVALID_PARAMETER);
    if (DWORD e = Cancelled(pbCancel))
        return fail(e);
    Job job;
    job.blocks[kSource] = Block{Text(lpSrcPath), {}, hSrc, true};
    job.blocks[kView] = Block{Text(lpViewPath), {}, hView, lpViewPath && lpViewPath[0]};
    job.blocks[kDest] = Block{Text(lpDestPath), {}, hDest, true};
    job.blocks[kSourceCache] =
        Block{Text(lpSrcCachePath), {}, hSrcCache, lpSrcCachePath && lpSrcCachePath[0]};
    job.blocks[kDestCache] =
        Block{Text(lpDestCachePath), {}, hDestCache, lpDestCachePath && lpDestCachePath[0]};
    job.slave = Text(lpSlaveId);
    job.progress = lpProgress;
    job.context = lpContext;
    if (pbCancel)
        job.cancel = pbCancel;
    Job::Paths paths;
    for (int i = 0; i < kSlots; ++i)
        paths.at[i] = job.blocks[i].path;
    if (job.Report(NORB_COPY_DIR_ENTER, 0, 1, paths) != NORB_PROGRESS_CONTINUE) {
        if (pbSettled)
            *pbSettled = 1;
        return FALSE;
    }
    // A folder made on the NAS is noted until its view entry is written (SentNote).
    std::optional<SentNote> made;
    if (SeparatorOf(hDest) == L'/' && SeparatorOf(hSrc) != L'/' && hView && !paths.at[kView].empty())
        made.emplace(hView, paths.at[kView], paths.at[kDest], SentNote::Folder{});
    const bool asked = !job.Stopped();
    int status =
        asked ? MakeFolderBelowRoot(hDest, paths.at[kDest], job.Slave(), pbCancel) : ERROR_REQUEST_ABORTED;
    if (status == 0 && !paths.at[kDestCache].empty())
        MakeFolder(hDestCache, paths.at[kDestCache], job.Slave(), pbCancel);
    const bool entered = status == 0 && (paths.at[kView].empty() ||
                                         MakeFolder(hView, paths.at[kView], job.Slave(), pbCancel) == 0);
    // Cut short or refused, the making may have reached the NAS all the same; made there, the
    // folder waits for its view entry.
    if (made && asked && !entered)
        made->Keep();
    made.reset();
    // A folder made in the local folder is the program's to settle (its own change).
    if (status == 0 && SeparatorOf(hDest) != L'/')
        job.Report(NORB_COPY_POST_PROCESS, 0, 1, paths);
    job.Report(NORB_COPY_DIR_DONE, static_cast<DWORD>(status), 1, paths);
    if (status != 0)
        return fail(static_cast<DWORD>(status));
    return TRUE;
}
