#include "DirectoryChanges.h"

#include "FileObject.h"
#include "FileStat.h"
#include "OwnMoves.h"
#include "TestHooks.h"
#include "Text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace win32 {

namespace {

constexpr DWORD kKnownFilterBits = 0x17F;
constexpr DWORD kLastWriteBits = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// A folder that could not be watched (no watch left) is tried again after this long, twice
// as long after each failed try, up to the last.
constexpr int64_t kFirstRewatchNs = 100'000'000;
constexpr int64_t kLastRewatchNs = 10'000'000'000;
// A removed folder that some handle still holds open gets no event of its own until the last
// one closes, and the watch's own handle is one: the watch looks whether its folder is still
// at its path this often, and after each removal in it.
constexpr int64_t kRootLookNs = 1'000'000'000;
// What a watch keeps for its reads at most before it gives them up (an overflow): far more
// than one read takes, so a burst costs no rescan while the reader keeps re-arming.
constexpr size_t kMaxWaitingBytes = size_t(8) << 20;
// In a burst a change waits at most this long, or until this much has gathered, before
// the reads get it.
constexpr int64_t kDefaultMaxGatherNs = 50'000'000;
constexpr size_t kBatchBytes = 16 * 1024;
// A folder's listing and the creation events that its watch saw of the same items are
// both in hand once the queue ran dry this long after the listing.
constexpr int64_t kListingSettleNs = 1'000'000;
// Long enough for the records of one operation (the two halves of a rename come within
// microseconds), short enough that a waiting reader hears of a change soon after it: a job
// that wrote a file waits for the report of its own write.
constexpr int64_t kDefaultQuietNs = 500'000;
// How long the first half of a move waits for its second before the item counts as moved
// out of the tree. The kernel queues both halves in the one rename, so the second is in
// hand once the queue ran dry, unless the renaming thread lost the processor between them.
constexpr int64_t kHeldMoveNs = 20'000'000;

std::atomic<int64_t> g_quietNs{kDefaultQuietNs};
std::atomic<int64_t> g_maxGatherNs{kDefaultMaxGatherNs};
// Test hook: the batch closes after every event, as when each read ends at a batch's close.
std::atomic<bool> g_closeEachEvent{false};
// Test hook: the watches one DirectoryWatch may hold before the next fails as at the
// system's limit (0: no limit but the system's).
std::atomic<size_t> g_watchLimit{0};
// Test hook: the changes read wait in the watch and reach no reader, as when the reader runs
// far behind the disk.
std::atomic<bool> g_deliveryHeld{false};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- the stand-ins' own changes of file data

// Counts every drained read of a watch and the end of every quiet change, so a watch can
// tell whether a change's writes may lie in what it reads next.
std::atomic<uint64_t> g_changeSeq{0};
std::atomic<size_t> g_quietEntries{0};

struct QuietEntry {
    int active = 0;
    uint64_t endSeq = 0;
    int64_t endNs = 0;
    // What the stand-ins' last change of the file left, once known (settled before its end,
    // or at its end): a write of anyone else afterwards changes the size or the last-write
    // time (the stand-ins keep the time a file had, so the next write moves it).
    bool settled = false;
    bool hasLeft = false;
    uint64_t leftSize = 0;
    int64_t leftMtimeNs = 0;
};

struct QuietRegistry {
    std::mutex lock;
    std::map<std::pair<uint64_t, uint64_t>, QuietEntry> entries;
};

QuietRegistry& Quiet() {
    static QuietRegistry* registry = new QuietRegistry;
    return *registry;
}

enum class QuietVerdict { Own, Other, Undecided };

// Whose the write to `posix` is that a watch read after its drain `drainedSeq`: a stand-in's
// own change only when the change may lie in that read and the file has exactly the size
// and last-write time the change left; undecided while a change runs that has not settled.
QuietVerdict JudgeWrite(const std::string& posix, uint64_t drainedSeq) {
    if (g_quietEntries.load() == 0)
        return QuietVerdict::Other;
    FileStat st;
    if (!StatPath(posix, false, st))
        return QuietVerdict::Other;
    QuietRegistry& q = Quiet();
    std::lock_guard guard(q.lock);
    auto it = q.entries.find({st.dev, st.ino});
    if (it == q.entries.end())
        return QuietVerdict::Other;
    const QuietEntry& entry = it->second;
    if (entry.active > 0 && !entry.settled)
        return QuietVerdict::Undecided;
    if (entry.active == 0 && entry.endSeq <= drainedSeq)
        return QuietVerdict::Other; // over before the watch last ran dry: the write came later
    return entry.hasLeft && st.size == entry.leftSize && st.mtimeNs == entry.leftMtimeNs
               ? QuietVerdict::Own
               : QuietVerdict::Other;
}

void NoteLeft(QuietEntry& entry, const FileStat& st) {
    entry.hasLeft = true;
    entry.leftSize = st.size;
    entry.leftMtimeNs = st.mtimeNs;
}

// A write read while a stand-in's change had not settled is judged once it has, or
// reported after this long.
constexpr int64_t kUndecidedNs = 2'000'000'000;

// ---- the stand-ins' own moves

// A move is known by its new path from before its rename until this long after it: the
// watches read the rename's events within that time unless the process stalls, and a move
// read later only waits out the quiet time as any other change does.
constexpr int64_t kOwnMoveKeptNs = 2'000'000'000;
constexpr size_t kOwnMovesKept = 256;

struct OwnMoveList {
    std::mutex lock;
    // The path and until when it is known (0: while its move runs).
    std::deque<std::pair<std::string, int64_t>> moves;
};

OwnMoveList& OwnMoves() {
    static OwnMoveList* list = new OwnMoveList;
    return *list;
}
std::atomic<size_t> g_ownMoves{0};

bool IsOwnMove(const std::string& posix) {
    if (g_ownMoves.load(std::memory_order_relaxed) == 0)
        return false;
    OwnMoveList& list = OwnMoves();
    const int64_t now = NowNs();
    std::lock_guard guard(list.lock);
    return std::any_of(list.moves.begin(), list.moves.end(), [&](const auto& move) {
        return (move.second == 0 || now < move.second) && move.first == posix;
    });
}

// ---- the watches of the process, for the test hook

class DirectoryWatchList {
public:
    std::mutex lock;
    std::set<DirectoryWatch*> watches;
};

DirectoryWatchList& Watches() {
    static DirectoryWatchList* list = new DirectoryWatchList;
    return *list;
}

// Guards FileObject::watch.
std::mutex& WatchSlotLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    return folder.empty() ? name : folder + u"\\" + name;
}

