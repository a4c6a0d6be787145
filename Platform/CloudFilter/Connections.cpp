// Providers connected to sync roots, the requests the platform raises to them and the
// answers they give; the hydration of a read.
#include "CloudFilterInternal.h"

#include "TestHooks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace cloudfilter {

namespace {

// Raises fetch requests from readers to the provider connected to a sync root, and blocks the
// reader until the provider's answers have filled the missing content. HydrateRange registers a
// request, starts the fetch callback on a new thread and waits; CfExecute, called by the provider,
// writes the data through StoreContent and wakes the reader. Connections, requests and the test
// records sit in one Platform object behind its lock, while the placeholder state on disk is
// guarded by StateLock. A provider has to connect before a fetch can be served, and disconnecting
// fails the requests still waiting on it.
constexpr uint64_t kTransferUnit = 4096;
// A read whose range is fetched and then dropped again (a dehydration in between) asks
// again, but not forever.
constexpr int kFetchRounds = 4;

// Held by shared_ptr, because a reader waiting on a request still refers to its connection after
// CfDisconnectSyncRoot has dropped it from the map. The workers list changes under the platform
// lock.
struct Connection {
    CF_CONNECTION_KEY key = 0;
    std::string rootPosix;
    CF_CALLBACK fetch = nullptr;
    CF_CALLBACK cancel = nullptr;
    const void* context = nullptr;
    std::vector<std::pair<HANDLE, DWORD>> workers; // callback threads and their ids
};

// A request leaves Waiting once, and in the same locked section it is taken out of
// Platform::requests, so what that map holds is still waiting.
enum class RequestState { Waiting, Done, Failed };

// The item is a copy taken when the request was made: CfExecute checks offsets against its size,
// and StoreContent compares its inode and device to notice a replaced file. The waiting reader
// holds its own shared_ptr and can read the outcome after the request has left the map.
struct Request {
    LONGLONG transferKey = 0;
    std::shared_ptr<Connection> connection;
    Item item;
    uint64_t begin = 0, end = 0; // the required range
    RequestState state = RequestState::Waiting;
    NTSTATUS status = STATUS_SUCCESS;
    // Moved forward by timeoutNs on partial deliveries and progress reports, so the time-out
    // measures the provider's silence and not the whole transfer.
    int64_t deadlineNs = 0;
    int64_t timeoutNs = 0;
    bool implicitRead = false;
    // Asks the waiting reader to give up; the reader itself then fails the request and raises the
    // cancel callback.
    bool aborted = false;
};

struct Platform {
    std::mutex lock;
    win32::ClockCondition changed;
    std::map<CF_CONNECTION_KEY, std::shared_ptr<Connection>> connections;
    std::map<LONGLONG, std::shared_ptr<Request>> requests;
    // Both counters go on counting over a reset, so a late answer to an old request or connection
    // cannot match a newer one.
    CF_CONNECTION_KEY nextConnection = 0x10001;
    LONGLONG nextTransfer = 0x20001;
    std::vector<cftest::ExecuteCall> executes;
    std::vector<cftest::ProgressReport> progress;
};

// Allocated once and not destroyed, so a callback thread that is still running during process exit
// finds a valid lock and maps.
Platform& ThePlatform() {
    static Platform* platform = new Platform;
    return *platform;
}

// What a callback thread gets: the callback and the records it is called with, whose
// texts and buffers this task owns while the callback runs.
struct CallbackTask {
    CF_CALLBACK callback = nullptr;
    std::wstring volumeGuid, volumeDos, normalizedPath;
    std::string identity;
    std::vector<BYTE> rootIdentity;
    bool hasProcess = false;
    cftest::ProgramProcess process;
    CF_PROCESS_INFO processInfo{};
    CF_CALLBACK_INFO info{};
    CF_CALLBACK_PARAMETERS params{};
};

// Takes ownership of the task and frees it when the callback returns, so the records and texts it
// points to are gone for the provider after that.
DWORD WINAPI RunCallback(LPVOID parameter) {
    std::unique_ptr<CallbackTask> task(static_cast<CallbackTask*>(parameter));
    CF_CALLBACK_INFO& info = task->info;
    // The pointers are set here, when the strings have their final contents; assigning to a string
    // after its pointer was taken could leave the pointer dangling.
    info.VolumeGuidName = task->volumeGuid.c_str();
    info.VolumeDosName = task->volumeDos.c_str();
    info.NormalizedPath = task->normalizedPath.c_str();
    info.FileIdentity = task->identity.empty() ? nullptr : task->identity.data();
    info.SyncRootIdentity = task->rootIdentity.empty() ? nullptr : task->rootIdentity.data();
    if (task->hasProcess) {
        CF_PROCESS_INFO& p = task->processInfo;
        p.StructSize = sizeof(CF_PROCESS_INFO);
        p.ProcessId = task->process.processId;
        p.ImagePath = task->process.imagePath.c_str();
        p.PackageName = task->process.packageName.c_str();
        p.ApplicationId = task->process.applicationId.c_str();
        p.CommandLine = task->process.commandLine.c_str();
        p.SessionId = task->process.sessionId;
        info.ProcessInfo = &p;
    }
    task->callback(&info, &task->params);
    return 0;
}

// Closes the handles of callback threads that have ended. Platform lock held.
void ReapWorkers(Connection& c) {
    // A wait of zero milliseconds only polls: a thread that is still running stays in the list
    // with its handle open.
    auto ended = [](const std::pair<HANDLE, DWORD>& w) {
        if (WaitForSingleObject(w.first, 0) != WAIT_OBJECT_0)
            return false;
        CloseHandle(w.first);
        return true;
    };
    c.workers.erase(std::remove_if(c.workers.begin(), c.workers.end(), ended), c.workers.end());
}

// Waits for a connection's callbacks to return (not for the calling one, when a callback
// disconnects its own root). Platform lock not held.
void JoinWorkers(std::vector<std::pair<HANDLE, DWORD>> workers) {
    // A thread that waited for its own handle would never return, so that handle is closed without
    // a wait.
    const DWORD self = GetCurrentThreadId();
    for (auto& [handle, id] : workers) {
        if (id != self)
            WaitForSingleObject(handle, INFINITE);
        CloseHandle(handle);
    }
}

// The callback records of a request, filled from the item and its sync root.
std::unique_ptr<CallbackTask> TaskFor(const Request& r, CF_CALLBACK callback, const ItemState& state,
                                      const SyncRoot& root, const cftest::ProgramProcess* process) {
    auto task = std::make_unique<CallbackTask>();
    task->callback = callback;
    win32::WindowsPath wp;
    win32::ParseWindowsPath(r.item.windows, wp, win32::kParseNoChecks);
    task->volumeDos = wp.RootText();
    // The names Sync and a.txt give \Sync\a.txt, the path without its volume.
    for (const std::wstring& name : wp.names)
        task->normalizedPath += L"\\" + name;
    DWORD serial = 0;
    GetVolumeInformationW((task->volumeDos + L"\\").c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr,
                          0);
    // Built from the serial number alone: 1234abcd gives
    // \\?\Volume{1234abcd-0000-0000-0000-00001234abcd}\. It stays the same for as long as the
    // volume reports the same serial.
    task->volumeGuid = win32::FormatW(L"\\\\?\\Volume{%08x-0000-0000-0000-%012x}\\", serial, serial);
    task->identity = state.identity;
    task->rootIdentity = root.info.Context;
    if (process) {
        task->hasProcess = true;
        task->process = *process;
    }
    CF_CALLBACK_INFO& info = task->info;
    info.StructSize = sizeof(CF_CALLBACK_INFO);
    info.ConnectionKey = r.connection->key;
    info.CallbackContext = const_cast<void*>(r.connection->context);
    info.VolumeSerialNumber = serial;
    // When the root folder cannot be read, its file id stays zero and the callback is raised all
    // the same.
    win32::FileStat rootStat;
    if (win32::StatPath(root.posix, true, rootStat))
        info.SyncRootFileId.QuadPart = static_cast<LONGLONG>(rootStat.ino);
    info.SyncRootIdentityLength = static_cast<DWORD>(task->rootIdentity.size());
    info.FileId.QuadPart = static_cast<LONGLONG>(r.item.st.ino);
    info.FileSize.QuadPart = static_cast<LONGLONG>(r.item.st.size);
    info.FileIdentityLength = static_cast<DWORD>(task->identity.size());
    info.TransferKey.QuadPart = r.transferKey;
    return task;
}

// Starts a callback on a thread of its own. Platform lock held.
bool Raise(Connection& c, std::unique_ptr<CallbackTask> task) {
    // Reaping at each start keeps finished threads from piling up over a long connection.
    ReapWorkers(c);
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, RunCallback, task.get(), 0, &id);
    if (!h)
        return false;
    // The new thread owns the task from here, and may already have freed it, so the pointer is
    // given up without being looked at. When no thread was started, the unique_ptr still frees the
    // task.
    task.release();
    c.workers.emplace_back(h, id);
    return true;
}

