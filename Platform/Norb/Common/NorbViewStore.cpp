/*
 * Keeps view records in SQLite files, one row per entry and field group, and reads them back into
 * NorbViewFileInfo. ViewStore::ForTree names the file and hands out a shared store; each operation
 * then takes the store's lock, has Open check or reopen the file, and works on rows by key. The
 * connection, four prepared statements and two sets of folder keys belong to the file that is
 * open, and Close lets them go together. Code that adds or moves rows must call Covered first,
 * because Drop relies on one of those sets to skip work. ChildRecords gathers the rows of one
 * folder and answers lookups by name.
 */
#include "NorbViewStore.h"

#include "NorbPathText.h"

#include "PathMap.h"
#include "Places.h"
#include "ShellFolders.h"
#include "Text.h"
#include "WinError.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace norb {

namespace {

// Ties a mask bit to the bytes of its group in the record, so that Put and Get walk one table. A
// new group needs a row here, or KnownViewFields leaves its bit out and Put refuses it.
struct ViewField {
    DWORD bit;
    size_t offset;
    size_t size;
    bool text = false; // a wide text, kept as UTF-8 up to its end; an empty one is no field
};

// One row per group; a group's value is the bytes of its fields in the record, or the
// UTF-8 form of its text.
constexpr ViewField kFields[] = {
    {NORB_VIEW_TIME, offsetof(NorbViewFileInfo, ftLastWriteTime), sizeof(FILETIME)},
    {NORB_VIEW_SIZE, offsetof(NorbViewFileInfo, llFileSize), sizeof(LONGLONG)},
    {NORB_VIEW_RETRY_COUNT, offsetof(NorbViewFileInfo, dwRetryCount), sizeof(DWORD)},
    {NORB_VIEW_RESUME_OFFSET, offsetof(NorbViewFileInfo, llResumeOffset), sizeof(LONGLONG)},
    {NORB_VIEW_TEMP_NAME, offsetof(NorbViewFileInfo, szTempName), sizeof(NorbViewFileInfo::szTempName), true},
    {NORB_VIEW_DELTA_BASE, offsetof(NorbViewFileInfo, dwDeltaBase), sizeof(DWORD)},
    {NORB_VIEW_LAN_ENGINES, offsetof(NorbViewFileInfo, szLanEngines), sizeof(NorbViewFileInfo::szLanEngines),
     true},
    {NORB_VIEW_DEVICE_NAME, offsetof(NorbViewFileInfo, szDeviceName), sizeof(NorbViewFileInfo::szDeviceName),
     true},
    {NORB_VIEW_ERROR_CODE, offsetof(NorbViewFileInfo, dwErrorCode), sizeof(DWORD)},
    {NORB_VIEW_ERROR_ORIGIN, offsetof(NorbViewFileInfo, dwErrorOrigin), sizeof(DWORD)},
    {NORB_VIEW_NAS_NAME, offsetof(NorbViewFileInfo, szNasName), sizeof(NorbViewFileInfo::szNasName), true},
};

const ViewField* FieldOf(DWORD bit) {
    for (const ViewField& field : kFields)
        if (field.bit == bit)
            return &field;
    return nullptr;
}

// The NAS name is known by two bits; the store keeps it under one.
DWORD StoredBits(DWORD mask) {
    // The second bit is replaced, not added to, so a mask with either bit or both leads to the
    // same single row.
    return mask & NORB_VIEW_NAS_NAME_ALT
               ? (mask & ~static_cast<DWORD>(NORB_VIEW_NAS_NAME_ALT)) | NORB_VIEW_NAS_NAME
               : mask;
}

std::string FieldText(const NorbViewFileInfo& info, const ViewField& field) {
    const auto* text =
        reinterpret_cast<const WCHAR*>(reinterpret_cast<const unsigned char*>(&info) + field.offset);
    // Counted in characters, not bytes. The scan below also stops here, so a text that fills its
    // array without a terminator is read whole and no further.
    const size_t room = field.size / sizeof(WCHAR);
    size_t length = 0;
    while (length < room && text[length])
        ++length;
    return win32::WideToUtf8(std::wstring(text, length));
}

void SetFieldText(NorbViewFileInfo& info, const ViewField& field, const unsigned char* utf8, int size) {
    auto* text = reinterpret_cast<WCHAR*>(reinterpret_cast<unsigned char*>(&info) + field.offset);
    const size_t room = field.size / sizeof(WCHAR);
    const std::wstring wide =
        win32::Utf8ToWide(std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(size)));
    // One place is kept for the terminator: an array of 8 characters takes the first 7 of a longer
    // text.
    const size_t length = std::min(wide.size(), room - 1);
    std::copy_n(wide.data(), length, text);
    text[length] = L'\0';
}