bool IsSameOrBelow(const std::u16string& path, const std::u16string& folder) {
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == u'\\');
}

size_t RecordBytes(const std::u16string& name) {
    return (offsetof(FILE_NOTIFY_INFORMATION, FileName) + name.size() * sizeof(char16_t) + 3) & ~size_t(3);
}

} // namespace

class DirectoryWatch {
public:
    DirectoryWatch(std::string rootPosix, bool subtree)
        : m_rootPosix(std::move(rootPosix)), m_subtree(subtree) {}
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // Watches the tree and starts the reader: 0 or the Win32 error.
    DWORD Start();
    // Issues a read: 0, or the error the call fails with.
    DWORD Read(void* buffer, DWORD length, DWORD filter, LPOVERLAPPED overlapped, const IoTarget& target);
    void Cancel();
    void ForceOverflow();
    // Hands what waits to a read under way (the held changes let go).
    void DeliverWaiting();

private:
    struct Folder {
        std::string posix;
        std::u16string rel; // empty for the watched folder
    };
    struct Change {
        DWORD action;
        std::u16string name;
    };
    struct PendingRead {
        void* buffer;
        DWORD length;
        LPOVERLAPPED overlapped;
        IoTarget target;
    };
    // The first half of a move, until the second one shows whether it stays in the tree.
    struct HeldMove {
        uint32_t cookie;
        int wd;
        std::string posix;
        std::u16string rel, parentRel;
        bool directory;
        int64_t heldNs;
    };
    // Names a new folder's listing reported, whose creation events may still come.
    struct Listed {
        std::unordered_set<std::string> names;
        int64_t listedNs = 0;
    };

    void Run();
    void ReadEvents();
    void Translate(const inotify_event& e);
    bool BatchOpen() const {
        return !m_batch.empty() || !m_dirty.empty() || m_held.has_value() || !m_undecided.empty();
    }
    // Judges the writes read while a stand-in's change of their file had not settled.
    void JudgeUndecided(int64_t now);
    // A rename's first half waits for its second: the batch stays open, up to a bound.
    bool HoldingMove(int64_t now) const { return m_held && now < m_held->heldNs + kHeldMoveNs; }
    void CloseBatch();
    void Overflow();
    // With m_lock held: completes the pending read when there is something to give it.
    void Deliver();
    void Complete(DWORD error, DWORD bytes);

    // The reader thread's state of the tree.
    void Add(DWORD action, const std::u16string& rel, bool directory);
    void Modified(const std::u16string& rel);
    void Dirty(const std::u16string& folderRel, const std::string& folderPosix);
    void ModifiedNow(const std::u16string& folderRel);
    void ReleaseHeld();
    int WatchFolder(const std::string& posix, const std::u16string& rel);
    void WatchTree(const std::string& posix, const std::u16string& rel, std::unordered_set<int>* seen);
    void ReportNewFolder(int wd, const std::string& posix, const std::u16string& rel);
    void RenameTree(const std::u16string& oldRel, const std::u16string& newRel, const std::string& oldPosix,
                    const std::string& newPosix);
    void UnwatchTree(const std::u16string& rel);
    // Tries the folders that could not be watched again once their wait is over.
    void RetryUnwatched(int64_t now);
    // The watched folder is no longer at its path (removed, or another in its place): the
    // watch ends.
    void LookAtRoot(int64_t now);
    void EndWatch();
    bool TakeListed(int wd, const std::string& name);

    const std::string m_rootPosix;
    const bool m_subtree;
    int m_inotify = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<DWORD> m_filter{0};

