// The user's list of top-level windows, shared by every process of the user: a named object
// (NamedObjects.h gives it Windows lifetime) in the per-user runtime folder, holding each
// top-level window's number, process, class, title, style, rectangle and properties, and the
// counter from which processes take their blocks of window numbers. A process that dies
// loses its windows: an entry whose process is gone (by pid and start time) is skipped and
// its slot reused. Messages posted to another process's window travel as datagrams to
// that process's inbox socket in the same folder, where a thread of the receiver posts
// them on.
#include "UserInternal.h"

#include "LastError.h"
#include "NamedObjects.h"
#include "Places.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace win32::user::list {

namespace {

constexpr uint32_t kWindowListKind = 0x57494E4C; // "WINL"
constexpr int kEntries = 256;
constexpr int kProps = 8;
constexpr uint32_t kFirstNumber = 0x00010000;

struct SharedProp {
    char name[64];
    uint64_t value;
};

// One top-level window. A zero hwnd marks a free slot, pid and start together identify the owning
// process, and a larger z is nearer the top. Texts are stored inline as UTF-8 because a pointer
// would mean nothing in another process.
struct SharedEntry {
    uint32_t hwnd;
    int32_t pid;
    uint64_t start;
    uint32_t thread;
    uint32_t style;
    uint64_t z;
    int32_t rect[4];
    char className[128];
    char title[256];
    SharedProp props[kProps];
};

struct SharedList {
    pthread_mutex_t lock;
    uint32_t nextNumber;
    uint32_t reserved;
    uint64_t zCounter;
    SharedEntry entries[kEntries];
};

// Sender and receiver rely on this exact size: Receive drops a datagram of any other length.
struct Datagram {
    uint32_t hwnd;
    uint32_t msg;
    uint64_t wParam;
    int64_t lParam;
};

// Gives the start time of a process from its stat file, or 0 when that cannot be read, as for a
// process that has ended.
uint64_t StartOf(int pid) {
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/stat", pid);
    FILE* f = fopen(path, "re");
    if (!f)
        return 0;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    buf[n] = 0;
    // The name may hold blanks and parentheses: fields are counted after the last ')'.
    char* p = strrchr(buf, ')');
    if (!p)
        return 0;
    int field = 2;
    uint64_t start = 0;
    char* save = nullptr;
    for (char* tok = strtok_r(p + 1, " ", &save); tok; tok = strtok_r(nullptr, " ", &save)) {
        // The first token after the name is field 3, as `field` starts at 2 and is raised before
        // the test. The start time, field 22, is therefore the 20th token.
        if (++field == 22) {
            start = strtoull(tok, nullptr, 10);
            break;
        }
    }
    return start;
}

// The same rule as the named objects': a pid alone may belong to a new process.
uint64_t SelfStart() {
    static const uint64_t start = StartOf(getpid());
    return start;
}

// Tells whether the process that wrote the entry still runs. A reused pid fails the start time
// comparison, so its slot counts as free.
bool Alive(const SharedEntry& e) {
    if (!e.hwnd)
        return false;
    if (e.pid == getpid())
        return e.start == SelfStart();
    // Signal 0 sends nothing and only probes the pid. EPERM still means that the process exists.
    if (kill(e.pid, 0) != 0 && errno != EPERM)
        return false;
    return StartOf(e.pid) == e.start;
}

// Holds the file behind the list, so the pointer from List() is good only as long as this object
// lives.
class ListObject : public KernelObject {
public:
    explicit ListObject(std::shared_ptr<NamedObjectFile> f)
        : KernelObject(ObjectKind::Other), file(std::move(f)) {}
    std::shared_ptr<NamedObjectFile> file;
    SharedList* List() { return static_cast<SharedList*>(file->Data()); }
};

// This process's own side of the list, guarded by `lock`. Where both locks are needed, this one is
// taken before the mutex inside the shared list; keep that order, or two threads can block each
// other.
struct State {
    std::mutex lock;
    std::string runtime;
    std::shared_ptr<ListObject> object;
    uint32_t highest = 0; // the highest window number this process has taken
    uint64_t generation = 0;
    int inbox = -1;
    std::string inboxPath;
};

State& S() {
    // Never deleted, so calls made while the program exits still find it.
    static State* s = new State;
    return *s;
}

class Locked {
public:
    explicit Locked(SharedList* l) : m_list(l) {
        // EOWNERDEAD means that the previous holder died with the mutex, which this thread now
        // owns. Without the consistent call, the unlock would leave the mutex unusable for every
        // process.
        if (pthread_mutex_lock(&m_list->lock) == EOWNERDEAD)
            pthread_mutex_consistent(&m_list->lock);
    }
    ~Locked() { pthread_mutex_unlock(&m_list->lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    SharedList* m_list;
};

// Sender and receiver both build the path from the pid alone, so no address has to be stored in
// the list: pid 42 gives "/windows/42.in" under the runtime folder.
std::string InboxPath(const std::string& runtime, int pid) {
    return runtime + "/windows/" + std::to_string(pid) + ".in";
}

// Runs on the inbox's own thread, which owns the descriptor. A shutdown of the socket makes recv
// return 0, which ends the loop and closes it.
void Receive(int fd) {
    for (;;) {
        Datagram d;
        ssize_t n = recv(fd, &d, sizeof(d), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (n == static_cast<ssize_t>(sizeof(d)))
            PostMessageW(H(d.hwnd), d.msg, static_cast<WPARAM>(d.wParam), static_cast<LPARAM>(d.lParam));
    }
    close(fd);
}

// With the state lock held: the list of the current runtime folder, opened (again after
// the folder changed, as between tests with their own TELVA_HOME).
SharedList* ListLocked() {
    State& s = S();
    const std::string& runtime = Places().runtime;
    // The usual path: folder unchanged, list already open. The pointer returned may be used only
    // while the state lock is held, since a later call can replace the object behind it.
    if (s.object && s.runtime == runtime)
        return s.object->List();
    std::shared_ptr<KernelObject> object;
    bool created = false;
    DWORD err = OpenNamedObject(
        L"telva.window-list", kWindowListKind, sizeof(SharedList), NamedOpen::CreateOrOpen,
        [](void* data) {
            auto* l = new (data) SharedList();
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            // Process-shared lets other processes lock the mutex in place; robust reports a
            // holder's death to the next locker instead of blocking it forever.
            pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
            pthread_mutex_init(&l->lock, &attr);
            pthread_mutexattr_destroy(&attr);
            l->nextNumber = kFirstNumber;
        },
        [](std::shared_ptr<NamedObjectFile> file) { return std::make_shared<ListObject>(std::move(file)); },
        object, created);
    if (err)
        return nullptr;
    s.object = std::static_pointer_cast<ListObject>(object);
    s.runtime = runtime;
    ++s.generation;
    SharedList* l = s.object->List();
    {
        Locked guard(l);
        // Numbers this process took from a list of another folder stay unique here too.
        if (l->nextNumber <= s.highest)
            l->nextNumber = (s.highest + 0x1000) & ~0xFFFu;
    }
    // The old inbox lies in the previous folder, where senders using the new one would not look.
    // Setting it to -1 makes the next Publish open another.
    if (s.inbox >= 0) {
        shutdown(s.inbox, SHUT_RDWR); // its thread closes it
        unlink(s.inboxPath.c_str());
        s.inbox = -1;
    }
    return l;
}

// Needs the state lock and a prior ListLocked, which sets the runtime folder used here. Any
// failure leaves the inbox at -1, so the next Publish tries again.
void EnsureInboxLocked() {
    State& s = S();
    if (s.inbox >= 0)
        return;
    std::string dir = s.runtime + "/windows";
    if (!EnsureFolder(dir, 0700))
        return;
    std::string path = InboxPath(s.runtime, getpid());
    sockaddr_un addr{};
    // sun_path is a short fixed array that must also hold the terminator; a longer path cannot be
    // bound.
    if (path.size() >= sizeof(addr.sun_path))
        return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // An earlier process with the same pid may have left its socket file behind, and bind fails on
    // a path that exists.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return;
    }
    s.inbox = fd;
    s.inboxPath = path;
    std::thread(Receive, fd).detach();
}

// Keeps at most size - 1 bytes and the terminator: a 300-byte title in the 256-byte field is cut
// to 255.
void CopyText(char* out, size_t size, const std::wstring& text) {
    std::string utf8 = WideToUtf8(text);
    if (utf8.size() >= size)
        utf8.resize(size - 1);
    memcpy(out, utf8.c_str(), utf8.size() + 1);
}

// Needs the list's mutex, and the entry may be used only while it is held. Entries of dead
// processes are passed over even when the number matches.
SharedEntry* FindEntryLocked(SharedList* l, uint32_t hwnd) {
    for (auto& e : l->entries)
        if (e.hwnd == hwnd && Alive(e))
            return &e;
    return nullptr;
}

} // namespace

// Reserves `size` consecutive numbers and returns the first. With nextNumber at 0x10000 and a size
// of 0x100, it returns 0x10000, the next caller gets 0x10100, and `highest` becomes at least
// 0x100FF.
uint32_t AllocateBlock(uint32_t size) {
    State& s = S();
    std::lock_guard guard(s.lock);
    SharedList* l = ListLocked();
    uint32_t first;
    if (l) {
        Locked lock(l);
        first = l->nextNumber;
        l->nextNumber += size;
    } else {
        // Without a runtime folder the numbers are this process's alone.
        static uint32_t local = 0x40000000;
        // The state lock is still held here, so threads of this process cannot draw the same
        // block.
        first = local;
        local += size;
    }
    s.highest = std::max(s.highest, first + size - 1);
    return first;
}

// Adds a window to the list or refreshes its entry. The data is first copied under the window
// lock, which is released before the state lock is taken, so the two are never nested here.
void Publish(HWND hwnd) {
    gdi::NoteShownChange();
    SharedEntry fresh{};
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hwnd);
        if (!w || !w->listed)
            return;
        fresh.hwnd = w->id;
        fresh.pid = getpid();
        fresh.start = SelfStart();
        fresh.thread = w->thread;
        fresh.style = w->style;
        fresh.rect[0] = w->rect.left;
        fresh.rect[1] = w->rect.top;
        fresh.rect[2] = w->rect.right;
        fresh.rect[3] = w->rect.bottom;
        CopyText(fresh.className, sizeof(fresh.className), w->cls ? w->cls->name : L"");
        CopyText(fresh.title, sizeof(fresh.title), w->text);
        int n = 0;
        for (auto& p : w->props) {
            // An entry has room for kProps properties; those beyond the first eight are not
            // shared.
            if (n == kProps)
                break;
            CopyText(fresh.props[n].name, sizeof(fresh.props[n].name), p.name);
            fresh.props[n].value = reinterpret_cast<uintptr_t>(p.value);
            ++n;
        }
    }
    State& s = S();
    std::lock_guard guard(s.lock);
    SharedList* l = ListLocked();
    if (!l)
        return;
    // Comes before the entry is written, so a process that finds the window can already have an
    // inbox to post to.
    EnsureInboxLocked();
    Locked lock(l);
    SharedEntry* e = FindEntryLocked(l, fresh.hwnd);
    if (e) {
        // A refresh keeps its place in the z-order; changing a title must not bring the window to
        // the top.
        fresh.z = e->z;
    } else {
        // Slots of dead processes count as free here, so nothing has to clean up after a crash.
        for (auto& slot : l->entries)
            if (!Alive(slot)) {
                e = &slot;
                break;
            }
        if (!e)
            return; // the list is full: the window stays this process's own
        // A new window takes the highest z so far and so starts on top.
        fresh.z = ++l->zCounter;
    }
    *e = fresh;
}