// Platform lock held, as Raise needs it. The cancel callback is optional, and a failure to start
// it goes unreported: the caller has settled the request's status before this.
void RaiseCancel(const Request& r, const ItemState& state, const SyncRoot& root, DWORD flags) {
    if (!r.connection->cancel)
        return;
    auto task = TaskFor(r, r.connection->cancel, state, root, nullptr);
    task->params.ParamSize =
        static_cast<DWORD>(offsetof(CF_CALLBACK_PARAMETERS, Cancel) + sizeof(CF_CALLBACK_PARAMETERS::Cancel));
    task->params.Cancel.Flags = flags;
    task->params.Cancel.FetchData.FileOffset.QuadPart = static_cast<LONGLONG>(r.begin);
    task->params.Cancel.FetchData.Length.QuadPart = static_cast<LONGLONG>(r.end - r.begin);
    Raise(*r.connection, std::move(task));
}

// Platform lock held. At most one connection matches, since CfConnectSyncRoot refuses a second one
// for the same folder.
std::shared_ptr<Connection> ConnectionOfRoot(Platform& p, const std::string& rootPosix) {
    for (auto& [key, c] : p.connections)
        if (c->rootPosix == rootPosix)
            return c;
    return nullptr;
}

// Writes delivered content into a placeholder and notes it present; the last-write time
// stays as it was. 0 or the Win32 error.
DWORD StoreContent(const Item& target, uint64_t offset, const void* buffer, uint64_t length,
                   ItemState& stateOut) {
    // Held from the lookup to WriteItem, so that two deliveries for one file cannot each read the
    // old ranges and lose the other's. The early returns leave stateOut untouched.
    std::lock_guard guard(StateLock());
    Item item;
    if (DWORD e = ItemOfPath(target.windows, item))
        return e;
    if (item.st.ino != target.st.ino || item.st.dev != target.st.dev)
        return ERROR_FILE_NOT_FOUND; // replaced since the request was made
    ItemRecord current = ReadItem(item);
    // The file may have stopped being a placeholder while the provider was working; its content is
    // then no longer the platform's to write.
    if (!current.state.placeholder)
        return ERROR_NOT_A_CLOUD_FILE;
    ContentFile file(item);
    if (file.Fd() < 0)
        return file.Error();
    uint64_t done = 0;
    int err = 0;
    while (done < length) {
        ssize_t n = pwrite(file.Fd(), static_cast<const char*>(buffer) + done,
                           static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that makes no progress without an error is treated as an I/O error, which
            // also keeps the loop from spinning.
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    // Comes before WriteItem and also after a failed write. With a new write time the file would
    // count as written by a program, and RangesToFetch would then return nothing for the parts
    // still missing.
    file.KeepWriteTime(item.st);
    // Counts just the bytes that were written: if 4096 of 8192 bytes at offset 0 succeed, [0,
    // 4096) is noted and the rest stays missing. AddRange ignores the empty range when nothing was
    // written.
    AddRange(current.state.present, offset, offset + done);
    DWORD e = WriteItem(item, current);
    stateOut = current.state;
    // A write error takes precedence over the result of storing the record.
    return err ? win32::ErrorFromErrno(err) : e;
}

// Puts the platform back to no connections between tests. Waiting readers are failed and woken
// before their requests are dropped from the map; each still holds its own request and reads the
// status from it.
const bool kRegistered = win32test::RegisterResetHook([] {
    Platform& p = ThePlatform();
    std::vector<std::pair<HANDLE, DWORD>> workers;
    {
        std::lock_guard guard(p.lock);
        for (auto& [key, c] : p.connections)
            workers.insert(workers.end(), c->workers.begin(), c->workers.end());
        p.connections.clear();
        for (auto& [key, r] : p.requests) {
            r->state = RequestState::Failed;
            r->status = STATUS_CLOUD_FILE_PROVIDER_NOT_RUNNING;
        }
        p.requests.clear();
        p.executes.clear();
        p.progress.clear();
        p.changed.NotifyAll();
    }
    // Done after the lock is released, because a callback still running may need that lock in
    // CfExecute before it can return.
    JoinWorkers(std::move(workers));
});

// Reads of this process through the file calls fetch what they miss first.
DWORD HydrateBeforeRead(int fd, uint64_t offset, uint64_t length) {
    win32::meta::Record record;
    // An item without an extension carries no placeholder state, so ordinary files leave here
    // after one record lookup.
    if (!length || !win32::meta::ReadRecordFd(fd, record) || record.extension.empty())
        return ERROR_SUCCESS;
    const ItemState state = DecodeState(record.extension);
    win32::FileStat st;
    if (!state.placeholder || !win32::StatFd(fd, st) || !S_ISREG(st.mode))
        return ERROR_SUCCESS;
    // Clipped to the file's size: reading 4096 bytes at 8192 of a 10000-byte file asks for [8192,
    // 10000). A read at or past the end has nothing to fetch.
    const uint64_t end = std::min<uint64_t>(st.size, offset + length);
    if (offset >= end || RangesToFetch(state, st, offset, end).empty())
        return ERROR_SUCCESS;
    char buf[PATH_MAX];
    // HydrateRange looks the item up by path, so the descriptor is turned back into one through
    // its link. readlink adds no terminating null, hence the explicit length.
    const ssize_t n = readlink(win32::FdPath(fd).c_str(), buf, sizeof(buf) - 1);
    if (n <= 0)
        return ERROR_CLOUD_FILE_UNSUCCESSFUL;
    const std::string posix(buf, static_cast<size_t>(n));
    const Item item{win32::PosixToWindowsPath(posix), posix, st};
    const cftest::ProgramProcess self = ThisProcess();
    return Win32FromStatus(HydrateRange(item, offset, end, &self, kRequestTimeoutMs, true));
}

// Installs the hook during static initialisation; the comma expression just gives the constant a
// value.
const bool kHooked = (win32::SetBeforeReadHook(&HydrateBeforeRead), true);

} // namespace

cftest::ProgramProcess ThisProcess() {
    (void)kHooked;
    (void)kRegistered;
    cftest::ProgramProcess self;
    self.processId = GetCurrentProcessId();
    WCHAR image[MAX_PATH * 4];
    // If the call fails or the path does not fit the buffer of 1040 characters, imagePath stays
    // empty.
    DWORD n = GetModuleFileNameW(nullptr, image, MAX_PATH * 4);
    if (n && n < MAX_PATH * 4)
        self.imagePath.assign(image, n);
    self.sessionId = 1;
    return self;
}

// Works in rounds: find what is missing, raise one request that spans it, wait, then look at the
// disk again. Success is reported from that fresh look and not from the finished request, because
// the content may have been dropped in between. Neither lock may be held by the caller, since both
// are taken here.
NTSTATUS HydrateRange(const Item& target, uint64_t begin, uint64_t end, const cftest::ProgramProcess* process,
                      DWORD timeoutMs, bool implicitRead) {
    Platform& p = ThePlatform();
    for (int round = 0; round < kFetchRounds; ++round) {
        Item item;
        ItemState state;
        std::vector<Range> missing;
        {
            // Covers just the look at the state. It is released before the platform lock is taken
            // and before the wait, because StoreContent needs it to deliver.
            std::lock_guard guard(StateLock());
            // The Win32 error travels inside a status: 2 becomes 0xC0070002, which Win32FromStatus
            // turns back into 2.
            if (DWORD e = ItemOfPath(target.windows, item))
                return static_cast<NTSTATUS>(0xC0070000u | (e & 0xFFFF));
            state = ReadItem(item).state;
            // Folders and ordinary files have no content to fetch, so they count as present.
            if (!state.placeholder || item.IsFolder())
                return STATUS_SUCCESS;
            missing = RangesToFetch(state, item.st, begin, end);
        }
        if (missing.empty())
            return STATUS_SUCCESS;
        auto root = FindSyncRoot(item.posix, false);
        if (!root)
            return STATUS_CLOUD_FILE_PROVIDER_NOT_RUNNING;

        std::unique_lock lock(p.lock);
        auto connection = ConnectionOfRoot(p, root->posix);
        if (!connection || !connection->fetch)
            return STATUS_CLOUD_FILE_PROVIDER_NOT_RUNNING;
        auto r = std::make_shared<Request>();
        r->transferKey = p.nextTransfer++;
        r->connection = connection;
        r->item = item;
        // One request runs from the first gap to the last, widened to whole units and cut at the
        // file's end. With [5000, 9000) missing in a 10000-byte file, the start goes down to 4096
        // and the end up to 12288, then back to 10000. Parts already present between two gaps are
        // asked for again.
        r->begin = missing.front().begin / kTransferUnit * kTransferUnit;
        r->end = std::min<uint64_t>(item.st.size,
                                    (missing.back().end + kTransferUnit - 1) / kTransferUnit * kTransferUnit);
        r->timeoutNs = static_cast<int64_t>(timeoutMs) * 1000000;
        r->deadlineNs = win32::ClockNowNs() + r->timeoutNs;
        r->implicitRead = implicitRead;
        auto task = TaskFor(*r, connection->fetch, state, *root, process);
        task->params.ParamSize = static_cast<DWORD>(offsetof(CF_CALLBACK_PARAMETERS, FetchData) +
                                                    sizeof(CF_CALLBACK_PARAMETERS::FetchData));
        task->params.FetchData.Flags =
            implicitRead ? CF_CALLBACK_FETCH_DATA_FLAG_NONE : CF_CALLBACK_FETCH_DATA_FLAG_EXPLICIT_HYDRATION;
        task->params.FetchData.RequiredFileOffset.QuadPart = static_cast<LONGLONG>(r->begin);
        task->params.FetchData.RequiredLength.QuadPart = static_cast<LONGLONG>(r->end - r->begin);
        task->params.FetchData.OptionalFileOffset = task->params.FetchData.RequiredFileOffset;
        task->params.FetchData.OptionalLength = task->params.FetchData.RequiredLength;
        // The platform lock is held from here to the wait, so a callback that answers at once
        // blocks in CfExecute until this thread is waiting and cannot slip its wake-up in before
        // that.
        p.requests[r->transferKey] = r;
        if (!Raise(*connection, std::move(task))) {
            p.requests.erase(r->transferKey);
            return STATUS_CLOUD_FILE_UNSUCCESSFUL;
        }

        bool timedOut = false;
        // The outcome is tested before the clock, so an answer that arrived together with the
        // deadline still counts.
        for (;;) {
            if (r->state != RequestState::Waiting || r->aborted)
                break;
            if (win32::ClockNowNs() >= r->deadlineNs) {
                timedOut = true;
                break;
            }
            // The wait is bound to the deadline as it was now. When a delivery or a progress
            // report moves it, the predicate sees the difference and the loop waits again with the
            // new one.
            const int64_t seen = r->deadlineNs;
            auto status = p.changed.Wait(lock, win32::Deadline::At(seen), [&] {
                return r->state != RequestState::Waiting || r->aborted || r->deadlineNs != seen;
            });
            // A killed wait is handled as an abort, so the reader gets STATUS_CANCELLED.
            if (status == win32::WaitStatus::Killed)
                r->aborted = true;
        }
        // Still waiting means that time ran out or the read was aborted. Taking the request out of
        // the map first makes a late CfExecute for it fail with ERROR_CLOUD_FILE_INVALID_REQUEST.
        if (r->state == RequestState::Waiting) {
            // The reader gives up: the provider is told to stop.
            p.requests.erase(r->transferKey);
            r->state = RequestState::Failed;
            r->status = timedOut ? STATUS_CLOUD_FILE_REQUEST_TIMEOUT : STATUS_CANCELLED;
            RaiseCancel(*r, state, *root,
                        timedOut ? CF_CALLBACK_CANCEL_FLAG_IO_TIMEOUT : CF_CALLBACK_CANCEL_FLAG_IO_ABORTED);
        }
        if (r->state == RequestState::Failed)
            return r->status;
    }
    // Each round was answered, yet the content was missing again at the next look or the rounds
    // ran out before another look.
    return STATUS_CLOUD_FILE_UNSUCCESSFUL;
}

} // namespace cloudfilter