    // Reader thread only.
    std::unordered_map<int, Folder> m_folders;
    std::vector<Change> m_batch;
    size_t m_batchBytes = 0;
    std::vector<std::pair<std::u16string, std::string>> m_dirty; // folders whose entries changed
    std::optional<HeldMove> m_held;
    // Writes read while a stand-in changed the file: whose they are is known once it settles.
    struct UndecidedWrite {
        std::u16string rel;
        std::string posix;
        uint64_t drainedSeq;
        int64_t sinceNs;
    };
    std::vector<UndecidedWrite> m_undecided;
    std::unordered_map<int, Listed> m_listed;
    uint64_t m_drainedSeq = 0;
    int64_t m_firstNs = 0;
    int64_t m_lastNs = 0;
    bool m_ownMoveRead = false; // the batch holds a move of the process's own: it goes at once
    bool m_watchFailed = false; // a folder could not be watched since the last report of it
    // Folders that could not be watched (their posix path and name), the next try of them
    // and the wait after it.
    std::vector<std::pair<std::string, std::u16string>> m_unwatched;
    int64_t m_rewatchNs = 0;
    int64_t m_rewatchStepNs = kFirstRewatchNs;
    uint64_t m_rootDev = 0, m_rootIno = 0;
    int64_t m_rootLookNs = 0; // the next look at the watched folder; 0: at once

    // Shared with the callers, under m_lock.
    std::mutex m_lock;
    std::deque<Change> m_ready;
    size_t m_readyBytes = 0;
    bool m_overflow = false;
    bool m_forceOverflow = false;
    bool m_gone = false; // the watched folder's watch ended
    std::optional<PendingRead> m_pending;
};

DirectoryWatch::~DirectoryWatch() {
    {
        DirectoryWatchList& list = Watches();
        std::lock_guard guard(list.lock);
        list.watches.erase(this);
    }
    m_stop = true;
    if (m_wake >= 0) {
        const uint64_t one = 1;
        (void)!write(m_wake, &one, sizeof(one));
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_inotify >= 0)
        close(m_inotify);
    if (m_wake >= 0)
        close(m_wake);
    Cancel();
}

DWORD DirectoryWatch::Start() {
    // A stand-in's change that ended before the watch began made no event this watch can
    // read: the watch starts as drained, else the first writes it reads to a file that had
    // one (or to a new file on the same inode) would pass for the stand-in's own.
    m_drainedSeq = ++g_changeSeq;
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        return ErrorFromErrno(errno);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0)
        return ErrorFromErrno(errno);
    if (inotify_add_watch(m_inotify, m_rootPosix.c_str(), kWatchMask) < 0)
        return ErrorFromErrno(errno);
    FileStat root;
    if (!StatPath(m_rootPosix, false, root))
        return ErrorFromErrno(errno);
    m_rootDev = root.dev;
    m_rootIno = root.ino;
    m_rootLookNs = NowNs() + kRootLookNs;
    WatchTree(m_rootPosix, u"", nullptr);
    // A subfolder that could not be watched leaves changes unreported: the first read says
    // so, and the caller looks at the tree itself.
    m_overflow = m_watchFailed;
    m_watchFailed = false;
    {
        DirectoryWatchList& list = Watches();
        std::lock_guard guard(list.lock);
        list.watches.insert(this);
    }
    m_thread = std::thread([this] { Run(); });
    return ERROR_SUCCESS;
}

DWORD DirectoryWatch::Read(void* buffer, DWORD length, DWORD filter, LPOVERLAPPED overlapped,
                           const IoTarget& target) {
    std::lock_guard guard(m_lock);
    if (m_gone)
        return ERROR_ACCESS_DENIED;
    if (m_pending)
        return ERROR_INVALID_PARAMETER;
    m_filter = filter;
    StartOverlapped(overlapped);
    m_pending = PendingRead{buffer, length, overlapped, target};
    Deliver();
    return ERROR_SUCCESS;
}

void DirectoryWatch::Cancel() {
    std::lock_guard guard(m_lock);
    if (m_pending)
        Complete(ERROR_OPERATION_ABORTED, 0);
}

void DirectoryWatch::ForceOverflow() {
    {
        std::lock_guard guard(m_lock);
        m_forceOverflow = true;
    }
    const uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof(one));
}

void DirectoryWatch::DeliverWaiting() {
    std::lock_guard guard(m_lock);
    Deliver();
}

void DirectoryWatch::Complete(DWORD error, DWORD bytes) {
    PendingRead read = std::move(*m_pending);
    m_pending.reset();
    CompleteOverlapped(read.target, read.overlapped, error, bytes);
}

void DirectoryWatch::Deliver() {
    if (!m_pending)
        return;
    if (m_gone) {
        Complete(ERROR_ACCESS_DENIED, 0);
        return;
    }
    if (m_overflow) {
        m_overflow = false;
        Complete(ERROR_SUCCESS, 0);
        return;
    }
    if (m_ready.empty() || g_deliveryHeld.load())
        return;
    auto* out = static_cast<BYTE*>(m_pending->buffer);
    const size_t length = m_pending->length;
    size_t offset = 0;
    FILE_NOTIFY_INFORMATION* previous = nullptr;
    while (!m_ready.empty()) {
        const Change& change = m_ready.front();
        const size_t size = RecordBytes(change.name);
        if (offset + size > length)
            break;
        auto* record = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(out + offset);
        std::memset(record, 0, size);
        record->Action = change.action;
        record->FileNameLength = static_cast<DWORD>(change.name.size() * sizeof(char16_t));
        std::memcpy(reinterpret_cast<BYTE*>(record) + offsetof(FILE_NOTIFY_INFORMATION, FileName),
                    change.name.data(), record->FileNameLength);
        if (previous)
            previous->NextEntryOffset =
                static_cast<DWORD>(reinterpret_cast<BYTE*>(record) - reinterpret_cast<BYTE*>(previous));
        previous = record;
        offset += size;
        m_readyBytes -= size;
        m_ready.pop_front();
    }
    if (offset == 0) {
        // Not even one record fits the caller's buffer: it hears of an overflow.
        m_ready.clear();
        m_readyBytes = 0;
    }
    Complete(ERROR_SUCCESS, static_cast<DWORD>(offset));
}

