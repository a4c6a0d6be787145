// The replies of the account service (tokens, the token's account, the public address,
// one device's relay settings and addresses, the device lists, and all of that for one
// device in one aggregate reply), of the NAS's login page (login sessions by QR code or
// approval, the user's sign-in methods) and of a LAN peer's search.
//
// Parser(body) takes the reply as NUL-terminated UTF-8: 1 when it was read (the service's
// error then stands in the code, state or error fields), -1 when it is not JSON, a member
// has a type its rule cannot read, or in the cases each class names. Texts fit the field
// their comment names (with the terminator): a member's text is taken when it needs 1 to
// 2048 characters and then cut to its field. No parser writes a token to any log.
#pragma once

#include "WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// The states of the account service's result codes.
#define OZID_STATE_SUCCESS 0
#define OZID_STATE_FAILED 1
#define OZID_STATE_1013001 3
#define OZID_STATE_1013002 4
#define OZID_STATE_1070001 5
#define OZID_STATE_1020027 9

// The reply of the token requests (application sign-in, sign-in by code, refresh); it
// carries no status, its caller judges it by its error and its access token.
class COzidAPIAPPSigninJson final {
public:
    virtual int Parser(const char* body);

    std::wstring GetError() const { return m_strError; }
    std::wstring GetErrorDescription() const { return m_strErrorDescription; }
    std::wstring GetAccessToken() const { return m_strAccessToken; }
    std::wstring GetTokenType() const { return m_strTokenType; }
    std::wstring GetRefreshToken() const { return m_strRefreshToken; }
    int m_nExpiresIn = 0; // seconds

private:
    std::wstring m_strError;
    std::wstring m_strErrorDescription;
    std::wstring m_strAccessToken;
    std::wstring m_strTokenType;
    std::wstring m_strRefreshToken;
};

// Whose a token is.
class COzidGetTokenInfoJson final {
public:
    virtual int Parser(const char* body);

    std::wstring m_strError;
    std::wstring m_strErrorDescription;
    std::wstring m_strDisplayName; // of the "user" object
    std::wstring m_strEmail;       // of the "user" object
    std::wstring m_strUserID;
    int m_nExpiresIn = 0;
};

class COzidAPIGetPublicIPJson final {
public:
    virtual int Parser(const char* body);

    int m_nCode = -1;
    std::wstring m_strMessage;
    std::wstring m_strPublicIP;
};

// One device's relay settings and addresses. Each list holds an address once, compared
// without regard to case; a port is 0 until a resource names it.
struct OzidNetworkInfo {
    int32_t bP2PAvailable = 0;
    // Until a code is read the reply names no answer, so never the accepted one.
    int32_t nState = OZID_STATE_FAILED;
    std::wstring strSkyrelID; // 260
    std::vector<std::wstring> LanIPv4;
    std::vector<std::wstring> WanIPv4;
    std::vector<std::wstring> IPv6;
    std::vector<std::wstring> DdnsHostNames;
    int32_t nLanHttpPort = 0;
    int32_t nLanHttpsPort = 0;
    int32_t nWanHttpPort = 0;
    int32_t nWanHttpsPort = 0;
};

// A device's network resources. Unreadable (-1) without "code".
class COzidGetSkyrelInfoJson final {
public:
    virtual int Parser(const char* body);
    void Reset() {
        m_nCode = -1;
        m_Info = OzidNetworkInfo();
    }

    int m_nCode = -1;
    OzidNetworkInfo m_Info;
};

// 1 when "true" for the member.
struct OzidPermissions {
    int32_t bBasicInfo = 0;
    int32_t bRemoteAccess = 0;
    int32_t bPublicLocalService = 0;
    int32_t bPrivateLocalService = 0;
    int32_t bPublicPackageServices = 0;
    int32_t bProtectedPackageServices = 0;
    int32_t bPrivatePackageServices = 0;
};

struct OzidAddressEntry {
    std::wstring strName; // 11
    std::wstring strIPv4; // 21
    std::wstring strIPv6; // 51
};

