// The program's own address test and user-identity request, which the connection manager
// runs without an engine connection: does the expected NAS answer at an address, and who
// are the NAS and the signed-in user.
#pragma once

#include "ShareManagerService.h"
#include "WinTypes.h"

// Asks the NAS's login CGI at address:port and reads who answered. 0 when a NAS answered:
// *pIdentified is 1 when it is the expected NAS (its CUID, else its UID, equals the
// expected one), and its host name goes to lpIdentity (capacity characters, when given and
// it fits). A plain request that is redirected (17) or meets a secure-channel failure (16)
// is sent once more over HTTPS to securePort when one is given. Otherwise the request's
// code: 10 no login CGI (404), 11 proxy authentication (407), 12 unavailable (503), 17 a
// redirect, 16 a certificate that is not trusted, 2 no connection, 14 an unreadable reply
// or another failure, 8 unusable arguments. timeoutMs bounds the request (0: 3000 ms).
int NRXValidIP(LPCWSTR address, int port, int securePort, int bUseTLS, LPCWSTR userName, LPCWSTR expectedUID,
               LPCWSTR expectedCUID, LPCWSTR userAgent, int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser,
               LPCWSTR proxyPassword, LPCWSTR forwardedFor, int* pIdentified, int* pCancel, int timeoutMs,
               int* pTwoStepFlags, LPWSTR lpIdentity, int capacity);

// Asks the NAS's prepare CGI at address:port for the user's and the NAS's identity (the
// sync server's CGI, else the web file manager's), over HTTPS at tlsPort when the plain
// request is redirected or meets a secure-channel failure. 0 with the record filled; 10
// when the NAS has neither CGI; else the request's code. The context, the time-out and
// the proxy record arguments are not used (0).
int NRXGetNASUserUID(void* pContext, int port, LPCWSTR address, int tlsPort, int bUseTLS, LPCWSTR userName,
                     LPCWSTR userAgent, int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser,
                     LPCWSTR proxyPassword, LPCWSTR forwardedFor, int* pTimeoutMs, int* pCancel,
                     NasUserIdentity* pIdentity, void* pProxyInfo);
