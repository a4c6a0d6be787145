// Jobs of the engine and of its scripted fake. The jobs themselves (their walks, the
// codes they report, the answers they follow) are served once, in NorbJobs.cpp, which is
// built into every library that answers the Norb* calls: it works on trees only through
// that library's own Norb* calls, and leaves to the library what only it can do: carry
// one file's bytes between two trees (TransferFile), and, for the scripted fake, the
// outcomes a test scripts and the record of every call of the progress callback.
#pragma once

#include "Norb.h"
#include "NorbViewStore.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace norb {

// What a step that replaces, removes or moves an item of its destination holds that item to:
// what the job's records say of it when the pair chose the step (a file with its size and
// last-write time, a folder), or that nothing is there.
struct Expected {
    bool exists = false;
    bool folder = false;
    LONGLONG size = 0;
    FILETIME write{};
    // The time is the local disk's own (a view record of a local file, or the file as it was
    // looked at): the file holds it only at that very time, not within the 2 s a NAS's
    // coarser times are compared by.
    bool exact = false;
};

// Whether two versions of a file are the same: equal sizes and times within the 2 s step
// file systems keep them at; with `exact`, at the very same time (a local file against its
// own record, which was written from the file as the disk holds it to 100 ns).
bool SameVersion(LONGLONG sizeA, const FILETIME& timeA, LONGLONG sizeB, const FILETIME& timeB,
                 bool exact = false);

// The name of an engine's note about a path (its NAS path, its view entry): sixteen hex
// digits of a hash of the path without case, a name that fits any folder.
std::wstring NoteFileName(const std::wstring& text);

// The answer of a checked step whose destination is no longer what the records say, and
// which therefore left it as it was: what the NAS answers for a failed profile check.
constexpr int kDestChanged = 1383;

// The answer of a transfer from a LAN peer whose copy is not the NAS's version the pair
// asked for: the copy was dropped before it took the destination's place. Never leaves
// the engine (the program is told 13, and the file comes from the NAS).
constexpr int kPeerCopyRefused = -1384;

// One file carried from a tree to another. Bytes go into a temporary file (in tempFolder
// for a local destination, under the NAS's temporary name for a NAS) that takes the
// destination's name only once whole, with the source's times.
struct TransferRequest {
    HANDLE sourceTree = nullptr;
    std::wstring sourcePath;
    HANDLE destTree = nullptr;
    std::wstring destPath;
    std::wstring tempFolder;
    LPCWSTR slave = nullptr;
    LONG* cancel = nullptr;
    // The source as it was looked at: the size and times the copy is to have.
    LONGLONG size = 0;
    FILETIME creation{}, access{}, write{};
    // The job has just found the source a file (looked at or listed): a NAS source is not
    // asked again before it is read, which would cost a request a file. One gone since
    // fails its download as not found all the same.
    bool sourceSeen = false;
    // With `resumable`, an interrupted transfer keeps what came and answers 1237 with
    // *resume filled; a *resume that names a temporary file of the same source version
    // goes on from where it stopped.
    bool resumable = false;
    NorbResumeInfo* resume = nullptr;
    // A resumable upload to the NAS notes its temporary name in this folder while it runs, so
    // that a program that ended without a word (killed) goes on from what the NAS holds.
    std::wstring resumeMarks;
    // Told the bytes done and the total; its answer goes to the library (PROGRESS_*).
    std::function<DWORD(LONGLONG done, LONGLONG total)> progress;
    // A NAS destination held to `expected` by the NAS itself, on the transfer's own request:
    // one that is something else answers kDestChanged and is left as it was.
    bool profile = false;
    Expected expected;
    // A local destination held to `expected` right up to the move that puts the copy in its
    // place: one that is something else then answers kDestChanged and is left as it is.
    bool holdLocal = false;
    // A local destination that is there when the copy takes its place is kept under this
    // name in its folder first (never over an item of that name); empty: it is replaced.
    std::wstring keepAs;
    // The source is a LAN peer's copy standing for the NAS's version of `size` bytes: a copy
    // that comes to any other size is dropped before it takes the destination's place, and
    // kPeerCopyRefused answered.
    bool heldToSize = false;
    // A tree on another client's LAN server that serves the source's bytes in place of the
    // NAS (the source then names the NAS's file), and the file's LAN address on it.
    HANDLE altTree = nullptr;
    std::wstring altPath;
};

// The calls of the progress callback, as the scripted fake records them.
struct CallbackRecord {
    void* context = nullptr;
    UINT code = 0;
    DWORD status = 0;
    int32_t kind = 0;
    std::wstring source, view, dest, sourceCache, destCache;
    LONGLONG fileSize = 0, fileDone = 0;
    int answer = 0;
    unsigned long thread = 0; // the thread it ran on
};

// The arguments of one NorbCreateJob and its answer, as the scripted fake records them.
struct CreationRecord {
    std::wstring name;
    int32_t reserved = 0;
    std::wstring paths[5], auxPaths[5];
    std::wstring viewSuffix, sourceMarker, destMarker;
    DWORD minResumeSize = 0, flagsLow = 0, flagsHigh = 0;
    int32_t folderDepth = 0;
    DWORD maxFileSizeLow = 0, maxFileSizeHigh = 0, reserveLow = 0, reserveHigh = 0;
    NorbProgressProc progress = nullptr;
    void* context = nullptr;
    HANDLE connections[5] = {};
    int32_t jobValue = 0;
    std::wstring slave, computerName;
    int result = 0;
    ULONGLONG tick = 0; // GetTickCount64 when the call was made
};

// Where the scripted fake steps in (the engine answers none of them).
enum class JobStep { Create, Copy, Delete, Rename, Scan, MakeFolder };

