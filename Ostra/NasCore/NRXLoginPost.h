// The shape the session-less requests at a NAS's login CGIs share (the system login, the
// web-file-manager and sync-server logins, the sign-in methods and the pending sign-in
// sessions): a form POST to `path` over TLS or not, the user agent ("VornDorviMan" when
// empty), the forwarded-for value only towards the relay tunnel on this machine (host
// 127.0.0.1), the proxy settings, the cancel flag and the time-out.
#pragma once

#include "NRXRequestCore.h"
#include "WinTypes.h"

#include <string>

// False (logged, result 8) when a value cannot be used.
bool NRXPrepareLoginPost(NRXRequestCore& r, const char* path, int bUseTLS, LPCWSTR userAgent,
                         LPCWSTR forwardedFor, int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser,
                         LPCWSTR proxyPassword, int* pCancel, int baseTimeoutMs);

// The pwd field: Base64 of the UTF-8 password.
std::string NRXPasswordField(LPCWSTR password);
