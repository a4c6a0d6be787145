// What the settings upgrade reads of the layout of earlier versions, which kept exactly one
// NAS connection without a number: its link values, its NAS sync settings from the global
// "Settings" keys, the last processed NAS log indexes of the root key, and its folder pairs.
#pragma once

#include "CString.h"
#include "FolderPairInfo.h"
#include "PingAddressEntry.h"
#include "WinTypes.h"

#include <vector>

// How the pairs were kept.
#define LEGACY_LAYOUT_NONE 0
#define LEGACY_LAYOUT_ONE_PAIR 1  // the oldest form: one pair described by values of "LinkInfo"
#define LEGACY_LAYOUT_PAIR_KEYS 2 // one subkey of "LinkInfo\FolderPairInfo" per pair

struct LegacySettingsInfo {
    int nLayout = LEGACY_LAYOUT_NONE;
    LONGLONG llProcessedMaxNotifyLogIdx = -1;
    LONGLONG llProcessedMaxGlobalNotifyLogIdx = -1;
    LONGLONG llProcessedMaxConfigLogIdx = -1;
    FILETIME ftLastCheckRecycleBinTime{};
    int nSecureConnect = 0;
    int nSetNASConfig = 0;
    int nCreatePhotoThumbnail = -1; // -1: not set
    CString strPCName;
    CString strServerName;
    CString strIPAddress;
    CString strMACAddress;
    CString strNasID;
    CString strNasSUID;
    CString strLocalUserID;
    CString strUserName;
    CString strPassword;
    CString strFileFilterPolicy;
    int nInternalHttpPort = 0;
    int nInternalHttpsPort = 0;
    int nExternalHttpPort = 0;
    int nExternalHttpsPort = 0;
    UINT32 unSetNASConfigFlags = 0;
    USHORT usPort = 0;
    int nSyncModeType = 1;
    int nConflictPolicy = 5;
    int nNasSentEmail = 0;
    std::vector<PingAddressEntry> Addresses;
    std::vector<FolderPairInfo> FolderPairs;
    int nAuthEnable = 1;
    int nSecureEnable = 0;
    int nSecureType = 2;
    int nSMTPPort = 0;
    CString strSenderAddress;
    CString strSMTPServer;
    CString strAuthUserName;
    CString strAuthUserPassword;
    // An enabled link that could not be read whole (a required value missing, a password
    // that does not open, a pair key that could not be read): its legacy data must stay.
    bool bIncomplete = false;

    void Reset() { *this = LegacySettingsInfo(); }
};