void DirectoryWatch::Run() {
    pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
    while (!m_stop) {
        // The batch closes when its quiet time is over, not at the next whole millisecond: a
        // reader waits for every change that long.
        timespec wait{};
        const timespec* timeout = nullptr;
        if (BatchOpen()) {
            const int64_t quietNs = g_quietNs.load();
            int64_t due = std::min(m_lastNs + quietNs, m_firstNs + g_maxGatherNs.load());
            if (m_held)
                due = std::max(due, m_held->heldNs + kHeldMoveNs);
            if (!m_undecided.empty())
                due = std::min(due, NowNs() + 1'000'000); // looked at again each millisecond
            const int64_t left = std::max<int64_t>(0, due - NowNs());
            wait.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(left % 1'000'000'000);
            timeout = &wait;
        }
        for (const int64_t next :
             {m_unwatched.empty() ? INT64_MAX : m_rewatchNs, m_gone ? INT64_MAX : m_rootLookNs}) {
            if (next == INT64_MAX)
                continue;
            const int64_t left = std::max<int64_t>(0, next - NowNs());
            if (!timeout || left < int64_t(wait.tv_sec) * 1'000'000'000 + wait.tv_nsec) {
                wait.tv_sec = static_cast<time_t>(left / 1'000'000'000);
                wait.tv_nsec = static_cast<long>(left % 1'000'000'000);
                timeout = &wait;
            }
        }
        const int rc = ppoll(fds, 2, timeout, nullptr);
        if (rc < 0 && errno != EINTR)
            break;
        if (m_stop)
            break;
        // The events first: a forced overflow drops what happened before it was asked for.
        if (rc > 0 && (fds[0].revents & POLLIN))
            ReadEvents();
        if (rc > 0 && (fds[1].revents & POLLIN)) {
            uint64_t count;
            (void)!read(m_wake, &count, sizeof(count));
            bool force;
            {
                std::lock_guard guard(m_lock);
                force = m_forceOverflow;
                m_forceOverflow = false;
            }
            if (force)
                Overflow();
        }
        RetryUnwatched(NowNs());
        LookAtRoot(NowNs());
        if (!m_undecided.empty())
            JudgeUndecided(NowNs());
        if (BatchOpen()) {
            const int64_t now = NowNs();
            const int64_t quietNs = g_quietNs.load();
            if (!HoldingMove(now) && m_undecided.empty() &&
                (now >= m_lastNs + quietNs || now >= m_firstNs + g_maxGatherNs.load() || m_batchBytes >= kBatchBytes ||
                 m_ownMoveRead))
                CloseBatch();
        }
    }
}

void DirectoryWatch::ReadEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    bool any = false;
    for (;;) {
        const uint64_t seq = ++g_changeSeq;
        const int64_t startNs = NowNs();
        const ssize_t n = read(m_inotify, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The queue ran dry: whatever the next read brings happened after `seq`.
            m_drainedSeq = seq;
            for (auto it = m_listed.begin(); it != m_listed.end();)
                it = it->second.listedNs + kListingSettleNs < startNs ? m_listed.erase(it) : std::next(it);
            break;
        }
        const bool closeEach = g_closeEachEvent.load();
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            Translate(*e);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (closeEach && BatchOpen() && !HoldingMove(NowNs()))
                CloseBatch();
        }
        any = true;
        if (BatchOpen() && m_firstNs == 0)
            m_firstNs = NowNs();
        // In a burst the batch goes on as soon as it is large, so the reads keep flowing; not
        // between a rename's halves, which would make it a removal and an addition. A move of
        // the process's own goes with what was read along with it, once the writes read
        // before it are judged.
        if ((m_batchBytes >= kBatchBytes || (m_ownMoveRead && m_undecided.empty())) && !HoldingMove(NowNs()))
            CloseBatch();
    }
    if (any)
        m_lastNs = NowNs();
    if (BatchOpen() && m_firstNs == 0)
        m_firstNs = m_lastNs;
}

void DirectoryWatch::Add(DWORD action, const std::u16string& rel, bool directory) {
    if (!(m_filter.load() & (directory ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)))
        return;
    m_batchBytes += RecordBytes(rel);
    m_batch.push_back({action, rel});
}

void DirectoryWatch::Modified(const std::u16string& rel) {
    if (!(m_filter.load() & kLastWriteBits))
        return;
    // Writes in a row to one file are one change.
    if (!m_batch.empty() && m_batch.back().action == FILE_ACTION_MODIFIED && m_batch.back().name == rel)
        return;
    m_batchBytes += RecordBytes(rel);
    m_batch.push_back({FILE_ACTION_MODIFIED, rel});
}

void DirectoryWatch::Dirty(const std::u16string& folderRel, const std::string& folderPosix) {
    // The watched folder's own change is not reported.
    if (folderRel.empty() || !(m_filter.load() & kLastWriteBits))
        return;
    for (const auto& [rel, posix] : m_dirty)
        if (rel == folderRel)
            return;
    m_dirty.emplace_back(folderRel, folderPosix);
}

void DirectoryWatch::ModifiedNow(const std::u16string& folderRel) {
    // A moved item's new folder reports at once, right after the item: the receiver tells
    // a move of its own by that pair.
    if (folderRel.empty() || !(m_filter.load() & kLastWriteBits))
        return;
    std::erase_if(m_dirty, [&](const auto& entry) { return entry.first == folderRel; });
    m_batchBytes += RecordBytes(folderRel);
    m_batch.push_back({FILE_ACTION_MODIFIED, folderRel});
}

void DirectoryWatch::ReleaseHeld() {
    if (!m_held)
        return;
    HeldMove held = std::move(*m_held);
    m_held.reset();
    // It left the tree.
    Add(FILE_ACTION_REMOVED, held.rel, held.directory);
    if (auto it = m_folders.find(held.wd); it != m_folders.end())
        Dirty(it->second.rel, it->second.posix);
    if (held.directory)
        UnwatchTree(held.rel);
}

int DirectoryWatch::WatchFolder(const std::string& posix, const std::u16string& rel) {
    const size_t limit = g_watchLimit.load();
    int wd = -1;
    if (limit && m_folders.size() >= limit &&
        std::none_of(m_folders.begin(), m_folders.end(),
                     [&](const auto& f) { return f.second.posix == posix; }))
        errno = ENOSPC;
    else
        wd = inotify_add_watch(m_inotify, posix.c_str(), kWatchMask);
    if (wd < 0) {
        // Gone again, or no folder: nothing to watch. Anything else leaves a hole, reported
        // once and tried again later.
        if (errno != ENOENT && errno != ENOTDIR) {
            const bool known = std::any_of(m_unwatched.begin(), m_unwatched.end(),
                                           [&](const auto& entry) { return entry.first == posix; });
            if (!known) {
                m_unwatched.emplace_back(posix, rel);
                m_watchFailed = true;
            }
            if (m_rewatchNs == 0)
                m_rewatchNs = NowNs() + m_rewatchStepNs;
        }
        return -1;
    }
    m_folders[wd] = Folder{posix, rel};
    return wd;
}

void DirectoryWatch::WatchTree(const std::string& posix, const std::u16string& rel,
                               std::unordered_set<int>* seen) {
    const int wd = WatchFolder(posix, rel);
    if (wd < 0)
        return;
    if (seen)
        seen->insert(wd);
    if (!m_subtree)
        return;
    DIR* dir = opendir(posix.c_str());
    if (!dir)
        return;
    std::vector<std::string> folders;
    while (dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        bool isDir = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN) {
            FileStat st;
            isDir = StatPath(posix + "/" + name, false, st) && S_ISDIR(st.mode);
        }
        if (isDir)
            folders.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : folders)
        WatchTree(posix + "/" + name, Join(rel, WideToUtf16(Utf8ToWide(name))), seen);
}

