// The registry's SQLite store, used by Registry.cpp only. One connection per process,
// always used under the registry's lock.
//
// keys: one row per key: its root, its path below the root folded to upper case
// ("SOFTWARE\VORN\TELVA", '' for the root itself), its parent, its folded last
// component (for the sorted enumeration) and its name as created. A subtree is one range
// of the (root, path) index: "P" and everything in ["P\", "P]"). Ids never come back
// (AUTOINCREMENT), so a handle to a deleted key cannot reach a newer key of that name.
// vals: one row per value, keyed by (key, folded name), with the type, the size the
// caller sees and the data: UTF-8 for the text types (every wchar_t unit, terminators
// included, survives) and the bytes as given for the others.
// A row marked `machine` is answered from the machine record and the places instead of
// its stored data; a key marked `machine` exists only when the record's Windows has it.
#pragma once

#include "Registry.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace win32::registry {

enum Root : int { ClassesRoot = 1, CurrentUser = 2, LocalMachine = 3, Users = 4, CurrentConfig = 5 };

struct KeyRef {
    int root = 0;
    int64_t id = 0;
    std::string path; // folded, '' for the root
};

// A value as the caller sees it.
struct Value {
    DWORD type = REG_NONE;
    std::string bytes; // wchar_t units for the text types
};

struct KeyInfo {
    DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueNameLen = 0, maxValueLen = 0;
};

bool IsTextType(DWORD type);
std::string Fold(std::wstring_view name);

class Store {
public:
    // The store of the current TELVA_HOME, opened (and created and seeded) on first use.
    static std::unique_ptr<Store> Open(const std::string& file, LSTATUS& error);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& File() const { return m_file; }

    LSTATUS OpenPath(const KeyRef& base, std::wstring_view subKey, KeyRef& out);
    // created receives whether the last key was made; mayCreate false refuses to make one (5).
    LSTATUS CreatePath(const KeyRef& base, std::wstring_view subKey, bool mayCreate, KeyRef& out,
                       bool& created);
    LSTATUS QueryValue(const KeyRef& key, std::wstring_view name, Value& out);
    LSTATUS SetValue(const KeyRef& key, std::wstring_view name, DWORD type, const BYTE* data, DWORD size);
    LSTATUS DeleteValue(const KeyRef& key, std::wstring_view name);
    // The key named by subKey below base (base itself when empty), when it has no subkeys.
    LSTATUS DeleteKey(const KeyRef& base, std::wstring_view subKey);
    // The key and its subtree; with keepKey the key itself stays, emptied.
    LSTATUS DeleteTree(const KeyRef& base, std::wstring_view subKey, bool keepKey);
    LSTATUS EnumKey(const KeyRef& key, DWORD index, std::wstring& name);
    LSTATUS EnumValue(const KeyRef& key, DWORD index, std::wstring& name, Value& value);
    LSTATUS Info(const KeyRef& key, KeyInfo& info);
    LSTATUS Flush();

    // Internal pieces, public for the statement helper.
    sqlite3* Db() const { return m_db; }
    sqlite3_stmt* Statement(const char* sql);

private:
    Store() = default;
    LSTATUS Initialise();
    template <class Body> LSTATUS Write(Body&& body);
    bool KeyExists(int64_t id);
    LSTATUS Find(int root, const std::string& path, KeyRef& out, bool& hidden);
    LSTATUS Resolve(const KeyRef& base, std::wstring_view subKey, KeyRef& out);
    LSTATUS MissingKey(const KeyRef& base);
    LSTATUS Exec(const char* sql);
    LSTATUS Seed();

    sqlite3* m_db = nullptr;
    std::string m_file;
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

} // namespace win32::registry
