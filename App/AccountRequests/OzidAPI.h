// The account service's token requests: the application's sign-in, the refresh of a
// user's tokens, the exchange of a browser sign-in's code for tokens, and the account
// behind a token. Each runs the account-service frame (OzidRequest.h): one blocking HTTPS
// call, the server's certificate verified; a cancel flag that becomes non-zero aborts it.
// The host is the service's of the user's region; its port is 443 unless the host names
// one ("name:port").
//
// Results: 0 the reply was read and copied into the caller's record (a refused refresh
// or token is 0 too, with `error` set and no token); 2 no connection; 8 a required input
// missing, nothing sent; 10 a code exchange refused; 11 proxy authentication required; 12
// the service unavailable; 14 a reply that could not be read, an unexpected status or a
// cancelled transfer; 3, 4, 6 and 16 as the transport failed. On a failure the record
// keeps what it held.
#pragma once

#include "OzidRequest.h"

#include "CString.h"
#include "WinTypes.h"

// The reply of a token request; a request fills only its own fields.
struct OzidTokenReply {
    CString error;
    CString error_description;
    CString access_token;
    CString token_type;
    CString refresh_token;
    CString email;
    CString display_name;
    CString user_id;
    int expires_in = 0;
};

// Deployment values of the account service: the program's client id and secret (no
// secret is built in; an empty one is sent empty), and the CA file that vouches for the
// service's certificate, a Windows path (empty: the system's CAs).
struct OzidClientSettings {
    CString strClientId;
    CString strClientSecret;
    CString strCAFile;
};
void OzidAPISetClientSettings(const OzidClientSettings& settings);
OzidClientSettings OzidAPIGetClientSettings();

// POST ".../oauth/token" with the client-credentials grant: the application's tokens.
int OzidAPIAPPSignin(LPCWSTR host, LPCWSTR version, int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser,
                     LPCWSTR proxyPassword, LONG* stopFlag, OzidTokenReply* reply);

// POST ".../oauth/token" with the refresh-token grant: new tokens for a refresh token.
int OzidAPIAPPRefreshToken(LPCWSTR host, LPCWSTR refreshToken, LPCWSTR version, int proxyMode,
                           LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword, LONG* stopFlag,
                           OzidTokenReply* reply);

// POST "https://<endpoint>" (host, optional port, and the path "/oauth/token") with the
// authorisation-code grant. A reply without an access token is a bad reply (14): stored,
// its empty tokens would delete the account's key.
int OzidAPIGetTokenByCode(LPCWSTR endpoint, LPCWSTR version, LPCWSTR code, LPCWSTR verifier, LONG* stopFlag,
                          int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                          LPCWSTR redirectUri, OzidTokenReply* reply);

// GET ".../oauth/tokeninfo?access_token=..." (the token escaped): the account's user id,
// e-mail and display name.
int OzidAPIGetTokenInfo(LPCWSTR host, LPCWSTR accessToken, LPCWSTR version, int proxyMode,
                        LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword, LONG* stopFlag,
                        OzidTokenReply* reply);
