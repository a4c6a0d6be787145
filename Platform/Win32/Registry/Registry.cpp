/*
 * Implements the advapi registry calls and their shell (SH) counterparts on top of a Store kept in
 * one file under the config folder. Most calls check their pointers and then go through WithKey,
 * which takes the registry lock, finds the store for the current config folder, turns the handle
 * into an OpenKey, tests its access and runs the call's body. Bodies work on the Store directly
 * and fill the caller's buffers through CopyOut, GetValue or CopyName. The handle table and the
 * store share one State and one lock, while the test rules for refused writes have a lock of their
 * own. Results come back as codes, not through the thread's last error.
 */
#include "Registry.h"

#include "Environment.h"
#include "LastError.h"
#include "Places.h"
#include "RegistryStore.h"
#include "TestHooks.h"
#include "Text.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

using win32::registry::KeyRef;
using win32::registry::Store;
using win32::registry::Value;

namespace {

// The test rules of refused writes: folded key paths and their codes.
std::mutex g_failureLock;
// Guarded by g_failureLock. RegSetValueExW reads it while it already holds the registry lock, so
// code holding g_failureLock must not go on to take the registry lock, or the two could deadlock.
std::vector<std::pair<std::string, LSTATUS>> g_writeFailures;

// The initializer runs at program start only to register the hook; the bool exists to give it a
// place to run. It stands after the lock and the list because the hook uses both.
const bool kResetRegistered = win32test::RegisterResetHook([] {
    std::lock_guard guard(g_failureLock);
    g_writeFailures.clear();
});

// The code of the first rule that covers the key, or ERROR_SUCCESS when none does. A rule covers
// its own key and everything below it. The backslash test keeps siblings out: a rule for "a\b"
// matches "a\b" and "a\b\c", but not "a\bc". Rules are tried in the order they were added, so of
// two nested rules the older one decides.
LSTATUS WriteFailure(const KeyRef& key) {
    std::lock_guard guard(g_failureLock);
    for (const auto& [path, code] : g_writeFailures)
        if (key.path == path ||
            (key.path.size() > path.size() && key.path.compare(0, path.size(), path) == 0 &&
             key.path[path.size()] == '\\'))
            return code;
    return ERROR_SUCCESS;
}

// Registry handles are their own namespace, as on Windows: they are not kernel handles
// and CloseHandle does not take them.
struct OpenKey {
    KeyRef ref;
    // The rights given when the handle was opened, already reduced by Granted to specific key
    // rights, so that checks can test plain bits.
    REGSAM access = 0;
};

// All fields are guarded by `lock`. `store` is null until the first call needs it, and again after
// a reset or a failed open.
struct State {
    std::mutex lock;
    std::unique_ptr<Store> store;
    std::unordered_map<uintptr_t, OpenKey> handles;
    // Grows by 4 for each handle (0x100, 0x104, 0x108) and is not wound back by a reset or a
    // change of store. A handle left over from an earlier store therefore finds no entry instead
    // of hitting a newer key.
    uintptr_t next = 0x100;
};

// Built on first use and not destroyed, so registry calls made from other static constructors or
// destructors still find a live State.
State& Registry() {
    static State* state = new State;
    return *state;
}

// Drops the open store and its handles together; the next call through WithKey opens the store
// again.
const bool kRegistered = win32test::RegisterResetHook([] {
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    r.handles.clear();
    r.store.reset();
});

std::string StoreFile() {
    return win32::Places().config + "/registry.db";
}

// The store of the current TELVA_HOME. A new home (the next test) closes the old store,
// and the handles opened in it are gone with it.
Store* CurrentStore(State& r, LSTATUS& error) {
    // The path is worked out again on each call, which is how a changed config folder is noticed.
    // Call this with r.lock held and before looking up a handle, since it may empty the handle
    // table.
    std::string file = StoreFile();
    if (r.store && r.store->File() == file)
        return r.store.get();
    r.handles.clear();
    r.store.reset();
    // The folder has to exist before the store's file can be opened in it. Mode 0700 keeps it to
    // its owner.
    win32::EnsureFolder(win32::Places().config, 0700);
    // On failure the result is null and `error` holds the code from Store::Open. Nothing is cached
    // then, so the next call tries again.
    r.store = Store::Open(file, error);
    return r.store.get();
}

// Zero means "not a predefined key", and callers then turn to the handle table. This relies on the
// root numbers themselves being nonzero.
int PredefinedRoot(HKEY key) {
    if (key == HKEY_CLASSES_ROOT)
        return win32::registry::ClassesRoot;
    if (key == HKEY_CURRENT_USER)
        return win32::registry::CurrentUser;
    if (key == HKEY_LOCAL_MACHINE)
        return win32::registry::LocalMachine;
    if (key == HKEY_USERS)
        return win32::registry::Users;
    if (key == HKEY_CURRENT_CONFIG)
        return win32::registry::CurrentConfig;
    return 0;
}

constexpr DWORD kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericExecute = 0x20000000u,
                kGenericAll = 0x10000000u;

// Turns a requested access mask into the rights stored with a handle. MAXIMUM_ALLOWED or generic
// all gives everything; the other generic bits are translated to their key rights, and bits
// outside KEY_ALL_ACCESS are dropped. Nothing is refused here: a handle gets what it asks for, and
// the limits show later, when WithKey or a body tests them.
REGSAM Granted(REGSAM wanted) {
    if (wanted & (MAXIMUM_ALLOWED | kGenericAll))
        return KEY_ALL_ACCESS;
    REGSAM granted = wanted & KEY_ALL_ACCESS;
    if (wanted & kGenericRead)
        granted |= KEY_READ;
    if (wanted & kGenericWrite)
        granted |= KEY_WRITE;
    if (wanted & kGenericExecute)
        granted |= KEY_EXECUTE;
    return granted;
}

// Predefined keys need no table entry and carry full access. Other handles must be in the table,
// and the entry is copied out so that later changes to the table cannot invalidate it.
LSTATUS Lookup(State& r, HKEY key, OpenKey& out) {
    if (int root = PredefinedRoot(key)) {
        out.ref = {root, root, ""};
        out.access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    auto it = r.handles.find(reinterpret_cast<uintptr_t>(key));
    if (it == r.handles.end())
        return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
}

// The caller must hold r.lock, as bodies run by WithKey do. The new handle's rights come from
// `access` alone, not from the handle it was opened through.
HKEY NewHandle(State& r, const KeyRef& ref, REGSAM access) {
    uintptr_t value = r.next;
    r.next += 4;
    r.handles[value] = {ref, Granted(access)};
    return reinterpret_cast<HKEY>(value);
}

// Runs one call under the registry's lock with the store and the key of hKey; `need`
// is the access the handle must have been opened with. The registry calls answer with
// their code and leave the thread's last error as it was, as on Windows: a caller that
// logs GetLastError after one of them logs whatever came before.
template <class Body> LSTATUS WithKey(HKEY hKey, REGSAM need, Body&& body) {
    // The lock is held while the body runs and is not recursive, so a body must not call another
    // registry function of this API; it would deadlock. Bodies use the Store they are given.
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    LSTATUS status = ERROR_SUCCESS;
    Store* store = CurrentStore(r, status);
    if (!store)
        return status;
    OpenKey key;
    if ((status = Lookup(r, hKey, key)) != ERROR_SUCCESS)
        return status;
    // Every bit of `need` must be present. Calls that pass 0 either test the rights themselves,
    // depending on whether a subkey is named, or ask for none.
    if ((key.access & need) != need)
        return ERROR_ACCESS_DENIED;
    return body(r, *store, key);
}

// A null name and an empty one become the same empty view, so the store sees no difference between
// them.
std::wstring_view Name(LPCWSTR name) {
    return name ? std::wstring_view(name) : std::wstring_view();
}

// Copies a value out as RegQueryValueExW does.
LSTATUS CopyOut(const Value& v, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpType)
        *lpType = v.type;
    if (!lpcbData)
        return ERROR_SUCCESS;
    DWORD size = static_cast<DWORD>(v.bytes.size());
    // With a 4-byte buffer and a 10-byte value nothing is copied, *lpcbData becomes 10 and the
    // caller can retry. A null lpData is a pure size query: it sets the size and succeeds.
    if (lpData && *lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (lpData && size)
        memcpy(lpData, v.bytes.data(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

// Zero stands for a type without a filter flag of its own; GetValue lets such a value through only
// when the full RRF_RT_ANY mask is asked for.
DWORD TypeFlag(DWORD type) {
    switch (type) {
    case REG_NONE:
        return RRF_RT_REG_NONE;
    case REG_SZ:
        return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ:
        return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY:
        return RRF_RT_REG_BINARY;
    case REG_DWORD:
        return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ:
        return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD:
        return RRF_RT_REG_QWORD;
    default:
        return 0;
    }
}

// Copies the bytes into a string rather than casting the pointer, which avoids any alignment
// demand on the stored data. Only whole units are kept: with a 2-byte WCHAR, 5 bytes give 2 units
// and the last byte is dropped. Embedded and trailing nulls stay in the text.
std::wstring Units(const Value& v) {
    std::wstring text(v.bytes.size() / sizeof(WCHAR), L'\0');
    if (!text.empty())
        memcpy(text.data(), v.bytes.data(), text.size() * sizeof(WCHAR));
    return text;
}

void SetUnits(Value& v, const std::wstring& text) {
    v.bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(WCHAR));
}

// The common part of RegGetValueW and SHGetValueW: expansion, the type filter and, for
// RegGetValueW, the terminators.
LSTATUS GetValue(Store& store, const KeyRef& key, LPCWSTR lpValue, DWORD flags, bool terminate,
                 LPDWORD pdwType, PVOID pvData, LPDWORD pcbData) {
    // Expansion turns a REG_EXPAND_SZ value into REG_SZ before the type filter runs, so a filter
    // naming the unexpanded type makes no sense without RRF_NOEXPAND. The full RRF_RT_ANY mask
    // contains that bit too and is let through.
    if ((flags & RRF_RT_REG_EXPAND_SZ) && !(flags & RRF_NOEXPAND) && (flags & RRF_RT_ANY) != RRF_RT_ANY)
        return ERROR_INVALID_PARAMETER;
    if (pvData && !pcbData)
        return ERROR_INVALID_PARAMETER;
    // The buffer's size is saved because *pcbData may be overwritten with the value's size before
    // `fail` runs. For an 8-byte buffer and a 20-byte value, *pcbData becomes 20 but only 8 bytes
    // may be zeroed.
    DWORD given = pcbData ? *pcbData : 0;
    auto fail = [&](LSTATUS status) {
        if ((flags & RRF_ZEROONFAILURE) && pvData && given)
            memset(pvData, 0, given);
        return status;
    };
    Value v;
    LSTATUS status = store.QueryValue(key, Name(lpValue), v);
    if (status != ERROR_SUCCESS)
        return fail(status);
    if (v.type == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND)) {
        std::wstring text = Units(v);
        // The text is cut at its first null before expansion and then gets exactly one terminator,
        // whatever was stored. From here on type, filter and size all refer to the expanded text,
        // also for SHGetValueW.
        text = win32::ExpandEnvironment(text.substr(0, text.find(L'\0')));
        text.push_back(L'\0');
        SetUnits(v, text);
        v.type = REG_SZ;
    }
    // A refused value still tells its type and size, so that the caller can ask again.
    auto refuse = [&](LSTATUS status) {
        if (pdwType)
            *pdwType = v.type;
        if (pcbData)
            *pcbData = static_cast<DWORD>(v.bytes.size());
        return fail(status);
    };
    DWORD flag = TypeFlag(v.type);
    bool allowed = flag ? (flags & flag) != 0 : (flags & RRF_RT_ANY) == RRF_RT_ANY;
    if (!allowed)
        return refuse(ERROR_UNSUPPORTED_TYPE);
    DWORD filter = flags & RRF_RT_ANY;
    // The size is checked only when the filter asks for nothing but a DWORD or a QWORD. A 3-byte
    // REG_BINARY passes the type test of RRF_RT_DWORD and is refused here; with a wider filter it
    // would be handed out as it is.
    if (((filter == RRF_RT_DWORD || filter == RRF_RT_REG_DWORD) && v.bytes.size() != 4) ||
        ((filter == RRF_RT_QWORD || filter == RRF_RT_REG_QWORD) && v.bytes.size() != 8))
        return refuse(ERROR_DATATYPE_MISMATCH);
    // Adds the terminators a stored text lacks, so the reported size can exceed the stored one. A
    // REG_SZ "ab" without a null grows to 3 units. A REG_MULTI_SZ "a" first gets one null and then
    // a second to end the list; an empty one ends up as a single null.
    if (terminate && win32::registry::IsTextType(v.type)) {
        std::wstring text = Units(v);
        if (text.empty() || text.back() != L'\0')
            text.push_back(L'\0');
        if (v.type == REG_MULTI_SZ && text.size() > 1 && text[text.size() - 2] != L'\0')
            text.push_back(L'\0');
        SetUnits(v, text);
    }
    status = CopyOut(v, pdwType, static_cast<LPBYTE>(pvData), pcbData);
    return status == ERROR_SUCCESS ? status : fail(status);
}

// On input *chars counts room for the terminator, on output it does not: a 4-character name needs
// *chars of at least 5 and sets it to 4. When the name does not fit, neither the buffer nor *chars
// is changed. Callers have already ruled out null pointers.
LSTATUS CopyName(const std::wstring& name, LPWSTR buffer, LPDWORD chars) {
    if (name.size() >= *chars)
        return ERROR_MORE_DATA;
    wmemcpy(buffer, name.c_str(), name.size() + 1);
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Sets a value on the key itself or on a subkey, which is created when missing. With a subkey, the
// handle's KEY_CREATE_SUB_KEY right is passed on to CreatePath; without one, the handle needs
// KEY_SET_VALUE. Null data is accepted only with a size of 0.
LSTATUS SetWithSubKey(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, LPCVOID lpData,
                      DWORD cbData) {
    if (!lpData && cbData)
        return ERROR_NOACCESS;
    return WithKey(hKey, 0, [&](State&, Store& store, const OpenKey& key) -> LSTATUS {
        KeyRef target = key.ref;
        if (lpSubKey && *lpSubKey) {
            bool created = false;
            LSTATUS s =
                store.CreatePath(key.ref, lpSubKey, (key.access & KEY_CREATE_SUB_KEY) != 0, target, created);
            if (s != ERROR_SUCCESS)
                return s;
        } else if (!(key.access & KEY_SET_VALUE)) {
            return ERROR_ACCESS_DENIED;
        }
        return store.SetValue(target, Name(lpValueName), dwType, static_cast<const BYTE*>(lpData), cbData);
    });
}

} // namespace

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // The result was cleared first, so a failed call leaves a null handle. The handle is made in
    // the body, under the same lock as the lookup, and the disposition is written only on success.
    return WithKey(hKey, 0, [&](State& r, Store& store, const OpenKey& key) -> LSTATUS {
        KeyRef ref;
        bool created = false;
        LSTATUS s =
            store.CreatePath(key.ref, Name(lpSubKey), (key.access & KEY_CREATE_SUB_KEY) != 0, ref, created);
        if (s != ERROR_SUCCESS)
            return s;
        *phkResult = NewHandle(r, ref, samDesired);
        if (lpdwDisposition)
            *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    // Without a subkey the caller gets hKey itself, unchecked and with no new table entry. Both
    // copies then name one entry, so a single RegCloseKey ends them both.
    if (!lpSubKey || !*lpSubKey) {
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED, nullptr,
                           phkResult, nullptr);
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    return WithKey(hKey, 0, [&](State& r, Store& store, const OpenKey& key) -> LSTATUS {
        KeyRef ref;
        LSTATUS s = store.OpenPath(key.ref, Name(lpSubKey), ref);
        if (s == ERROR_SUCCESS)
            *phkResult = NewHandle(r, ref, samDesired);
        return s;
    });
}

LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    if (!lpSubKey || !*lpSubKey) {
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    return RegOpenKeyExW(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

LSTATUS RegCloseKey(HKEY hKey) {
    // Predefined keys have no table entry to remove, so closing them succeeds and they stay
    // usable. For other handles a second close answers ERROR_INVALID_HANDLE. No store is needed,
    // so closing does not open one.
    if (PredefinedRoot(hKey))
        return ERROR_SUCCESS;
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    return r.handles.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegFlushKey(HKEY hKey) {
    return WithKey(hKey, 0, [&](State&, Store& store, const OpenKey&) { return store.Flush(); });
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
    if (!lpData && cbData)
        return ERROR_NOACCESS;
    return WithKey(hKey, KEY_SET_VALUE, [&](State&, Store& store, const OpenKey& key) {
        // The test rule is asked after the handle and its access have passed and before the store
        // is touched, so a refused write changes nothing.
        if (LSTATUS refused = WriteFailure(key.ref))
            return refused;
        return store.SetValue(key.ref, Name(lpValueName), dwType, lpData, cbData);
    });
}

LSTATUS RegSetKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, LPCVOID lpData,
                        DWORD cbData) {
    return SetWithSubKey(hKey, lpSubKey, lpValueName, dwType, lpData, cbData);
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    return WithKey(hKey, KEY_QUERY_VALUE, [&](State&, Store& store, const OpenKey& key) -> LSTATUS {
        Value v;
        LSTATUS s = store.QueryValue(key.ref, Name(lpValueName), v);
        return s == ERROR_SUCCESS ? CopyOut(v, lpType, lpData, lpcbData) : s;
    });
}

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                     PVOID pvData, LPDWORD pcbData) {
    return WithKey(hkey, 0, [&](State&, Store& store, const OpenKey& key) -> LSTATUS {
        KeyRef target = key.ref;
        // KEY_QUERY_VALUE is demanded of the handle only when its own key is read; for a subkey,
        // OpenPath decides whether the key can be found.
        if (lpSubKey && *lpSubKey) {
            LSTATUS s = store.OpenPath(key.ref, lpSubKey, target);
            if (s != ERROR_SUCCESS)
                return s;
        } else if (!(key.access & KEY_QUERY_VALUE)) {
            return ERROR_ACCESS_DENIED;
        }
        return GetValue(store, target, lpValue, dwFlags, true, pdwType, pvData, pcbData);
    });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return WithKey(hKey, KEY_SET_VALUE, [&](State&, Store& store, const OpenKey& key) {
        return store.DeleteValue(key.ref, Name(lpValueName));
    });
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    return WithKey(hKey, 0, [&](State&, Store& store, const OpenKey& key) {
        return store.DeleteKey(key.ref, lpSubKey);
    });
}

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
    return RegDeleteKeyW(hKey, lpSubKey);
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    // With no subkey named, the handle's own key is emptied but kept. SHDeleteKeyW passes false
    // instead, whatever its subkey is.
    bool keepKey = !lpSubKey || !*lpSubKey;
    return WithKey(hKey, 0, [&](State&, Store& store, const OpenKey& key) {
        return store.DeleteTree(key.ref, Name(lpSubKey), keepKey);
    });
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName)
        return ERROR_INVALID_PARAMETER;
    return WithKey(hKey, KEY_ENUMERATE_SUB_KEYS, [&](State&, Store& store, const OpenKey& key) -> LSTATUS {
        std::wstring name;
        LSTATUS s = store.EnumKey(key.ref, dwIndex, name);
        if (s == ERROR_SUCCESS)
            s = CopyName(name, lpName, lpcchName);
        if (s != ERROR_SUCCESS)
            return s;
        // The class buffer's size must be tested before it is set to 0 below, because the
        // terminator may be written only when there is room for it.
        if (lpClass && lpcchClass && *lpcchClass)
            *lpClass = L'\0';
        if (lpcchClass)
            *lpcchClass = 0;
        if (lpftLastWriteTime)
            *lpftLastWriteTime = FILETIME{};
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
    // The count arrives by value, so RegEnumKeyExW writes the name's length into this local copy
    // and the caller does not get it.
    DWORD chars = cchName;
    return RegEnumKeyExW(hKey, dwIndex, lpName, &chars, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    return WithKey(hKey, KEY_QUERY_VALUE, [&](State&, Store& store, const OpenKey& key) -> LSTATUS {
        std::wstring name;
        Value v;
        LSTATUS s = store.EnumValue(key.ref, dwIndex, name, v);
        if (s != ERROR_SUCCESS)
            return s;
        if (CopyName(name, lpValueName, lpcchValueName) != ERROR_SUCCESS) {
            // A name too long for its buffer still tells the type and the data's size.
            if (lpType)
                *lpType = v.type;
            if (lpcbData)
                *lpcbData = static_cast<DWORD>(v.bytes.size());
            return ERROR_MORE_DATA;
        }
        // The name and its length have already been written when the data turns out too large. A
        // retry must restore the name's count first: after a 4-character name it holds 4, and
        // CopyName would need 5.
        return CopyOut(v, lpType, lpData, lpcbData);
    });
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                         LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                         LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                         LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    return WithKey(hKey, KEY_QUERY_VALUE, [&](State&, Store& store, const OpenKey& key) -> LSTATUS {
        win32::registry::KeyInfo info;
        LSTATUS s = store.Info(key.ref, info);
        if (s != ERROR_SUCCESS)
            return s;
        if (lpClass && lpcchClass && *lpcchClass)
            *lpClass = L'\0';
        if (lpcchClass)
            *lpcchClass = 0;
        if (lpcSubKeys)
            *lpcSubKeys = info.subKeys;
        if (lpcbMaxSubKeyLen)
            *lpcbMaxSubKeyLen = info.maxSubKeyLen;
        if (lpcbMaxClassLen)
            *lpcbMaxClassLen = 0;
        if (lpcValues)
            *lpcValues = info.values;
        if (lpcbMaxValueNameLen)
            *lpcbMaxValueNameLen = info.maxValueNameLen;
        if (lpcbMaxValueLen)
            *lpcbMaxValueLen = info.maxValueLen;
        if (lpcbSecurityDescriptor)
            *lpcbSecurityDescriptor = 0;
        if (lpftLastWriteTime)
            *lpftLastWriteTime = FILETIME{};
        return ERROR_SUCCESS;
    });
}

LSTATUS SHGetValueW(HKEY hkey, LPCWSTR pszSubKey, LPCWSTR pszValue, LPDWORD pdwType, void* pvData,
                    LPDWORD pcbData) {
    return WithKey(hkey, 0, [&](State&, Store& store, const OpenKey& key) -> LSTATUS {
        KeyRef target;
        LSTATUS s = store.OpenPath(key.ref, Name(pszSubKey), target);
        if (s != ERROR_SUCCESS)
            return s;
        // Accepts any type and adds no missing terminators, unlike RegGetValueW; REG_EXPAND_SZ
        // values are still expanded and come back terminated as REG_SZ.
        return GetValue(store, target, pszValue, RRF_RT_ANY, false, pdwType, pvData, pcbData);
    });
}

LSTATUS SHSetValueW(HKEY hkey, LPCWSTR pszSubKey, LPCWSTR pszValue, DWORD dwType, LPCVOID pvData,
                    DWORD cbData) {
    return SetWithSubKey(hkey, pszSubKey, pszValue, dwType, pvData, cbData);
}

LSTATUS SHDeleteKeyW(HKEY hkey, LPCWSTR pszSubKey) {
    return WithKey(hkey, 0, [&](State&, Store& store, const OpenKey& key) {
        return store.DeleteTree(key.ref, Name(pszSubKey), false);
    });
}

LSTATUS SHDeleteValueW(HKEY hkey, LPCWSTR pszSubKey, LPCWSTR pszValue) {
    return WithKey(hkey, 0, [&](State&, Store& store, const OpenKey& key) -> LSTATUS {
        KeyRef target;
        LSTATUS s = store.OpenPath(key.ref, Name(pszSubKey), target);
        return s == ERROR_SUCCESS ? store.DeleteValue(target, Name(pszValue)) : s;
    });
}

namespace win32test {
std::string RegistryStoreFile() {
    return StoreFile();
}
} // namespace win32test

void win32test::FailRegistryWrites(const std::wstring& keyPath, LSTATUS code) {
    std::wstring trimmed = keyPath;
    // WriteFailure expects the backslash right after the rule's path, so a rule ending in one
    // would miss the keys below it. Folding then gives the form that key paths are compared in.
    while (!trimmed.empty() && trimmed.back() == L'\\')
        trimmed.pop_back();
    const std::string folded = win32::registry::Fold(trimmed);
    std::lock_guard guard(g_failureLock);
    // Removing the old rule first keeps one rule per path, and makes ERROR_SUCCESS the way to lift
    // a single rule. A rule set again moves to the end of the order.
    std::erase_if(g_writeFailures, [&](const auto& rule) { return rule.first == folded; });
    if (code != ERROR_SUCCESS)
        g_writeFailures.emplace_back(folded, code);
}

void win32test::ClearRegistryWriteFailures() {
    std::lock_guard guard(g_failureLock);
    g_writeFailures.clear();
}