DWORD ErrorOf(int sqliteCode, DWORD otherwise) {
    // Extended result codes carry the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xFF is 5, SQLITE_BUSY. Codes without a case give `otherwise`, by which the caller
    // tells a failed read from a failed write.
    switch (sqliteCode & 0xFF) {
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_LOCK_VIOLATION;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return otherwise;
    }
}

// What a use of a statement reads and binds, whichever way it was prepared.
class StatementUse {
public:
    StatementUse() = default;
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    int Code() const { return m_code; }
    sqlite3_stmt* Get() const { return m_stmt; }
    void BindText(int index, const std::string& text) {
        // SQLITE_TRANSIENT has SQLite copy the bytes at once, so a caller may pass a temporary
        // such as text + "\\".
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

protected:
    sqlite3_stmt* m_stmt = nullptr;
    int m_code = SQLITE_OK;
};

// A statement the store keeps prepared (every file a job carries writes a record and drops
// markers, and parsing the text each time cost more than the write): prepared at its first
// use, and reset with its bindings cleared when the use ends, so that it holds no read of
// the file between two uses.
class Kept : public StatementUse {
public:
    Kept(sqlite3* db, sqlite3_stmt*& slot, const char* sql) {
        // `slot` is a pointer the store owns, so the statement outlives this object and the next
        // use finds it ready. After a failed prepare it is null again, and the next use makes a
        // new attempt.
        if (!slot) {
            m_code = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
            if (m_code != SQLITE_OK) {
                sqlite3_finalize(slot);
                slot = nullptr;
            }
        }
        m_stmt = slot;
    }
    ~Kept() {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
};

// A prepared statement that is finalised on every path out.
class Statement : public StatementUse {
public:
    Statement(sqlite3* db, const char* sql) { m_code = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
};

// Keys are stored as UTF-8; the entries below a key are the keys between "key\" and
// "key]", as "]" follows "\" in every encoding of the texts.
std::string KeyText(const std::wstring& key) {
    return win32::WideToUtf8(key);
}

// The program's data folder; made when `create` is set. Without it the folder is not looked
// at: the store file's own look inside it answers whether there is anything to read.
std::wstring DataFolder(bool create) {
    WCHAR folder[MAX_PATH] = {};
    const int csidl = CSIDL_LOCAL_APPDATA | (create ? CSIDL_FLAG_CREATE : CSIDL_FLAG_DONT_VERIFY);
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, folder)))
        return {};
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path + L"Vorn\\Telva";
}

std::mutex& StoresLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::wstring, std::shared_ptr<ViewStore>>& Stores() {
    // The map itself is not freed, so program exit does not destroy the stores still in it under a
    // call that is running.
    static auto* stores = new std::map<std::wstring, std::shared_ptr<ViewStore>>;
    return *stores;
}

bool StoreFileExists(const std::wstring& path) {
    std::string posix;
    struct stat st {};
    return win32::MapWindowsPath(path, posix) == 0 && stat(posix.c_str(), &st) == 0;
}

} // namespace

DWORD KnownViewFields() {
    // This bit has no row in the table, as StoredBits turns it into the other NAS name bit; it is
    // added by hand so that Put accepts it.
    DWORD mask = NORB_VIEW_NAS_NAME_ALT;
    for (const ViewField& field : kFields)
        mask |= field.bit;
    return mask;
}

