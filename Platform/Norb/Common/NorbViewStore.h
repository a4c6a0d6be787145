// The engine's view records, kept outside the trees they describe. A tree opened on a
// root keeps them in one store file beside its root ("<root>.viewinfo" in the root's
// folder: for a pair's view and cache trees that is the pair's information folder); the
// local file system (no tree) and trees on a drive's top folder keep them in the engine's
// per-user store in the program's data folder. An entry's key is its path below the root
// (the whole path in the per-user store), compared without regard to case; each field
// group of a record is one row, so a record keeps what its writers stored through any
// later change of the record's layout.
#pragma once

#include "Norb.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace norb {

// The field groups the engine knows, as the bits of a view-record mask.
DWORD KnownViewFields();

// The time and size a record holds (`fields`: the groups of the two it has).
struct ViewTimes {
    FILETIME write{};
    LONGLONG size = 0;
    DWORD fields = 0;
};

// The time and size an entry's record is to hold.
struct KeyedTimes {
    std::wstring key;
    FILETIME write{};
    LONGLONG size = 0;
};

// The records of a folder's entries, by the last part of their keys (an entry's upper-case
// name as UTF-8), all in one text and one array in the keys' order, so that a folder's
// thousand records cost no allocation each and a walk that asks in that order (a listing's)
// finds each one where the last look-up left off.
class ChildRecords {
public:
    void clear();
    // A row of the store: the rows come in the order of their keys, an entry's together.
    void Add(std::string_view key, DWORD field, const void* value, size_t size);
    // The record of the entry of that name, compared without regard to case; null when none.
    const ViewTimes* Find(std::wstring_view name);
    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }

private:
    struct Row {
        uint32_t at = 0, size = 0; // the key in m_text
        ViewTimes times;
    };
    std::string_view KeyOf(const Row& row) const { return std::string_view(m_text).substr(row.at, row.size); }
    void Order();

    std::string m_text;
    std::vector<Row> m_rows;
    bool m_ordered = true; // every key above the one before it
    size_t m_hint = 0;
    std::string m_query; // the look-up's key, kept from one to the next
};

class ViewStore {
public:
    // The store of a tree with this normal root (empty: the local file system), and the
    // root its keys are relative to (empty: keys are whole paths). Without `create` a store
    // whose file does not exist is null.
    static std::shared_ptr<ViewStore> ForTree(const std::wstring& normalRoot, std::wstring& keyRoot,
                                              bool create);

    explicit ViewStore(std::wstring windowsPath);
    ~ViewStore();
    ViewStore(const ViewStore&) = delete;
    ViewStore& operator=(const ViewStore&) = delete;

    const std::wstring& Path() const { return m_path; }

    // Stores the fields of `mask` from `info` on the entry: 0, 87 for an empty mask or an
    // unknown field, else the store's error (112 disk full, 5 denied, 29 any other).
    DWORD Put(const std::wstring& key, DWORD mask, const NorbViewFileInfo& info);
    // Stores the time and size of many entries, as Put with both fields would, a run of
    // them in each transaction: a cache build writes a record for every entry of a folder,
    // and a transaction of its own for each cost more than the record. `keep` is asked of
    // each entry under the store's lock right before its record is written, so that an
    // entry someone wrote after the caller chose it is passed over. 0, else the store's
    // error (the entries of the failed run and those after it are not stored).
    DWORD PutTimes(const std::vector<KeyedTimes>& entries, const std::function<bool(size_t)>& keep);
    // Fills the fields of `selector` that the entry holds and sets `present` to all the
    // fields it holds: 0 when a selected field was there, 2 when none, else the store's
    // error.
    DWORD Get(const std::wstring& key, DWORD selector, NorbViewFileInfo& info, DWORD& present);
    // The times and sizes of the entries right below the entry (the whole store's top
    // entries for an empty key), by the last part of their keys: one read for a folder's
    // entries. 0 (nothing when the store has no file), else the store's error.
    DWORD GetChildren(const std::wstring& key, ChildRecords& children);
    // Forgets every entry below the entry, and with `withEntry` the entry itself.
    DWORD Drop(const std::wstring& key, bool withEntry = true);
    // Gives the records of the entry and of every entry below it to the new key (whose old
    // records go).
    DWORD Move(const std::wstring& from, const std::wstring& to);

private:
    // Opens the store file; with `create` it is made when missing. 0, 2 when it does not
    // exist and is not to be made, else the error.
    DWORD Open(bool create);
    // Runs `writes` (an SQLite code) in one write transaction, committed when it answers
    // SQLITE_OK and rolled back otherwise. The caller holds the lock and has the store open.
    DWORD InWriteTransaction(const std::function<int()>& writes);
    void Close();
    // A record was written on the entry of this key text (or, for an empty text, anywhere):
    // the folders above it may no longer be bare.
    void Covered(const std::string& text);

    std::mutex m_lock;
    std::wstring m_path;
    sqlite3* m_db = nullptr;
    // The read of an entry's rows, prepared once: a scan reads one record per entry. The
    // writes of a record and the drop of an entry with what is below it, likewise: a job
    // writes records and drops markers for every file it carries.
    sqlite3_stmt* m_get = nullptr;
    sqlite3_stmt* m_put = nullptr;
    sqlite3_stmt* m_dropField = nullptr;
    sqlite3_stmt* m_drop = nullptr;
    // What is known of the folders (key texts) whose entries a drop met with nothing to
    // forget: a status mark is made and removed by the thousand in one folder that never
    // holds a record, and each drop of its key was a write transaction for nothing.
    // `m_bare`: no record below the folder, as long as no record is written below it (the
    // store is this process's alone). `m_holding`: records were seen below it; that may
    // have ended, which costs only the drop as before.
    std::unordered_set<std::string> m_bare;
    std::unordered_set<std::string> m_holding;
    // The file the store has open: a store deleted with its folder is opened anew.
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};

} // namespace norb
