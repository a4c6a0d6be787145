// One open database file. Each file holds one table; its owner connects the file, creates
// the table (CreateTable, or its own construction appended to m_Tables), initialises it,
// and at the end releases the table and disconnects. Connecting, disconnecting, creating
// and releasing take no lock: the owner's open and close paths run while no other thread
// uses the table.
#pragma once

#include "TelvaDBTable.h"

#include "WinTypes.h"

#include <sqlite3.h>

#include <vector>

class CTelvaDB {
public:
    CTelvaDB();
    // Frees only the vector: the owner releases the tables and disconnects first.
    ~CTelvaDB() = default;
    CTelvaDB(const CTelvaDB&) = delete;
    CTelvaDB& operator=(const CTelvaDB&) = delete;

    // 1 open, 0 failure. A path Windows cannot reach or whose UTF-8 form does not fit the
    // 2048-byte buffer of the open call is refused.
    int DBConnect(LPCWSTR path, int openFlags, int kindCode, LPCSTR vfsName);
    // 1 closed (or not open), 0 when the close kept failing (the handle stays stored).
    int DBDisconnect();
    // Constructs the table of the type code on this database into *tableRef (not
    // initialised). 1 or 0; on 0 the caller's pointer is null.
    int CreateTable(int typeCode, CTelvaDBTable** tableRef);
    // Uninitialises, removes and deletes the table *tableRef points to and clears the
    // pointer. 0 when tableRef is null or the table is not in the vector.
    int ReleaseTable(CTelvaDBTable** tableRef);

    sqlite3* m_pDBHandle;                 // null while closed
    int m_nKindCode;                      // the opener's code, kept with the connection
    std::vector<CTelvaDBTable*> m_Tables; // owned, in creation order
};