void DirectoryWatch::ReportNewFolder(int wd, const std::string& posix, const std::u16string& rel) {
    // What was put into the folder before its watch began: reported as made, in the order
    // it was made (birth time where the file system keeps one).
    DIR* dir = opendir(posix.c_str());
    if (!dir)
        return;
    struct Entry {
        std::string name;
        bool directory;
        int64_t born;
    };
    std::vector<Entry> entries;
    while (dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        FileStat st;
        if (!StatPath(posix + "/" + name, false, st))
            continue;
        entries.push_back({name, S_ISDIR(st.mode), st.btimeNs ? st.btimeNs : st.ctimeNs});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.born != b.born ? a.born < b.born : a.name < b.name;
    });
    Listed& listed = m_listed[wd];
    for (const Entry& entry : entries) {
        const std::u16string childRel = Join(rel, WideToUtf16(Utf8ToWide(entry.name)));
        Add(FILE_ACTION_ADDED, childRel, entry.directory);
        listed.names.insert(entry.name);
        if (entry.directory) {
            const std::string childPosix = posix + "/" + entry.name;
            const int child = WatchFolder(childPosix, childRel);
            if (child >= 0)
                ReportNewFolder(child, childPosix, childRel);
        }
    }
    listed.listedNs = NowNs();
    if (!entries.empty())
        Dirty(rel, posix);
}

bool DirectoryWatch::TakeListed(int wd, const std::string& name) {
    auto it = m_listed.find(wd);
    return it != m_listed.end() && it->second.names.erase(name) > 0;
}

void DirectoryWatch::RenameTree(const std::u16string& oldRel, const std::u16string& newRel,
                                const std::string& oldPosix, const std::string& newPosix) {
    for (auto& [wd, folder] : m_folders)
        if (IsSameOrBelow(folder.rel, oldRel)) {
            folder.rel = newRel + folder.rel.substr(oldRel.size());
            folder.posix = newPosix + folder.posix.substr(oldPosix.size());
        }
    for (auto& [rel, posix] : m_dirty)
        if (IsSameOrBelow(rel, oldRel)) {
            rel = newRel + rel.substr(oldRel.size());
            posix = newPosix + posix.substr(oldPosix.size());
        }
    for (auto& [posix, rel] : m_unwatched)
        if (IsSameOrBelow(rel, oldRel)) {
            rel = newRel + rel.substr(oldRel.size());
            posix = newPosix + posix.substr(oldPosix.size());
        }
}