// The library's own parts, defined once by each library.
__attribute__((visibility("hidden"))) int TransferFile(const TransferRequest& request);
// Removes an item of a tree whose kind the caller has just found, without asking again, and
// its records: 0, 2 or 3 when it was not there, else the code. With `profile` a NAS removes
// it only while it still is what that says, and answers kDestChanged when it is not.
__attribute__((visibility("hidden"))) int RemoveItem(HANDLE tree, const std::wstring& path, bool folder,
                                                     const Expected* profile, LPCWSTR slave, LONG* cancel);
// Removes a folder of the local file system only while it is empty, with its records: 0, 2 or 3
// when it was not there, ERROR_DIR_NOT_EMPTY when something is in it (it stays), else the
// code. Never a NAS tree's (ERROR_NOT_SUPPORTED).
__attribute__((visibility("hidden"))) int RemoveEmptyFolder(HANDLE tree, const std::wstring& path, LPCWSTR slave,
                                                            LONG* cancel);
// Renames an item of a tree to a free name, with its records (NorbRenamePath's answers). With
// `profile` a NAS moves it only while it still is what that says (kDestChanged when not).
__attribute__((visibility("hidden"))) int RenameItem(HANDLE tree, const std::wstring& from,
                                                     const std::wstring& to, const Expected* profile,
                                                     LPCWSTR slave, LONG* cancel);
// Whether the item at the path of a tree is what `expected` says, looked at right now: 0 when
// it is, kDestChanged when it is not, else the code that kept the look from an answer.
__attribute__((visibility("hidden"))) int CheckByLook(HANDLE tree, const std::wstring& path,
                                                      const Expected& expected, LPCWSTR slave, LONG* cancel);
// Whether two files hold the same bytes, each read whole (a NAS's fetched into the temporary
// folder for it): 0 with `same`, else the code of the read that failed. By the paths of two
// trees, or by two open files (read from their start and left there again).
__attribute__((visibility("hidden"))) int CompareFileBytes(HANDLE treeA, const std::wstring& pathA,
                                                           HANDLE treeB, const std::wstring& pathB,
                                                           LPCWSTR slave, LONG* cancel, bool& same);
__attribute__((visibility("hidden"))) int CompareOpenFileBytes(HANDLE fileA, HANDLE fileB, LONG* cancel,
                                                               bool& same);
// The SHA-256 of a file's bytes, read whole (a NAS's fetched as for a comparison), in 64 lower-case
// hex digits: 0 with `digest`, else the code of the read that failed.
__attribute__((visibility("hidden"))) int FileDigest(HANDLE tree, const std::wstring& path, LPCWSTR slave,
                                                     LONG* cancel, std::string& digest);
// The SHA-256 of a local file's bytes, taken on as a transfer of the file goes: each ReadTo reads
// on from where the last stopped, so that the bytes are read while they are in the system's
// cache. Hex: the digest of what was read, in 64 lower-case hex digits; empty once a read failed
// or came short (the file changed meanwhile), or before any.
class __attribute__((visibility("hidden"))) RunningDigest {
public:
    explicit RunningDigest(const std::wstring& path);
    ~RunningDigest();
    RunningDigest(const RunningDigest&) = delete;
    RunningDigest& operator=(const RunningDigest&) = delete;
    void ReadTo(LONGLONG upTo);
    std::string Hex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
// Whether an open file lies on a local disk, which keeps its times to 100 ns: a NAS item's
// path in its tree is a '/'-path. A file that cannot be asked counts as a NAS item.
__attribute__((visibility("hidden"))) bool OnLocalDisk(HANDLE file);
// Whether a path is an item's of a local tree, for a step that sets the file's own times:
// false for a NAS tree, a LAN peer's, or a path the tree refuses.
__attribute__((visibility("hidden"))) bool LocalTreePath(HANDLE tree, const std::wstring& path);
// A scripted outcome of a step on a path: 0 when none (the step runs).
__attribute__((visibility("hidden"))) int ScriptedJobStatus(JobStep step, const std::wstring& path);
// A scripted verdict of a scanned path: false when none.
__attribute__((visibility("hidden"))) bool ScriptedVerdict(const std::wstring& path, int& verdict);
// Whether the library keeps the reports of its jobs (RecordCallback): the engine keeps none,
// and its jobs then build no record of each report.
__attribute__((visibility("hidden"))) bool RecordsCallbacks();
__attribute__((visibility("hidden"))) void RecordCallback(const CallbackRecord& record);
// The view records of a folder's entries of a tree in one read (ViewStore::GetChildren):
// false when the library cannot tell them so, and each entry is read by itself.
__attribute__((visibility("hidden"))) bool ReadChildRecords(HANDLE tree, const std::wstring& folder,
                                                            ChildRecords& children);
// Writes the time and size records of entries of a tree (paths as the tree takes them), many
// in each store transaction (ViewStore::PutTimes), asking `keep` of each right before its
// record is written: false when the library cannot write them so, and each entry's record
// is written by itself.
struct TimesRecord {
    std::wstring path;
    FILETIME write{};
    LONGLONG size = 0;
};
__attribute__((visibility("hidden"))) bool WriteTimesRecords(HANDLE tree,
                                                             const std::vector<TimesRecord>& entries,
                                                             const std::function<bool(size_t)>& keep);
__attribute__((visibility("hidden"))) void RecordJobCreation(const CreationRecord& record);

// Asks every running job to stop and waits until they have ended (at most `waitMs`):
// what NorbUnInitialize does before the library stops. True when none is left.
__attribute__((visibility("hidden"))) bool EndAllJobs(DWORD waitMs);

} // namespace norb
