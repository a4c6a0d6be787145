// The process's handle table. Every kernel object (file, event, thread, mapping...) is
// reached through a HANDLE that is an id in this table, never a pointer, so a handle kept
// in 32 bits stays valid and a stale or forged value is refused with 6.
#pragma once

#include "LastError.h"

#include <memory>

namespace win32 {

enum class ObjectKind {
    File,
    FindFile,
    Event,
    Mutex,
    Semaphore,
    Thread,
    Process,
    FileMapping,
    Pipe,
    CompletionPort,
    ChangeNotification,
    Token,
    Other,
};

class Waitable;

class KernelObject {
public:
    explicit KernelObject(ObjectKind kind) : m_kind(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    ObjectKind Kind() const { return m_kind; }

    // Called when a handle to the object is closed (the object itself may live on
    // through other handles or references).
    virtual void OnHandleClosed() {}

    // The object as a waitable one (Sync.h), or null: every wait asks, so this is cheaper
    // than a cast.
    virtual Waitable* AsWaitable() { return nullptr; }

private:
    ObjectKind m_kind;
};

// Adds the object and returns its new handle (never null, never INVALID_HANDLE_VALUE).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object of a handle, or null with last error 6. GetCurrentThread()'s pseudo handle
// gives the calling thread's record, so DuplicateHandle makes a real handle of it.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

// The object of a handle when it is of the given kind, else null with last error 6.
template <class T> std::shared_ptr<T> LookupHandleAs(HANDLE handle, ObjectKind kind) {
    auto object = LookupHandle(handle);
    if (!object)
        return nullptr;
    if (object->Kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// Removes a handle; the object when it was present, else null with last error 6.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

// Number of open handles (tests check that nothing leaks).
size_t OpenHandleCount();

} // namespace win32

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

BOOL CloseHandle(HANDLE hObject);
BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
