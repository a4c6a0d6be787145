/*
 * Keeps a set of NAS paths in a one-column SQLite table where the path itself is the key, so a
 * path is stored at most once. Adding, deleting and moving convert their wide strings to byte
 * strings and hand one parameterised statement to Run; listing goes through QueryRows instead.
 * Both routes hold the same mutex while they use the database handle. Initialize has to come
 * first, since it creates the table the statements name.
 */
#include "TelvaNasCaseTwinTable.h"

#include "TelvaUtils.h"

namespace {

const char kCreateSql[] = "CREATE TABLE IF NOT EXISTS NasCaseTwinInfo("
                          "DestFullPath\t\tTEXT PRIMARY KEY NOT NULL);";

} // namespace

CTelvaNasCaseTwinTable::CTelvaNasCaseTwinTable(sqlite3* pDBHandle, LPCSTR pszTableName,
                                               LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName) {}

int CTelvaNasCaseTwinTable::Initialize() {
    if (!CTelvaDBTableBase::Initialize(kCreateSql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaNasCaseTwinTable::Initialize failed");
        return FALSE;
    }
    return TRUE;
}

// Binds texts[0] to ?1, texts[1] to ?2 and so on. True means the statement ran to its end, not
// that it changed a row: deleting an unknown path also succeeds.
bool CTelvaNasCaseTwinTable::Run(const char* sql, LPCWSTR what, const std::vector<std::string>& texts) {
    if (!m_pDBHandle)
        return false;
    MutexLock lock(Mutex());
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_pDBHandle, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaNasCaseTwinTable::%s sqlite3_prepare_v2 failed", what);
        PrintDBError(m_pDBHandle);
        FinalizeStatement(stmt);
        return false;
    }
    bool bound = true;
    // SQLITE_STATIC makes SQLite keep only the pointer, so texts must stay unchanged until the
    // statement is finalized below.
    for (size_t i = 0; i < texts.size() && bound; ++i)
        bound = sqlite3_bind_text(stmt, static_cast<int>(i) + 1, texts[i].data(),
                                  static_cast<int>(texts[i].size()), SQLITE_STATIC) == SQLITE_OK;
    const int step =
        bound ? StepWithBusyRetry(stmt, SQLITE_DONE,
                                  [&](int rc) {
                                      TELVA_LOG(TELVA_LOG_ERROR,
                                                L"CTelvaNasCaseTwinTable::%s sqlite3_step failed(%d)", what,
                                                rc);
                                  })
              : SQLITE_ERROR;
    FinalizeStatement(stmt);
    RefreshRecordCount();
    return step == SQLITE_DONE;
}

bool CTelvaNasCaseTwinTable::GetPaths(std::vector<CString>& paths) {
    paths.clear();
    if (!m_pDBHandle)
        return false;
    MutexLock lock(Mutex());
    // A move updates rows in place and keeps their rowid, so moved paths hold their position in
    // the list.
    const int result = QueryRows("SELECT DestFullPath FROM " + m_strTableName + " ORDER BY rowid",
                                 [&](const DBTableRow& cells) {
                                     CString path;
                                     TelvaUtils::MultiByteToCString(cells.Get("DestFullPath"), path, TRUE);
                                     if (!path.IsEmpty())
                                         paths.push_back(path);
                                 });
    return result == SQLITE_OK;
}

bool CTelvaNasCaseTwinTable::AddPath(LPCWSTR path) {
    std::string text;
    if (!path || !*path || !TelvaUtils::WideToStdString(path, text, TRUE))
        return false;
    // OR IGNORE makes adding a stored path again a successful no-op.
    return Run("INSERT OR IGNORE INTO NasCaseTwinInfo(DestFullPath) VALUES(?1)", L"AddPath", {text});
}

bool CTelvaNasCaseTwinTable::DeletePath(LPCWSTR path) {
    std::string text;
    if (!path || !*path || !TelvaUtils::WideToStdString(path, text, TRUE))
        return false;
    return Run("DELETE FROM NasCaseTwinInfo WHERE DestFullPath = ?1", L"DeletePath", {text});
}

// Renames the entry for a folder or file and everything below it. From "/a" to "/b", "/a/x" keeps
// its tail "/x" and becomes "/b/x", while "/ab" stays because it lacks the prefix "/a/". OR
// REPLACE drops a row that already holds a new path, where a plain UPDATE would fail on the key.
bool CTelvaNasCaseTwinTable::MovePaths(LPCWSTR from, LPCWSTR to, WCHAR separator) {
    std::string old, now, below;
    const WCHAR sep[2] = {separator, 0};
    if (!from || !*from || !to || !*to || !TelvaUtils::WideToStdString(from, old, TRUE) ||
        !TelvaUtils::WideToStdString(to, now, TRUE) || !TelvaUtils::WideToStdString(sep, below, TRUE))
        return false;
    below = old + below;
    // Exact comparisons (binary): the NAS tells its names apart by letter case.
    return Run(
        "UPDATE OR REPLACE NasCaseTwinInfo SET DestFullPath = ?2 || substr(DestFullPath, length(?1) + 1) "
        "WHERE DestFullPath = ?1 OR substr(DestFullPath, 1, length(?3)) = ?3",
        L"MovePaths", {old, now, below});
}
