// Named objects: events, mutexes and semaphores shared between the processes of the user.
// CreateEventW, CreateMutexW and CreateSemaphoreW (Sync.h) with a name come here.
//
// The namespace is per user, never machine-wide: each name is a file in
// Places().runtime/objects, mapped into every process that holds the object. "Local\"
// and "Global\" name the same object. Objects keep Windows lifetime: an object lives while
// some process holds a handle to it; creating an existing name succeeds with last error
// 183 and the object's state unchanged; opening a missing name gives 2; a name held by
// another kind of object gives 6. A process that dies (a crash, SIGKILL) lets go of its
// objects and abandons the mutexes it owned, so it never blocks the next start.
//
// The lifetime rule is its own layer (OpenNamedObject, NamedObjectFile), for the other
// named things of the system (file mappings, the list of top-level windows): each holder
// process keeps a shared flock on the object's file, which the kernel drops when the
// process dies; under the namespace's creation lock a file that no process holds is stale
// and is made afresh.
//
// Limits: a PulseEvent reaches the waiters of the calling process only.
#pragma once

#include "Handles.h"
#include "Sync.h"

#include <functional>
#include <memory>
#include <string>

HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
HANDLE OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
HANDLE OpenSemaphoreW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);

namespace win32 {

// The per-user key of an object name: without its "Local\" or "Global\" prefix. 0, or
// 123 (nothing after the prefix), 3 (a further backslash: no such object folder) or 206
// (longer than MAX_PATH).
DWORD ObjectNameKey(LPCWSTR name, std::wstring& key);

// The kinds of named objects; a name holds one kind. Other named things take numbers of
// their own.
enum NamedKind : uint32_t {
    kNamedEvent = 1,
    kNamedMutex = 2,
    kNamedSemaphore = 3,
    kNamedFileMapping = 4,
};

// One named object's file, mapped. The record (Data, DataSize bytes) is shared by every
// process holding the object; the holder lock lasts as long as this object.
class NamedObjectFile {
public:
    NamedObjectFile(std::string path, std::string lockPath, int fd, void* map, size_t mapSize,
                    size_t dataOffset, size_t dataSize, uint64_t id);
    ~NamedObjectFile();
    NamedObjectFile(const NamedObjectFile&) = delete;
    NamedObjectFile& operator=(const NamedObjectFile&) = delete;

    void* Data() const { return static_cast<char*>(m_map) + m_dataOffset; }
    size_t DataSize() const { return m_dataSize; }
    // The object's file and where the record starts in it, for a further mapping of it.
    int Fd() const { return m_fd; }
    size_t DataOffset() const { return m_dataOffset; }
    // The same for every process holding the object (the file's inode), for lock orders.
    uint64_t Id() const { return m_id; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::string m_lockPath;
    int m_fd;
    void* m_map;
    size_t m_mapSize;
    size_t m_dataOffset;
    size_t m_dataSize;
    uint64_t m_id;
};

enum class NamedOpen { CreateOrOpen, OpenExisting };

// Makes the process's object for a named file (called under the namespace lock).
using NamedObjectMaker = std::function<std::shared_ptr<KernelObject>(std::shared_ptr<NamedObjectFile> file)>;

// The process's object for `key`: the one it has already, or a new one that `make` builds
// on the object's file. A new record of `size` bytes is zeroed and given to `init` first.
// An existing record must be of `size` bytes, except for a file mapping, which keeps the
// size it was made with whatever a later opener asks (as Windows does).
// 0 with `created` telling whether the object is new in the namespace, or 2 (OpenExisting
// and no such object), 6 (the name holds another kind), or the error of the file calls.
DWORD OpenNamedObject(const std::wstring& key, uint32_t kind, size_t size, NamedOpen how,
                      const std::function<void(void* data)>& init, const NamedObjectMaker& make,
                      std::shared_ptr<KernelObject>& object, bool& created);

// A process as a record shared between processes names it: its pid and its start time
// (a pid alone may have been given to a new process since). For per-process entries of a
// shared record (a process's windows), which go when their process is gone.
uint64_t CurrentProcessStart();
bool ProcessAlive(int pid, uint64_t start);

// The named forms of CreateEventW, CreateMutexW and CreateSemaphoreW (a handle, last error
// 0 or 183; null with the error).
HANDLE CreateNamedEvent(LPCWSTR name, bool manualReset, bool initialState);
HANDLE CreateNamedMutex(LPCWSTR name, bool initialOwner);
HANDLE CreateNamedSemaphore(LPCWSTR name, LONG initialCount, LONG maximumCount);

} // namespace win32
