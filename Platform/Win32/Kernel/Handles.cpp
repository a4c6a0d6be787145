#include "Handles.h"

#include "Threads.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace win32 {

namespace {

constexpr uintptr_t kPseudoProcess = static_cast<uintptr_t>(-1);
constexpr uintptr_t kPseudoThread = static_cast<uintptr_t>(-2);

struct HandleTable {
    std::shared_mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uint32_t next = 0;
};

HandleTable& Table() {
    // Never destroyed: handles may still be closed by static destructors at exit.
    static HandleTable* table = new HandleTable;
    return *table;
}

} // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    auto& table = Table();
    std::unique_lock guard(table.lock);
    uintptr_t value;
    do {
        // Values are multiples of 4 below 2^31, as on Windows, so a handle survives
        // a round trip through a signed 32-bit column.
        table.next = (table.next + 1) & 0x1FFFFFFF;
        value = static_cast<uintptr_t>(table.next) * 4;
    } while (value == 0 || table.objects.count(value));
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    // The pseudo handle of GetCurrentThread stands for the calling thread wherever a
    // thread handle is taken (waits, DuplicateHandle, priorities).
    if (reinterpret_cast<uintptr_t>(handle) == kPseudoThread)
        return CurrentThreadShared();
    auto& table = Table();
    std::shared_lock guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    {
        auto& table = Table();
        std::unique_lock guard(table.lock);
        auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        object = std::move(it->second);
        table.objects.erase(it);
    }
    object->OnHandleClosed();
    return object;
}

size_t OpenHandleCount() {
    auto& table = Table();
    std::shared_lock guard(table.lock);
    return table.objects.size();
}

} // namespace win32

BOOL CloseHandle(HANDLE hObject) {
    auto v = reinterpret_cast<uintptr_t>(hObject);
    if (v == win32::kPseudoProcess || v == win32::kPseudoThread)
        return TRUE;
    // The object is released outside the table lock: its destructor may close
    // other handles or wait for a thread.
    return win32::RemoveHandle(hObject) ? TRUE : FALSE;
}

BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions) {
    if (hSourceProcessHandle != GetCurrentProcess() || hTargetProcessHandle != GetCurrentProcess()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    auto object = win32::LookupHandle(hSourceHandle);
    if (!object)
        return FALSE;
    HANDLE copy = win32::InsertHandle(object);
    if (lpTargetHandle)
        *lpTargetHandle = copy;
    else
        CloseHandle(copy);
    if (dwOptions & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(hSourceHandle);
    return TRUE;
}

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(win32::kPseudoProcess);
}
HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(win32::kPseudoThread);
}