using namespace cloudfilter;

HRESULT CfConnectSyncRoot(LPCWSTR SyncRootPath, const CF_CALLBACK_REGISTRATION* CallbackTable,
                          LPCVOID CallbackContext, CF_CONNECT_FLAGS ConnectFlags,
                          CF_CONNECTION_KEY* ConnectionKey) {
    if (!SyncRootPath || !CallbackTable || !ConnectionKey)
        return E_INVALIDARG;
    Item item;
    if (DWORD e = ItemOfPath(SyncRootPath, item))
        return FromWin32(e);
    // FindSyncRoot also finds the root above a deeper folder, so the resolved path is compared as
    // well: a folder inside a root cannot be connected, just the root itself. realpath removes
    // symbolic links before the comparison.
    auto root = FindSyncRoot(item.posix, false);
    char buf[PATH_MAX];
    if (!root || !item.IsFolder() || !realpath(item.posix.c_str(), buf) || root->posix != buf)
        return FromWin32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT);
    auto c = std::make_shared<Connection>();
    c->rootPosix = root->posix;
    c->context = CallbackContext;
    // A table without its end row is read no further than any real one could be long.
    for (int i = 0; i < 64 && CallbackTable[i].Type != CF_CALLBACK_TYPE_NONE; ++i) {
        if (CallbackTable[i].Type == CF_CALLBACK_TYPE_FETCH_DATA)
            c->fetch = CallbackTable[i].Callback;
        else if (CallbackTable[i].Type == CF_CALLBACK_TYPE_CANCEL_FETCH_DATA)
            c->cancel = CallbackTable[i].Callback;
    }
    Platform& p = ThePlatform();
    std::lock_guard guard(p.lock);
    if (ConnectionOfRoot(p, c->rootPosix))
        return FromWin32(ERROR_CLOUD_FILE_ALREADY_CONNECTED);
    // The duplicate check and the insertion share one hold of the lock, so two threads connecting
    // the same folder cannot both succeed.
    c->key = p.nextConnection++;
    p.connections[c->key] = c;
    *ConnectionKey = c->key;
    return S_OK;
}

