// NAS paths of one folder pair that the NAS was seen holding beside an item of the same name
// in another letter case, the one the PC keeps: a table of its own in "PostProcessFile.db",
// one row per path. The file persists from run to run, so the note outlives a restart.
//
// Every statement is prepared and given its paths as bound values; a path never becomes
// part of an SQL text.
#pragma once

#include "TelvaDBTableBase.h"

#include <vector>

class CTelvaNasCaseTwinTable : public CTelvaDBTableBase {
public:
    CTelvaNasCaseTwinTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);

    // Creates the table when the file has none (a file written before it existed).
    int Initialize() override;
    // The stored paths in the order they were first noted; false when they could not be read.
    bool GetPaths(std::vector<CString>& paths);
    // The path is noted once; true also when it already was.
    bool AddPath(LPCWSTR path);
    // The row of exactly this path goes; true also when there was none.
    bool DeletePath(LPCWSTR path);
    // Every row at or below `from` (the same spelling, then `separator`) is moved to `to`.
    bool MovePaths(LPCWSTR from, LPCWSTR to, WCHAR separator);

private:
    // Prepares `sql`, binds `texts` (UTF-8) to ?1, ?2, ... in order and steps it to its end.
    bool Run(const char* sql, LPCWSTR what, const std::vector<std::string>& texts);
};
