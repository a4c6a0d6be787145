#include "NamedPipes.h"

#include "Clock.h"
#include "CompletionPorts.h"
#include "FileObject.h"
#include "Files.h"
#include "LastError.h"
#include "Places.h"
#include "Sync.h"
#include "TestHooks.h"
#include "Text.h"
#include "Threads.h"
#include "WinError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace win32 {
namespace pipes {
namespace {

// The first message a client sends on a new connection, and the acceptor's answers.
constexpr char kHelloConnect = 'C';
constexpr char kHelloProbe = 'W';
constexpr char kAnswerAccepted = 'Y';
constexpr char kAnswerBusy = 'B';
constexpr char kAnswerNoneFree = 'N';

// How long a client waits for the acceptor's answer. The answer needs no work of the
// server's program, so only a frozen server process takes this long.
constexpr int kHelloAnswerMs = 2000;

// How long an overlapped transaction looks for its reply before it goes pending.
constexpr long kImmediateReplyNs = 200'000;

// ---------------------------------------------------------------- the reactor
//
// One thread per process watches the listening sockets, the connections that have not
// said hello yet and the pending overlapped reads, so an overlapped request completes
// without a thread of its own.
class Reactor {
public:
    // Returns true to go on watching the descriptor.
    using Fn = std::function<bool()>;

    static Reactor& Get() {
        static Reactor* reactor = new Reactor;
        return *reactor;
    }

    uint64_t Watch(int fd, Fn fn) {
        std::lock_guard guard(m_lock);
        const uint64_t id = m_next++;
        m_entries[id] = Entry{fd, std::make_shared<Fn>(std::move(fn))};
        Arm(fd, id);
        return id;
    }

    // Once it returns, the watch's function neither runs nor will run. Never called with
    // a lock held that a watch's function takes.
    void Unwatch(uint64_t id) {
        std::lock_guard dispatch(m_dispatch);
        std::lock_guard guard(m_lock);
        Remove(id);
    }

private:
    struct Entry {
        int fd = -1;
        std::shared_ptr<Fn> fn;
    };

    Reactor() {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        std::thread([this] { Run(); }).detach();
    }

    void Run() {
        epoll_event events[32];
        for (;;) {
            const int n = epoll_wait(m_epoll, events, 32, -1);
            for (int i = 0; i < n; ++i) {
                const uint64_t id = events[i].data.u64;
                std::lock_guard dispatch(m_dispatch);
                std::shared_ptr<Fn> fn;
                {
                    std::lock_guard guard(m_lock);
                    auto it = m_entries.find(id);
                    if (it == m_entries.end())
                        continue;
                    fn = it->second.fn;
                }
                const bool keep = (*fn)();
                std::lock_guard guard(m_lock);
                auto it = m_entries.find(id);
                if (it == m_entries.end())
                    continue;
                if (keep)
                    Arm(it->second.fd, id);
                else
                    Forget(id);
            }
        }
    }

    // One registration per descriptor: a new watch of a descriptor whose previous watch is
    // still finishing (a reply completed, its reader already asking again) takes the
    // registration over, and the finishing one leaves it alone. With m_lock held.
    void Arm(int fd, uint64_t id) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        ev.data.u64 = id;
        if (epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev) != 0)
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        m_owner[fd] = id;
    }
    void Remove(uint64_t id) {
        auto it = m_entries.find(id);
        if (it == m_entries.end())
            return;
        const int fd = it->second.fd;
        if (Forget(id))
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    }
    // Drops a watch whose function asked to stop. Its one-shot registration has fired and
    // stays disarmed, so the descriptor is not touched: the function may have ended the
    // read, and its owner may close the descriptor at once (or it closed it itself); the
    // registration goes with the descriptor or is armed again by the descriptor's next
    // watch. True when the watch held the descriptor's registration. With m_lock held.
    bool Forget(uint64_t id) {
        auto it = m_entries.find(id);
        if (it == m_entries.end())
            return false;
        const int fd = it->second.fd;
        m_entries.erase(it);
        auto owner = m_owner.find(fd);
        if (owner == m_owner.end() || owner->second != id)
            return false;
        m_owner.erase(owner);
        return true;
    }

    int m_epoll = -1;
    std::unordered_map<int, uint64_t> m_owner; // descriptor -> the watch registered for it
    std::recursive_mutex m_dispatch;           // held while a watch's function runs
    std::mutex m_lock;
    std::unordered_map<uint64_t, Entry> m_entries;
    uint64_t m_next = 1;
};

// ---------------------------------------------------------------- blocking waits

