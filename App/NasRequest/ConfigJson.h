// The replies of the device-configuration family: the configuration-notify log, this
// device's configuration, its access list, the sync service's internal settings and the
// configuration-password check.
//
// A successful reply of this family carries no "status": a reply that has one is an
// error. Its value -3 (nothing configured for the device) stores status -4 and the reply
// counts as read (1); any other value stores -1 and the reply counts as unreadable (-1).
// Without "status" the status is 0 and the body is read.
//
// Parser(body) takes the reply as NUL-terminated UTF-8: 1 when it was read, -1 when it is
// not JSON, carries another error status, or a member has a type its rule cannot read.
// Each Parser resets its results first.
#pragma once

#include "WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// One event of the configuration-notify log; numbers 0 and texts empty where the reply
// gave nothing.
struct ConfigNotifyEvent {
    int32_t nEventID = 0;
    int32_t nAction = 0;
    int32_t nType = 0;
    int32_t nStatus = 0;
    std::wstring strTime;
    std::wstring strUser;
    std::wstring strDeviceUID;
    std::wstring strValue;    // empty when the NAS sent "-..." (no value)
    std::wstring strModifier; // the same
};

// func orvel_query_notify. An event of another user or device than the expected ones
// (when they are set) is dropped, unless it is a share event (action 5), which concerns
// every device of every user.
class CGetConfigNotifyItemInfoJson final {
public:
    virtual int Parser(const char* body);

    std::wstring m_strExpectedUserName;
    std::wstring m_strExpectedDeviceUID;
    int m_nStatus = -1;
    int m_nCount = 0;
    std::vector<ConfigNotifyEvent> m_Events;
};

// One setting of a configuration reply: a device-configuration item bit, or an internal
// key number (ReadInternalConfigItem).
struct ConfigItemValue {
    int32_t nItem = 0;
    std::wstring strValue;
};

// func orvel_get_device_config. Items whose section and key name no setting are dropped;
// the mail password arrives as base64 of its UTF-8 form and the file filter with "\t"
// between its entries, both handed on as plain text.
class CGetConfigItemInfoJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1;
    int m_nTotal = 0;
    std::wstring m_strDeviceName;
    std::wstring m_strDeviceUID;
    std::vector<ConfigItemValue> m_Items;
};

// func orvel_get_config_acl: which settings the administrator keeps for himself.
class CGetConfigACLInfoJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1;
    int m_nTotal = 0;
    int32_t m_bManagerMode = 0;
    int32_t m_bUseManagerPassword = 0;
    int32_t m_bClientSetConfig = 0;
    int32_t m_bSmartSync = 0;
    int32_t m_bConflictPolicy = 0;
    int32_t m_bBlackFileFilter = 0;
    int32_t m_bMails = 0;
};

// func orvel_get_registry: the LAN-sync tuning values of the sync service, as texts.
class CGetInternalConfigItemInfoJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1;
    int m_nTotal = 0;
    std::vector<ConfigItemValue> m_Items;
};

// func orvel_auth_config_password.
class CAuthConfigPasswordJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1;
    int m_nAuthResult = -1; // the NAS's verdict: 0 accepted
};

// The internal-setting key numbers (1 to 9, 16 to 20); 0 for an empty or unknown key.
// Keys compare without regard to case.
#define NRX_INTERNAL_LAN_CONNECTION_IDLE_SEC 1
#define NRX_INTERNAL_LAN_CONNECT_WAITING_MS 2
#define NRX_INTERNAL_LAN_SEARCH_ENGINE_MAX_THREAD 3
#define NRX_INTERNAL_LAN_CLIENT_IDLE_CONNECTION 4
#define NRX_INTERNAL_LAN_SERVER_IDLE_CONNECTION 5
#define NRX_INTERNAL_LAN_SYNC_THREAD 6
#define NRX_INTERNAL_LAN_SYNC_MIN_SIZE 7
#define NRX_INTERNAL_LAN_UDP_ENGINE_NUM 8
#define NRX_INTERNAL_ENABLE_LAN_SYNC 9
#define NRX_INTERNAL_LAN_MAX_BUSY_COUNT 16
#define NRX_INTERNAL_LAN_PERIOD_BROADCAST_SEC 17
#define NRX_INTERNAL_CHECK_EMPTY_FOLDER 18
#define NRX_INTERNAL_DOWNLOAD_ENGINE_NUM 19
#define NRX_INTERNAL_LAN_SYNC_PORT 20
int ReadInternalConfigItem(const std::string& key);
