// The replies that carry little more than a status: the generic status reply (status,
// success word, file name), the trash-recovery reply (the NAS job to follow), the state of
// that job and the recycle-bin state.
//
// Parser(body) takes the reply as NUL-terminated UTF-8: 1 when it was read, -1 when it is
// not JSON or in the cases each class names. Each Parser resets its results first.
#pragma once

#include "WinTypes.h"

#include <string>

// The reply of every request that answers only a status, a success word and a file.
class CShareJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1; // raw
    int m_bSuccess = 0; // the text "true" (a JSON true or the string); anything else 0
    std::wstring GetFile() const { return m_strFile; }

private:
    std::wstring m_strFile;
};

// func trash_recovery. Unreadable (-1) without "status", or without a non-empty "pid" when
// it succeeded.
class CGetTrashRecoveryJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1; // mapped
    std::wstring GetProcessID() const { return m_strProcessID; }

private:
    std::wstring m_strProcessID;
};

// func get_move_status: the state of a NAS move or restore job. Unreadable (-1) without
// "status", or without "percent" when the status is success. m_strFileName, set by the
// caller, names the item in the log lines only.
class CMoveJobStatusJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1; // mapped
    int m_nPercent = 0; // 100 done, -1 the job's item is not found
    std::wstring m_strFileName;
};

// The recycle-bin state.
class CGetRecycleBinJson final {
public:
    virtual int Parser(const char* body);

    int m_bRecycleBinEnabled = -1;
};