// Finds or makes the store of a tree and tells the caller, through keyRoot, what its keys are
// relative to. The root D:\Work\Docs has its file at D:\Work\Docs.viewinfo; an empty root, one
// that cannot be parsed or one without a name shares the local store, where keyRoot is empty. The
// result is null when there is no data folder, or without `create` when neither a known store nor
// a file exists.
std::shared_ptr<ViewStore> ViewStore::ForTree(const std::wstring& normalRoot, std::wstring& keyRoot,
                                              bool create) {
    std::wstring path;
    win32::WindowsPath root;
    if (!normalRoot.empty() && win32::ParseWindowsPath(normalRoot, root, win32::kParseNoChecks) == 0 &&
        !root.names.empty()) {
        // Beside the root, in the folder that holds it.
        keyRoot = normalRoot;
        const std::wstring leaf = root.names.back();
        root.names.pop_back();
        root.trailingSeparator = false;
        std::wstring parent = root.Text(false);
        if (parent.back() != L'\\')
            parent += L'\\';
        path = parent + leaf + L".viewinfo";
    } else {
        keyRoot.clear();
        const std::wstring data = DataFolder(create);
        if (data.empty())
            return nullptr;
        path = data + L"\\Local.viewinfo";
    }
    // Held from the lookup to the insertion, so two callers asking at once cannot end up with
    // separate stores for one file.
    std::lock_guard guard(StoresLock());
    auto& stores = Stores();
    const std::wstring id = win32::ToUpper(path);
    // A known store is handed out even if its file has gone since; Open looks at the file again on
    // each use.
    if (const auto it = stores.find(id); it != stores.end())
        return it->second;
    if (!create && !StoreFileExists(path))
        return nullptr;
    // Stores stay open for the next calls; those whose files went (with their folders)
    // are let go now and then.
    if (stores.size() >= 32)
        std::erase_if(stores, [](const auto& entry) { return !StoreFileExists(entry.second->Path()); });
    // Making the object does not touch the disk; the file is opened or created by the first
    // operation that needs it.
    auto store = std::make_shared<ViewStore>(path);
    stores.emplace(id, store);
    return store;
}

ViewStore::ViewStore(std::wstring windowsPath) : m_path(std::move(windowsPath)) {}

ViewStore::~ViewStore() {
    Close();
}