// The calling thread's wake-up descriptor, written when TerminateThread kills it.
int ThreadWakeFd() {
    thread_local int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

void WakeThread(void* context) {
    const uint64_t one = 1;
    (void)!write(*static_cast<int*>(context), &one, sizeof(one));
}

// Waits until `fd` is readable (data, a closed peer) or, with `realMs` >= 0, that many
// real milliseconds passed: 0, 258 on time-out, or 995 when the thread is killed.
DWORD WaitReadable(int fd, int realMs = -1) {
    if (!ThreadCheckpoint())
        return ERROR_OPERATION_ABORTED;
    int wake = ThreadWakeFd();
    ScopedInterrupt interrupt(&WakeThread, &wake);
    pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {wake, POLLIN, 0}};
    for (;;) {
        if (IsCurrentThreadKilled())
            return ERROR_OPERATION_ABORTED;
        const int rc = poll(fds, 2, realMs);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc == 0)
            return WAIT_TIMEOUT;
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            (void)!read(wake, &count, sizeof(count));
            if (IsCurrentThreadKilled())
                return ERROR_OPERATION_ABORTED;
        }
        if (rc < 0 || fds[0].revents)
            return ERROR_SUCCESS;
    }
}

// ---------------------------------------------------------------- names

std::wstring FoldName(std::wstring_view name) {
    return ToUpper(name);
}

// The socket of a pipe name: a hash of the name without case, so that the path stays
// short whatever the name.
std::string SocketPath(const std::wstring& folded) {
    uint64_t h = 1469598103934665603ull;
    for (char c : WideToUtf8(folded)) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char hex[17];
    snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(h));
    EnsureFolder(Places().runtime);
    return Places().runtime + "/pipe-" + hex;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

class PipeEnd;

// A pipe name this process serves: its listening socket and its instances.
struct PipeName {
    std::wstring key;
    std::string path;
    int listenFd = -1;
    uint64_t watch = 0;
    DWORD maxInstances = PIPE_UNLIMITED_INSTANCES;
    DWORD pipeType = PIPE_TYPE_MESSAGE;
    DWORD defaultTimeout = 50;
    DWORD outBuffer = 0, inBuffer = 0;
    std::mutex lock;
    std::vector<std::weak_ptr<PipeEnd>> instances; // in creation order
};

struct Names {
    std::mutex lock;
    std::map<std::wstring, std::shared_ptr<PipeName>> served;
    std::map<std::wstring, size_t> openAttempts;
    // Counts the instances of this process that began to listen, so a WaitNamedPipeW
    // wakes when one does, as on Windows, rather than at the end of its time-out.
    std::mutex listenLock;
    ClockCondition listened;
    uint64_t listenings = 0;
};

Names& AllNames() {
    static Names* names = new Names;
    return *names;
}

void InstanceListens() {
    auto& names = AllNames();
    {
        std::lock_guard guard(names.listenLock);
        ++names.listenings;
    }
    names.listened.NotifyAll();
}

// ---------------------------------------------------------------- pipe ends

enum class State { Listening, Connected, Disconnected, Closed };

struct PendingRead {
    LPOVERLAPPED overlapped = nullptr;
    BYTE* buffer = nullptr;
    DWORD size = 0;
    uint64_t watch = 0;
};

// One end of a connection; on the server side also an instance waiting for a client.
class PipeEnd : public KernelObject, public StreamTarget, public std::enable_shared_from_this<PipeEnd> {
public:
    PipeEnd() : KernelObject(ObjectKind::Pipe) {}
    ~PipeEnd() override {
        if (fd >= 0)
            close(fd);
        for (int old : retired)
            close(old);
    }

    BOOL Read(LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) override;
    BOOL Write(LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) override;
    BOOL Flush() override { return TRUE; }
    DWORD FileType() const override { return FILE_TYPE_PIPE; }
    void OnHandleClosed() override;

    // The answer to a read when no message can be had: 233 after a disconnect, 536 while
    // listening, 109 when the peer went.
    DWORD GoneError() const {
        if (state == State::Listening)
            return ERROR_PIPE_LISTENING;
        if (state == State::Disconnected || state == State::Closed)
            return ERROR_PIPE_NOT_CONNECTED;
        return ERROR_BROKEN_PIPE;
    }

    // Takes one message without waiting, with the lock held: 0 with the bytes, 234 with a
    // first part, WAIT_TIMEOUT when none is there, or the error of a pipe without a peer.
    DWORD TakeMessage(BYTE* buffer, DWORD size, DWORD& done);
    // Reads one message into a pending overlapped request and completes it; false when
    // no message has come yet.
    bool ServePending();
    // Ends a pending read with an error (CancelIo, close, disconnect).
    void EndPending(DWORD error, uint64_t& watch);

    bool server = false;
    std::shared_ptr<PipeName> name; // server ends
    DWORD pipeType = PIPE_TYPE_MESSAGE;
    DWORD readMode = PIPE_READMODE_BYTE;
    bool overlappedHandle = false;

