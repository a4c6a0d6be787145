// Requests that make one folder, set the time of one item and ask for a user's home
// folder. Each returns an NRX result code; folder creation and the time change leave the
// NAS's outcome in a status of Win32 numbers (creation: 0 made, 183 there already, 3 no
// parent, 206 name too long, 5 refused; time: 0 confirmed, 12 another time, else the NRX
// status or -1).
#pragma once

#include "NRXLayer.h"
#include "WinTypes.h"

#include <string>

// The home-folder reply.
class CGetUserHomePathJson {
public:
    int Parser(const char* body);

    int m_nStatus = -1;
    std::wstring m_strHomePath;
};

int NRXCreateFolder(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR parent,
                    LPCWSTR name, int* pCancel, int* pStatus);
// The new time is a FILETIME in its two halves; the NAS keeps whole seconds.
int NRXSetFileTime(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR name,
                   LPCWSTR folder, DWORD dwLowDateTime, DWORD dwHighDateTime, int* pCancel, int* pStatus);
// lpHome holds 260 units; it is written only with a home path of 1 to 259 units.
int NRXGetUserHomePath(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR user, DWORD dwCapacity,
                       LPCWSTR slaveId, int* pCancel, LPWSTR lpHome);