void DirectoryWatch::RetryUnwatched(int64_t now) {
    if (m_unwatched.empty() || now < m_rewatchNs)
        return;
    std::vector<std::pair<std::string, std::u16string>> tries;
    tries.swap(m_unwatched);
    bool gained = false;
    for (const auto& [posix, rel] : tries) {
        const size_t before = m_folders.size();
        WatchTree(posix, rel, nullptr);
        gained = gained || m_folders.size() > before;
    }
    m_watchFailed = false;
    if (m_unwatched.empty()) {
        m_rewatchNs = 0;
        m_rewatchStepNs = kFirstRewatchNs;
    } else {
        m_rewatchStepNs = std::min(m_rewatchStepNs * 2, kLastRewatchNs);
        m_rewatchNs = now + m_rewatchStepNs;
    }
    // What changed in those folders while nothing watched them went unreported: the reader
    // looks at the tree again.
    if (gained)
        Overflow();
}

void DirectoryWatch::EndWatch() {
    std::lock_guard guard(m_lock);
    m_gone = true;
    Deliver();
}

void DirectoryWatch::LookAtRoot(int64_t now) {
    if (m_gone || now < m_rootLookNs)
        return;
    m_rootLookNs = now + kRootLookNs;
    FileStat st;
    if (!StatPath(m_rootPosix, false, st) || st.dev != m_rootDev || st.ino != m_rootIno)
        EndWatch();
}

void DirectoryWatch::UnwatchTree(const std::u16string& rel) {
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (IsSameOrBelow(it->second.rel, rel)) {
            inotify_rm_watch(m_inotify, it->first);
            m_listed.erase(it->first);
            it = m_folders.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(m_dirty, [&](const auto& entry) { return IsSameOrBelow(entry.first, rel); });
    std::erase_if(m_unwatched, [&](const auto& entry) { return IsSameOrBelow(entry.second, rel); });
}

void DirectoryWatch::Translate(const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
        Overflow();
        return;
    }
    auto it = m_folders.find(e.wd);
    if (it == m_folders.end())
        return;
    if (e.mask & IN_MOVE_SELF) {
        // A folder inside the tree that moved is reported by its parent's watch; the watched
        // folder moved away is gone from its path.
        if (it->second.rel.empty())
            EndWatch();
        return;
    }
    if (e.mask & (IN_IGNORED | IN_DELETE_SELF)) {
        // The watched folder itself went (removed, or its file system was unmounted).
        if (it->second.rel.empty())
            EndWatch();
        if (e.mask & IN_IGNORED)
            m_folders.erase(it);
        return;
    }
    if (e.len == 0)
        return;
    const Folder folder = it->second; // a copy: the map may change below
    const std::string name = e.name;
    const bool directory = e.mask & IN_ISDIR;
    const std::u16string rel = Join(folder.rel, WideToUtf16(Utf8ToWide(name)));
    const std::string posix = folder.posix + "/" + name;

    if (m_held && !((e.mask & IN_MOVED_TO) && e.cookie == m_held->cookie))
        ReleaseHeld();

    if (e.mask & IN_CREATE) {
        // Already reported by the listing of its new folder.
        if (TakeListed(e.wd, name))
            return;
        Add(FILE_ACTION_ADDED, rel, directory);
        Dirty(folder.rel, folder.posix);
        if (directory && m_subtree) {
            const int wd = WatchFolder(posix, rel);
            if (wd >= 0)
                ReportNewFolder(wd, posix, rel);
        }
    } else if (e.mask & IN_DELETE) {
        if (folder.rel.empty())
            m_rootLookNs = 0; // the folder itself may go next
        if (auto listed = m_listed.find(e.wd); listed != m_listed.end())
            listed->second.names.erase(name);
        Add(FILE_ACTION_REMOVED, rel, directory);
        Dirty(folder.rel, folder.posix);
        if (directory)
            std::erase_if(m_dirty, [&](const auto& entry) { return IsSameOrBelow(entry.first, rel); });
    } else if (e.mask & IN_MOVED_FROM) {
        if (auto listed = m_listed.find(e.wd); listed != m_listed.end())
            listed->second.names.erase(name);
        m_held = HeldMove{e.cookie, e.wd, posix, rel, folder.rel, directory, NowNs()};
    } else if (e.mask & IN_MOVED_TO) {
        if (m_held && m_held->cookie == e.cookie) {
            HeldMove held = std::move(*m_held);
            m_held.reset();
            if (IsOwnMove(posix))
                m_ownMoveRead = true;
            if (held.wd == e.wd) {
                Add(FILE_ACTION_RENAMED_OLD_NAME, held.rel, directory);
                Add(FILE_ACTION_RENAMED_NEW_NAME, rel, directory);
                Dirty(folder.rel, folder.posix);
            } else {
                Add(FILE_ACTION_REMOVED, held.rel, directory);
                Add(FILE_ACTION_ADDED, rel, directory);
                ModifiedNow(folder.rel);
                if (auto from = m_folders.find(held.wd); from != m_folders.end())
                    Dirty(from->second.rel, from->second.posix);
            }
            if (directory)
                RenameTree(held.rel, rel, held.posix, posix);
            return;
        }
        if (TakeListed(e.wd, name))
            return;
        // Moved in from outside the tree: the folder is watched, its contents are not news.
        if (IsOwnMove(posix))
            m_ownMoveRead = true;
        Add(FILE_ACTION_ADDED, rel, directory);
        ModifiedNow(folder.rel);
        if (directory && m_subtree)
            WatchTree(posix, rel, nullptr);
    } else if (e.mask & IN_MODIFY) {
        if (!directory) {
            switch (JudgeWrite(posix, m_drainedSeq)) {
            case QuietVerdict::Own:
                break;
            case QuietVerdict::Other:
                Modified(rel);
                break;
            case QuietVerdict::Undecided:
                if (std::none_of(m_undecided.begin(), m_undecided.end(),
                                 [&](const UndecidedWrite& u) { return u.rel == rel; }))
                    m_undecided.push_back({rel, posix, m_drainedSeq, NowNs()});
                break;
            }
        }
    }
    if (m_watchFailed) {
        m_watchFailed = false;
        Overflow();
    }
}

