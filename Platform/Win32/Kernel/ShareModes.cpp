/*
 * Keeps one table for the process that maps a device and inode pair to the opens registered on
 * that file, each with its access classes and what it shares. Acquire tests a new open against the
 * list and ties the entry to a Lease by id; releasing the Lease removes the entry again. Check and
 * IsOpen only read the table, and one mutex guards all of it.
 */
#include "ShareModes.h"

#include "WinError.h"

#include <map>
#include <mutex>
#include <vector>

namespace win32::share {

namespace {

struct Open {
    uint64_t id;
    DWORD access;
    DWORD share;
};

struct Registry {
    std::mutex lock;
    std::map<std::pair<uint64_t, uint64_t>, std::vector<Open>> opens;
    // Incremented before use, so the first id is 1 and 0 can mark a Lease that holds nothing.
    uint64_t nextId = 0;
};

Registry& Opens() {
    // Never destroyed: handles may still be closed by static destructors at exit.
    static Registry* registry = new Registry;
    return *registry;
}

// The test runs both ways. With an open that reads and shares only reading, a new open for writing
// fails the first half (2 & ~1 & 7 = 2), whatever it shares itself.
bool Conflicts(const std::vector<Open>& list, DWORD access, DWORD share) {
    for (const auto& o : list)
        if ((access & ~o.share & kAll) || (o.access & ~share & kAll))
            return true;
    return false;
}

} // namespace

DWORD MapGenericAccess(DWORD desired) {
    DWORD rights =
        desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (desired & GENERIC_READ)
        rights |= FILE_GENERIC_READ;
    if (desired & GENERIC_WRITE)
        rights |= FILE_GENERIC_WRITE;
    if (desired & GENERIC_EXECUTE)
        rights |= FILE_GENERIC_EXECUTE;
    if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED))
        rights |= FILE_ALL_ACCESS;
    return rights;
}

// Executing counts as reading and appending as writing, because share modes know only three
// classes.
DWORD AccessClasses(DWORD rights) {
    DWORD classes = 0;
    if (rights & (FILE_READ_DATA | FILE_EXECUTE))
        classes |= kRead;
    if (rights & (FILE_WRITE_DATA | FILE_APPEND_DATA))
        classes |= kWrite;
    if (rights & DELETE)
        classes |= kDelete;
    return classes;
}

Lease& Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        Release();
        m_key = other.m_key;
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

void Lease::Release() {
    if (!m_id)
        return;
    auto& r = Opens();
    std::lock_guard guard(r.lock);
    auto it = r.opens.find({m_key.dev, m_key.ino});
    if (it != r.opens.end()) {
        auto& list = it->second;
        for (auto o = list.begin(); o != list.end(); ++o)
            if (o->id == m_id) {
                list.erase(o);
                break;
            }
        // A key stays in the map only while it has opens, since IsOpen merely asks whether the key
        // exists.
        if (list.empty())
            r.opens.erase(it);
    }
    m_id = 0;
}

DWORD Acquire(Key key, DWORD accessClasses, DWORD shareMode, Lease& lease) {
    // Done before the lock is taken, because Release locks the same non-recursive mutex. The
    // lease's earlier open is therefore gone even when the new one is refused.
    lease.Release();
    accessClasses &= kAll;
    auto& r = Opens();
    std::lock_guard guard(r.lock);
    auto& list = r.opens[{key.dev, key.ino}];
    // An open without data access is only counted as an open: it shares everything, so
    // that it refuses nobody, and nobody refuses it.
    if (!accessClasses)
        shareMode = kAll;
    else if (Conflicts(list, accessClasses, shareMode)) {
        if (list.empty())
            r.opens.erase({key.dev, key.ino});
        return ERROR_SHARING_VIOLATION;
    }
    list.push_back({++r.nextId, accessClasses, shareMode & kAll});
    lease.m_key = key;
    lease.m_id = r.nextId;
    return ERROR_SUCCESS;
}

DWORD Check(Key key, DWORD accessClasses, DWORD shareMode) {
    accessClasses &= kAll;
    if (!accessClasses)
        return ERROR_SUCCESS;
    auto& r = Opens();
    std::lock_guard guard(r.lock);
    auto it = r.opens.find({key.dev, key.ino});
    return it != r.opens.end() && Conflicts(it->second, accessClasses, shareMode) ? ERROR_SHARING_VIOLATION
                                                                                  : ERROR_SUCCESS;
}

bool IsOpen(Key key) {
    auto& r = Opens();
    std::lock_guard guard(r.lock);
    return r.opens.count({key.dev, key.ino}) != 0;
}

} // namespace win32::share
