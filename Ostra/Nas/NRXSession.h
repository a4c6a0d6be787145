// What acts on a NAS session once a login made it: its activation at the sync server
// (also on another node of a cluster), the activation of a session id a caller already
// holds, the logouts of the three CGI families, and the getters of a context's texts.
//
// NRXLogout and TelvaLogout consume the context they are given: it is freed on every
// path. AuthLogout leaves it to its owner.
#pragma once

#include "NRXLayer.h"
#include "NRXParsers.h"
#include "WinTypes.h"

#include <string>

// The activation reply of a supplied session id. The status is kept as sent.
class CActivateJson : public CNRXJsonParser {
public:
    int Parser(const char* body) override;
    // 1 with the flag stored when the reply had "admingroup"; 0 (nothing stored) otherwise.
    int GetAdminGroup(int* pAdmin) const;

    int m_nAdminGroup = -1;
    std::wstring m_strServerName;
    int m_nStatus = -1;
};

// Out status of the activations: 0 activated, -38 and -39 for the NAS's -5 and -8, -2 for
// any other, -1 before a reply was read.
int TelvaActivateSid(LPCWSTR host, int port, NRXAuthContext* pContext, LPCWSTR slaveId, int* pStatus);
int TelvaActivateSid2(LPCWSTR host, int port, int bUseTLS, LPCWSTR sid, LPCWSTR slaveId, LPCWSTR userAgent,
                      LPCWSTR computerName, int nUnused, int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser,
                      LPCWSTR proxyPassword, LPCWSTR forwardedFor, LPCWSTR token, int bFastCGI, int* pStatus,
                      LPWSTR lpServerName, int* pAdmin, NRXAuthContext** ppContext);

int NRXLogout(LPCWSTR host, int port, int bSend, NRXAuthContext* pContext);
// With a token in the context the system session is ended too, whatever the first
// logout gave.
int TelvaLogout(LPCWSTR host, int port, int bSend, NRXAuthContext* pContext);
int AuthLogout(LPCWSTR host, int port, NRXAuthContext* pContext);

// 0 with the text and its terminator copied; 122 with *pSize set to the length + 1 when
// it does not fit; 87 for a missing argument or (session id, token) an empty text.
int NRXGetSid(NRXAuthContext* pContext, int* pSize, LPWSTR lpBuffer);
int NRXGetVToken(NRXAuthContext* pContext, int* pSize, LPWSTR lpBuffer);
int NRXGetSlaveID(NRXAuthContext* pContext, int* pSize, LPWSTR lpBuffer);
