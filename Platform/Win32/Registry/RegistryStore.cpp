/*
 * Keeps registry keys and values as rows of two SQLite tables and answers lookups, writes, deletes
 * and enumeration from them. Names are folded to upper case on the way in, and a key is found by
 * its root number and full folded path; afterwards the caller holds a KeyRef with the row id.
 * Single-statement calls rely on SQLite's own commit, while calls that touch several rows go
 * through Write, which repeats the whole body when the database is busy. Rows marked machine = 1
 * are placeholders whose content is computed when read, until a program writes over them. Open
 * must succeed before anything else is called, because it creates the tables and seeds those rows.
 */
#include "RegistryStore.h"

#include "MachineRecord.h"
#include "PathMap.h"
#include "Places.h"
#include "KnownFolders.h"
#include "Text.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace win32::registry {

namespace {

// An internal answer: the database was busy and the whole call is tried again.
constexpr LSTATUS kBusy = -1;

// Attempts 0 to 19 wait 100 microseconds each (2 ms in total), attempts 20 to 39 wait 1 ms each
// (20 ms), and later ones 10 ms each, so a long wait costs little processor time.
void Pause(int attempt) {
    // Short first: most waits are for another process's single-row commit.
    auto wait = attempt < 20 ? std::chrono::microseconds(100)
                             : std::chrono::microseconds(attempt < 40 ? 1000 : 10000);
    std::this_thread::sleep_for(wait);
}

// Contention waits as long as it takes: a writer holds the lock for one call only, and
// a crashed writer's lock goes with its process.
int WaitForLock(void*, int attempt) {
    Pause(attempt);
    // A non-zero answer tells SQLite to try the lock again. SQLite may skip this handler where
    // waiting could deadlock, which is why Step, Exec and Write have retry loops of their own.
    return 1;
}

// Row and done both become success, so a caller that must tell "found" from "not found" has to
// look at the SQLite code before converting it. kBusy is meant for Write alone: it can only arise
// inside a transaction, since Step and Exec wait it out everywhere else.
LSTATUS FromSqlite(int rc) {
    // Extended result codes are switched on, so the primary code is taken from the low byte:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return kBusy;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

// One use of a cached statement; reset on scope exit so that no read stays open (an
// open read would keep an old snapshot and hide other processes' writes).
class Query {
public:
    // A statement that could not be prepared is null here. The binders then do nothing and Step
    // answers SQLITE_ERROR, so callers can chain calls and check only the result of Step. Two live
    // Query objects with the same SQL would share one cached statement and disturb each other, so
    // keep their scopes apart.
    Query(Store& store, const char* sql) : m_db(store.Db()), m_stmt(store.Statement(sql)) {}
    ~Query() {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    // A copy's destructor would reset the shared statement while the original is still reading its
    // row.
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Int(int index, int64_t value) {
        if (m_stmt)
            sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy, so temporaries such as the result of Fold
    // may be gone by the time Step runs.
    Query& Text(int index, const std::string& value) {
        if (m_stmt)
            sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Query& Blob(int index, const std::string& value) {
        // A null pointer would bind SQL NULL, which the NOT NULL data column rejects; the ""
        // literal gives a blob of length zero instead.
        if (m_stmt)
            sqlite3_bind_blob(m_stmt, index, value.empty() ? "" : value.data(),
                              static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }

    // SQLITE_ROW, SQLITE_DONE or an error. Outside a transaction a busy answer is
    // waited out here; inside one it goes up so that the transaction starts again.
    int Step() {
        if (!m_stmt)
            return SQLITE_ERROR;
        for (int attempt = 0;; ++attempt) {
            int rc = sqlite3_step(m_stmt);
            if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED)
                return rc;
            // Autocommit is off while a transaction is open. Waiting here would then hold on to
            // the transaction that may itself be in the way, so the busy code goes up to Write,
            // which rolls back first.
            if (!sqlite3_get_autocommit(m_db))
                return rc;
            // The reset readies the statement for another run but keeps its bindings, so the retry
            // uses the same values.
            sqlite3_reset(m_stmt);
            Pause(attempt);
        }
    }

    int64_t ColumnInt(int column) { return sqlite3_column_int64(m_stmt, column); }
    std::string ColumnText(int column) {
        // The text is fetched before its byte count, since the fetch may convert the column and
        // change the count. The explicit length also keeps zero characters inside the text.
        auto* text = sqlite3_column_text(m_stmt, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                    : std::string();
    }
    std::string ColumnBlob(int column) {
        const void* blob = sqlite3_column_blob(m_stmt, column);
        // SQLite answers a null pointer for a blob of length zero, so an empty value comes back as
        // an empty string.
        return blob ? std::string(static_cast<const char*>(blob),
                                  static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                    : std::string();
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
};

// A single-statement write or a read step: its LSTATUS.
LSTATUS Run(Query& q) {
    return FromSqlite(q.Step());
}

// Cuts a subkey into its names. Trailing backslashes are dropped, so "A\B\" gives A and B, and an
// empty subkey gives no parts and succeeds. A leading backslash or an empty name in the middle, as
// in "A\\B" with two separators, is ERROR_BAD_PATHNAME. The parts are views into the caller's text
// and must not outlive it.
LSTATUS SplitPath(std::wstring_view subKey, std::vector<std::wstring_view>& parts) {
    parts.clear();
    while (!subKey.empty() && subKey.back() == L'\\')
        subKey.remove_suffix(1);
    if (subKey.empty())
        return ERROR_SUCCESS;
    if (subKey.front() == L'\\')
        return ERROR_BAD_PATHNAME;
    size_t start = 0;
    for (;;) {
        size_t sep = subKey.find(L'\\', start);
        std::wstring_view part = subKey.substr(start, sep == std::wstring_view::npos ? sep : sep - start);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        parts.push_back(part);
        if (sep == std::wstring_view::npos)
            return ERROR_SUCCESS;
        start = sep + 1;
    }
}

// A root's path is empty, so its direct children get no leading backslash: "" and "SOFTWARE" give
// "SOFTWARE", while "SOFTWARE" and "X" give "SOFTWARE\X". Both arguments must already be folded.
std::string Join(const std::string& path, const std::string& foldedPart) {
    return path.empty() ? foldedPart : path + "\\" + foldedPart;
}

// Turns the caller's bytes into what the data column holds: UTF-8 for text types, the raw bytes
// for the rest. callerSize is the size the caller would see, which differs from the UTF-8 length.
// With a WCHAR of 4 bytes, 14 bytes of text hold 3 whole units, so callerSize becomes 12.
std::string Stored(DWORD type, const BYTE* data, DWORD size, DWORD& callerSize) {
    if (!IsTextType(type)) {
        callerSize = size;
        return std::string(reinterpret_cast<const char*>(data), size);
    }
    // Whole wchar_t units only; a stray byte past the last unit cannot be a character.
    size_t units = size / sizeof(WCHAR);
    std::wstring text(units, L'\0');
    if (units)
        memcpy(text.data(), data, units * sizeof(WCHAR));
    // A text whose size leaves out its terminator is kept as given, as Windows keeps it:
    // RegQueryValueExW then answers it without one, and RegGetValueW adds it on the way out.
    callerSize = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    return WideToUtf8(text);
}

// The reverse of Stored. No terminator is added, because one that was given is part of the stored
// text and a missing one must stay missing.
Value FromStored(DWORD type, const std::string& data) {
    Value v;
    v.type = type;
    if (!IsTextType(type)) {
        v.bytes = data;
        return v;
    }
    std::wstring text = Utf8ToWide(data);
    v.bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(WCHAR));
    return v;
}

// Builds an answer as a program would have written it: the extra unit counted here is the
// terminator that c_str supplies.
Value Text(const std::wstring& text, DWORD type = REG_SZ) {
    Value v;
    v.type = type;
    v.bytes.assign(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(WCHAR));
    return v;
}

Value Number(DWORD number) {
    Value v;
    v.type = REG_DWORD;
    v.bytes.assign(reinterpret_cast<const char*>(&number), sizeof(number));
    return v;
}

// A user's shell folder as Windows keeps it: relative to %USERPROFILE% when it lies there.
Value ShellFolder(const KNOWNFOLDERID& id) {
    std::string posix = KnownFolderPosixPath(id);
    const std::string& profile = Places().profile;
    std::wstring text;
    // The character after the prefix must be a slash or the end, so that a profile of /home/u does
    // not claim /home/u2/Desktop. With that profile, /home/u/Desktop becomes
    // %USERPROFILE%\Desktop.
    if (posix.compare(0, profile.size(), profile) == 0 &&
        (posix.size() == profile.size() || posix[profile.size()] == '/')) {
        text = L"%USERPROFILE%" + Utf8ToWide(posix.substr(profile.size()));
        for (auto& c : text)
            if (c == L'/')
                c = L'\\';
    } else {
        text = PosixToWindowsPath(posix);
    }
    return Text(text, REG_EXPAND_SZ);
}

// The second form of the browser engine version: "11.0.19041.3636" is "9.11.19041.3636".
std::wstring EngineVersion(const std::wstring& serviceVersion) {
    // For "11.0.19041.3636" the dots are at 2 and 4, so "11" and ".19041.3636" are kept and the
    // "0" between them is dropped. A text with fewer than two dots, such as "11.0", is returned
    // unchanged.
    auto firstDot = serviceVersion.find(L'.');
    auto secondDot = firstDot == std::wstring::npos ? firstDot : serviceVersion.find(L'.', firstDot + 1);
    if (secondDot == std::wstring::npos)
        return serviceVersion;
    return L"9." + serviceVersion.substr(0, firstDot) + serviceVersion.substr(secondDot);
}

// Windows 10 brought the Quick Access class; programs look for its key to tell 10 from 8.
bool QuickAccessPresent() {
    // Either field is enough, so a record with major version 6 and build 19041 counts as having
    // the class. The record is asked at each call, and the answer decides whether keys marked
    // machine = 1 are seen at all.
    return Machine().majorVersion >= 10 || Machine().buildNumber >= 10240;
}

const wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const wchar_t kInternetExplorer[] = L"SOFTWARE\\Microsoft\\Internet Explorer";
const wchar_t kHttpChoice[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
const wchar_t kHttpsChoice[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice";
const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t kQuickAccess[] = L"CLSID\\{679f85cb-0220-4080-b29b-5540cc05aab6}";

// One key or value computed from the machine record or the user's places. root is also the id of
// that root's row in the keys table, which Seed relies on.
struct MachineEntry {
    int root;
    const wchar_t* path;
    const wchar_t* name; // null: a key that exists when the record's Windows has it
    std::function<Value()> answer;
};

// The list is built once, but each function in it runs when its value is read, so the answers
// follow the current record. Seed turns the list into rows only for a store without the seeded
// mark; a new entry therefore does not appear in stores that already have it.
const std::vector<MachineEntry>& MachineEntries() {
    static const std::vector<MachineEntry> entries = {
        {LocalMachine, kCurrentVersion, L"CurrentBuild",
         [] { return Text(std::to_wstring(Machine().buildNumber)); }},
        {LocalMachine, kCurrentVersion, L"CurrentBuildNumber",
         [] { return Text(std::to_wstring(Machine().buildNumber)); }},
        {LocalMachine, kCurrentVersion, L"CurrentMajorVersionNumber",
         [] { return Number(Machine().majorVersion); }},
        {LocalMachine, kCurrentVersion, L"CurrentMinorVersionNumber",
         [] { return Number(Machine().minorVersion); }},
        {LocalMachine, kCurrentVersion, L"ProductName", [] { return Text(Machine().productName); }},
        {LocalMachine, kCurrentVersion, L"DisplayVersion", [] { return Text(Machine().displayVersion); }},
        {LocalMachine, kCurrentVersion, L"UBR", [] { return Number(Machine().updateBuildRevision); }},
        {LocalMachine, kInternetExplorer, L"svcVersion",
         [] { return Text(Machine().internetExplorerVersion); }},
        {LocalMachine, kInternetExplorer, L"Version",
         [] { return Text(EngineVersion(Machine().internetExplorerVersion)); }},
        {CurrentUser, kHttpChoice, L"ProgId", [] { return Text(Machine().defaultBrowserProgId); }},
        {CurrentUser, kHttpsChoice, L"ProgId", [] { return Text(Machine().defaultBrowserProgId); }},
        {CurrentUser, kShellFolders, L"AppData", [] { return ShellFolder(FOLDERID_RoamingAppData); }},
        {CurrentUser, kShellFolders, L"Local AppData", [] { return ShellFolder(FOLDERID_LocalAppData); }},
        {CurrentUser, kShellFolders, L"Desktop", [] { return ShellFolder(FOLDERID_Desktop); }},
        {CurrentUser, kShellFolders, L"Personal", [] { return ShellFolder(FOLDERID_Documents); }},
        {CurrentUser, kShellFolders, L"{374DE290-123F-4565-9164-39C4925E467B}",
         [] { return ShellFolder(FOLDERID_Downloads); }},
        {CurrentUser, kShellFolders, L"Startup", [] { return ShellFolder(FOLDERID_Startup); }},
        {ClassesRoot, kQuickAccess, nullptr, nullptr},
    };
    return entries;
}

// The answer of a machine value, found by its key's folded path and its folded name.
bool MachineValue(const KeyRef& key, const std::string& foldedName, Value& out) {
    for (const auto& e : MachineEntries())
        if (e.name && e.root == key.root && Fold(e.path) == key.path && Fold(e.name) == foldedName) {
            out = e.answer();
            return true;
        }
    return false;
}

const char kKeyByPath[] = "SELECT id, machine FROM keys WHERE root = ?1 AND path = ?2";
const char kKeyExists[] = "SELECT 1 FROM keys WHERE id = ?1";
// path is the full folded path, leaf the last folded name that enumeration sorts by, and name the
// spelling given at creation.
const char kInsertKey[] =
    "INSERT INTO keys(root, path, parent, leaf, name, machine) VALUES(?1, ?2, ?3, ?4, ?5, ?6)";
const char kShowKey[] = "UPDATE keys SET machine = 0 WHERE id = ?1";
const char kValue[] = "SELECT type, data, machine FROM vals WHERE key = ?1 AND fold = ?2";
// The EXISTS test and the insert are one statement, so a value cannot be added to a key another
// process has just deleted; zero changed rows then tells SetValue so. On conflict the name column
// is left alone, so a value keeps its first spelling, and the machine mark is overwritten by the
// caller's.
const char kSetValue[] = "INSERT INTO vals(key, fold, name, type, size, data, machine) "
                         "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7 WHERE EXISTS(SELECT 1 FROM keys WHERE id = ?1) "
                         "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, size = excluded.size, "
                         "data = excluded.data, machine = excluded.machine";
const char kSeedValue[] = "INSERT OR IGNORE INTO vals(key, fold, name, type, size, data, machine) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, 1)";
const char kDeleteValue[] = "DELETE FROM vals WHERE key = ?1 AND fold = ?2";
const char kHasChild[] = "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1";
const char kDeleteValuesOf[] = "DELETE FROM vals WHERE key = ?1";
const char kDeleteKeyRow[] = "DELETE FROM keys WHERE id = ?1";
const char kDeleteBelowValues[] =
    "DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE root = ?1 AND path >= ?2 AND path < ?3)";
const char kDeleteBelowKeys[] = "DELETE FROM keys WHERE root = ?1 AND path >= ?2 AND path < ?3";
// The root's own row has an empty path and is spared, so the root and its id survive a full clear.
const char kDeleteRootValues[] =
    "DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE root = ?1 AND path <> '')";
const char kDeleteRootKeys[] = "DELETE FROM keys WHERE root = ?1 AND path <> ''";
const char kEnumKey[] =
    "SELECT name FROM keys WHERE parent = ?1 AND (machine = 0 OR ?2) ORDER BY leaf LIMIT 1 OFFSET ?3";
const char kEnumValue[] = "SELECT name, fold, type, data, machine FROM vals WHERE key = ?1 ORDER BY fold "
                          "LIMIT 1 OFFSET ?2";
// An aggregate over no rows still gives one row, with NULL for MAX, which COALESCE turns into 0.
const char kKeyCounts[] =
    "SELECT COUNT(*), COALESCE(MAX(length(name)), 0) FROM keys WHERE parent = ?1 AND (machine = 0 OR ?2)";
// Sizes of machine rows are left out because they date from seeding; Info measures those answers
// itself.
const char kValueCounts[] = "SELECT COUNT(*), COALESCE(MAX(length(name)), 0), "
                            "COALESCE(MAX(CASE WHEN machine = 0 THEN size END), 0) FROM vals WHERE key = ?1";
const char kMachineValues[] = "SELECT fold FROM vals WHERE key = ?1 AND machine = 1";

} // namespace

bool IsTextType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The folded form is what the path, leaf and fold columns hold. Names already in a store were
// folded by this rule, so a change to it would leave their rows unreachable.
std::string Fold(std::wstring_view name) {
    return WideToUtf8(ToUpper(name));
}

// SQLITE_OPEN_NOMUTEX leaves out SQLite's lock around the connection, so two threads must not use
// one Store at the same time. On failure null is returned with the reason in error, and the
// Store's destructor closes the handle, which SQLite usually supplies even when opening fails.
std::unique_ptr<Store> Store::Open(const std::string& file, LSTATUS& error) {
    std::unique_ptr<Store> store(new Store);
    store->m_file = file;
    int rc = sqlite3_open_v2(file.c_str(), &store->m_db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = ERROR_REGISTRY_IO_FAILED;
        return nullptr;
    }
    error = store->Initialise();
    return error == ERROR_SUCCESS ? std::move(store) : nullptr;
}

// Statements go first, because sqlite3_close refuses to close a connection that still has
// unfinalised ones.
Store::~Store() {
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    if (m_db)
        sqlite3_close(m_db);
}

// Prepares each SQL text once and keeps the statement for the life of the Store, which owns it;
// callers must not finalise it. A failed prepare is not cached, so the next use tries again.
sqlite3_stmt* Store::Statement(const char* sql) {
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    m_statements[sql] = stmt;
    return stmt;
}

LSTATUS Store::Exec(const char* sql) {
    for (int attempt = 0;; ++attempt) {
        int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        LSTATUS status = FromSqlite(rc);
        // Outside a transaction a busy answer is waited out here. Inside one, as with COMMIT, it
        // is returned so that Write can roll back and start over.
        if (status != kBusy || !sqlite3_get_autocommit(m_db))
            return status;
        Pause(attempt);
    }
}

// Runs body in one write transaction, started again from the top when the database was
// busy, so that a call either commits whole or changes nothing.
template <class Body> LSTATUS Store::Write(Body&& body) {
    for (int attempt = 0;; ++attempt) {
        // IMMEDIATE takes the write lock at once, so what the body reads cannot be changed by
        // another process before it writes. Transactions do not nest: a body must not call Write
        // again.
        LSTATUS status = Exec("BEGIN IMMEDIATE");
        if (status == ERROR_SUCCESS) {
            // The body may run several times, so it has to set its results afresh on each run and
            // keep nothing from an attempt that was rolled back.
            status = body();
            if (status == ERROR_SUCCESS)
                status = Exec("COMMIT");
            // SQLite ends the transaction by itself after some errors, such as a full disk; a
            // ROLLBACK would then have nothing to undo.
            if (status != ERROR_SUCCESS && !sqlite3_get_autocommit(m_db))
                Exec("ROLLBACK");
        }
        if (status != kBusy)
            return status;
        Pause(attempt);
    }
}

LSTATUS Store::Initialise() {
    // The handler is installed before the first statement, so that even the switch to WAL waits
    // for other processes.
    sqlite3_busy_handler(m_db, WaitForLock, nullptr);
    sqlite3_extended_result_codes(m_db, 1);
    LSTATUS status = Exec("PRAGMA journal_mode = WAL");
    if (status == ERROR_SUCCESS)
        // In WAL mode NORMAL keeps every committed call across a crash of the process;
        // only a power loss may take the last ones.
        status = Exec("PRAGMA synchronous = NORMAL");
    if (status != ERROR_SUCCESS)
        return status;
    // Creating the tables, checking the mark and seeding share one write transaction. Of two
    // processes starting together, the second waits, finds the mark and skips the seed. The five
    // roots take ids 1 to 5, equal to their root numbers, and have parent 0, which is no key's id.
    // AUTOINCREMENT keeps the id of a deleted key from being given out again, so an old KeyRef
    // cannot come to mean a new key.
    return Write([&]() -> LSTATUS {
        LSTATUS s =
            Exec("CREATE TABLE IF NOT EXISTS keys("
                 "id INTEGER PRIMARY KEY AUTOINCREMENT, root INTEGER NOT NULL, path TEXT NOT NULL, "
                 "parent INTEGER NOT NULL, leaf TEXT NOT NULL, name TEXT NOT NULL, "
                 "machine INTEGER NOT NULL DEFAULT 0, UNIQUE(root, path));"
                 "CREATE INDEX IF NOT EXISTS keys_children ON keys(parent, leaf);"
                 "CREATE TABLE IF NOT EXISTS vals("
                 "key INTEGER NOT NULL, fold TEXT NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL, "
                 "size INTEGER NOT NULL, data BLOB NOT NULL, machine INTEGER NOT NULL DEFAULT 0, "
                 "PRIMARY KEY(key, fold)) WITHOUT ROWID;"
                 "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT);"
                 "INSERT OR IGNORE INTO keys(id, root, path, parent, leaf, name) VALUES"
                 "(1, 1, '', 0, '', 'HKEY_CLASSES_ROOT'), (2, 2, '', 0, '', 'HKEY_CURRENT_USER'),"
                 "(3, 3, '', 0, '', 'HKEY_LOCAL_MACHINE'), (4, 4, '', 0, '', 'HKEY_USERS'),"
                 "(5, 5, '', 0, '', 'HKEY_CURRENT_CONFIG');");
        if (s != ERROR_SUCCESS)
            return s;
        Query seeded(*this, "SELECT 1 FROM meta WHERE name = 'seeded'");
        int rc = seeded.Step();
        if (rc == SQLITE_ROW)
            return ERROR_SUCCESS;
        if (rc != SQLITE_DONE)
            return FromSqlite(rc);
        s = Seed();
        // The mark is written last and in the same transaction, so a seed that fails partway
        // leaves neither rows nor mark, and the next open seeds again.
        return s == ERROR_SUCCESS ? Exec("INSERT INTO meta(name, value) VALUES('seeded', '1')") : s;
    });
}

// The keys Windows keeps, made once when the store is new; their values carry the
// machine mark and are answered from the record and places at each read.
LSTATUS Store::Seed() {
    for (const auto& e : MachineEntries()) {
        KeyRef root{e.root, e.root, ""};
        KeyRef key;
        bool created = false;
        // A transaction is already open, so CreatePath runs its steps directly within it. Entries
        // that share a path find the key made by the first of them.
        LSTATUS s = CreatePath(root, e.path, true, key, created);
        if (s != ERROR_SUCCESS)
            return s;
        if (!e.name) {
            // Only the last key of the path is marked. The parents created on the way stay
            // ordinary keys and are visible whatever the record says.
            Query mark(*this, "UPDATE keys SET machine = 1 WHERE id = ?1");
            if ((s = Run(mark.Int(1, key.id))) != ERROR_SUCCESS)
                return s;
            continue;
        }
        // The answer at seeding is stored as well, and serves as the fallback when MachineValue
        // finds no entry for the row.
        Value v = e.answer();
        DWORD size = 0;
        std::string data = Stored(v.type, reinterpret_cast<const BYTE*>(v.bytes.data()),
                                  static_cast<DWORD>(v.bytes.size()), size);
        Query insert(*this, kSeedValue);
        insert.Int(1, key.id)
            .Text(2, Fold(e.name))
            .Text(3, WideToUtf8(e.name))
            .Int(4, v.type)
            .Int(5, size)
            .Blob(6, data);
        if ((s = Run(insert)) != ERROR_SUCCESS)
            return s;
    }
    return ERROR_SUCCESS;
}

bool Store::KeyExists(int64_t id) {
    Query q(*this, kKeyExists);
    return q.Int(1, id).Step() == SQLITE_ROW;
}

// Chooses between "no such subkey" and "your own key is gone" after a failed lookup. A root cannot
// be deleted, so it needs no query.
LSTATUS Store::MissingKey(const KeyRef& base) {
    return base.path.empty() || KeyExists(base.id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

// hidden is reported apart from the result because the row does exist: opening must treat it as
// missing, while CreatePath has to update it, since a second insert would break UNIQUE(root,
// path). It is set only on success.
LSTATUS Store::Find(int root, const std::string& path, KeyRef& out, bool& hidden) {
    Query q(*this, kKeyByPath);
    int rc = q.Int(1, root).Text(2, path).Step();
    if (rc == SQLITE_DONE)
        return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW)
        return FromSqlite(rc);
    out.root = root;
    out.id = q.ColumnInt(0);
    out.path = path;
    hidden = q.ColumnInt(1) != 0 && !QuickAccessPresent();
    return ERROR_SUCCESS;
}

LSTATUS Store::Resolve(const KeyRef& base, std::wstring_view subKey, KeyRef& out) {
    std::vector<std::wstring_view> parts;
    LSTATUS s = SplitPath(subKey, parts);
    if (s != ERROR_SUCCESS)
        return s;
    // No names to follow means the base key itself, which another process may have deleted since
    // it was opened.
    if (parts.empty()) {
        if (!base.path.empty() && !KeyExists(base.id))
            return ERROR_KEY_DELETED;
        out = base;
        return ERROR_SUCCESS;
    }
    // The whole path is looked up in one query rather than level by level: base "SOFTWARE" with
    // "Foo\Bar" asks for "SOFTWARE\FOO\BAR".
    std::string path = base.path;
    for (auto part : parts)
        path = Join(path, Fold(part));
    bool hidden = false;
    s = Find(base.root, path, out, hidden);
    if (s == ERROR_SUCCESS && hidden)
        s = ERROR_FILE_NOT_FOUND;
    return s == ERROR_FILE_NOT_FOUND ? MissingKey(base) : s;
}

LSTATUS Store::OpenPath(const KeyRef& base, std::wstring_view subKey, KeyRef& out) {
    return Resolve(base, subKey, out);
}

// Opens the key or creates it with its missing parents. created speaks of the last key only: for
// "A\B\C" with A and B present, it is true when C had to be made. mayCreate matters only when the
// key is missing, and then refuses with ERROR_ACCESS_DENIED.
LSTATUS Store::CreatePath(const KeyRef& base, std::wstring_view subKey, bool mayCreate, KeyRef& out,
                          bool& created) {
    created = false;
    std::vector<std::wstring_view> parts;
    LSTATUS s = SplitPath(subKey, parts);
    if (s != ERROR_SUCCESS)
        return s;
    // The common case, an existing key, needs no write transaction.
    s = Resolve(base, subKey, out);
    if (s != ERROR_FILE_NOT_FOUND)
        return s;
    if (!mayCreate)
        return ERROR_ACCESS_DENIED;
    auto body = [&]() -> LSTATUS {
        // Another process may have made or deleted keys since the lookup above, so everything is
        // checked again under the write lock.
        created = false;
        if (!base.path.empty() && !KeyExists(base.id))
            return ERROR_KEY_DELETED;
        KeyRef at = base;
        for (auto part : parts) {
            std::string path = Join(at.path, Fold(part));
            KeyRef next;
            bool hidden = false;
            LSTATUS found = Find(base.root, path, next, hidden);
            created = false;
            if (found == ERROR_SUCCESS && hidden) {
                // Making a key Windows would not have: from now on it is the program's own.
                Query show(*this, kShowKey);
                if ((found = Run(show.Int(1, next.id))) != ERROR_SUCCESS)
                    return found;
                created = true;
            } else if (found == ERROR_FILE_NOT_FOUND) {
                Query insert(*this, kInsertKey);
                insert.Int(1, base.root)
                    .Text(2, path)
                    .Int(3, at.id)
                    .Text(4, Fold(part))
                    .Text(5, WideToUtf8(part))
                    .Int(6, 0);
                if ((found = Run(insert)) != ERROR_SUCCESS)
                    return found;
                // The row id must be read before any further insert on this connection; it becomes
                // the parent of the next level.
                next = {base.root, sqlite3_last_insert_rowid(m_db), path};
                created = true;
            } else if (found != ERROR_SUCCESS) {
                return found;
            }
            at = next;
        }
        out = at;
        return ERROR_SUCCESS;
    };
    // Seeding runs inside the store's first transaction already.
    if (!sqlite3_get_autocommit(m_db))
        return body();
    return Write(body);
}

LSTATUS Store::QueryValue(const KeyRef& key, std::wstring_view name, Value& out) {
    std::string fold = Fold(name);
    Query q(*this, kValue);
    int rc = q.Int(1, key.id).Text(2, fold).Step();
    // No row may mean a missing value or a deleted key, and the second query tells them apart.
    if (rc == SQLITE_DONE)
        return KeyExists(key.id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW)
        return FromSqlite(rc);
    if (q.ColumnInt(2) && MachineValue(key, fold, out))
        return ERROR_SUCCESS;
    out = FromStored(static_cast<DWORD>(q.ColumnInt(0)), q.ColumnBlob(1));
    return ERROR_SUCCESS;
}

// Writes the value in one statement that commits by itself. Storing machine = 0 ends the computed
// answer for a seeded value, which from then on returns what was written.
LSTATUS Store::SetValue(const KeyRef& key, std::wstring_view name, DWORD type, const BYTE* data, DWORD size) {
    DWORD callerSize = 0;
    std::string stored = Stored(type, data, size, callerSize);
    Query q(*this, kSetValue);
    q.Int(1, key.id)
        .Text(2, Fold(name))
        .Text(3, WideToUtf8(name))
        .Int(4, type)
        .Int(5, callerSize)
        .Blob(6, stored)
        .Int(7, 0);
    LSTATUS s = Run(q);
    if (s != ERROR_SUCCESS)
        return s;
    // sqlite3_changes describes the latest write on the connection, so it has to be read before
    // another one runs.
    return sqlite3_changes(m_db) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// A seeded value that is deleted stays deleted, because the seeded mark keeps Seed from running
// again.
LSTATUS Store::DeleteValue(const KeyRef& key, std::wstring_view name) {
    Query q(*this, kDeleteValue);
    LSTATUS s = Run(q.Int(1, key.id).Text(2, Fold(name)));
    if (s != ERROR_SUCCESS)
        return s;
    if (sqlite3_changes(m_db))
        return ERROR_SUCCESS;
    return KeyExists(key.id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

// The lookup, the child test and both deletes share one transaction, so no subkey can appear in
// between and be left without a parent. An empty subkey deletes the base key itself; a root is
// refused.
LSTATUS Store::DeleteKey(const KeyRef& base, std::wstring_view subKey) {
    return Write([&]() -> LSTATUS {
        KeyRef target;
        LSTATUS s = Resolve(base, subKey, target);
        if (s != ERROR_SUCCESS)
            return s;
        if (target.path.empty())
            return ERROR_ACCESS_DENIED;
        Query child(*this, kHasChild);
        int rc = child.Int(1, target.id).Step();
        if (rc == SQLITE_ROW)
            return ERROR_ACCESS_DENIED;
        if (rc != SQLITE_DONE)
            return FromSqlite(rc);
        Query values(*this, kDeleteValuesOf);
        if ((s = Run(values.Int(1, target.id))) != ERROR_SUCCESS)
            return s;
        Query row(*this, kDeleteKeyRow);
        return Run(row.Int(1, target.id));
    });
}

LSTATUS Store::DeleteTree(const KeyRef& base, std::wstring_view subKey, bool keepKey) {
    return Write([&]() -> LSTATUS {
        KeyRef target;
        LSTATUS s = Resolve(base, subKey, target);
        if (s != ERROR_SUCCESS)
            return s;
        // With keepKey a root may be emptied, but its row cannot be removed.
        if (target.path.empty() && !keepKey)
            return ERROR_ACCESS_DENIED;
        if (target.path.empty()) {
            Query values(*this, kDeleteRootValues);
            if ((s = Run(values.Int(1, target.root))) != ERROR_SUCCESS)
                return s;
            Query keys(*this, kDeleteRootKeys);
            if ((s = Run(keys.Int(1, target.root))) != ERROR_SUCCESS)
                return s;
        } else {
            // Everything below "P" sorts in ["P\", "P]"): ']' follows '\' in every encoding.
            std::string low = target.path + "\\", high = target.path + "]";
            // For target "A" the range holds "A\B" and "A\B\C" but neither "AB" nor "A_B", as 'B'
            // (0x42) and '_' (0x5F) lie outside 0x5C to 0x5D. Values go before keys because their
            // delete finds the key ids through the keys table.
            Query values(*this, kDeleteBelowValues);
            if ((s = Run(values.Int(1, target.root).Text(2, low).Text(3, high))) != ERROR_SUCCESS)
                return s;
            Query keys(*this, kDeleteBelowKeys);
            if ((s = Run(keys.Int(1, target.root).Text(2, low).Text(3, high))) != ERROR_SUCCESS)
                return s;
        }
        // The ranges above leave out the target itself, so its values are removed here in both
        // cases.
        Query own(*this, kDeleteValuesOf);
        if ((s = Run(own.Int(1, target.id))) != ERROR_SUCCESS)
            return s;
        if (keepKey)
            return ERROR_SUCCESS;
        Query row(*this, kDeleteKeyRow);
        return Run(row.Int(1, target.id));
    });
}

// The index is a position in the list as it stands at this call. If the key at index 0 is deleted,
// the one that was at 1 moves to 0, so a caller that deletes while counting up skips keys.
LSTATUS Store::EnumKey(const KeyRef& key, DWORD index, std::wstring& name) {
    Query q(*this, kEnumKey);
    int rc = q.Int(1, key.id).Int(2, QuickAccessPresent() ? 1 : 0).Int(3, index).Step();
    if (rc == SQLITE_ROW) {
        name = Utf8ToWide(q.ColumnText(0));
        return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE)
        return FromSqlite(rc);
    return key.path.empty() || KeyExists(key.id) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
}

LSTATUS Store::EnumValue(const KeyRef& key, DWORD index, std::wstring& name, Value& value) {
    Query q(*this, kEnumValue);
    int rc = q.Int(1, key.id).Int(2, index).Step();
    if (rc == SQLITE_ROW) {
        name = Utf8ToWide(q.ColumnText(0));
        // A marked row is answered from the record, and the stored bytes are used only when no
        // entry matches.
        if (!(q.ColumnInt(4) && MachineValue(key, q.ColumnText(1), value)))
            value = FromStored(static_cast<DWORD>(q.ColumnInt(2)), q.ColumnBlob(3));
        return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE)
        return FromSqlite(rc);
    return key.path.empty() || KeyExists(key.id) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
}

LSTATUS Store::Info(const KeyRef& key, KeyInfo& info) {
    if (!key.path.empty() && !KeyExists(key.id))
        return ERROR_KEY_DELETED;
    info = KeyInfo{};
    Query keys(*this, kKeyCounts);
    int rc = keys.Int(1, key.id).Int(2, QuickAccessPresent() ? 1 : 0).Step();
    // These counts always give one row, so a plain "done" is turned into an error; FromSqlite
    // would otherwise report success with the figures unset.
    if (rc != SQLITE_ROW)
        return FromSqlite(rc == SQLITE_DONE ? SQLITE_ERROR : rc);
    info.subKeys = static_cast<DWORD>(keys.ColumnInt(0));
    info.maxSubKeyLen = static_cast<DWORD>(keys.ColumnInt(1));
    Query values(*this, kValueCounts);
    rc = values.Int(1, key.id).Step();
    if (rc != SQLITE_ROW)
        return FromSqlite(rc == SQLITE_DONE ? SQLITE_ERROR : rc);
    info.values = static_cast<DWORD>(values.ColumnInt(0));
    info.maxValueNameLen = static_cast<DWORD>(values.ColumnInt(1));
    info.maxValueLen = static_cast<DWORD>(values.ColumnInt(2));
    // The machine values' sizes are those of their answers now, not of the seed.
    Query machine(*this, kMachineValues);
    machine.Int(1, key.id);
    // Each machine value is computed again and raises the maximum if it is longer, so a buffer of
    // maxValueLen also fits the current answers.
    while ((rc = machine.Step()) == SQLITE_ROW) {
        Value v;
        if (MachineValue(key, machine.ColumnText(0), v) && v.bytes.size() > info.maxValueLen)
            info.maxValueLen = static_cast<DWORD>(v.bytes.size());
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
}

LSTATUS Store::Flush() {
    // Committed writes are visible to other processes without this. A passive checkpoint copies
    // what it can from the WAL into the main file without waiting for other connections.
    return Exec("PRAGMA wal_checkpoint(PASSIVE)");
}

} // namespace win32::registry