void ViewStore::Close() {
    // What was learnt about folders in this file says nothing of the file opened next.
    m_bare.clear();
    m_holding.clear();
    // The statements belong to this connection, so they go before it. Nulling the pointers makes
    // Kept and Get prepare them again on the next connection.
    for (sqlite3_stmt** kept : {&m_get, &m_put, &m_dropField, &m_drop}) {
        sqlite3_finalize(*kept);
        *kept = nullptr;
    }
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// Makes m_db a connection to the file that is now at m_path; the operations call it with m_lock
// held. Returns 0, or ERROR_FILE_NOT_FOUND when the file is missing and `create` is not set, which
// lets callers tell "no records" from a real failure.
DWORD ViewStore::Open(bool create) {
    std::string posix;
    if (DWORD e = win32::MapWindowsPath(m_path, posix))
        return e;
    struct stat st {};
    const bool exists = stat(posix.c_str(), &st) == 0;
    if (m_db) {
        // An open connection follows the file and not its name. If the file was deleted, or its
        // folder replaced, writes would go on into a file no longer at this path; comparing device
        // and inode notices that, and the store is reopened.
        if (exists && st.st_dev == m_device && st.st_ino == m_inode)
            return 0;
        Close();
    }
    if (!create && !exists)
        return ERROR_FILE_NOT_FOUND;
    if (create) {
        const size_t slash = posix.rfind('/');
        if (slash != std::string::npos && slash > 0)
            win32::EnsureFolder(posix.substr(0, slash));
    }
    // Without the create flag, a file that vanishes after the stat above makes the open fail
    // instead of leaving a new empty store.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int code = sqlite3_open_v2(posix.c_str(), &m_db, flags, nullptr);
    if (code == SQLITE_OK) {
        // A lock held by another connection is waited for up to ten seconds before
        // ERROR_LOCK_VIOLATION is the answer. The table made next is ordered by Path and then
        // Field, so an entry's rows lie together and the keys below a folder form one range, which
        // the reads and deletes by range depend on.
        sqlite3_busy_timeout(m_db, 10000);
        // The records are the engine's memory of the trees: a crash of the program keeps
        // every committed write; a power loss may lose the last ones but never the file.
        code = sqlite3_exec(m_db,
                            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                            "CREATE TABLE IF NOT EXISTS ViewInfo(Path TEXT NOT NULL, Field INTEGER NOT NULL,"
                            " Value BLOB NOT NULL, PRIMARY KEY(Path, Field)) WITHOUT ROWID;",
                            nullptr, nullptr, nullptr);
    }
    if (code != SQLITE_OK || stat(posix.c_str(), &st) != 0) {
        // A failed sqlite3_open_v2 can still hand back a connection, which Close releases. If it
        // was the stat that failed, `code` is SQLITE_OK and ErrorOf gives the plain read or write
        // fault.
        Close();
        return ErrorOf(code, create ? ERROR_WRITE_FAULT : ERROR_READ_FAULT);
    }
    // Taken from the second stat, because a file created just now had no identity at the first.
    m_device = st.st_dev;
    m_inode = st.st_ino;
    return 0;
}

DWORD ViewStore::Put(const std::wstring& key, DWORD mask, const NorbViewFileInfo& info) {
    // One unknown bit refuses the whole call before anything is written, so a caller is not told
    // of success for a field that was not kept.
    if (mask == 0 || (mask & ~KnownViewFields()) != 0)
        return ERROR_INVALID_PARAMETER;
    mask = StoredBits(mask);
    std::lock_guard guard(m_lock);
    if (DWORD e = Open(true))
        return e;
    const std::string text = KeyText(key);
    // Comes before the write and stands even if that fails: forgetting a bare folder costs Drop
    // one more query, while a folder wrongly held as bare would make it leave records behind.
    Covered(text);
    return InWriteTransaction([&] {
        Kept put(m_db, m_put, "INSERT OR REPLACE INTO ViewInfo(Path, Field, Value) VALUES(?1, ?2, ?3)");
        Kept drop(m_db, m_dropField, "DELETE FROM ViewInfo WHERE Path = ?1 AND Field = ?2");
        int code = put.Code() != SQLITE_OK ? put.Code() : drop.Code();
        const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
        for (const ViewField& field : kFields) {
            if (code != SQLITE_OK)
                break;
            if (!(mask & field.bit))
                continue;
            const std::string value = field.text ? FieldText(info, field) : std::string();
            // An empty text deletes the field's row, so that Get no longer reports the field as
            // present.
            Kept& statement = field.text && value.empty() ? drop : put;
            // SQLite refuses new bindings on a statement that has been stepped and not reset, and
            // `put` serves several fields in turn.
            sqlite3_reset(statement.Get());
            statement.BindText(1, text);
            sqlite3_bind_int64(statement.Get(), 2, field.bit);
            if (&statement == &put) {
                if (field.text)
                    put.BindText(3, value);
                else
                    sqlite3_bind_blob(put.Get(), 3, bytes + field.offset, static_cast<int>(field.size),
                                      SQLITE_TRANSIENT);
            }
            code = sqlite3_step(statement.Get());
            code = code == SQLITE_DONE ? SQLITE_OK : code;
        }
        return code;
    });
}

// Runs `writes`, which returns an SQLite code, so that its rows are committed together or not at
// all. IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
// not halfway through. Statements made inside the callback end with it and are therefore reset
// before COMMIT.
DWORD ViewStore::InWriteTransaction(const std::function<int()>& writes) {
    int code = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return ErrorOf(code, ERROR_WRITE_FAULT);
    code = writes();
    if (code == SQLITE_OK)
        code = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        // `code` still holds the first failure, as the result of the ROLLBACK is not stored.
        return ErrorOf(code, ERROR_WRITE_FAULT);
    }
    return 0;
}