// Fails the connection's waiting requests, wakes their readers and returns when its callbacks have
// ended. A second call with the same key gives ERROR_NOT_FOUND.
HRESULT CfDisconnectSyncRoot(CF_CONNECTION_KEY ConnectionKey) {
    Platform& p = ThePlatform();
    std::vector<std::pair<HANDLE, DWORD>> workers;
    {
        std::lock_guard guard(p.lock);
        auto it = p.connections.find(ConnectionKey);
        if (it == p.connections.end())
            return FromWin32(ERROR_NOT_FOUND);
        // Moved out under the lock, so that each handle is closed by this thread and not also by
        // ReapWorkers.
        workers = std::move(it->second->workers);
        p.connections.erase(it);
        for (auto r = p.requests.begin(); r != p.requests.end();) {
            if (r->second->connection->key == ConnectionKey) {
                r->second->state = RequestState::Failed;
                r->second->status = STATUS_CLOUD_FILE_PROVIDER_NOT_RUNNING;
                r = p.requests.erase(r);
            } else {
                ++r;
            }
        }
        p.changed.NotifyAll();
    }
    // Callbacks may be blocked on the platform lock, so joining them while holding it would
    // deadlock.
    JoinWorkers(std::move(workers));
    return S_OK;
}

// Takes a provider's answer to a request. Content is stored on disk first, and then the request is
// either completed or given more time. Calls turned away for bad structures, before the lock is
// taken, leave no entry in the recorded executes.
HRESULT CfExecute(const CF_OPERATION_INFO* OpInfo, CF_OPERATION_PARAMETERS* OpParams) {
    if (!OpInfo || !OpParams || OpInfo->StructSize < sizeof(CF_OPERATION_INFO))
        return E_INVALIDARG;
    DWORD needed = 0;
    switch (OpInfo->Type) {
    case CF_OPERATION_TYPE_TRANSFER_DATA:
        needed = CF_SIZE_OF_OP_PARAM(TransferData);
        break;
    case CF_OPERATION_TYPE_ACK_DEHYDRATE:
        needed = CF_SIZE_OF_OP_PARAM(AckDehydrate);
        break;
    case CF_OPERATION_TYPE_ACK_DELETE:
        needed = CF_SIZE_OF_OP_PARAM(AckDelete);
        break;
    case CF_OPERATION_TYPE_ACK_RENAME:
        needed = CF_SIZE_OF_OP_PARAM(AckRename);
        break;
    default:
        return E_INVALIDARG;
    }
    if (OpParams->ParamSize < needed)
        return E_INVALIDARG;
    const auto& t = OpParams->TransferData;
    cftest::ExecuteCall call;
    call.connectionKey = OpInfo->ConnectionKey;
    call.transferKey = OpInfo->TransferKey.QuadPart;
    call.type = OpInfo->Type;
    call.paramSize = OpParams->ParamSize;
    // Every kind of answer starts with its flags and its completion status.
    call.completionStatus = t.CompletionStatus;
    if (OpInfo->Type == CF_OPERATION_TYPE_TRANSFER_DATA) {
        call.buffer = t.Buffer != nullptr;
        call.offset = t.Offset.QuadPart;
        call.length = t.Length.QuadPart;
    }

    Platform& p = ThePlatform();
    std::unique_lock lock(p.lock);
    // Platform lock held. Records the call with its result, refused ones included, so the order of
    // the records is the order of the answers.
    auto answer = [&](HRESULT hr) {
        call.result = hr;
        p.executes.push_back(call);
        return hr;
    };
    auto it = p.requests.find(call.transferKey);
    // Only fetches wait for an answer here; the notifications acknowledged by the other
    // kinds are never raised to our providers.
    if (OpInfo->Type != CF_OPERATION_TYPE_TRANSFER_DATA || it == p.requests.end() ||
        it->second->connection->key != OpInfo->ConnectionKey || !p.connections.count(OpInfo->ConnectionKey))
        return answer(FromWin32(ERROR_CLOUD_FILE_INVALID_REQUEST));
    // A copy of the pointer, because the iterator may become invalid once the lock is dropped for
    // the write.
    auto r = it->second;
    // A failure report ends the whole request with the provider's own status. Its offset, length
    // and buffer are not looked at, and S_OK says that the report was accepted.
    if (t.CompletionStatus != STATUS_SUCCESS) {
        r->state = RequestState::Failed;
        r->status = t.CompletionStatus;
        p.requests.erase(it);
        p.changed.NotifyAll();
        return answer(S_OK);
    }
    const uint64_t size = r->item.st.size;
    // A delivery starts on a 4096-byte boundary and has a length of whole units, except that one
    // ending exactly at the file's size may be shorter. For 10000 bytes, offset 8192 with length
    // 1808 is accepted, while offset 0 with length 5000 is refused.
    if (!t.Buffer || t.Offset.QuadPart < 0 || t.Length.QuadPart <= 0 ||
        static_cast<uint64_t>(t.Offset.QuadPart) + static_cast<uint64_t>(t.Length.QuadPart) > size ||
        t.Offset.QuadPart % kTransferUnit != 0 ||
        (t.Length.QuadPart % kTransferUnit != 0 &&
         static_cast<uint64_t>(t.Offset.QuadPart + t.Length.QuadPart) != size))
        return answer(E_INVALIDARG);
    // Writing to disk can take long and needs StateLock, so the platform lock is released
    // meanwhile and other requests go on.
    lock.unlock();
    ItemState state;
    DWORD e = StoreContent(r->item, static_cast<uint64_t>(t.Offset.QuadPart), t.Buffer,
                           static_cast<uint64_t>(t.Length.QuadPart), state);
    lock.lock();
    if (e)
        return answer(FromWin32(e));
    // The reader may have timed out or been disconnected during the write. The content is kept in
    // that case, but the settled outcome must not be changed.
    if (r->state == RequestState::Waiting) {
        if (MissingRanges(state.present, r->begin, r->end).empty()) {
            r->state = RequestState::Done;
            p.requests.erase(r->transferKey);
        } else {
            // A partial delivery, such as [0, 8192) of a required [0, 10000), buys the provider
            // another full time-out for the rest.
            r->deadlineNs = win32::ClockNowNs() + r->timeoutNs;
        }
        p.changed.NotifyAll();
    }
    return answer(S_OK);
}

