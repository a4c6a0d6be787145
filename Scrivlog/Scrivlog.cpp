// The registry of loggers and the six exports. The registry lives in this one library, so
// every module of the process that links it sees the same ids.
#include "Scrivlog.h"

#include "AsyncLogger.h"

#include "PathMap.h"
#include "Text.h"
#include "WinError.h"

#include <map>
#include <memory>
#include <shared_mutex>
#include <unistd.h>

namespace scrivlog {

namespace {

struct Registry {
    // Held shared by the calls that use a logger, from the lookup until they are done with
    // it, and exclusively to add or remove one: a logger is never used after its removal,
    // and the removal waits for the calls already working on it.
    std::shared_mutex lock;
    std::map<int32_t, std::unique_ptr<AsyncLogger>> loggers;
    // Ids are never reused, so a stale id held by some module can never reach a logger
    // created later.
    int32_t nextId = 0;
};

// Never freed: a thread that still logs while the process exits finds an empty registry
// instead of a destroyed one.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

AsyncLogger* Find(Registry& registry, int32_t id) {
    auto it = registry.loggers.find(id);
    return it == registry.loggers.end() ? nullptr : it->second.get();
}

// When the library is unloaded (or the process exits) with loggers still registered, they
// are destroyed as vDestroyAsyncLogger would, so that their queued records reach the files.
// A child forked without exec has copies of the loggers but not their threads: it leaves
// them alone.
struct UnloadGuard {
    pid_t owner = getpid();
    ~UnloadGuard() {
        if (getpid() != owner)
            return;
        std::map<int32_t, std::unique_ptr<AsyncLogger>> loggers;
        {
            Registry& registry = TheRegistry();
            std::unique_lock guard(registry.lock);
            loggers.swap(registry.loggers);
        }
    }
} g_unloadGuard;

} // namespace

} // namespace scrivlog

using scrivlog::AsyncLogger;
using scrivlog::TheRegistry;

extern "C" {

int32_t vCreateAsyncLogger(const wchar_t* path, int32_t maxRecordNum, int32_t append) {
    if (!path || !*path)
        return -1;
    try {
        // The folders on the way are found without regard to case, as on Windows. A path
        // that reaches no file (an unmapped drive, a bare root) is a file that cannot be
        // opened: the logger is made all the same and drops its records, as it does for
        // any file it cannot open.
        win32::ResolvedPath resolved;
        std::string file;
        if (win32::ResolveWindowsPath(path, resolved) == ERROR_SUCCESS && !resolved.IsRoot())
            file = std::move(resolved.posix);
        auto logger = std::make_unique<AsyncLogger>(std::move(file), maxRecordNum);
        if (!logger->Start(append != 0))
            return -1;
        auto& registry = TheRegistry();
        std::unique_lock guard(registry.lock);
        if (registry.nextId == INT32_MAX)
            return -1;
        const int32_t id = registry.nextId;
        registry.loggers.emplace(id, std::move(logger));
        ++registry.nextId;
        return id;
    } catch (const std::exception&) {
        // Whatever was built is stopped and freed by its owner on the way out.
        return -1;
    }
}

void vAsyncLog(int32_t id, const wchar_t* text) {
    try {
        // Converted before any lock is taken, so that callers only contend for the short
        // append.
        std::string record = text ? win32::WideToUtf8(text) : std::string();
        auto& registry = TheRegistry();
        std::shared_lock guard(registry.lock);
        if (AsyncLogger* logger = scrivlog::Find(registry, id))
            logger->Log(record);
    } catch (const std::exception&) {
        // A record that finds no memory is dropped: logging never makes its caller fail.
    }
}

int32_t vReopen(int32_t id) {
    auto& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    if (AsyncLogger* logger = scrivlog::Find(registry, id))
        logger->RequestFlush();
    return 0;
}

int32_t vClearLogs(int32_t id) {
    auto& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    if (AsyncLogger* logger = scrivlog::Find(registry, id))
        logger->RequestClear();
    return 0;
}

void vUpdateMaxRecordNum(int32_t id, int32_t maxRecordNum) {
    auto& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    if (AsyncLogger* logger = scrivlog::Find(registry, id))
        logger->SetMaxRecordNum(maxRecordNum);
}

void vDestroyAsyncLogger(int32_t id) {
    std::unique_ptr<AsyncLogger> logger;
    {
        auto& registry = TheRegistry();
        std::unique_lock guard(registry.lock);
        auto it = registry.loggers.find(id);
        if (it == registry.loggers.end())
            return;
        logger = std::move(it->second);
        registry.loggers.erase(it);
    }
    // Written and closed outside the registry lock: the other loggers go on meanwhile.
    logger->Stop();
}

} // extern "C"
