// The account-service token requests the configuration store makes: exchanging the code
// of a browser sign-in for the account's tokens, and asking which account a token belongs
// to. Each request is one blocking HTTPS call on the caller's thread, with the server's
// certificate and host name verified; a stop flag that becomes non-zero aborts it.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <string>

// Results: 0 success; others are failures.
#define OZID_RESULT_OK 0
#define OZID_RESULT_CONNECT_FAILED 2
#define OZID_RESULT_INVALID_PARAMETER 8
#define OZID_RESULT_REFUSED 10
#define OZID_RESULT_PROXY_AUTH 11
#define OZID_RESULT_UNAVAILABLE 12
#define OZID_RESULT_BAD_REPLY 14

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

// The JSON body of a token request's reply into the reply's fields: those of the code
// exchange (tokenByCode) or those of the token information, with the error fields of
// both. OZID_RESULT_BAD_REPLY for a body that is no JSON object (*pObject then false) and
// for an exchange that gave no access token; else OZID_RESULT_OK.
int OzidAPIReadReply(bool tokenByCode, const std::string& body, OzidTokenReply* reply,
                     bool* pObject = nullptr);

// POST "https://<endpoint>" (host, optional port, and the path "/oauth/token") with the
// authorisation-code grant. Proxy mode 2 uses proxyServer ("host:port"); any other mode
// goes direct. 0 with the access and refresh tokens in the reply; a reply without an
// access token is a bad reply.
int OzidAPIGetTokenByCode(LPCWSTR endpoint, LPCWSTR version, LPCWSTR code, LPCWSTR verifier, LONG* stopFlag,
                          int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                          LPCWSTR redirectUri, OzidTokenReply* reply);
// GET "https://<host>[:443]/oauth/tokeninfo?access_token=..."; 0 with the account's user
// id, e-mail and display name (or, for a refused token, its error) in the reply.
int OzidAPIGetTokenInfo(LPCWSTR host, LPCWSTR accessToken, LPCWSTR version, int proxyMode,
                        LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword, LONG* stopFlag,
                        OzidTokenReply* reply);
