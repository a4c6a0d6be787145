// The requests at a NAS's login page "authLogin.cgi" before any session exists: which
// sign-in methods an account allows, and the pending sign-in sessions of QR-code, approval
// and verification-code sign-in (opened, and withdrawn when the sign-in is abandoned).
//
// They take the NAS's address and settings as arguments, not an endpoint record. Through a
// relay tunnel the caller passes host "127.0.0.1" and the tunnel's port; only then is the
// forwarded-for value sent (and redirects are not followed, the time-out doubles). Their
// lines reach the debugger output alone, under bit 8 of the request library's mask; none
// holds the password, its Base64 form, a session id or a code.
//
// Results: 0 the page answered 200 (and, where a reply is read, it was read); 2 no
// connection; 8 a missing or unusable input, nothing sent; 10 HTTP 404; 11 HTTP 407; 12
// HTTP 503; 14 HTTP 302 (the page wants https), a reply that could not be read or any other
// failure (a cancelled transfer too); 15 HTTP 408; 3, 4, 6 and 16 as the request core maps
// the transport.
#pragma once

#include "AccountJson.h"
#include "WinTypes.h"

// The third kind of pending sign-in beside those of the login-session reply.
#define LOGIN_SESSION_VERIFICATION_CODE 128

// Sign-in methods an account allows beside passwordless sign-in itself.
#define NRX_SIGNIN_QR_CODE 0x10
#define NRX_SIGNIN_APPROVE 0x20
#define NRX_SIGNIN_PASSWORD 0x40

// POST ".../cgi-bin/authLogin.cgi?func=passwordless&op=8" with the user. Both outputs (each
// may be null) are 0 first; on 0 *pPasswordless is the NAS's passwordless switch and
// *pMethods the NRX_SIGNIN_* bits of the methods it allows.
int NRXUserPasswordless(LPCWSTR host, int port, LPCWSTR userName, int bSSL, LPCWSTR userAgent, int proxyMode,
                        LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword, LPCWSTR forwardedFor,
                        int* pCancel, int* pPasswordless, int* pMethods);

// Opens a pending sign-in of kind 16 (QR code), 32 (approval) or 128 (verification code)
// for the user; the password (may be null or empty) goes as Base64 of its UTF-8 bytes. On
// 0, each of the code (the QR code's text or the approval number; none for kind 128) and
// the session id that the NAS gave is a new NUL-terminated text the caller releases with
// delete[]; what the NAS did not give leaves its output as it was.
int NRXGetLoginSessionInfo(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password, int bSSL,
                           LPCWSTR userAgent, int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser,
                           LPCWSTR proxyPassword, LPCWSTR forwardedFor, int* pCancel, int nKind,
                           char** ppCode, char** ppSession);

// Withdraws a pending sign-in: 0 when the page answered 200. Gives up after 3 s.
int NRXCancelLoginSession(LPCWSTR host, int port, int bSSL, LPCWSTR userAgent, int proxyMode,
                          LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword, LPCWSTR forwardedFor,
                          int* pCancel, int nKind, LPCWSTR sessionId);
