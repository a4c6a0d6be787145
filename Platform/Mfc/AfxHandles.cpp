/*
 * Keeps the maps from handles to objects: one permanent set for the whole process, guarded by a
 * mutex, and one temporary set per thread, which needs no lock. FromHandleAs looks in the
 * permanent map first, then in the thread's temporaries, and registers a new temporary when both
 * miss. Permanent entries are borrowed pointers, taken out with RemovePermanent. Temporaries are
 * owned here and are detached from their handle before they are deleted.
 */
#include "AfxInternal.h"
#include "AfxGdi.h"
#include "TestHooks.h"
#include "Wnd.h"

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace afx {
namespace {

constexpr size_t kKinds = static_cast<size_t>(MapKind::Count);

struct PermanentMaps {
    std::mutex lock;
    std::unordered_map<const void*, CObject*> maps[kKinds];
};

PermanentMaps& Permanent() {
    static PermanentMaps* maps = new PermanentMaps; // used by destructors of static objects
    return *maps;
}

struct Temporary {
    std::unique_ptr<CObject> object;
    std::function<void(CObject*)> detach;
};

struct TemporaryMaps {
    std::map<std::pair<const void*, std::type_index>, Temporary> maps[kKinds];
    ~TemporaryMaps() {
        // Without this loop the maps would delete the objects at thread end while they still held
        // their handles.
        for (size_t k = 0; k < kKinds; ++k)
            Clear(k);
    }
    void Clear(size_t k) {
        // A temporary's destructor may itself ask for temporaries: take the map first.
        auto taken = std::move(maps[k]);
        // A moved-from map is valid but not guaranteed to be empty, so it is emptied explicitly.
        maps[k].clear();
        for (auto& [key, t] : taken)
            t.detach(t.object.get());
    }
};

thread_local TemporaryMaps t_temporaries;
thread_local ThreadState t_state;

const bool kResetRegistered = win32test::RegisterResetHook([] { DeleteAllTemporaries(); });

} // namespace

CObject* FindPermanent(MapKind kind, const void* handle) {
    std::lock_guard guard(Permanent().lock);
    auto& map = Permanent().maps[static_cast<size_t>(kind)];
    auto it = map.find(handle);
    return it == map.end() ? nullptr : it->second;
}

void AddPermanent(MapKind kind, const void* handle, CObject* object) {
    std::lock_guard guard(Permanent().lock);
    Permanent().maps[static_cast<size_t>(kind)][handle] = object;
}

void RemovePermanent(MapKind kind, const void* handle, CObject* object) {
    std::lock_guard guard(Permanent().lock);
    auto& map = Permanent().maps[static_cast<size_t>(kind)];
    auto it = map.find(handle);
    // The handle value may since have been registered for another object, whose entry must stay.
    if (it != map.end() && it->second == object)
        map.erase(it);
}

CObject* FindTemporary(MapKind kind, const void* handle, const std::type_info& type) {
    auto& map = t_temporaries.maps[static_cast<size_t>(kind)];
    // The type is part of the key, so one handle can have temporaries of several classes at once.
    auto it = map.find({handle, std::type_index(type)});
    return it == map.end() ? nullptr : it->second.object.get();
}

void AddTemporary(MapKind kind, const void* handle, const std::type_info& type, CObject* object,
                  std::function<void(CObject*)> detach) {
    auto& map = t_temporaries.maps[static_cast<size_t>(kind)];
    Temporary& t = map[{handle, std::type_index(type)}];
    // The replaced object lets go of the handle before reset() deletes it.
    if (t.object)
        t.detach(t.object.get());
    t.object.reset(object);
    t.detach = std::move(detach);
}

void DeleteTemporaries(MapKind kind) {
    t_temporaries.Clear(static_cast<size_t>(kind));
}

void DeleteAllTemporaries() {
    for (size_t k = 0; k < kKinds; ++k)
        t_temporaries.Clear(k);
}

ThreadState& State() {
    return t_state;
}

} // namespace afx

void AfxDeleteTempObjects() {
    afx::DeleteAllTemporaries();
}