DWORD ViewStore::PutTimes(const std::vector<KeyedTimes>& entries, const std::function<bool(size_t)>& keep) {
    // The lock is let go between runs: a job's own record waits at most one run.
    constexpr size_t kRun = 256;
    // 600 entries go in three runs: 0 to 255, 256 to 511 and 512 to 599. Each run is its own
    // transaction, so an error in the third leaves the first two stored.
    for (size_t from = 0; from < entries.size(); from += kRun) {
        const size_t to = std::min(entries.size(), from + kRun);
        std::lock_guard guard(m_lock);
        if (DWORD e = Open(true))
            return e;
        // The empty text forgets all bare folders at once, in place of a walk up from each key. It
        // belongs inside the loop, since a Drop between two runs may have noted new ones.
        Covered(std::string());
        const DWORD e = InWriteTransaction([&] {
            Kept put(m_db, m_put, "INSERT OR REPLACE INTO ViewInfo(Path, Field, Value) VALUES(?1, ?2, ?3)");
            int code = put.Code();
            for (size_t i = from; i < to && code == SQLITE_OK; ++i) {
                // Asked with the lock held, just before the entry's rows are written, so the
                // answer is as fresh as it can be; a slow callback holds up the store's other
                // callers.
                if (keep && !keep(i))
                    continue;
                const KeyedTimes& entry = entries[i];
                const std::string text = KeyText(entry.key);
                const std::pair<DWORD, const void*> rows[] = {{NORB_VIEW_TIME, &entry.write},
                                                              {NORB_VIEW_SIZE, &entry.size}};
                for (const auto& [bit, value] : rows) {
                    // The width comes from the table, so the members `write` and `size` must be as
                    // wide as FILETIME and LONGLONG.
                    const ViewField& field = *FieldOf(bit);
                    sqlite3_reset(put.Get());
                    put.BindText(1, text);
                    sqlite3_bind_int64(put.Get(), 2, bit);
                    sqlite3_bind_blob(put.Get(), 3, value, static_cast<int>(field.size), SQLITE_TRANSIENT);
                    code = sqlite3_step(put.Get());
                    code = code == SQLITE_DONE ? SQLITE_OK : code;
                    if (code != SQLITE_OK)
                        break;
                }
            }
            return code;
        });
        if (e)
            return e;
    }
    return 0;
}

// Copies the selected fields into `info` and leaves its other members as they were, while
// `present` names the known fields the entry has, selected or not. Success means that at least one
// selected field was copied: an entry with only a size, asked for its time, gives
// ERROR_FILE_NOT_FOUND with the size bit in `present`.
DWORD ViewStore::Get(const std::wstring& key, DWORD selector, NorbViewFileInfo& info, DWORD& present) {
    present = 0;
    std::lock_guard guard(m_lock);
    if (DWORD e = Open(false))
        return e == ERROR_FILE_NOT_FOUND ? ERROR_FILE_NOT_FOUND : e;
    if (!m_get) {
        const int prepared = sqlite3_prepare_v3(m_db, "SELECT Field, Value FROM ViewInfo WHERE Path = ?1", -1,
                                                SQLITE_PREPARE_PERSISTENT, &m_get, nullptr);
        if (prepared != SQLITE_OK) {
            sqlite3_finalize(m_get);
            m_get = nullptr;
            return ErrorOf(prepared, ERROR_READ_FAULT);
        }
    }
    // The statement is reset when this read ends, so it holds no read of the file between
    // two reads.
    struct Reset {
        sqlite3_stmt* stmt;
        ~Reset() {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    } reset{m_get};
    const std::string text = KeyText(key);
    // SQLITE_STATIC makes no copy, so `text` has to stay unchanged until the last step.
    sqlite3_bind_text(m_get, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    selector = StoredBits(selector);
    bool selected = false;
    auto* bytes = reinterpret_cast<unsigned char*>(&info);
    int code;
    while ((code = sqlite3_step(m_get)) == SQLITE_ROW) {
        const ViewField* field = FieldOf(static_cast<DWORD>(sqlite3_column_int64(m_get, 0)));
        // A row whose field number has no entry in the table is passed over and not reported.
        if (!field)
            continue;
        present |= field->bit == NORB_VIEW_NAS_NAME ? field->bit | NORB_VIEW_NAS_NAME_ALT : field->bit;
        if (!(selector & field->bit))
            continue;
        const int size = sqlite3_column_bytes(m_get, 1);
        if (field->text) {
            SetFieldText(info, *field, static_cast<const unsigned char*>(sqlite3_column_blob(m_get, 1)),
                         size);
        } else {
            // A value of another width than the member is not copied and does not count as found,
            // though its bit is already in `present`.
            if (size != static_cast<int>(field->size))
                continue;
            std::memcpy(bytes + field->offset, sqlite3_column_blob(m_get, 1), field->size);
        }
        selected = true;
    }
    if (code != SQLITE_DONE)
        return ErrorOf(code, ERROR_READ_FAULT);
    return selected ? 0 : ERROR_FILE_NOT_FOUND;
}

void ChildRecords::clear() {
    m_text.clear();
    m_rows.clear();
    m_ordered = true;
    m_hint = 0;
}

// Takes the rows as the store yields them; an entry's time and size come one after the other and
// share one Row. Keys lie end to end in m_text and a Row holds offset and length, so the buffer
// may grow without spoiling earlier rows: "A.TXT" and then "B" give (0, 5) and (5, 1).
void ChildRecords::Add(std::string_view key, DWORD field, const void* value, size_t size) {
    if (m_rows.empty() || KeyOf(m_rows.back()) != key) {
        // The key differs from the last one here, so anything not above it breaks the order, and
        // Find will sort before it searches.
        if (!m_rows.empty() && !(KeyOf(m_rows.back()) < key))
            m_ordered = false;
        Row row;
        row.at = static_cast<uint32_t>(m_text.size());
        row.size = static_cast<uint32_t>(key.size());
        m_text.append(key);
        m_rows.push_back(row);
    }
    ViewTimes& times = m_rows.back().times;
    if (field == NORB_VIEW_TIME && size == sizeof(FILETIME)) {
        std::memcpy(&times.write, value, sizeof(FILETIME));
        times.fields |= field;
    } else if (field == NORB_VIEW_SIZE && size == sizeof(LONGLONG)) {
        std::memcpy(&times.size, value, sizeof(LONGLONG));
        times.fields |= field;
    }
}

// Rows that came out of order (never from the store's ordered read) are put in order once,
// an entry's rows merged as they came.
void ChildRecords::Order() {
    // Stable, so that rows of one key stay in the order they were added and the later value wins
    // in the merge below.
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [&](const Row& a, const Row& b) { return KeyOf(a) < KeyOf(b); });
    size_t kept = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (kept > 0 && KeyOf(m_rows[kept - 1]) == KeyOf(m_rows[i])) {
            ViewTimes& into = m_rows[kept - 1].times;
            const ViewTimes& from = m_rows[i].times;
            if (from.fields & NORB_VIEW_TIME)
                into.write = from.write;
            if (from.fields & NORB_VIEW_SIZE)
                into.size = from.size;
            into.fields |= from.fields;
            continue;
        }
        // `kept` does not run ahead of i, so rows are packed in place without overwriting one
        // still to be read.
        m_rows[kept++] = m_rows[i];
    }
    m_rows.resize(kept);
    m_ordered = true;
}

