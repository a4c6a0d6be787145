// The interface every table of a database file answers. Row records differ per table, so
// the slots that take a row take it untyped; each table documents the record it expects.
#pragma once

#include "WinTypes.h"

class CTelvaDBTable {
public:
    virtual ~CTelvaDBTable() = default;

    // 1 success, 0 failure.
    virtual int Initialize() = 0;
    virtual void Uninitialize() = 0;
    // The row with a column mask (the history table's form); the new row id or -1.
    virtual LONGLONG InsertDataAtTail(LPVOID pRow, int columnMask) = 0;
    // One row record; the new row id or -1.
    virtual LONGLONG InsertDataAtTail(LPVOID pRow) = 0;
    // A std::vector of the table's row records.
    virtual LONGLONG InsertMultiDataAtTail(LPVOID pRows) = 0;
    // The first row: its id, 0 with *pIsEmpty set when the table is empty, -1 on failure.
    virtual int GetDataAtHead(LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead) = 0;
    // 1 deleted (also when no row has the id), 0 failure.
    virtual int DeleteRecordByID(int id) = 0;
    // The row count, 0 on failure.
    virtual int GetRecordNumber() = 0;
    // 1 with the count stored, 0 with *pCount unchanged.
    virtual int GetRecordNumber(int* pCount) = 0;
    virtual int DeleteAllRecord() = 0;
    virtual int UpdateSchemaVersion(int version) = 0;
    virtual int GetSchemaVersion(int* pVersion) = 0;
};
