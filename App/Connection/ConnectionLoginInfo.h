// The records of an interactive NAS sign-in. The login-session record tells how the next
// login is made (a password, the NAS login token, the answer to a security question, a
// two-step code or the session of a passwordless sign-in) and what the NAS offered and
// answered on the way; the connection dialogs hold one per page, every connection one for
// itself. The chosen-host record is the NAS a user picked from the LAN discovery list.
#pragma once

#include "CString.h"
#include "NasHostInfo.h"
#include "PingAddressEntry.h"
#include "WinTypes.h"

#include <string>
#include <vector>

class CTelvaConnection;

// What the code carries and how the next login is made.
#define LOGIN_KIND_PASSWORD 0
#define LOGIN_KIND_TOKEN 1 // the NAS login token
#define LOGIN_KIND_SECURITY_ANSWER 2
#define LOGIN_KIND_SECURITY_CODE 4
#define LOGIN_KIND_QR_CODE 16
#define LOGIN_KIND_APPROVAL 32
#define LOGIN_KIND_VERIFICATION_CODE 128

struct ConnectionLoginInfo {
    UINT32 unKind = LOGIN_KIND_PASSWORD;
    UINT32 unFlags = 0;          // the sign-in methods the NAS offers, one bit each
    CString strCode;             // sent with the next login
    CString strSecurityQuestion; // out
    CString strHost;             // where the two-step step belongs ("127.0.0.1" through the relay)
    CString strForwardedFor;
    CString strAccessToken; // the account service's, for the relay tunnel
    CString strApprovalCode;
    std::string QRImage; // PNG bytes
    CString strSessionID;
    CString strDeviceID;
    USHORT usPort = 0;
    UINT32 unAttemptLimitReached = 0;
    BOOL bPasswordless = FALSE;
    int nRelaySupport = -1; // -1 unknown, 0 no, 1 the NAS accepts relay tunnels
};

// One interactive login attempt as a connection dialog fills it (Reset before each).
struct ConnectionLoginParams {
    CString strAddress; // as typed: an IP address, a host name, a cloud DNS name or a device name
    CString strUserName;
    CString strPassword;
    CString strLocalUserUID;
    CString strPCName;
    CString strServerName;   // out: the NAS's server name
    CString strForwardedFor; // sent with the login page's requests
    CString strReserved;
    CString strAccessToken; // the account service's (empty: fetched)
    CString strRefreshToken;
    CString strOtherNasAddress;  // out: the first address that answered as another NAS
    CString strOtherNasIdentity; // out: what that NAS said of itself
    // The NAS identity of the connection being edited, so the engine can tell another NAS.
    CString strNASUserUID, strNASUID, strNASCUID, strNASUserCUID;
    BOOL bSSL = FALSE;
    BOOL bAutoConnect = TRUE; // try every address the NAS is known by, not the typed one alone
    BOOL bUseSpecifyHttpPort = FALSE, bUseSpecifyHttpsPort = FALSE;
    BOOL bFromLanList = FALSE;
    BOOL bAccountSignIn = FALSE; // the user signed in with an account-service account
    BOOL bRefreshAddressList = FALSE;
    LONG* pCancel = nullptr; // null: the connection's own stop flag
    USHORT wPort = 0;        // typed with the address; 0 none
    // LAN HTTP, LAN HTTPS, Internet HTTP, Internet HTTPS.
    USHORT wDefaultPorts[4] = {0, 0, 0, 0};
    // LAN HTTP, Internet HTTP, LAN HTTPS, Internet HTTPS.
    USHORT wSpecifyLanHttpPort = 0, wSpecifyInternetHttpPort = 0, wSpecifyLanHttpsPort = 0,
           wSpecifyInternetHttpsPort = 0;
    NasHostInfo ChosenNas;
    std::vector<PingAddressEntry> Candidates;
    ConnectionLoginInfo* pLoginInfo = nullptr;     // null: the connection's own
    CTelvaConnection* pEditedConnection = nullptr; // the connection edited, its address unchanged

    // Every text emptied, every flag and port 0, auto connect 1, no records.
    void Reset() { *this = ConnectionLoginParams(); }
};