// Gives the record of a name in any case, or null. It may sort the rows and moves m_hint, so even
// lookups need the caller to have the object to itself. The pointer leads into m_rows and holds
// until the next clear or Add.
const ViewTimes* ChildRecords::Find(std::wstring_view name) {
    if (!m_ordered)
        Order();
    // The key a record of that name is stored under.
    m_query.clear();
    for (const wchar_t c : name) {
        char bytes[4];
        const auto upper = static_cast<char32_t>(static_cast<uint32_t>(win32::ToUpper(c)));
        m_query.append(bytes, static_cast<size_t>(win32::EncodeUtf8Char(upper, bytes)));
    }
    const std::string_view query = m_query;
    const size_t n = m_rows.size();
    const auto before = [&](size_t i) { return KeyOf(m_rows[i]) < query; };
    // The first row not below the query: at the hint or just after it on an ordered walk,
    // else found by halving.
    size_t at = n + 1;
    // Tries the hint and the row after it. With rows A, B, C and A just found, the hint is 1: B
    // matches at once, and C on the second try. `at` stays n + 1 when neither fits.
    for (size_t i = std::min(m_hint, n), tries = 0; tries < 2 && i <= n; ++i, ++tries)
        if ((i == n || !before(i)) && (i == 0 || before(i - 1))) {
            at = i;
            break;
        }
    if (at > n) {
        size_t low = 0, high = n;
        // Rows before `low` are below the query and rows from `high` on are not; where the two
        // meet is the first match or the place it would have.
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (before(middle))
                low = middle + 1;
            else
                high = middle;
        }
        at = low;
    }
    m_hint = at;
    if (at == n || KeyOf(m_rows[at]) != query)
        return nullptr;
    m_hint = at + 1;
    return &m_rows[at].times;
}