struct OzidDeviceInfo {
    std::wstring strDeviceType;           // 21
    std::wstring strModelName;            // 21
    std::wstring strFirmwareModelName;    // 21
    std::wstring strHardwareSerialNumber; // 51
    std::wstring strFirmwareSerialNumber; // 33
    std::wstring strMacAddress;           // 21
    std::wstring strHostName;             // 31
    std::wstring strFirmwareVersion;      // 11
    std::wstring strFirmwareBuildNumber;  // 11
    std::wstring strFirmwarePatchVersion; // 11
    std::wstring strAgentVersion;         // 11
    std::wstring strFirmwareNumber;       // 11
    std::vector<OzidAddressEntry> LanIPs;
    OzidAddressEntry LanGateway;
    std::vector<OzidAddressEntry> WanIPs;
    int32_t nRegion = 0; // 1 "GLB", 2 "CHN"
};

struct OzidServiceEntry {
    std::wstring strServiceName; // 260
    int32_t nExternalPort = 0;
    int32_t nInternalPort = 0;
    std::wstring strProtocol; // 260
    std::wstring strURI;      // 260
    int32_t bPrivate = 0;
    int32_t bPublished = 0;
};

struct OzidFirmwareInfo {
    std::wstring strName;                       // 260
    std::wstring strLatestFirmwareVersion;      // 260
    std::wstring strLatestFirmwareBuildNumber;  // 260
    std::wstring strLatestFirmwarePatchVersion; // 260
    std::wstring strImageURL;                   // 260
};

// One device of the account. The lists are the record's own and go with it.
struct OzidDeviceRecord {
    std::wstring strDeviceID;          // 260
    std::wstring strUserID;            // 260
    std::wstring strDeviceName;        // 260
    std::wstring strDomainName;        // 260
    std::wstring strDeviceToken;       // 260; never logged
    std::wstring strDescription;       // 260
    std::wstring strAccessControlMode; // 260
    std::wstring strOrganizationName;  // 260
    OzidPermissions Permissions;
    OzidDeviceInfo Info;
    std::wstring strAccessCode; // 260
    std::vector<OzidServiceEntry> LocalServices;
    std::vector<std::wstring> LocalUsers; // 31 each
    OzidFirmwareInfo Firmware;
    int32_t nListKind = 0; // 1 own, 2 shared to the account, 3 of its organisations
};

// A device list; devices are read only for code 0. Unreadable (-1) without "code".
class COzidGetAllDeviceInfoJson final {
public:
    virtual int Parser(const char* body, int nListKind);

    int m_nCode = -1;
    int m_nState = OZID_STATE_FAILED;
    std::vector<OzidDeviceRecord> m_Devices;
};

struct OzidCloudSectionStatus {
    int m_nAPIReturnCode = -1;
    int m_nHttpStatusCode = -1;
    std::wstring tszError; // 260
};

// The aggregate reply of one device: its device list, its network resources and its
// public address, each read by the inner parser given (null: the section is skipped).
class COzidGetCloudInfoJson final {
public:
    virtual int Parser(const char* body, COzidGetAllDeviceInfoJson* pDevices,
                       COzidGetSkyrelInfoJson* pNetwork, COzidAPIGetPublicIPJson* pPublicIP);

    OzidCloudSectionStatus m_DeviceInfoStatus;
    OzidCloudSectionStatus m_SkyrelSettingStatus;
    OzidCloudSectionStatus m_PublicIPStatus;
    int m_nDeviceInfoResult = -1;
    int m_nSkyrelSettingResult = -1;
    int m_nPublicIPResult = -1;
};

// The login session of a QR-code (kind 16) or approval (kind 32) sign-in. Unreadable
// (-1) when the root is no object. No virtual operation.
#define LOGIN_SESSION_QR_CODE 16
#define LOGIN_SESSION_APPROVE 32
class CGetQRCodeJson {
public:
    int Parser(const char* body, int nKind);

    std::string m_strCode; // the QR code image (kind 16) or the approval number (kind 32)
    std::string m_strSession;
};

// The user's sign-in methods. Unreadable (-1) when the root is no object. No virtual
// operation.
class CUserPasswordlessJson {
public:
    int Parser(const char* body);

    int32_t m_bPasswordlessEnabled = 0;
    int32_t m_bQRCodeEnabled = 0;
    int32_t m_bApproveLoginEnabled = 0;
    int32_t m_bPasswordEnabled = 0; // 1 when the reply's data does not say
};

// A LAN peer's answer to a search: with status 4, the users it holds the file for.
class CSearchEngineJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = 0;
    std::wstring m_strUserUIDList;
};

// 1 when the text equals an element of the list without regard to case.
int IsStringInList(const std::wstring& text, const std::vector<std::wstring>& list);
