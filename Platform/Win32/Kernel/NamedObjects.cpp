#include "NamedObjects.h"

#include "Places.h"
#include "Text.h"
#include "Threads.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <map>
#include <new>
#include <openssl/evp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace win32 {

namespace {

// ---- the namespace: files, holders and the creation lock ----

constexpr uint32_t kMagic = 0x424F4E54; // "TNOB"
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 1024;

// The start of every object file. The key is kept for whoever looks into the folder.
struct FileHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t kind;
    uint32_t dataSize;
    char key[kHeaderSize - 16];
};
static_assert(sizeof(FileHeader) == kHeaderSize);

struct NamespaceEntry {
    std::weak_ptr<KernelObject> object;
    uint32_t kind;
};

// The objects this process holds, by file: every handle to one name reaches one object,
// so waits, ownership and wakes within the process need no trip through the file.
struct Namespace {
    std::mutex lock;
    std::unordered_map<std::string, NamespaceEntry> objects;
};

Namespace& TheNamespace() {
    static Namespace* ns = new Namespace;
    return *ns;
}

// Creation, opening and the last close of named objects run under one lock per runtime
// folder, shared by the user's processes (and the namespace's mutex within this process).
// The kernel drops it when its holder dies.
class CreationLock {
public:
    explicit CreationLock(const std::string& path) {
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~CreationLock() {
        if (m_fd >= 0)
            close(m_fd);
    }
    CreationLock(const CreationLock&) = delete;
    CreationLock& operator=(const CreationLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd;
};

class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The file of a key: a digest, since names may hold any character and be 260 long.
std::string FileNameOf(const std::wstring& key) {
    std::string utf8 = WideToUtf8(key);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(utf8.data(), utf8.size(), digest, &size, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string name;
    for (unsigned i = 0; i < 16 && i < size; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return name + ".obj";
}

} // namespace

DWORD ObjectNameKey(LPCWSTR name, std::wstring& key) {
    if (!name) {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring_view v(name);
    if (v.size() > MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    if (StartsWithNoCase(v, L"Global\\"))
        v.remove_prefix(7);
    else if (StartsWithNoCase(v, L"Local\\"))
        v.remove_prefix(6);
    if (v.empty())
        return ERROR_INVALID_NAME;
    if (v.find(L'\\') != std::wstring_view::npos)
        return ERROR_PATH_NOT_FOUND;
    key.assign(v);
    return ERROR_SUCCESS;
}

NamedObjectFile::NamedObjectFile(std::string path, std::string lockPath, int fd, void* map, size_t mapSize,
                                 size_t dataOffset, size_t dataSize, uint64_t id)
    : m_path(std::move(path)), m_lockPath(std::move(lockPath)), m_fd(fd), m_map(map), m_mapSize(mapSize),
      m_dataOffset(dataOffset), m_dataSize(dataSize), m_id(id) {}

NamedObjectFile::~NamedObjectFile() {
    auto& ns = TheNamespace();
    std::lock_guard guard(ns.lock);
    auto it = ns.objects.find(m_path);
    if (it != ns.objects.end() && it->second.object.expired())
        ns.objects.erase(it);
    {
        // The last holder removes the file. A holder that cannot get an exclusive lock
        // only closes: the others still hold the object.
        CreationLock creation(m_lockPath);
        if (creation.Held() && flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            unlink(m_path.c_str());
    }
    munmap(m_map, m_mapSize);
    close(m_fd);
}

DWORD OpenNamedObject(const std::wstring& key, uint32_t kind, size_t size, NamedOpen how,
                      const std::function<void(void* data)>& init, const NamedObjectMaker& make,
                      std::shared_ptr<KernelObject>& object, bool& created) {
    created = false;
    const std::string dir = Places().runtime + "/objects";
    if (!EnsureFolder(dir, 0700))
        return ERROR_PATH_NOT_FOUND;
    const std::string path = dir + "/" + FileNameOf(key);
    const std::string lockPath = dir + "/.lock";

    // Declared before the guard: when it is the last reference it must die unlocked.
    std::shared_ptr<KernelObject> existing;
    auto& ns = TheNamespace();
    std::lock_guard guard(ns.lock);
    auto it = ns.objects.find(path);
    if (it != ns.objects.end() && (existing = it->second.object.lock())) {
        if (it->second.kind != kind)
            return ERROR_INVALID_HANDLE;
        object = existing;
        return ERROR_SUCCESS;
    }

    CreationLock creation(lockPath);
    if (!creation.Held())
        return ErrorFromErrno(errno, true);
    int fd = open(path.c_str(),
                  O_RDWR | O_CLOEXEC | O_NOFOLLOW | (how == NamedOpen::CreateOrOpen ? O_CREAT : 0), 0600);
    if (fd < 0)
        return ErrorFromErrno(errno);
    FdCloser closer(fd);

    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t mapSize = (kHeaderSize + size + page - 1) / page * page;
    // No other process holds the file: a new name, or what a process that died left.
    const bool fresh = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fresh) {
        if (how == NamedOpen::OpenExisting) {
            unlink(path.c_str());
            return ERROR_FILE_NOT_FOUND;
        }
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(mapSize)) != 0)
            return ErrorFromErrno(errno);
    } else if (flock(fd, LOCK_SH) != 0) {
        return ErrorFromErrno(errno);
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return ErrorFromErrno(errno);
    if (!fresh && static_cast<size_t>(st.st_size) < kHeaderSize)
        return ERROR_INVALID_HANDLE;
    const size_t length = fresh ? mapSize : static_cast<size_t>(st.st_size);
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return ErrorFromErrno(errno);
    auto* header = static_cast<FileHeader*>(map);
    if (fresh) {
        header->magic = kMagic;
        header->version = kVersion;
        header->kind = kind;
        header->dataSize = static_cast<uint32_t>(size);
        std::string utf8 = WideToUtf8(key);
        snprintf(header->key, sizeof(header->key), "%s", utf8.c_str());
        init(static_cast<char*>(map) + kHeaderSize);
        // From exclusive (while it was made) to the shared lock every holder keeps.
        flock(fd, LOCK_SH);
    } else if (header->magic != kMagic || header->kind != kind ||
               (kind != kNamedFileMapping && header->dataSize != size) ||
               length < kHeaderSize + header->dataSize) {
        munmap(map, length);
        return ERROR_INVALID_HANDLE;
    }
    const size_t dataSize = fresh ? size : header->dataSize;
    auto file = std::make_shared<NamedObjectFile>(path, lockPath, closer.Release(), map, length, kHeaderSize,
                                                  dataSize, static_cast<uint64_t>(st.st_ino));
    object = make(std::move(file));
    ns.objects[path] = NamespaceEntry{object, kind};
    created = fresh;
    return ERROR_SUCCESS;
}

namespace {

// ---- processes: who owns a named mutex, and whether it still lives ----

// Reads a process's state letter and start time (clock ticks since boot) from /proc.
bool ReadProcessStat(pid_t pid, char& state, uint64_t& start) {
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "re");
    if (!f)
        return false;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    buf[n] = '\0';
    // The command name in parentheses may hold spaces; the fields follow the last ')'.
    char* p = strrchr(buf, ')');
    if (!p)
        return false;
    p += 2;
    state = *p;
    // The start time is the 22nd field; the state is the 3rd.
    for (int field = 3; field < 22; ++field) {
        p = strchr(p, ' ');
        if (!p)
            return false;
        ++p;
    }
    start = strtoull(p, nullptr, 10);
    return true;
}

pid_t SelfPid() {
    return getpid();
}

} // namespace

uint64_t CurrentProcessStart() {
    static const uint64_t start = [] {
        char state;
        uint64_t s = 0;
        ReadProcessStat(getpid(), state, s);
        return s;
    }();
    return start;
}

// A pid alone may have been given to a new process: the start time tells them apart.
bool ProcessAlive(int pid, uint64_t start) {
    char state;
    uint64_t s;
    if (!ReadProcessStat(pid, state, s))
        return false;
    // A process that has ended but is not reaped yet holds nothing any more.
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    return s == start;
}

namespace {

void OwnerDied(pid_t pid);

// Wakes the waits of this process when a process that owns a named mutex they wait for
// dies, so they take it as abandoned. One thread for the process, started on first need,
// sleeping on the processes' pidfds (where the kernel has none, it looks every 250 ms).
class OwnerWatcher {
public:
    void Watch(pid_t pid, uint64_t start) {
        std::lock_guard guard(m_lock);
        if (m_pidfds.count(pid) || m_polled.count(pid))
            return;
        if (!m_started) {
            m_epoll = epoll_create1(EPOLL_CLOEXEC);
            m_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = 0;
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_event, &ev);
            std::thread([this] { Run(); }).detach();
            m_started = true;
        }
        int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {
            if (errno == ESRCH)
                m_dead.push_back(pid);
            else
                m_polled[pid] = start;
            Kick();
            return;
        }
        // Checked after the pidfd exists, so the pidfd is of the process that owns it.
        if (!ProcessAlive(pid, start)) {
            close(fd);
            m_dead.push_back(pid);
            Kick();
            return;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = static_cast<uint64_t>(pid);
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        m_pidfds[pid] = fd;
    }

private:
    void Kick() {
        uint64_t one = 1;
        ssize_t ignored = write(m_event, &one, sizeof(one));
        (void)ignored;
    }

    void Run() {
        for (;;) {
            int timeout;
            {
                std::lock_guard guard(m_lock);
                timeout = m_polled.empty() ? -1 : 250;
            }
            epoll_event events[16];
            int n = epoll_wait(m_epoll, events, 16, timeout);
            std::vector<pid_t> dead;
            {
                std::lock_guard guard(m_lock);
                for (int i = 0; i < n; ++i) {
                    if (events[i].data.u64 == 0) {
                        uint64_t value;
                        while (read(m_event, &value, sizeof(value)) > 0) {
                        }
                        continue;
                    }
                    pid_t pid = static_cast<pid_t>(events[i].data.u64);
                    auto it = m_pidfds.find(pid);
                    if (it != m_pidfds.end()) {
                        epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->second, nullptr);
                        close(it->second);
                        m_pidfds.erase(it);
                    }
                    dead.push_back(pid);
                }
                for (auto it = m_polled.begin(); it != m_polled.end();) {
                    if (!ProcessAlive(it->first, it->second)) {
                        dead.push_back(it->first);
                        it = m_polled.erase(it);
                    } else {
                        ++it;
                    }
                }
                dead.insert(dead.end(), m_dead.begin(), m_dead.end());
                m_dead.clear();
            }
            for (pid_t pid : dead)
                OwnerDied(pid);
        }
    }

    std::mutex m_lock;
    bool m_started = false;
    int m_epoll = -1;
    int m_event = -1;
    std::map<pid_t, int> m_pidfds;
    std::map<pid_t, uint64_t> m_polled;
    std::vector<pid_t> m_dead;
};

OwnerWatcher& Watcher() {
    static OwnerWatcher* watcher = new OwnerWatcher;
    return *watcher;
}

// ---- the shared record of a named event, mutex or semaphore ----

struct NamedSyncRecord {
    // Held only while the record changes; robust, so a process dying inside does not
    // lock the others out.
    pthread_mutex_t lock;
    // The futex word: changes with every change that may satisfy a wait.
    std::atomic<uint32_t> wake;
    uint32_t manualReset;
    uint32_t signaled;
    int32_t ownerPid;
    uint32_t ownerThread;
    uint32_t recursion;
    uint64_t ownerStart;
    uint32_t abandoned;
    int32_t count;
    int32_t maximum;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the futex word must be a plain word");

NamedSyncRecord* InitRecord(void* data) {
    auto* record = new (data) NamedSyncRecord();
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&record->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    return record;
}

class NamedSyncState {
protected:
    explicit NamedSyncState(std::shared_ptr<NamedObjectFile> file)
        : m_file(std::move(file)), m_record(std::launder(static_cast<NamedSyncRecord*>(m_file->Data()))) {}

    void LockRecord() {
        if (pthread_mutex_lock(&m_record->lock) == EOWNERDEAD)
            pthread_mutex_consistent(&m_record->lock);
    }
    void UnlockRecord() { pthread_mutex_unlock(&m_record->lock); }
    // With the record locked, after a change that may satisfy a wait.
    void Changed() { m_record->wake.fetch_add(1, std::memory_order_acq_rel); }
    // Wakes the sleepers on the word in every process; they look at the record again.
    void WakeSleepers() {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_record->wake), FUTEX_WAKE, INT_MAX, nullptr,
                nullptr, 0);
    }
    uint64_t Order() const { return (1ull << 63) | m_file->Id(); }

    std::shared_ptr<NamedObjectFile> m_file;
    NamedSyncRecord* m_record;
};

class NamedEvent final : public EventObject, private NamedSyncState {
public:
    explicit NamedEvent(std::shared_ptr<NamedObjectFile> file) : NamedSyncState(std::move(file)) {}

    void LockState() override {
        Waitable::LockState();
        LockRecord();
    }
    void UnlockState() override {
        UnlockRecord();
        Waitable::UnlockState();
    }
    std::atomic<uint32_t>* WakeWord() override { return &m_record->wake; }
    uint64_t LockOrder() const override { return Order(); }

    bool IsSignaledFor(ThreadRecord&) override { return m_record->signaled != 0; }
    DWORD Acquire(ThreadRecord&) override {
        if (!m_record->manualReset)
            m_record->signaled = 0;
        return WAIT_OBJECT_0;
    }
    void Set() override {
        LockState();
        m_record->signaled = 1;
        Changed();
        SignalWaiters();
        UnlockState();
        WakeSleepers();
    }
    void Reset() override {
        LockState();
        m_record->signaled = 0;
        UnlockState();
    }
    void Pulse() override {
        LockState();
        PulseWaiters(!m_record->manualReset);
        m_record->signaled = 0;
        UnlockState();
    }
};

class NamedMutex final : public MutexObject,
                         private NamedSyncState,
                         public std::enable_shared_from_this<NamedMutex> {
public:
    explicit NamedMutex(std::shared_ptr<NamedObjectFile> file) : NamedSyncState(std::move(file)) {}

    void LockState() override {
        Waitable::LockState();
        LockRecord();
    }
    void UnlockState() override {
        UnlockRecord();
        Waitable::UnlockState();
    }
    std::atomic<uint32_t>* WakeWord() override { return &m_record->wake; }
    uint64_t LockOrder() const override { return Order(); }

    bool IsSignaledFor(ThreadRecord& thread) override {
        if (m_record->ownerPid == 0 || OwnedBy(thread))
            return true;
        if (OwnedHere())
            return false;
        if (ProcessAlive(m_record->ownerPid, m_record->ownerStart)) {
            Watcher().Watch(m_record->ownerPid, m_record->ownerStart);
            return false;
        }
        // Its owner process died holding it.
        AbandonLocked();
        return true;
    }
    DWORD Acquire(ThreadRecord& thread) override {
        if (OwnedBy(thread)) {
            ++m_record->recursion;
            return WAIT_OBJECT_0;
        }
        m_record->ownerPid = SelfPid();
        m_record->ownerStart = CurrentProcessStart();
        m_record->ownerThread = thread.Id();
        m_record->recursion = 1;
        thread.AddOwned(shared_from_this());
        if (m_record->abandoned) {
            m_record->abandoned = 0;
            return WAIT_ABANDONED_0;
        }
        return WAIT_OBJECT_0;
    }
    bool Release(ThreadRecord& thread) override {
        std::shared_ptr<MutexObject> owned;
        LockState();
        if (!OwnedBy(thread)) {
            UnlockState();
            return false;
        }
        if (--m_record->recursion == 0) {
            m_record->ownerPid = 0;
            m_record->ownerThread = 0;
            Changed();
            owned = thread.RemoveOwned(this);
            SignalWaiters();
        }
        UnlockState();
        WakeSleepers();
        return true;
    }
    void Abandon(ThreadRecord& thread) override {
        LockState();
        if (OwnedBy(thread)) {
            AbandonLocked();
            SignalWaiters();
        }
        UnlockState();
        WakeSleepers();
    }
    // The watcher saw process `pid` die.
    void OwnerDied(pid_t pid) {
        LockState();
        if (m_record->ownerPid == pid) {
            Changed();
            SignalWaiters();
        }
        UnlockState();
        WakeSleepers();
    }

private:
    bool OwnedHere() const { return m_record->ownerPid == SelfPid() && m_record->ownerStart == CurrentProcessStart(); }
    bool OwnedBy(ThreadRecord& thread) const { return OwnedHere() && m_record->ownerThread == thread.Id(); }
    void AbandonLocked() {
        m_record->ownerPid = 0;
        m_record->ownerThread = 0;
        m_record->recursion = 0;
        m_record->abandoned = 1;
        Changed();
    }
};

class NamedSemaphore final : public SemaphoreObject, private NamedSyncState {
public:
    explicit NamedSemaphore(std::shared_ptr<NamedObjectFile> file) : NamedSyncState(std::move(file)) {}

    void LockState() override {
        Waitable::LockState();
        LockRecord();
    }
    void UnlockState() override {
        UnlockRecord();
        Waitable::UnlockState();
    }
    std::atomic<uint32_t>* WakeWord() override { return &m_record->wake; }
    uint64_t LockOrder() const override { return Order(); }

    bool IsSignaledFor(ThreadRecord&) override { return m_record->count > 0; }
    DWORD Acquire(ThreadRecord&) override {
        --m_record->count;
        return WAIT_OBJECT_0;
    }
    DWORD Release(LONG count, LONG* previous) override {
        LockState();
        if (count > m_record->maximum - m_record->count) {
            UnlockState();
            return ERROR_TOO_MANY_POSTS;
        }
        if (previous)
            *previous = m_record->count;
        m_record->count += count;
        Changed();
        SignalWaiters();
        UnlockState();
        WakeSleepers();
        return ERROR_SUCCESS;
    }
};

void OwnerDied(pid_t pid) {
    std::vector<std::shared_ptr<KernelObject>> mutexes;
    {
        auto& ns = TheNamespace();
        std::lock_guard guard(ns.lock);
        for (auto& [path, entry] : ns.objects)
            if (entry.kind == kNamedMutex)
                if (auto object = entry.object.lock())
                    mutexes.push_back(std::move(object));
    }
    for (auto& object : mutexes)
        if (auto* mutex = dynamic_cast<NamedMutex*>(object.get()))
            mutex->OwnerDied(pid);
}

// Opens or creates a named sync object and gives it a handle, with the last error Windows
// gives.
template <class T>
HANDLE OpenSync(LPCWSTR name, uint32_t kind, NamedOpen how, const std::function<void(NamedSyncRecord*)>& init,
                const std::function<void(const std::shared_ptr<T>&)>& onCreated = nullptr) {
    std::wstring key;
    if (DWORD err = ObjectNameKey(name, key)) {
        SetLastError(err);
        return nullptr;
    }
    std::shared_ptr<KernelObject> object;
    bool created = false;
    DWORD err = OpenNamedObject(
        key, kind, sizeof(NamedSyncRecord), how, [&](void* data) { init(InitRecord(data)); },
        [](std::shared_ptr<NamedObjectFile> file) { return std::make_shared<T>(std::move(file)); }, object,
        created);
    if (err) {
        SetLastError(err);
        return nullptr;
    }
    if (created && onCreated)
        onCreated(std::static_pointer_cast<T>(object));
    HANDLE handle = InsertHandle(std::move(object));
    SetLastError(created || how == NamedOpen::OpenExisting ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

void NoInit(NamedSyncRecord*) {}

} // namespace

HANDLE CreateNamedEvent(LPCWSTR name, bool manualReset, bool initialState) {
    return OpenSync<NamedEvent>(name, kNamedEvent, NamedOpen::CreateOrOpen, [&](NamedSyncRecord* r) {
        r->manualReset = manualReset;
        r->signaled = initialState;
    });
}

HANDLE CreateNamedMutex(LPCWSTR name, bool initialOwner) {
    // Only the creator takes it, and within the creation, so no other process gets it
    // first; an existing mutex is opened unowned.
    ThreadRecord& me = CurrentThread();
    return OpenSync<NamedMutex>(
        name, kNamedMutex, NamedOpen::CreateOrOpen,
        [&](NamedSyncRecord* r) {
            if (initialOwner) {
                r->ownerPid = SelfPid();
                r->ownerStart = CurrentProcessStart();
                r->ownerThread = me.Id();
                r->recursion = 1;
            }
        },
        [&](const std::shared_ptr<NamedMutex>& mutex) {
            if (initialOwner)
                me.AddOwned(mutex);
        });
}

HANDLE CreateNamedSemaphore(LPCWSTR name, LONG initialCount, LONG maximumCount) {
    return OpenSync<NamedSemaphore>(name, kNamedSemaphore, NamedOpen::CreateOrOpen, [&](NamedSyncRecord* r) {
        r->count = initialCount;
        r->maximum = maximumCount;
    });
}

} // namespace win32

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
    return win32::OpenSync<win32::NamedEvent>(lpName, win32::kNamedEvent, win32::NamedOpen::OpenExisting,
                                              win32::NoInit);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
    return win32::OpenSync<win32::NamedMutex>(lpName, win32::kNamedMutex, win32::NamedOpen::OpenExisting,
                                              win32::NoInit);
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR lpName) {
    return win32::OpenSync<win32::NamedSemaphore>(lpName, win32::kNamedSemaphore,
                                                  win32::NamedOpen::OpenExisting, win32::NoInit);
}