void Withdraw(HWND hwnd) {
    gdi::NoteShownChange();
    State& s = S();
    std::lock_guard guard(s.lock);
    SharedList* l = ListLocked();
    if (!l)
        return;
    Locked lock(l);
    for (auto& e : l->entries)
        if (e.hwnd == Id(hwnd) && e.pid == getpid())
            e = SharedEntry{};
}

void Raise(HWND hwnd) {
    gdi::NoteShownChange();
    State& s = S();
    std::lock_guard guard(s.lock);
    SharedList* l = ListLocked();
    if (!l)
        return;
    Locked lock(l);
    if (SharedEntry* e = FindEntryLocked(l, Id(hwnd)))
        e->z = ++l->zCounter;
}

// Lists the live windows of every process, this one included, topmost first.
std::vector<Remote> All() {
    std::vector<std::pair<uint64_t, Remote>> found;
    {
        State& s = S();
        std::lock_guard guard(s.lock);
        SharedList* l = ListLocked();
        if (l) {
            Locked lock(l);
            for (auto& e : l->entries) {
                if (!Alive(e))
                    continue;
                Remote r;
                r.hwnd = e.hwnd;
                r.pid = e.pid;
                r.thread = e.thread;
                r.style = e.style;
                r.className = Utf8ToWide(e.className);
                r.title = Utf8ToWide(e.title);
                r.rect = {e.rect[0], e.rect[1], e.rect[2], e.rect[3]};
                found.push_back({e.z, r});
            }
        }
    }
    // Sorted after the locks are released, on copies; a larger z comes first.
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<Remote> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

bool Find(uint32_t hwnd, Remote& out) {
    if (!hwnd)
        return false;
    State& s = S();
    std::lock_guard guard(s.lock);
    SharedList* l = ListLocked();
    if (!l)
        return false;
    Locked lock(l);
    SharedEntry* e = FindEntryLocked(l, hwnd);
    // This process's own windows are refused: the list answers here only for windows of others,
    // and `out` stays untouched on false.
    if (!e || e->pid == getpid())
        return false;
    out.hwnd = e->hwnd;
    out.pid = e->pid;
    out.thread = e->thread;
    out.style = e->style;
    out.className = Utf8ToWide(e->className);
    out.title = Utf8ToWide(e->title);
    out.rect = {e->rect[0], e->rect[1], e->rect[2], e->rect[3]};
    return true;
}

bool GetProp(uint32_t hwnd, const std::wstring& upperName, HANDLE& value) {
    std::string name = WideToUtf8(upperName);
    State& s = S();
    std::lock_guard guard(s.lock);
    SharedList* l = ListLocked();
    if (!l)
        return false;
    Locked lock(l);
    SharedEntry* e = FindEntryLocked(l, hwnd);
    if (!e || e->pid == getpid())
        return false;
    for (auto& p : e->props)
        if (p.name[0] && name == p.name) {
            // Only the number crosses the process boundary. If the owner stored a pointer, it
            // cannot be followed here.
            value = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(p.value));
            return true;
        }
    return false;
}

// Returns 0 once the datagram is in the receiver's inbox, which does not mean that the message has
// been handled. A receiver without an inbox gives ERROR_INVALID_WINDOW_HANDLE.
DWORD Post(const Remote& target, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::string path;
    {
        State& s = S();
        std::lock_guard guard(s.lock);
        // Called for its effect on s.runtime, which it brings up to date before the path is built.
        if (!ListLocked())
            return ERROR_INVALID_WINDOW_HANDLE;
        path = InboxPath(s.runtime, target.pid);
    }
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path))
        return ERROR_INVALID_WINDOW_HANDLE;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    Datagram d{target.hwnd, msg, static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam)};
    // The state lock is already released: sendto can block while the receiver's queue is full, and
    // other threads must still reach the list.
    ssize_t n = sendto(fd, &d, sizeof(d), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    close(fd);
    return n == static_cast<ssize_t>(sizeof(d)) ? 0 : ERROR_INVALID_WINDOW_HANDLE;
}

} // namespace win32::user::list