DWORD ViewStore::GetChildren(const std::wstring& key, ChildRecords& children) {
    children.clear();
    std::lock_guard guard(m_lock);
    // A store without a file has no records, so the answer is success with no children.
    if (DWORD e = Open(false))
        return e == ERROR_FILE_NOT_FOUND ? 0 : e;
    const std::string text = KeyText(key);
    const std::string prefix = key.empty() ? std::string() : text + "\\";
    // The keys below the entry come in their order, a folder's own entries among those of
    // the folders below it. The rows of a folder below are stepped over whole: the read
    // starts again past them (at "<folder>]", as "]" follows "\\"), so a folder's entries
    // cost one read however much is below them.
    Statement get(m_db, key.empty() ? "SELECT Path, Field, Value FROM ViewInfo WHERE Path >= ?1"
                                      " AND Field IN (?3, ?4) ORDER BY Path"
                                    : "SELECT Path, Field, Value FROM ViewInfo WHERE Path >= ?1 AND Path < ?2"
                                      " AND Field IN (?3, ?4) ORDER BY Path");
    if (get.Code() != SQLITE_OK)
        return ErrorOf(get.Code(), ERROR_READ_FAULT);
    std::string from = prefix;
    int code = SQLITE_DONE;
    // For key "A" with rows A\B, A\C\X, A\C\Y and A\D, the row A\C\X shows a deeper entry: `from`
    // becomes "A\C]", and the new read begins at A\D without visiting A\C\Y.
    for (bool again = true; again;) {
        again = false;
        sqlite3_reset(get.Get());
        get.BindText(1, from);
        if (!key.empty())
            get.BindText(2, text + "]");
        sqlite3_bind_int64(get.Get(), 3, NORB_VIEW_TIME);
        sqlite3_bind_int64(get.Get(), 4, NORB_VIEW_SIZE);
        while ((code = sqlite3_step(get.Get())) == SQLITE_ROW) {
            const auto* path = reinterpret_cast<const char*>(sqlite3_column_text(get.Get(), 0));
            const std::string_view whole = path ? path : "";
            if (whole.size() < prefix.size())
                continue;
            const std::string_view leaf = whole.substr(prefix.size());
            // With an empty key the read also meets the root's own row, whose path is empty; it is
            // not a child.
            if (leaf.empty())
                continue;
            if (const size_t below = leaf.find('\\'); below != std::string_view::npos) {
                // Copied now, because `whole` points into SQLite's row and is no longer valid
                // after the reset.
                from.assign(whole.substr(0, prefix.size() + below));
                from += ']';
                again = true;
                break;
            }
            const DWORD bit = static_cast<DWORD>(sqlite3_column_int64(get.Get(), 1));
            const void* value = sqlite3_column_blob(get.Get(), 2);
            const int size = sqlite3_column_bytes(get.Get(), 2);
            children.Add(leaf, bit, value, size > 0 ? static_cast<size_t>(size) : 0);
        }
    }
    if (code != SQLITE_DONE)
        return ErrorOf(code, ERROR_READ_FAULT);
    return 0;
}