    std::mutex lock;
    ClockCondition changed;
    State state = State::Connected;
    int fd = -1;
    std::vector<int> retired; // sockets of earlier clients, shut down and closed with the end
    std::vector<BYTE> rest;   // the unread part of a message
    std::optional<PendingRead> pending;
    LPOVERLAPPED pendingConnect = nullptr;
};

std::shared_ptr<PipeEnd> LookupEnd(HANDLE handle) {
    auto object = LookupHandle(handle);
    if (!object)
        return nullptr;
    if (object->Kind() != ObjectKind::Pipe) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<PipeEnd>(object);
}

void BeginOverlapped(LPOVERLAPPED overlapped) {
    if (overlapped->hEvent)
        ResetEvent(reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(overlapped->hEvent) &
                                            ~static_cast<uintptr_t>(1)));
    StartOverlapped(overlapped);
}

DWORD PipeEnd::TakeMessage(BYTE* buffer, DWORD size, DWORD& done) {
    done = 0;
    if (!rest.empty()) {
        const DWORD n = std::min<DWORD>(size, static_cast<DWORD>(rest.size()));
        std::memcpy(buffer, rest.data(), n);
        rest.erase(rest.begin(), rest.begin() + n);
        done = n;
        return rest.empty() ? ERROR_SUCCESS : ERROR_MORE_DATA;
    }
    if (state != State::Connected || fd < 0)
        return GoneError();
    // Messages are never empty (a write of nothing sends nothing), so a length of 0 is
    // the peer's end.
    ssize_t length = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? WAIT_TIMEOUT : GoneError();
    if (length == 0)
        return GoneError();
    if (static_cast<size_t>(length) <= size) {
        ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
        if (n <= 0)
            return GoneError();
        done = static_cast<DWORD>(n);
        return ERROR_SUCCESS;
    }
    rest.resize(static_cast<size_t>(length));
    ssize_t n = recv(fd, rest.data(), rest.size(), MSG_DONTWAIT);
    if (n <= 0) {
        rest.clear();
        return GoneError();
    }
    rest.resize(static_cast<size_t>(n));
    std::memcpy(buffer, rest.data(), size);
    rest.erase(rest.begin(), rest.begin() + size);
    done = size;
    return ERROR_MORE_DATA;
}

bool PipeEnd::ServePending() {
    if (!pending)
        return false;
    DWORD done = 0;
    const DWORD error = TakeMessage(pending->buffer, pending->size, done);
    if (error == WAIT_TIMEOUT)
        return false;
    LPOVERLAPPED overlapped = pending->overlapped;
    pending.reset();
    CompleteOverlapped(IoTarget{}, overlapped, error, done);
    return true;
}

void PipeEnd::EndPending(DWORD error, uint64_t& watch) {
    watch = 0;
    if (pending) {
        watch = pending->watch;
        LPOVERLAPPED overlapped = pending->overlapped;
        pending.reset();
        CompleteOverlapped(IoTarget{}, overlapped, error, 0);
    }
    if (pendingConnect) {
        LPOVERLAPPED overlapped = pendingConnect;
        pendingConnect = nullptr;
        CompleteOverlapped(IoTarget{}, overlapped, error, 0);
    }
}

// Reads one message: at once when one is there, else overlapped (pending through the
// reactor) or by waiting.
BOOL ReadMessage(const std::shared_ptr<PipeEnd>& end, BYTE* buffer, DWORD size, LPDWORD done,
                 LPOVERLAPPED overlapped) {
    for (;;) {
        int fd;
        {
            std::lock_guard guard(end->lock);
            if (end->pending)
                return Fail(ERROR_PIPE_BUSY);
            DWORD n = 0;
            const DWORD error = end->TakeMessage(buffer, size, n);
            if (error != WAIT_TIMEOUT) {
                if (done)
                    *done = n;
                if (overlapped) {
                    BeginOverlapped(overlapped);
                    CompleteOverlapped(IoTarget{}, overlapped, error, n);
                }
                return error == ERROR_SUCCESS ? TRUE : Fail(error);
            }
            fd = end->fd;
            if (overlapped) {
                BeginOverlapped(overlapped);
                std::weak_ptr<PipeEnd> weak = end;
                end->pending = PendingRead{overlapped, buffer, size, 0};
                end->pending->watch = Reactor::Get().Watch(fd, [weak] {
                    auto e = weak.lock();
                    if (!e)
                        return false;
                    std::lock_guard g(e->lock);
                    return !e->ServePending() && e->pending.has_value();
                });
                return Fail(ERROR_IO_PENDING);
            }
        }
        if (DWORD e = WaitReadable(fd))
            return Fail(e);
    }
}

