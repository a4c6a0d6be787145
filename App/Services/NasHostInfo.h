// Where a connection's NAS answers: picked by the user from the add-NAS list (found on the
// LAN or in the account's device list), or refreshed by the background LAN search once the
// NAS at that address has confirmed that it is the connection's NAS.
#pragma once

#include "CString.h"
#include "WinTypes.h"

struct NasHostInfo {
    CString strAddress;
    CString strLanAddress;      // the address it answered the search from
    CString strExternalAddress; // the address it reports for itself
    CString strDdnsName;        // its DDNS or cloud host name
    CString strCloudName;       // its cloud host name
    CString strMACAddress;
    // What the add-NAS list showed of it: an account device's short name and its name with
    // the region, the NAS's server name and its firmware.
    CString strShortName;
    CString strDisplayName;
    CString strServerName;
    CString strFirmware;
    USHORT usHttpPort = 0;
    USHORT usHttpsPort = 0;

    void Reset() { *this = NasHostInfo(); }
};
