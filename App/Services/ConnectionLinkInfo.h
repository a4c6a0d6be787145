// The records of one NAS connection's stored settings: what the configuration store loads
// from "ConnectionInfo\<n>" for a connection to open with (ConnectionLinkInfo, with the
// NAS sync settings NasSettingInfo), and the values a login leaves in a new connection for
// the store to save (ConnectionLoginValues). Records are copied by value.
#pragma once

#include "CString.h"
#include "PingAddressEntry.h"
#include "WinTypes.h"

#include <vector>

// The exclusion patterns a connection starts with, tab-separated.
#define TELVA_DEFAULT_FILE_FILTER                                                                            \
    L"*.~*\t*.!BW!\t~*.*\t#*.*\t*.part*\tthumbs.db\t*.crdownload\t.*\t*.tmp\t*.temp\t*.pst\t*.ost"

// The connection's NAS sync settings ("Settings\Advanced", "\Mode", "\Policy", "\Mail").
struct NasSettingInfo {
    // The NAS's index of the configuration the record was read from (its "manual version").
    LONGLONG llConfigIndex = 0;
    int nCreatePhotoThumbnail = -1; // -1: not set
    CString strFileFilterPolicy = TELVA_DEFAULT_FILE_FILTER;
    int nLANSync = 0;
    int nSpecialCharFile = 0;
    int nConflictPolicy = 5; // 1 to 5
    int nSyncModeType = 1;
    int nNasSentEmail = 0; // 0 to 2
    int nAuthEnable = 1;
    int nSecureEnable = 0;
    int nSecureType = 2;
    int nSMTPPort = 0;
    CString strSenderAddress;
    CString strSMTPServer;
    CString strAuthUserName;
    CString strAuthUserPassword;

    void Reset() { *this = NasSettingInfo(); }
};

struct ConnectionLinkInfo {
    UINT32 unConnectionID = 0;
    int nEnabled = 0;
    int nSecureConnect = 0;
    int nAutoConnect = 1;
    int nSetNASConfig = 0;
    CString strDisplayName;
    CString strIPAddress; // the address of the last login
    CString strDefaultIPAddress;
    CString strLocalUserID;
    CString strNasSUID;
    CString strNasCUID;
    CString strNasUserCUID;
    CString strNasID;
    CString strPCName;
    CString strServerName;
    CString strUserName;
    CString strPassword;
    CString strAuthToken;
    CString strMACAddress;
    CString strRegPath; // the full registry path of the connection's key
    CString strOzidEmail;
    CString strSlaveID;
    CString strAccessToken; // the account-service token of "NASInfo"
    CString strShareLinkAddr;
    CString strTeamFolderUserText;
    CString strVToken;
    int nTeamFolderUserType = 1;
    int nShareLinkAddrType = 0;
    int nDefaultIPAddressType = 0;
    int nShareLinkUseSSL = 0;
    USHORT usPort = 0;
    USHORT usExternalHttpPort = 0;
    USHORT usExternalHttpsPort = 0;
    USHORT usInternalHttpPort = 0;
    USHORT usInternalHttpsPort = 0;
    UINT32 unSetNASConfigFlags = 0;
    std::vector<PingAddressEntry> Addresses;
    FILETIME ftLastCheckRecycleBinTime{};
    LONGLONG llProcessedMaxNotifyLogIdx = -1;
    LONGLONG llProcessedMaxGlobalNotifyLogIdx = -1;
    LONGLONG llProcessedMaxConfigLogIdx = -1;
    int nUseSpecifyHttpPort = 0;
    int nUseSpecifyHttpsPort = 0;
    USHORT usSpecifyLANHttpPort = 0;
    USHORT usSpecifyInternetHttpPort = 0;
    USHORT usSpecifyLANHttpsPort = 0;
    USHORT usSpecifyInternetHttpsPort = 0;
    NasSettingInfo NasSettings;

    void Reset() { *this = ConnectionLinkInfo(); }
};

// What a login filled into a new connection, as the store saves it with the connection.
struct ConnectionLoginValues {
    int nSecureConnect = 0;
    int nAutoConnect = 1;
    int nUseSpecifyHttpPort = 0;
    int nUseSpecifyHttpsPort = 0;
    USHORT usSpecifyLANHttpPort = 0;
    USHORT usSpecifyInternetHttpPort = 0;
    USHORT usSpecifyLANHttpsPort = 0;
    USHORT usSpecifyInternetHttpsPort = 0;
    CString strPCName;
    CString strServerName; // the NAS's name
    CString strLoginAddress;
    CString strDefaultAddress;
    int nDefaultAddressType = 0;
    CString strCloudDeviceName; // the address of type 3 of the address list; empty without one
    CString strMACAddress;
    CString strSlaveID;
    USHORT usPort = 0;
    CString strUserName;
    CString strPassword;
    CString strVToken;
    int nVTokenValid = 0; // 1: the token is valid
    CString strNasID;     // the NAS user's UID
    CString strNasSUID;   // the NAS's UID
    CString strNasCUID;
    CString strNasUserCUID;
    CString strLocalUserID;
    CString strDeviceID;
    USHORT usInternalHttpPort = 0;
    USHORT usInternalHttpsPort = 0;
    USHORT usExternalHttpPort = 0;
    USHORT usExternalHttpsPort = 0;
    CString strOzidEmail;
    CString strAccessToken;
    std::vector<PingAddressEntry> Addresses;
};