BOOL PipeEnd::Read(LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    if (done)
        *done = 0;
    if (!buffer && count)
        return Fail(ERROR_NOACCESS);
    if (overlapped && !overlappedHandle)
        overlapped = nullptr;
    return ReadMessage(shared_from_this(), static_cast<BYTE*>(buffer), count, done, overlapped);
}

BOOL SendPipeMessage(PipeEnd& end, const void* buffer, DWORD count, DWORD goneError) {
    int fd;
    {
        std::lock_guard guard(end.lock);
        if (end.state != State::Connected || end.fd < 0)
            return Fail(end.GoneError());
        fd = end.fd;
    }
    if (count == 0)
        return TRUE;
    for (;;) {
        ssize_t n = send(fd, buffer, count, MSG_NOSIGNAL);
        if (n >= 0)
            return TRUE;
        if (errno == EINTR)
            continue;
        if (errno == EMSGSIZE)
            return Fail(ERROR_INVALID_PARAMETER);
        return Fail(goneError);
    }
}

BOOL PipeEnd::Write(LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    if (done)
        *done = 0;
    if (!buffer && count)
        return Fail(ERROR_NOACCESS);
    if (overlapped && overlappedHandle)
        BeginOverlapped(overlapped);
    const BOOL ok = SendPipeMessage(*this, buffer, count, ERROR_NO_DATA);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (ok && done)
        *done = count;
    if (overlapped && overlappedHandle)
        CompleteOverlapped(IoTarget{}, overlapped, error, ok ? count : 0);
    return ok ? TRUE : Fail(error);
}

void ReleaseInstance(PipeEnd& end);

void PipeEnd::OnHandleClosed() {
    uint64_t watch = 0;
    {
        std::lock_guard guard(lock);
        EndPending(ERROR_OPERATION_ABORTED, watch);
        state = State::Closed;
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
    }
    if (watch)
        Reactor::Get().Unwatch(watch);
    changed.NotifyAll();
    if (server)
        ReleaseInstance(*this);
}

// ---------------------------------------------------------------- the server side

void ReleaseInstance(PipeEnd& end) {
    std::shared_ptr<PipeName> name = end.name;
    if (!name)
        return;
    bool last;
    {
        std::lock_guard guard(name->lock);
        std::erase_if(name->instances, [&](const std::weak_ptr<PipeEnd>& w) {
            auto e = w.lock();
            return !e || e.get() == &end;
        });
        last = name->instances.empty();
    }
    if (!last)
        return;
    {
        auto& names = AllNames();
        std::lock_guard guard(names.lock);
        auto it = names.served.find(name->key);
        if (it == names.served.end() || it->second != name)
            return;
        // Another CreateNamedPipeW may have added an instance meanwhile.
        std::lock_guard nameGuard(name->lock);
        if (!name->instances.empty())
            return;
        names.served.erase(it);
    }
    Reactor::Get().Unwatch(name->watch);
    unlink(name->path.c_str());
    close(name->listenFd);
}

// The first instance of the name that is waiting for a client.
std::shared_ptr<PipeEnd> FreeInstance(PipeName& name) {
    std::lock_guard guard(name.lock);
    for (const auto& w : name.instances)
        if (auto e = w.lock()) {
            std::lock_guard endGuard(e->lock);
            if (e->state == State::Listening)
                return e;
        }
    return nullptr;
}

