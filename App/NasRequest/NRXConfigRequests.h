// The device-configuration requests: the save of this device's settings to the NAS, the
// read of its configuration (or of the NAS's template for it), the read of the sync
// service's internal settings, one range of the configuration-notify log, and the
// configuration's access list; with the names of the settings.
//
// Each is one synchronous exchange on the request frame (NRXFrame.h) and returns its
// result code: 0 the reply was read (the NAS's own verdict then stands in the status
// output), 8 an argument or the record failed its check (nothing sent, no output
// touched), 11 proxy authentication required, 12 service unavailable, 14 a reply that
// cannot be read, and the transport codes of the frame. None of them repeats itself.
//
// The lists a read fills are allocated by the request (array, items and their texts) and
// released with the free functions below; the save only reads the caller's list.
#pragma once

#include "ConfigJson.h"
#include "Norb.h"
#include "WinTypes.h"

#include <cstdint>
#include <string>

// The device-configuration settings: one bit each, named on the NAS by a section and a key.
#define NRX_CONFIG_ITEM_SMART_SYNC 0x0001
#define NRX_CONFIG_ITEM_CONFLICT_POLICY 0x0002
#define NRX_CONFIG_ITEM_BLACK_FILE_FILTER 0x0004
#define NRX_CONFIG_ITEM_MAIL_SEND_METHOD 0x0008
#define NRX_CONFIG_ITEM_MAIL_SENDER_ADDRESS 0x0010
#define NRX_CONFIG_ITEM_MAIL_SMTP_AUTH 0x0020
#define NRX_CONFIG_ITEM_MAIL_USER_NAME 0x0040
#define NRX_CONFIG_ITEM_MAIL_PASSWORD 0x0080
#define NRX_CONFIG_ITEM_MAIL_SERVER_NAME 0x0100
#define NRX_CONFIG_ITEM_MAIL_SERVER_PORT 0x0200
#define NRX_CONFIG_ITEM_MAIL_SERVER_SECURE 0x0400
#define NRX_CONFIG_ITEM_MAIL_SECURITY_PROTOCOL 0x0800
#define NRX_CONFIG_ITEM_OFFICIAL_VERSION 0x1000
#define NRX_CONFIG_ITEM_MANUAL_VERSION 0x2000

// The read modes of NRXGetDeviceConfigInfo.
#define NRX_CONFIG_READ_TEMPLATE 1
#define NRX_CONFIG_READ_DEVICE 2
#define NRX_CONFIG_READ_ALL 3

#define NRX_CONFIG_NOTIFY_TEXT_CHARS 260

struct NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO {
    int32_t nItem;
    LPWSTR lpValue;  // owned by the item
    int32_t nAction; // save: 1 asks the NAS to act on the item; a read sets 0
};
typedef NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO* PNRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO;

// A null slot is empty.
struct NRX_TELVA_DEVICE_CONFIG_ITEM_LIST {
    uint32_t unCount;
    PNRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO* ppItems;
};

struct NRX_TELVA_INTERNAL_CONFIG_ITEM_INFO {
    int32_t nKey; // ReadInternalConfigItem's number
    LPWSTR lpValue;
};
typedef NRX_TELVA_INTERNAL_CONFIG_ITEM_INFO* PNRX_TELVA_INTERNAL_CONFIG_ITEM_INFO;

struct NRX_TELVA_INTERNAL_CONFIG_ITEM_LIST {
    uint32_t unCount;
    PNRX_TELVA_INTERNAL_CONFIG_ITEM_INFO* ppItems;
};

// Texts longer than their field are cut to 259 characters.
struct NRX_TELVA_CONFIG_NOTIFY_ITEM_INFO {
    int32_t nEventID;
    int32_t nAction;
    int32_t nType;
    int32_t nStatus;
    WCHAR szTime[NRX_CONFIG_NOTIFY_TEXT_CHARS];
    WCHAR szUser[NRX_CONFIG_NOTIFY_TEXT_CHARS];
    WCHAR szDeviceUID[NRX_CONFIG_NOTIFY_TEXT_CHARS];
    WCHAR szModifier[NRX_CONFIG_NOTIFY_TEXT_CHARS];
    LPWSTR lpValue; // null when the event has none
};
typedef NRX_TELVA_CONFIG_NOTIFY_ITEM_INFO* PNRX_TELVA_CONFIG_NOTIFY_ITEM_INFO;

struct NRX_TELVA_CONFIG_NOTIFY_ITEM_LIST {
    uint32_t unCount;
    PNRX_TELVA_CONFIG_NOTIFY_ITEM_INFO* ppItems;
};

// 1 where the administrator keeps the setting (or the mode) for himself.
struct NRX_TELVA_CONFIG_ACL_INFO {
    int32_t bManagerMode;
    int32_t bUseManagerPassword;
    int32_t bClientSetConfig;
    int32_t bSmartSync;
    int32_t bConflictPolicy;
    int32_t bBlackFileFilter;
    int32_t bMails;
};

// The section and key of a setting; false (both empty) for a number that names none.
bool GetConfigItemContent(int32_t nItem, std::wstring& strSection, std::wstring& strKey);
// The setting a section and key name, compared without regard to ASCII case; 0 for none.
int32_t DeviceConfigKeyToItem(const std::string& section, const std::string& key);

// Writes the listed items of this device's configuration (a template flag of exactly 1
// marks them as the NAS's template); the NAS's verdict (0 accepted) goes to *pStatus.
int NRXSetDeviceConfigInfo(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel,
                           LPCWSTR lpUserName, LPCWSTR lpDeviceUID, LPCWSTR lpPassword, int nTemplate,
                           const NRX_TELVA_DEVICE_CONFIG_ITEM_LIST* pItems, int* pStatus);

int NRXGetDeviceConfigInfo(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpDeviceUID,
                           int nReadMode, int bCheckExist, int* pCancel, int* pStatus,
                           NRX_TELVA_DEVICE_CONFIG_ITEM_LIST* pItems);

// The sync CGI only.
int NRXGetInternalConfigInfo(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel,
                             NRX_TELVA_INTERNAL_CONFIG_ITEM_LIST* pItems);

// The events from nLower to nUpper (both included); with a user or a device, those of
// that user and device and the share events.
int NRXGetConfigNotifyInfo(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpUserName,
                           LPCWSTR lpDeviceUID, int nLower, int nUpper, int* pCancel, int* pStatus,
                           NRX_TELVA_CONFIG_NOTIFY_ITEM_LIST* pEvents);

int NRXGetConfigACL(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel, int* pStatus,
                    NRX_TELVA_CONFIG_ACL_INFO* pFlags);

// Each item's text, each item, then the array; the list is left empty.
void NRXFreeDeviceConfigItemList(NRX_TELVA_DEVICE_CONFIG_ITEM_LIST* pList);
void NRXFreeInternalConfigItemList(NRX_TELVA_INTERNAL_CONFIG_ITEM_LIST* pList);
void NRXFreeConfigNotifyItemList(NRX_TELVA_CONFIG_NOTIFY_ITEM_LIST* pList);
