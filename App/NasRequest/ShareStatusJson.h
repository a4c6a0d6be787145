// The replies that carry little more than a status: the generic status reply (status,
// success word, file name), the trash-recovery reply (the NAS job to follow) and the
// recycle-bin state.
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

// The recycle-bin state.
class CGetRecycleBinJson final {
public:
    virtual int Parser(const char* body);

    int m_bRecycleBinEnabled = -1;
};
