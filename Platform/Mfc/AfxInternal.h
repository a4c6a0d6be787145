// What the MFC classes share inside the library: the handle maps and the state of each
// thread (the window being created, the message being handled, the thread object).
#pragma once

#include "AfxCore.h"

#include <functional>
#include <typeinfo>

class CWnd;
class CWinThread;

namespace afx {

// The maps from handles to objects. Permanent entries (objects that own or subclass their
// handle) are seen by every thread; temporary objects belong to the thread that asked
// for them and are deleted when it goes idle or ends.
enum class MapKind { Window, DC, GdiObject, Menu, ImageList, Count };

CObject* FindPermanent(MapKind kind, const void* handle);
void AddPermanent(MapKind kind, const void* handle, CObject* object);
// Removes the entry when it is still `object`'s.
void RemovePermanent(MapKind kind, const void* handle, CObject* object);

CObject* FindTemporary(MapKind kind, const void* handle, const std::type_info& type);
// `detach` clears the object's handle before the object is deleted, so the handle lives on.
void AddTemporary(MapKind kind, const void* handle, const std::type_info& type, CObject* object,
                  std::function<void(CObject*)> detach);
void DeleteTemporaries(MapKind kind);
void DeleteAllTemporaries();

// The object for a handle: the permanent one, else a temporary T made with setHandle.
template <class T, class H> T* FromHandleAs(MapKind kind, H handle, void (*setHandle)(T*, H)) {
    if (!handle)
        return nullptr;
    if (CObject* p = FindPermanent(kind, handle))
        return static_cast<T*>(p);
    if (CObject* p = FindTemporary(kind, handle, typeid(T)))
        return static_cast<T*>(p);
    T* object = new T;
    setHandle(object, handle);
    AddTemporary(kind, handle, typeid(T), object,
                 [setHandle](CObject* o) { setHandle(static_cast<T*>(o), H{}); });
    return object;
}

struct ThreadState {
    CWnd* pWndInit = nullptr; // the object that the next window created attaches to
    HHOOK hook = nullptr;
    int hookUsers = 0;
    MSG lastSent{}; // the message being handled (Default, GetCurrentMessage)
    CWinThread* thread = nullptr;
    HWND lockoutNotify = nullptr; // the window whose UpdateData is running
};
ThreadState& State();

// AfxHookWindowCreate / AfxUnhookWindowCreate: the next window the thread creates is
// attached to pWnd and subclassed by AfxWndProc from its first message on. Unhook answers
// FALSE when no window was created (the object is still waiting).
void HookWindowCreate(CWnd* pWnd);
BOOL UnhookWindowCreate();

} // namespace afx
