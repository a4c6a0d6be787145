// The device service of the account: the devices the signed-in account may reach, one
// device looked up by its cloud name, a device's relay settings and addresses, and the
// same read from the aggregate cloud information the relay library hands out. The three
// requests run the account-service frame (OzidRequest.h) with "Authorization: Bearer
// <access token>"; device names, ids and tokens go into the URL percent-encoded.
//
// What a call hands out belongs to the caller until it releases it: a device list with
// FreeOzidDeviceInfoList, the address lists of an OzidCloudInfo with FreeOzidCloudInfo.
// Both free functions may be called again on what they released.
#pragma once

#include "AccountJson.h"
#include "OzidRequest.h"

#include "WinTypes.h"

#include <cstdint>

// One device's relay settings, owned by the caller. Each list is `count` separately
// allocated texts; none is empty.
struct OzidCloudInfo {
    int32_t nSkyrelStatus; // the service's answer as mapped: OZID_STATE_*
    int32_t bP2PAvailable; // 1: the device offers the peer-to-peer tunnel
    WCHAR szSkyrelID[260];
    DWORD dwLanIPv4Count;
    LPWSTR* lppLanIPv4;
    DWORD dwWanIPv4Count;
    LPWSTR* lppWanIPv4;
    DWORD dwIPv6Count; // LAN and WAN together
    LPWSTR* lppIPv6;
    DWORD dwDdnsCount;
    LPWSTR* lppDdnsHostNames;
    int32_t nLanHttpPort;
    int32_t nLanHttpsPort;
    int32_t nWanHttpPort; // the WAN ports serve the DDNS names too
    int32_t nWanHttpsPort;
};

// GET ".../v1.1/device/<id>/network" (an absent id is an empty segment). The record is
// cleared first; 0 when the reply was read, whatever the service answered (its answer is
// in nSkyrelStatus).
int OzidAPIGetSkyrelSetting(LPCWSTR host, LPCWSTR accessToken, LPCWSTR deviceId, LPCWSTR version,
                            int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                            LONG* stopFlag, OzidCloudInfo* pCloudInfo);

// GET ".../v1.1/device/search?device_name=<name>". The list starts empty. 0 with the
// devices found; a non-zero answer code of the service is the result itself (the mapped
// answer in *pAPIStatus, which may be null); 8 also when a device record could not be
// made (those made before stay in the list).
int OzidAPIGetDeviceInfoByName(LPCWSTR host, LPCWSTR accessToken, LPCWSTR deviceName, LPCWSTR version,
                               int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                               LONG* stopFlag, int* pAPIStatus, DWORD* pDeviceCount,
                               OzidDeviceRecord*** pppDevices);

// The account's own devices, those shared with it and those of its organisations (one
// page of 200), asked in that order whatever the one before gave. The list holds the
// devices of every step that was read; the result is the last step's.
int OzidAPIGetAllDeviceInfo(LPCWSTR host, LPCWSTR accessToken, LPCWSTR version, int proxyMode,
                            LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword, LONG* stopFlag,
                            int* pAPIStatus, DWORD* pDeviceCount, OzidDeviceRecord*** pppDevices);

// Reads the relay library's aggregate text of one device (UTF-8). The parsing results
// start at 14 and the answer codes at -1; each part that was read sets its result to 0
// (or, for a failed HTTP status the relay library met, to that status's code). With
// pppDevices the device part's devices become the list (its count is the number handed
// out); with pCloudInfo a network part fills the record as OzidAPIGetSkyrelSetting does,
// over what it held. 14 when the text cannot be read, 9 when the device list could not be
// made, else 0.
int OzidAPIGetCloudInfo(const char* text, DWORD* pDeviceCount, OzidDeviceRecord*** pppDevices,
                        DWORD* dwDeviceInfoParsingResult, int* nDeviceInfoAPIResturnCode,
                        OzidCloudInfo* pCloudInfo, DWORD* dwSkyrelInfoParsingResult,
                        int* nSkyrelInfoAPIResturnCode);

// Releases the first `count` devices and the array, and sets the array absent (the count
// is the caller's to reset); an absent array releases nothing.
void FreeOzidDeviceInfoList(DWORD count, OzidDeviceRecord*** pppDevices);

// Releases the address lists and sets them absent (their counts stay); a null record or
// lists already released release nothing.
void FreeOzidCloudInfo(OzidCloudInfo* pCloudInfo);