void DirectoryWatch::JudgeUndecided(int64_t now) {
    for (auto it = m_undecided.begin(); it != m_undecided.end();) {
        const QuietVerdict verdict = JudgeWrite(it->posix, it->drainedSeq);
        if (verdict == QuietVerdict::Undecided && now < it->sinceNs + kUndecidedNs) {
            ++it;
            continue;
        }
        if (verdict != QuietVerdict::Own)
            Modified(it->rel);
        it = m_undecided.erase(it);
    }
}

void DirectoryWatch::CloseBatch() {
    m_ownMoveRead = false;
    ReleaseHeld();
    for (const auto& [rel, posix] : m_dirty) {
        m_batchBytes += RecordBytes(rel);
        m_batch.push_back({FILE_ACTION_MODIFIED, rel});
    }
    m_dirty.clear();
    {
        std::lock_guard guard(m_lock);
        if (!m_overflow) {
            for (Change& change : m_batch)
                m_ready.push_back(std::move(change));
            m_readyBytes += m_batchBytes;
            if (m_readyBytes > kMaxWaitingBytes) {
                m_ready.clear();
                m_readyBytes = 0;
                m_overflow = true;
            }
        }
        Deliver();
    }
    m_batch.clear();
    m_batchBytes = 0;
    m_firstNs = 0;
}

void DirectoryWatch::Overflow() {
    m_ownMoveRead = false;
    m_batch.clear();
    m_undecided.clear();
    m_batchBytes = 0;
    m_dirty.clear();
    m_held.reset();
    m_listed.clear();
    m_firstNs = 0;
    // The events that were lost may have made, moved or removed folders: the tree is
    // walked again, and folders no longer in it are let go.
    // Folders that still cannot be watched stay on the list of those tried again; the
    // report that this one is makes no second one for them.
    std::unordered_set<int> seen;
    m_unwatched.clear();
    WatchTree(m_rootPosix, u"", &seen);
    m_watchFailed = false;
    if (m_unwatched.empty()) {
        m_rewatchNs = 0;
        m_rewatchStepNs = kFirstRewatchNs;
    }
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (!seen.count(it->first)) {
            inotify_rm_watch(m_inotify, it->first);
            it = m_folders.erase(it);
        } else {
            ++it;
        }
    }
    std::lock_guard guard(m_lock);
    m_ready.clear();
    m_readyBytes = 0;
    m_overflow = true;
    Deliver();
}

void CancelDirectoryWatch(FileObject& file) {
    std::shared_ptr<DirectoryWatch> watch;
    {
        std::lock_guard guard(WatchSlotLock());
        watch = file.watch;
    }
    if (watch)
        watch->Cancel();
}

// ---- QuietContentChange

QuietContentChange::QuietContentChange(int fd) {
    FileStat st;
    if (fd < 0 || !StatFd(fd, st))
        return;
    m_fd = fd;
    m_dev = st.dev;
    m_ino = st.ino;
    m_active = true;
    QuietRegistry& q = Quiet();
    std::lock_guard guard(q.lock);
    // Entries of changes long over are of no use to any watch.
    const int64_t now = NowNs();
    std::erase_if(q.entries, [&](const auto& entry) {
        return entry.second.active == 0 && entry.second.endNs + 30'000'000'000 < now;
    });
    QuietEntry& entry = q.entries[{m_dev, m_ino}];
    ++entry.active;
    entry.settled = false;
    entry.hasLeft = false;
    g_quietEntries = q.entries.size();
}

void QuietContentChange::Settled() {
    FileStat st;
    if (!m_active || m_settled || !StatFd(m_fd, st) || st.dev != m_dev || st.ino != m_ino)
        return;
    m_settled = true;
    QuietRegistry& q = Quiet();
    std::lock_guard guard(q.lock);
    QuietEntry& entry = q.entries[{m_dev, m_ino}];
    entry.settled = true;
    NoteLeft(entry, st);
}

QuietContentChange::~QuietContentChange() {
    if (!m_active)
        return;
    // Unknown when the descriptor is no longer this file's: then no write is the stand-in's.
    FileStat st;
    const bool known = !m_settled && StatFd(m_fd, st) && st.dev == m_dev && st.ino == m_ino;
    QuietRegistry& q = Quiet();
    std::lock_guard guard(q.lock);
    QuietEntry& entry = q.entries[{m_dev, m_ino}];
    if (known)
        NoteLeft(entry, st);
    else if (!m_settled)
        entry.hasLeft = false;
    entry.settled = false;
    --entry.active;
    entry.endSeq = ++g_changeSeq;
    entry.endNs = NowNs();
}