// Deletes the records below a key and, with `withEntry`, the key's own. Having nothing to delete
// is success. Folders found to hold no records are remembered in m_bare, so deleting a thousand
// unrecorded files of one folder runs the DELETE for the first and returns early for the rest,
// until Covered forgets the folder.
DWORD ViewStore::Drop(const std::wstring& key, bool withEntry) {
    std::lock_guard guard(m_lock);
    if (DWORD e = Open(false))
        return e == ERROR_FILE_NOT_FOUND ? 0 : e;
    if (key.empty()) {
        // The root's own record has the empty path, so it is the one row left when only the
        // contents went.
        Statement all(m_db, withEntry ? "DELETE FROM ViewInfo" : "DELETE FROM ViewInfo WHERE Path <> ''");
        if (all.Code() != SQLITE_OK)
            return ErrorOf(all.Code(), ERROR_WRITE_FAULT);
        const int code = sqlite3_step(all.Get());
        return code == SQLITE_DONE ? 0 : ErrorOf(code, ERROR_WRITE_FAULT);
    }
    const std::string text = KeyText(key);
    const size_t cut = text.rfind('\\');
    const std::string folder = cut == std::string::npos ? std::string() : text.substr(0, cut);
    if (!folder.empty() && m_bare.count(folder))
        return 0;
    Kept drop(m_db, m_drop, "DELETE FROM ViewInfo WHERE (?4 AND Path = ?1) OR (Path > ?2 AND Path < ?3)");
    if (drop.Code() != SQLITE_OK)
        return ErrorOf(drop.Code(), ERROR_WRITE_FAULT);
    // For key "A" the range runs from "A\" to "A]": it takes A\B and A\B\C, but not the neighbours
    // AB or A.TXT. Parameter 4 switches the key's own row on or off.
    drop.BindText(1, text);
    drop.BindText(2, text + "\\");
    drop.BindText(3, text + "]");
    sqlite3_bind_int(drop.Get(), 4, withEntry ? 1 : 0);
    const int code = sqlite3_step(drop.Get());
    if (code != SQLITE_DONE)
        return ErrorOf(code, ERROR_WRITE_FAULT);
    // Deleted rows show that the folder had records, so there is nothing to note. A folder in
    // m_holding may have lost its last record since; that costs needless DELETEs, not a wrong
    // answer.
    if (folder.empty() || sqlite3_changes(m_db) != 0 || m_holding.count(folder))
        return 0;
    // Nothing was there: whether the folder holds any record is asked once.
    Statement below(m_db, "SELECT 1 FROM ViewInfo WHERE Path > ?1 AND Path < ?2 LIMIT 1");
    // The deletion itself has succeeded by now, so failing to learn about the folder is not
    // reported.
    if (below.Code() != SQLITE_OK)
        return 0;
    const std::string from = folder + "\\";
    const std::string to = folder + "]";
    sqlite3_bind_text(below.Get(), 1, from.data(), static_cast<int>(from.size()), SQLITE_STATIC);
    sqlite3_bind_text(below.Get(), 2, to.data(), static_cast<int>(to.size()), SQLITE_STATIC);
    const int found = sqlite3_step(below.Get());
    if (found != SQLITE_ROW && found != SQLITE_DONE)
        return 0;
    auto& known = found == SQLITE_DONE ? m_bare : m_holding;
    // Keeps the memory bounded; a forgotten folder is simply asked about again.
    if (known.size() >= 1024)
        known.clear();
    known.insert(folder);
    return 0;
}

// Forgets the bare folders that a write at this key would make untrue. A bare folder has no
// records at any depth, so all folders above the key are affected: "A\B\C" removes "A\B" and then
// "A". The empty text stands for the whole store.
void ViewStore::Covered(const std::string& text) {
    if (m_bare.empty())
        return;
    if (text.empty()) {
        m_bare.clear();
        return;
    }
    // The test for cut > 0 ends the walk at a leading separator and keeps cut - 1 from wrapping
    // round.
    for (size_t cut = text.rfind('\\'); cut != std::string::npos && cut > 0; cut = text.rfind('\\', cut - 1))
        m_bare.erase(text.substr(0, cut));
}

DWORD ViewStore::Move(const std::wstring& from, const std::wstring& to) {
    // Keys are upper case, so a rename that changes only the case gives equal keys. It must end
    // here, as the Drop below would delete the very records to be kept.
    if (from == to)
        return 0;
    // Rows left under the target would clash with the moved ones on the primary key (Path, Field)
    // and fail the UPDATE. Drop takes m_lock itself, so it is called before the guard.
    if (DWORD e = Drop(to))
        return e;
    std::lock_guard guard(m_lock);
    if (DWORD e = Open(false))
        return e == ERROR_FILE_NOT_FOUND ? 0 : e;
    // The moved rows can land at any depth below `to`, so all bare folders are forgotten.
    Covered(std::string());
    const std::string oldText = KeyText(from);
    // substr counts characters, so the new key takes the old one's place whole.
    Statement move(m_db, "UPDATE ViewInfo SET Path = ?4 || substr(Path, length(?1) + 1)"
                         " WHERE Path = ?1 OR (Path > ?2 AND Path < ?3)");
    if (move.Code() != SQLITE_OK)
        return ErrorOf(move.Code(), ERROR_WRITE_FAULT);
    // Moving "A\OLD" to "B\NEW", the row A\OLD\X keeps its text from character 6 on, "\X", and
    // becomes B\NEW\X; the entry's own row keeps nothing and becomes B\NEW.
    move.BindText(1, oldText);
    move.BindText(2, oldText + "\\");
    move.BindText(3, oldText + "]");
    move.BindText(4, KeyText(to));
    const int code = sqlite3_step(move.Get());
    return code == SQLITE_DONE ? 0 : ErrorOf(code, ERROR_WRITE_FAULT);
}

} // namespace norb
