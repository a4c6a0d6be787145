// Where a connection's NAS answers on the LAN: picked by the user from the LAN list, or
// refreshed by the background LAN search once the NAS at that address has confirmed that it
// is the connection's NAS.
#pragma once

#include "CString.h"
#include "WinTypes.h"

struct NasHostInfo {
    CString strAddress;
    CString strLanAddress;
    CString strExternalAddress;
    CString strDdnsName; // its DDNS or cloud host name
    CString strCloudName;
    CString strMACAddress;
    USHORT usHttpPort = 0;
    USHORT usHttpsPort = 0;

    void Reset() { *this = NasHostInfo(); }
};