HRESULT CfReportProviderProgress(CF_CONNECTION_KEY ConnectionKey, CF_TRANSFER_KEY TransferKey,
                                 LARGE_INTEGER ProviderProgressTotal,
                                 LARGE_INTEGER ProviderProgressCompleted) {
    Platform& p = ThePlatform();
    std::lock_guard guard(p.lock);
    // Recorded before the keys are checked, so tests also see the reports that are refused below.
    p.progress.push_back({ConnectionKey, TransferKey.QuadPart, ProviderProgressTotal.QuadPart,
                          ProviderProgressCompleted.QuadPart});
    if (!p.connections.count(ConnectionKey))
        return FromWin32(ERROR_NOT_FOUND);
    auto it = p.requests.find(TransferKey.QuadPart);
    if (it == p.requests.end() || it->second->connection->key != ConnectionKey)
        return FromWin32(ERROR_CLOUD_FILE_INVALID_REQUEST);
    // Progress without data also restarts the time-out; the wake-up makes the reader wait for the
    // new deadline.
    it->second->deadlineNs = win32::ClockNowNs() + it->second->timeoutNs;
    p.changed.NotifyAll();
    return S_OK;
}

namespace cftest {

std::vector<ExecuteCall> ExecuteCalls() {
    Platform& p = ThePlatform();
    std::lock_guard guard(p.lock);
    return p.executes;
}

std::vector<ProgressReport> ProgressReports() {
    Platform& p = ThePlatform();
    std::lock_guard guard(p.lock);
    return p.progress;
}

// Reads as another program would: hydrate first, then read the file directly. On failure the data
// is left empty; a null data pointer still runs the whole read.
NTSTATUS ReadAsProgram(const std::wstring& path, ULONGLONG offset, ULONGLONG length, std::string* data,
                       const ProgramReadOptions& options) {
    if (data)
        data->clear();
    Item item;
    if (DWORD e = ItemOfPath(path, item))
        return static_cast<NTSTATUS>(0xC0070000u | (e & 0xFFFF));
    if (item.IsFolder())
        return static_cast<NTSTATUS>(0xC0070000u | ERROR_INVALID_FUNCTION);
    // Reading 50 bytes at 100 of a 120-byte file gives an end of 120 and so 20 bytes.
    const uint64_t end = std::min<uint64_t>(item.st.size, offset + length);
    if (NTSTATUS status = HydrateRange(item, offset, end, options.process, options.timeoutMs, true))
        return status;
    const int fd = open(item.posix.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return static_cast<NTSTATUS>(0xC0070000u | (win32::ErrorFromErrno(errno) & 0xFFFF));
    std::string bytes(offset < end ? static_cast<size_t>(end - offset) : 0, '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    // A file that shrank after the lookup, or a failed read, gives fewer bytes and still success.
    bytes.resize(done);
    if (data)
        *data = std::move(bytes);
    return STATUS_SUCCESS;
}

// Marks the requests raised by reads and leaves explicit hydrations alone. The woken readers do
// the cancelling themselves, so requests may still be pending when this returns.
void AbortProgramReads() {
    Platform& p = ThePlatform();
    std::lock_guard guard(p.lock);
    for (auto& [key, r] : p.requests)
        if (r->implicitRead)
            r->aborted = true;
    p.changed.NotifyAll();
}

size_t PendingRequests() {
    Platform& p = ThePlatform();
    std::lock_guard guard(p.lock);
    return p.requests.size();
}

} // namespace cftest