void Answer(int fd, char answer, DWORD value = 0) {
    char message[5] = {answer};
    std::memcpy(message + 1, &value, sizeof(value));
    (void)send(fd, message, sizeof(message), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// A new connection's first message: a client that wants an instance, or a probe of
// WaitNamedPipeW.
void OnHello(const std::weak_ptr<PipeName>& weak, int fd) {
    char hello = 0;
    const ssize_t n = recv(fd, &hello, 1, MSG_DONTWAIT);
    auto name = weak.lock();
    if (n != 1 || !name) {
        close(fd);
        return;
    }
    if (hello == kHelloProbe) {
        Answer(fd, FreeInstance(*name) ? kAnswerAccepted : kAnswerNoneFree, name->defaultTimeout);
        close(fd);
        return;
    }
    if (hello == kHelloConnect) {
        std::vector<std::shared_ptr<PipeEnd>> instances;
        {
            std::lock_guard guard(name->lock);
            for (const auto& w : name->instances)
                if (auto e = w.lock())
                    instances.push_back(e);
        }
        // Reads and writes block; the reactor's own reads ask not to.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        for (const auto& instance : instances) {
            {
                std::lock_guard guard(instance->lock);
                if (instance->state != State::Listening)
                    continue;
                // Answered under the instance's lock: the server's first write waits for
                // it, so the client reads the answer first.
                Answer(fd, kAnswerAccepted, name->pipeType);
                instance->state = State::Connected;
                instance->fd = fd;
                instance->rest.clear();
                if (instance->pendingConnect) {
                    LPOVERLAPPED overlapped = instance->pendingConnect;
                    instance->pendingConnect = nullptr;
                    CompleteOverlapped(IoTarget{}, overlapped, ERROR_SUCCESS, 0);
                }
            }
            instance->changed.NotifyAll();
            return;
        }
    }
    Answer(fd, kAnswerBusy);
    close(fd);
}

bool OnListenerReady(const std::weak_ptr<PipeName>& weak) {
    auto name = weak.lock();
    if (!name)
        return false;
    for (;;) {
        int fd = accept4(name->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED;
        if (!PeerIsSameUser(fd)) {
            close(fd);
            continue;
        }
        Reactor::Get().Watch(fd, [weak, fd] {
            OnHello(weak, fd);
            return false;
        });
    }
}

// Whether a program answers on the socket (so owns the name).
bool SomeoneListens(const std::string& path) {
    sockaddr_un addr;
    if (!FillAddress(path, addr))
        return false;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool listening = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return listening;
}

// Makes the listening socket of a name this process does not serve yet: 0, or 5 when
// another program owns the name.
DWORD Listen(PipeName& name) {
    sockaddr_un addr;
    if (!FillAddress(name.path, addr))
        return ERROR_FILENAME_EXCED_RANGE;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    // Made private before it is bound, so no other user ever reaches the socket.
    fchmod(fd, 0600);
    const mode_t old = umask(0177);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    if (rc != 0 && errno == EADDRINUSE && !SomeoneListens(name.path)) {
        // Left by a program that ended without closing its pipe.
        unlink(name.path.c_str());
        rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    umask(old);
    if (rc != 0 || listen(fd, 128) != 0) {
        const int error = errno;
        close(fd);
        return error == EADDRINUSE ? ERROR_ACCESS_DENIED : ErrorFromErrno(error);
    }
    name.listenFd = fd;
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------- the client side

// Connects to the socket of a name: the descriptor, or -1 with the Win32 error.
int ConnectTo(const std::wstring& folded, DWORD& error) {
    sockaddr_un addr;
    if (!FillAddress(SocketPath(folded), addr)) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        const int e = errno;
        close(fd);
        error = e == EACCES || e == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        return -1;
    }
    if (!PeerIsSameUser(fd)) {
        close(fd);
        error = ERROR_ACCESS_DENIED;
        return -1;
    }
    return fd;
}

// Sends a hello and reads the answer: the answer character (0 when none came) and its value.
char Hello(int fd, char hello, DWORD& value, DWORD& error) {
    error = ERROR_SUCCESS;
    if (send(fd, &hello, 1, MSG_NOSIGNAL) != 1) {
        error = ERROR_FILE_NOT_FOUND;
        return 0;
    }
    const DWORD waited = WaitReadable(fd, kHelloAnswerMs);
    if (waited != ERROR_SUCCESS) {
        error = waited == WAIT_TIMEOUT ? ERROR_PIPE_BUSY : waited;
        return 0;
    }
    char answer[5] = {};
    if (recv(fd, answer, sizeof(answer), MSG_DONTWAIT) != sizeof(answer)) {
        error = ERROR_FILE_NOT_FOUND; // the server went while we asked
        return 0;
    }
    std::memcpy(&value, answer + 1, sizeof(value));
    return answer[0];
}

std::wstring_view PipeTail(std::wstring_view name) {
    return name.substr(9); // after "\\.\pipe\"
}

} // namespace

bool IsPipeName(std::wstring_view name) {
    return name.size() > 9 && StartsWithNoCase(name, L"\\\\.\\pipe\\");
}

HANDLE OpenClient(std::wstring_view name, DWORD access, DWORD flagsAndAttributes) {
    const std::wstring folded = FoldName(name);
    {
        auto& names = AllNames();
        std::lock_guard guard(names.lock);
        ++names.openAttempts[folded];
    }
    if (PipeTail(name).find(L'\\') != std::wstring_view::npos) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error;
    int fd = ConnectTo(folded, error);
    if (fd < 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    DWORD pipeType = 0;
    const char answer = Hello(fd, kHelloConnect, pipeType, error);
    if (answer != kAnswerAccepted) {
        close(fd);
        SetLastError(answer == kAnswerBusy ? ERROR_PIPE_BUSY : error ? error : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto end = std::make_shared<PipeEnd>();
    end->server = false;
    end->fd = fd;
    end->state = State::Connected;
    end->pipeType = pipeType;
    end->readMode = PIPE_READMODE_BYTE;
    end->overlappedHandle = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    HANDLE handle = InsertHandle(end);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

bool CancelPipeIo(HANDLE handle) {
    auto object = LookupHandle(handle);
    if (!object || object->Kind() != ObjectKind::Pipe)
        return false;
    auto end = std::static_pointer_cast<PipeEnd>(object);
    uint64_t watch = 0;
    {
        std::lock_guard guard(end->lock);
        if (end->pending)
            watch = end->pending->watch;
    }
    // The reactor first, so that a reply it is reading now either lands before the cancel
    // or never.
    if (watch)
        Reactor::Get().Unwatch(watch);
    {
        std::lock_guard guard(end->lock);
        uint64_t unused;
        end->EndPending(ERROR_OPERATION_ABORTED, unused);
    }
    end->changed.NotifyAll();
    return true;
}

} // namespace pipes
} // namespace win32

using namespace win32;
using namespace win32::pipes;

HANDLE CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                        DWORD nOutBufferSize, DWORD nInBufferSize, DWORD nDefaultTimeOut,
                        LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    if (!lpName || !IsPipeName(lpName) || PipeTail(lpName).find(L'\\') != std::wstring_view::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    if (nMaxInstances == 0 || nMaxInstances > PIPE_UNLIMITED_INSTANCES ||
        !(dwOpenMode & PIPE_ACCESS_DUPLEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring folded = FoldName(lpName);
    auto end = std::make_shared<PipeEnd>();
    end->server = true;
    end->state = State::Listening;
    end->pipeType = dwPipeMode & PIPE_TYPE_MESSAGE;
    end->readMode = dwPipeMode & PIPE_READMODE_MESSAGE;
    end->overlappedHandle = (dwOpenMode & FILE_FLAG_OVERLAPPED) != 0;
    auto& names = AllNames();
    std::shared_ptr<PipeName> name;
    {
        std::lock_guard guard(names.lock);
        auto it = names.served.find(folded);
        if (it != names.served.end()) {
            name = it->second;
            std::lock_guard nameGuard(name->lock);
            if (dwOpenMode & FILE_FLAG_FIRST_PIPE_INSTANCE) {
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
            if (name->instances.size() >= name->maxInstances) {
                SetLastError(ERROR_PIPE_BUSY);
                return INVALID_HANDLE_VALUE;
            }
            end->name = name;
            name->instances.push_back(end);
        } else {
            name = std::make_shared<PipeName>();
            name->key = folded;
            name->path = SocketPath(folded);
            name->maxInstances = nMaxInstances;
            name->pipeType = dwPipeMode & PIPE_TYPE_MESSAGE;
            name->defaultTimeout = nDefaultTimeOut ? nDefaultTimeOut : 50;
            name->outBuffer = nOutBufferSize;
            name->inBuffer = nInBufferSize;
            if (DWORD e = Listen(*name)) {
                SetLastError(e);
                return INVALID_HANDLE_VALUE;
            }
            end->name = name;
            name->instances.push_back(end);
            names.served[folded] = name;
            std::weak_ptr<PipeName> weak = name;
            name->watch = Reactor::Get().Watch(name->listenFd, [weak] { return OnListenerReady(weak); });
        }
    }
    HANDLE handle = InsertHandle(end);
    InstanceListens();
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL ConnectNamedPipe(HANDLE hNamedPipe, LPOVERLAPPED lpOverlapped) {
    auto end = LookupEnd(hNamedPipe);
    if (!end)
        return FALSE;
    if (!end->server)
        return Fail(ERROR_INVALID_FUNCTION);
    if (lpOverlapped && !end->overlappedHandle)
        lpOverlapped = nullptr;
    std::unique_lock guard(end->lock);
    if (end->state == State::Connected)
        return Fail(ERROR_PIPE_CONNECTED);
    if (end->state == State::Closed)
        return Fail(ERROR_INVALID_HANDLE);
    if (end->pendingConnect)
        return Fail(ERROR_PIPE_LISTENING);
    end->state = State::Listening;
    InstanceListens();
    if (lpOverlapped) {
        BeginOverlapped(lpOverlapped);
        end->pendingConnect = lpOverlapped;
        return Fail(ERROR_IO_PENDING);
    }
    if (!ThreadCheckpoint())
        return Fail(ERROR_OPERATION_ABORTED);
    const WaitStatus status =
        end->changed.Wait(guard, Deadline::Never(), [&] { return end->state != State::Listening; });
    if (status == WaitStatus::Killed)
        return Fail(ERROR_OPERATION_ABORTED);
    return end->state == State::Connected ? TRUE : Fail(ERROR_NO_DATA);
}

BOOL DisconnectNamedPipe(HANDLE hNamedPipe) {
    auto end = LookupEnd(hNamedPipe);
    if (!end)
        return FALSE;
    if (!end->server)
        return Fail(ERROR_INVALID_FUNCTION);
    uint64_t watch = 0;
    {
        std::lock_guard guard(end->lock);
        end->EndPending(ERROR_PIPE_NOT_CONNECTED, watch);
        if (end->fd >= 0) {
            // Shut down now, closed with the end: a thread still reading it wakes up to an
            // end instead of to another client's data.
            shutdown(end->fd, SHUT_RDWR);
            end->retired.push_back(end->fd);
            end->fd = -1;
        }
        end->rest.clear();
        end->state = State::Disconnected;
    }
    if (watch)
        Reactor::Get().Unwatch(watch);
    end->changed.NotifyAll();
    return TRUE;
}

BOOL WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut) {
    if (!lpNamedPipeName || !IsPipeName(lpNamedPipeName))
        return Fail(ERROR_INVALID_NAME);
    const std::wstring folded = FoldName(lpNamedPipeName);
    auto& names = AllNames();
    std::optional<Deadline> deadline;
    bool timedOut = false;
    for (;;) {
        uint64_t listenings;
        {
            std::lock_guard guard(names.listenLock);
            listenings = names.listenings;
        }
        DWORD error;
        int fd = ConnectTo(folded, error);
        if (fd < 0)
            return Fail(error);
        DWORD defaultTimeout = 50;
        const char answer = Hello(fd, kHelloProbe, defaultTimeout, error);
        close(fd);
        if (answer == kAnswerAccepted)
            return TRUE;
        if (answer != kAnswerNoneFree)
            return Fail(error ? error : ERROR_FILE_NOT_FOUND);
        if (timedOut)
            return Fail(ERROR_SEM_TIMEOUT);
        if (!deadline)
            deadline = Deadline::After(nTimeOut == NMPWAIT_USE_DEFAULT_WAIT ? defaultTimeout : nTimeOut);
        // An instance of this process that begins to listen ends the wait; one of another
        // process is seen by the probe after the time-out.
        std::unique_lock guard(names.listenLock);
        const WaitStatus status =
            names.listened.Wait(guard, *deadline, [&] { return names.listenings != listenings; });
        if (status == WaitStatus::Killed)
            return Fail(ERROR_OPERATION_ABORTED);
        timedOut = status == WaitStatus::TimedOut;
    }
}

BOOL TransactNamedPipe(HANDLE hNamedPipe, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                       DWORD nOutBufferSize, LPDWORD lpBytesRead, LPOVERLAPPED lpOverlapped) {
    if (lpBytesRead)
        *lpBytesRead = 0;
    auto end = LookupEnd(hNamedPipe);
    if (!end)
        return FALSE;
    if ((!lpInBuffer && nInBufferSize) || (!lpOutBuffer && nOutBufferSize))
        return Fail(ERROR_NOACCESS);
    if (lpOverlapped && !end->overlappedHandle)
        lpOverlapped = nullptr;
    int fd;
    {
        std::lock_guard guard(end->lock);
        fd = end->fd;
        if (end->pipeType != PIPE_TYPE_MESSAGE || end->readMode != PIPE_READMODE_MESSAGE)
            return Fail(ERROR_BAD_PIPE);
        if (end->state != State::Connected || end->fd < 0)
            return Fail(ERROR_PIPE_NOT_CONNECTED);
        if (!end->rest.empty() || end->pending)
            return Fail(ERROR_PIPE_BUSY);
        const ssize_t waiting = recv(end->fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (waiting > 0)
            return Fail(ERROR_PIPE_BUSY);
        if (waiting == 0)
            return Fail(ERROR_PIPE_NOT_CONNECTED);
    }
    if (!SendPipeMessage(*end, lpInBuffer, nInBufferSize, ERROR_PIPE_NOT_CONNECTED))
        return FALSE;
    if (lpOverlapped) {
        // A server on this machine usually answers within microseconds: a short look for
        // the reply saves the overlapped round through the reactor (Windows too completes
        // such a request at once when the reply is there).
        pollfd fds{fd, POLLIN, 0};
        const timespec brief{0, kImmediateReplyNs};
        ppoll(&fds, 1, &brief, nullptr);
    }
    return ReadMessage(end, static_cast<BYTE*>(lpOutBuffer), nOutBufferSize, lpBytesRead, lpOverlapped);
}

BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage) {
    auto end = LookupEnd(hNamedPipe);
    if (!end)
        return FALSE;
    std::lock_guard guard(end->lock);
    DWORD available = 0, copied = 0;
    if (!end->rest.empty()) {
        available = static_cast<DWORD>(end->rest.size());
        copied = std::min(available, nBufferSize);
        if (lpBuffer && copied)
            std::memcpy(lpBuffer, end->rest.data(), copied);
    } else {
        if (end->state != State::Connected || end->fd < 0)
            return Fail(end->GoneError());
        const ssize_t length = recv(end->fd, lpBuffer && nBufferSize ? lpBuffer : nullptr,
                                    lpBuffer ? nBufferSize : 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (length == 0)
            return Fail(ERROR_BROKEN_PIPE);
        if (length < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Fail(ERROR_BROKEN_PIPE);
        if (length > 0) {
            available = static_cast<DWORD>(length);
            copied = lpBuffer ? std::min(available, nBufferSize) : 0;
        }
    }
    if (lpBytesRead)
        *lpBytesRead = copied;
    if (lpTotalBytesAvail)
        *lpTotalBytesAvail = available;
    if (lpBytesLeftThisMessage)
        *lpBytesLeftThisMessage = available - copied;
    return TRUE;
}

BOOL SetNamedPipeHandleState(HANDLE hNamedPipe, LPDWORD lpMode, LPDWORD lpMaxCollectionCount,
                             LPDWORD lpCollectDataTimeout) {
    auto end = LookupEnd(hNamedPipe);
    if (!end)
        return FALSE;
    // Collection applies to pipes between machines only.
    if (lpMaxCollectionCount || lpCollectDataTimeout)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!lpMode)
        return TRUE;
    std::lock_guard guard(end->lock);
    if ((*lpMode & ~(PIPE_READMODE_MESSAGE | PIPE_NOWAIT)) ||
        ((*lpMode & PIPE_READMODE_MESSAGE) && end->pipeType != PIPE_TYPE_MESSAGE) || (*lpMode & PIPE_NOWAIT))
        return Fail(ERROR_INVALID_PARAMETER);
    end->readMode = *lpMode & PIPE_READMODE_MESSAGE;
    return TRUE;
}

BOOL GetNamedPipeHandleStateW(HANDLE hNamedPipe, LPDWORD lpState, LPDWORD lpCurInstances,
                              LPDWORD lpMaxCollectionCount, LPDWORD lpCollectDataTimeout, LPWSTR lpUserName,
                              DWORD nMaxUserNameSize) {
    auto end = LookupEnd(hNamedPipe);
    if (!end)
        return FALSE;
    if (lpUserName && !end->server)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD instances = 1;
    {
        std::lock_guard guard(end->lock);
        if (!end->server) {
            const ssize_t waiting =
                end->fd < 0 ? 0 : recv(end->fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
            if (end->rest.empty() && waiting == 0)
                return Fail(ERROR_PIPE_NOT_CONNECTED);
        }
        if (lpState)
            *lpState = end->readMode;
    }
    if (end->server && end->name) {
        std::lock_guard guard(end->name->lock);
        instances = static_cast<DWORD>(end->name->instances.size());
    }
    if (lpCurInstances)
        *lpCurInstances = instances;
    if (lpMaxCollectionCount)
        *lpMaxCollectionCount = 0;
    if (lpCollectDataTimeout)
        *lpCollectDataTimeout = 0;
    if (lpUserName) {
        const std::wstring user = Utf8ToWide(Places().userName);
        if (nMaxUserNameSize <= user.size())
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        wmemcpy(lpUserName, user.c_str(), user.size() + 1);
    }
    return TRUE;
}

BOOL GetNamedPipeInfo(HANDLE hNamedPipe, LPDWORD lpFlags, LPDWORD lpOutBufferSize, LPDWORD lpInBufferSize,
                      LPDWORD lpMaxInstances) {
    auto end = LookupEnd(hNamedPipe);
    if (!end)
        return FALSE;
    if (lpFlags)
        *lpFlags = (end->server ? PIPE_SERVER_END : PIPE_CLIENT_END) | end->pipeType;
    DWORD out = 0, in = 0, max = PIPE_UNLIMITED_INSTANCES;
    if (end->name) {
        out = end->name->outBuffer;
        in = end->name->inBuffer;
        max = end->name->maxInstances;
    }
    if (lpOutBufferSize)
        *lpOutBufferSize = out;
    if (lpInBufferSize)
        *lpInBufferSize = in;
    if (lpMaxInstances)
        *lpMaxInstances = max;
    return TRUE;
}

namespace win32test {

size_t PipeOpenAttempts(const std::wstring& name) {
    auto& names = AllNames();
    std::lock_guard guard(names.lock);
    auto it = names.openAttempts.find(FoldName(name));
    return it == names.openAttempts.end() ? 0 : it->second;
}

namespace {
const bool kRegistered = RegisterResetHook([] {
    auto& names = AllNames();
    std::lock_guard guard(names.lock);
    names.openAttempts.clear();
});
} // namespace

} // namespace win32test