void NoteOwnTimes(const std::string& posix) {
    if (g_quietEntries.load() == 0)
        return;
    FileStat st;
    if (!StatPath(posix, false, st))
        return;
    QuietRegistry& q = Quiet();
    std::lock_guard guard(q.lock);
    auto it = q.entries.find({st.dev, st.ino});
    if (it != q.entries.end() && it->second.hasLeft && it->second.leftSize == st.size)
        NoteLeft(it->second, st);
}

OwnMove::OwnMove(const std::string& posix) : m_posix(posix) {
    OwnMoveList& list = OwnMoves();
    const int64_t now = NowNs();
    std::lock_guard guard(list.lock);
    while (!list.moves.empty() && list.moves.front().second != 0 &&
           (now >= list.moves.front().second || list.moves.size() >= kOwnMovesKept))
        list.moves.pop_front();
    list.moves.emplace_back(m_posix, 0);
    g_ownMoves = list.moves.size();
}

OwnMove::~OwnMove() {
    OwnMoveList& list = OwnMoves();
    const int64_t until = NowNs() + kOwnMoveKeptNs;
    std::lock_guard guard(list.lock);
    for (auto& move : list.moves)
        if (move.second == 0 && move.first == m_posix) {
            move.second = until;
            break;
        }
}

namespace {
const bool kResetRegistered = win32test::RegisterResetHook([] {
    g_quietNs = kDefaultQuietNs;
    g_maxGatherNs = kDefaultMaxGatherNs;
    g_closeEachEvent = false;
    g_watchLimit = 0;
    g_deliveryHeld = false;
});
} // namespace

} // namespace win32

BOOL ReadDirectoryChangesW(HANDLE hDirectory, LPVOID lpBuffer, DWORD nBufferLength, BOOL bWatchSubtree,
                           DWORD dwNotifyFilter, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped,
                           LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
    auto file = win32::LookupFile(hDirectory);
    if (!file)
        return FALSE;
    if (lpCompletionRoutine)
        return win32::Fail(ERROR_NOT_SUPPORTED);
    if (!file->directory || dwNotifyFilter == 0 || (dwNotifyFilter & ~win32::kKnownFilterBits))
        return win32::Fail(ERROR_INVALID_PARAMETER);
    if (!(file->rights & FILE_LIST_DIRECTORY))
        return win32::Fail(ERROR_ACCESS_DENIED);
    if (reinterpret_cast<uintptr_t>(lpBuffer) & 3)
        return win32::Fail(ERROR_NOACCESS);
    if (!lpBuffer && nBufferLength)
        return win32::Fail(ERROR_INVALID_PARAMETER);
    const bool overlappedHandle = file->flags & FILE_FLAG_OVERLAPPED;
    if (overlappedHandle ? !lpOverlapped : !lpBytesReturned)
        return win32::Fail(ERROR_INVALID_PARAMETER);

    std::shared_ptr<win32::DirectoryWatch> watch;
    {
        std::lock_guard guard(win32::WatchSlotLock());
        if (!file->watch) {
            auto fresh = std::make_shared<win32::DirectoryWatch>(file->posix, bWatchSubtree != FALSE);
            if (DWORD e = fresh->Start())
                return win32::Fail(e);
            file->watch = std::move(fresh);
        }
        watch = file->watch;
    }
    if (overlappedHandle) {
        if (DWORD e = watch->Read(lpBuffer, nBufferLength, dwNotifyFilter, lpOverlapped, file->port.Target()))
            return win32::Fail(e);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    OVERLAPPED own{};
    if (DWORD e = watch->Read(lpBuffer, nBufferLength, dwNotifyFilter, &own, {}))
        return win32::Fail(e);
    if (!win32::WaitForOverlapped(&own)) {
        watch->Cancel();
        return win32::Fail(ERROR_OPERATION_ABORTED);
    }
    DWORD bytes = 0;
    if (!GetOverlappedResult(hDirectory, &own, &bytes, FALSE))
        return FALSE;
    *lpBytesReturned = bytes;
    return TRUE;
}

namespace win32test {

void ForceDirectoryChangeOverflow() {
    win32::DirectoryWatchList& list = win32::Watches();
    std::lock_guard guard(list.lock);
    for (win32::DirectoryWatch* watch : list.watches)
        watch->ForceOverflow();
}

void SetDirectoryChangeQuietTime(DWORD ms) {
    win32::g_quietNs = int64_t(ms) * 1'000'000;
}

void SetDirectoryChangeGatherLimit(DWORD ms) {
    win32::g_maxGatherNs = int64_t(ms) * 1'000'000;
}

void SetDirectoryChangeCloseEachEvent(bool on) {
    win32::g_closeEachEvent = on;
}

void SetDirectoryWatchLimit(size_t folders) {
    win32::g_watchLimit = folders;
}

void HoldDirectoryChanges(bool held) {
    win32::g_deliveryHeld = held;
    if (held)
        return;
    win32::DirectoryWatchList& list = win32::Watches();
    std::lock_guard guard(list.lock);
    for (win32::DirectoryWatch* watch : list.watches)
        watch->DeliverWaiting();
}

} // namespace win32test
