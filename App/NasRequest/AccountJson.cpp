#include "AccountJson.h"

#include "NRXJsonRules.h"
#include "NRXRequestLog.h"
#include "Text.h"

#include <limits>

namespace {

constexpr size_t kTextChars = 2048;

// A member's text as the account replies read it: taken when it needs 1 to 2048
// characters with its terminator (else empty), then held to a field of `capacity`
// characters with the terminator. A member of any other type reads as empty.
std::wstring WText(const Json::Value& object, const char* name, size_t capacity = kTextChars) {
    std::wstring text = NRXUtf8ToWideBounded(NRXJsonString(object, name), kTextChars);
    if (text.size() > capacity - 1)
        text.resize(capacity - 1);
    return text;
}

// An id, a token or a host name: whole, or empty when it does not fit its field of
// `capacity` characters with the terminator; cut, it would name another device, relay or
// host.
std::wstring WholeText(const Json::Value& object, const char* name, size_t capacity) {
    return NRXUtf8ToWideBounded(NRXJsonString(object, name), capacity);
}

// A port or a count read only when the member is an integer that fits 32 bits.
int32_t Integer32(const Json::Value& object, const char* name) {
    const Json::Value* member = NRXJsonMember(object, name);
    if (!member || !member->isIntegral() || member->isBool())
        return 0;
    if (member->isInt())
        return member->asInt();
    return 0;
}

// 1 only for the JSON boolean true.
int32_t TrueFlag(const Json::Value& object, const char* name) {
    const Json::Value* member = NRXJsonMember(object, name);
    return member && member->isBool() && member->asBool() ? 1 : 0;
}

int StateOfCode(int code, bool deviceList) {
    switch (code) {
    case 0:
        return OZID_STATE_SUCCESS;
    case 1013001:
        return OZID_STATE_1013001;
    case 1013002:
        return OZID_STATE_1013002;
    case 1020027:
        return deviceList ? OZID_STATE_1020027 : OZID_STATE_FAILED;
    case 1070001:
        return OZID_STATE_1070001;
    default:
        return OZID_STATE_FAILED;
    }
}

void AddOnce(std::vector<std::wstring>& list, const std::wstring& text) {
    if (!text.empty() && !IsStringInList(text, list))
        list.push_back(text);
}

OzidAddressEntry AddressEntry(const Json::Value& object) {
    return {WText(object, "name", 11), WText(object, "ipv4", 21), WText(object, "ipv6", 51)};
}

std::vector<OzidAddressEntry> AddressList(const Json::Value& object, const char* name) {
    std::vector<OzidAddressEntry> list;
    if (const Json::Value* array = NRXJsonArray(object, name))
        for (Json::ArrayIndex i = 0; i < array->size(); ++i)
            list.push_back(AddressEntry((*array)[i]));
    return list;
}

void ReadDeviceInfo(const Json::Value& info, OzidDeviceInfo& out) {
    out.strDeviceType = WText(info, "device_type", 21);
    out.strModelName = WText(info, "model_name", 21);
    out.strFirmwareModelName = WText(info, "fw_model_name", 21);
    out.strHardwareSerialNumber = WText(info, "hw_serial_number", 51);
    out.strFirmwareSerialNumber = WText(info, "fw_serial_number", 33);
    out.strMacAddress = WText(info, "mac_address", 21);
    out.strHostName = WText(info, "host_name", 31);
    out.strFirmwareBuildNumber = WText(info, "firmware_build_number", 11);
    out.strFirmwarePatchVersion = WText(info, "firmware_patch_version", 11);
    out.strAgentVersion = WText(info, "agent_version", 11);
    out.strFirmwareNumber = WText(info, "firmware_number", 11);
    const std::wstring region = WText(info, "region");
    out.nRegion = win32::EqualsNoCase(region, L"GLB") ? 1 : win32::EqualsNoCase(region, L"CHN") ? 2 : 0;
    // The firmware versions of one device family are known by a leading "h".
    std::wstring version = WText(info, "firmware_version");
    if (out.strDeviceType.find(L"Brax") != std::wstring::npos && !version.empty() && version[0] != L'h')
        version = L"h" + version;
    if (version.size() > 10)
        version.resize(10);
    out.strFirmwareVersion = version;
    if (const Json::Value* gateway = NRXJsonObject(info, "lan_gateway"))
        out.LanGateway = AddressEntry(*gateway);
    out.LanIPs = AddressList(info, "lan_ips");
    out.WanIPs = AddressList(info, "wan_ips");
}

bool ReadDevice(const Json::Value& d, int nListKind, OzidDeviceRecord& device) {
    device.strDeviceID = WholeText(d, "device_id", 260);
    device.strUserID = WholeText(d, "user_id", 260);
    device.strDeviceName = WText(d, "device_name", 260);
    device.strDomainName = WholeText(d, "domain_name", 260);
    device.strDeviceToken = WholeText(d, "token", 260);
    device.strDescription = WText(d, "description", 260);
    device.strAccessControlMode = WText(d, "access_control_mode", 260);
    device.strOrganizationName = WText(d, "organization_name", 260);
    device.strAccessCode = WholeText(d, "access_code", 260);
    const std::wstring error = WText(d, "error");
    if (!error.empty() && NRXReadDecimal(error) != 0)
        return false;
    if (const Json::Value* info = NRXJsonObject(d, "info"))
        ReadDeviceInfo(*info, device.Info);
    if (const Json::Value* services = NRXJsonArray(d, "local_services")) {
        for (Json::ArrayIndex i = 0; i < services->size(); ++i) {
            const Json::Value& s = (*services)[i];
            OzidServiceEntry entry;
            entry.strServiceName = WText(s, "service_name", 260);
            entry.nExternalPort = Integer32(s, "external_port");
            entry.nInternalPort = Integer32(s, "internal_port");
            entry.strProtocol = WText(s, "protocol", 260);
            entry.strURI = WText(s, "uri", 260);
            entry.bPrivate = TrueFlag(s, "private");
            entry.bPublished = TrueFlag(s, "published");
            device.LocalServices.push_back(std::move(entry));
        }
    }
    if (const Json::Value* users = NRXJsonArray(d, "local_users"))
        for (Json::ArrayIndex i = 0; i < users->size(); ++i)
            device.LocalUsers.push_back(WText((*users)[i], "user_name", 31));
    if (const Json::Value* model = NRXJsonObject(d, "model_info")) {
        device.Firmware.strName = WText(*model, "name", 260);
        device.Firmware.strLatestFirmwareVersion = WText(*model, "latest_fw_version", 260);
        device.Firmware.strLatestFirmwareBuildNumber = WText(*model, "latest_fw_build_number", 260);
        device.Firmware.strLatestFirmwarePatchVersion = WText(*model, "latest_fw_patch_version", 260);
        device.Firmware.strImageURL = WText(*model, "img_url", 260);
    }
    if (const Json::Value* p = NRXJsonObject(d, "permissions")) {
        device.Permissions.bBasicInfo = TrueFlag(*p, "basic_info");
        device.Permissions.bRemoteAccess = TrueFlag(*p, "remote_access");
        device.Permissions.bPublicLocalService = TrueFlag(*p, "public_local_service");
        device.Permissions.bPrivateLocalService = TrueFlag(*p, "private_local_service");
        device.Permissions.bPublicPackageServices = TrueFlag(*p, "public_package_services");
        device.Permissions.bProtectedPackageServices = TrueFlag(*p, "protected_package_services");
        device.Permissions.bPrivatePackageServices = TrueFlag(*p, "private_package_services");
    }
    // A device that never reported its host name is known by its nickname; its firmware
    // texts then belong to no known firmware.
    if (device.Info.strHostName.empty() && NRXJsonPresent(d, "nickname")) {
        device.Info.strHostName = WText(d, "nickname", 31);
        device.Info.strFirmwareVersion.clear();
        device.Info.strFirmwareBuildNumber.clear();
        device.Info.strFirmwareNumber.clear();
    }
    device.nListKind = nListKind;
    return true;
}

} // namespace

int IsStringInList(const std::wstring& text, const std::vector<std::wstring>& list) {
    for (const auto& item : list)
        if (win32::EqualsNoCase(text, item))
            return 1;
    return 0;
}

int COzidAPIAPPSigninJson::Parser(const char* body) {
    m_strError.clear();
    m_strErrorDescription.clear();
    m_strAccessToken.clear();
    m_strTokenType.clear();
    m_strRefreshToken.clear();
    m_nExpiresIn = 0;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        m_strError = WText(root, "error");
        m_strErrorDescription = WText(root, "error_description");
        m_strAccessToken = WText(root, "access_token");
        m_strTokenType = WText(root, "token_type");
        m_strRefreshToken = WText(root, "refresh_token");
        m_nExpiresIn = NRXGetJsonInt(root, "expires_in", 0);
        return 1;
    });
}

int COzidGetTokenInfoJson::Parser(const char* body) {
    m_strError.clear();
    m_strErrorDescription.clear();
    m_strDisplayName.clear();
    m_strEmail.clear();
    m_strUserID.clear();
    m_nExpiresIn = 0;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        m_strError = NRXJsonTextN(root, "error", kTextChars);
        m_strErrorDescription = NRXJsonTextN(root, "error_description", kTextChars);
        if (const Json::Value* user = NRXJsonObject(root, "user")) {
            m_strDisplayName = NRXJsonTextN(*user, "display_name", kTextChars);
            m_strEmail = NRXJsonTextN(*user, "email", kTextChars);
        }
        m_strUserID = NRXJsonTextN(root, "user_id", kTextChars);
        m_nExpiresIn = NRXGetJsonInt(root, "expires_in", 0);
        return 1;
    });
}

int COzidAPIGetPublicIPJson::Parser(const char* body) {
    m_nCode = -1;
    m_strMessage.clear();
    m_strPublicIP.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (NRXJsonPresent(root, "code"))
            m_nCode = NRXGetJsonInt(root, "code", 0);
        m_strMessage = NRXJsonTextN(root, "message", kTextChars);
        if (const Json::Value* result = NRXJsonObject(root, "result"))
            m_strPublicIP = NRXJsonTextN(*result, "public_ip", kTextChars);
        return 1;
    });
}

int COzidGetSkyrelInfoJson::Parser(const char* body) {
    Reset();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (!NRXJsonPresent(root, "code"))
            return -1;
        m_nCode = NRXJsonNum(root, "code");
        m_Info.nState = StateOfCode(m_nCode, false);
        const Json::Value* result = NRXJsonObject(root, "result");
        const Json::Value* resources = result ? NRXJsonArray(*result, "resources") : nullptr;
        if (!resources)
            return 1;
        for (Json::ArrayIndex i = 0; i < resources->size(); ++i) {
            const Json::Value& r = (*resources)[i];
            const std::wstring type = WText(r, "type");
            if (win32::EqualsNoCase(type, L"skyrel")) {
                m_Info.strSkyrelID = WholeText(r, "skyrel_id", 260);
                continue;
            }
            if (win32::EqualsNoCase(type, L"skyrel_p2p")) {
                m_Info.bP2PAvailable = 1;
                continue;
            }
            const std::wstring protocol = WText(r, "protocol");
            const int32_t port = Integer32(r, "port");
            if (protocol.empty() || port == 0)
                continue;
            const bool https = win32::EqualsNoCase(protocol, L"https");
            if (!https && !win32::EqualsNoCase(protocol, L"http")) {
                NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"COzidGetSkyrelInfoJson::Parser Unknown protocol type (%s)",
                                protocol);
                continue;
            }
            if (win32::EqualsNoCase(type, L"lan_ip")) {
                (https ? m_Info.nLanHttpsPort : m_Info.nLanHttpPort) = port;
                const std::wstring ipv4 = WText(r, "ipv4");
                if (!ipv4.empty())
                    AddOnce(m_Info.LanIPv4, ipv4);
                else
                    AddOnce(m_Info.IPv6, WText(r, "ipv6"));
            } else if (win32::EqualsNoCase(type, L"wan_ip")) {
                (https ? m_Info.nWanHttpsPort : m_Info.nWanHttpPort) = port;
                const std::wstring ipv4 = WText(r, "ipv4");
                if (!ipv4.empty())
                    AddOnce(m_Info.WanIPv4, ipv4);
                else
                    AddOnce(m_Info.IPv6, WText(r, "ipv6"));
            } else if (win32::EqualsNoCase(type, L"ddns")) {
                (https ? m_Info.nWanHttpsPort : m_Info.nWanHttpPort) = port;
                AddOnce(m_Info.DdnsHostNames, WText(r, "host"));
            } else if (!win32::EqualsNoCase(type, L"tunnel")) {
                NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"COzidGetSkyrelInfoJson::Parser Unknown IP type (%s)", type);
            }
        }
        return 1;
    });
}

int COzidGetAllDeviceInfoJson::Parser(const char* body, int nListKind) {
    m_nCode = -1;
    // Until a code is read the reply names no answer, never the successful one.
    m_nState = OZID_STATE_FAILED;
    m_Devices.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (!NRXJsonPresent(root, "code"))
            return -1;
        m_nCode = NRXJsonNum(root, "code");
        if (m_nCode != 0)
            NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"COzidGetAllDeviceInfoJson::Parser status(%d)", m_nCode);
        m_nState = StateOfCode(m_nCode, true);
        const Json::Value* devices = m_nCode == 0 ? NRXJsonArray(root, "result") : nullptr;
        if (!devices)
            return 1;
        for (Json::ArrayIndex i = 0; i < devices->size(); ++i) {
            OzidDeviceRecord device;
            if (ReadDevice((*devices)[i], nListKind, device))
                m_Devices.push_back(std::move(device));
        }
        return 1;
    });
}

int COzidGetCloudInfoJson::Parser(const char* body, COzidGetAllDeviceInfoJson* pDevices,
                                  COzidGetSkyrelInfoJson* pNetwork, COzidAPIGetPublicIPJson* pPublicIP) {
    m_DeviceInfoStatus = OzidCloudSectionStatus();
    m_SkyrelSettingStatus = OzidCloudSectionStatus();
    m_PublicIPStatus = OzidCloudSectionStatus();
    m_nDeviceInfoResult = m_nSkyrelSettingResult = m_nPublicIPResult = -1;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        struct Section {
            const char* member;
            bool given;
            OzidCloudSectionStatus& status;
            int& result;
            const wchar_t* apiFailed;
            const wchar_t* failed;
            const wchar_t* noData;
        } sections[] = {
            {"device", pDevices != nullptr, m_DeviceInfoStatus, m_nDeviceInfoResult,
             L"COzidGetCloudInfoJson COzidGetAllDeviceInfoJson API failed(%s)",
             L"COzidGetCloudInfoJson COzidGetAllDeviceInfoJson failed(%d)",
             L"COzidGetCloudInfoJson COzidGetAllDeviceInfoJson data is null"},
            {"network", pNetwork != nullptr, m_SkyrelSettingStatus, m_nSkyrelSettingResult,
             L"COzidGetCloudInfoJson m_SkyrelSettingStatus API failed(%s)",
             L"COzidGetCloudInfoJson COzidGetSkyrelInfoJson failed(%d)",
             L"COzidGetCloudInfoJson COzidGetSkyrelInfoJson data is null"},
            {"geo_info", pPublicIP != nullptr, m_PublicIPStatus, m_nPublicIPResult,
             L"COzidGetCloudInfoJson m_PublicIPStatus API failed(%s)",
             L"COzidGetCloudInfoJson COzidAPIGetPublicIPJson failed(%d)",
             L"COzidGetCloudInfoJson COzidAPIGetPublicIPJson data is null"},
        };
        for (size_t n = 0; n < 3; ++n) {
            Section& s = sections[n];
            const Json::Value* section = s.given ? NRXJsonMember(root, s.member) : nullptr;
            if (!section)
                continue;
            const Json::Value* data = NRXJsonMember(*section, "data");
            if (data && data->isString()) {
                const std::string inner = data->asString();
                int code = 0;
                if (n == 0) {
                    s.result = pDevices->Parser(inner.c_str(), 1);
                    code = pDevices->m_nState;
                } else if (n == 1) {
                    s.result = pNetwork->Parser(inner.c_str());
                    code = pNetwork->m_Info.nState;
                } else {
                    s.result = pPublicIP->Parser(inner.c_str());
                    code = pPublicIP->m_nCode;
                }
                if (s.result == 1) {
                    s.status.m_nAPIReturnCode = code;
                    // The inner reply holds device tokens: the line names its code alone.
                    if (code != 0)
                        NRX_REQUEST_LOG(NRX_LOG_DETAIL, s.apiFailed, std::to_wstring(code));
                } else {
                    NRX_REQUEST_LOG(NRX_LOG_DETAIL, s.failed, s.result);
                }
            } else {
                NRX_REQUEST_LOG(NRX_LOG_DETAIL, s.noData);
            }
            if (NRXJsonPresent(*section, "status_code"))
                s.status.m_nHttpStatusCode = NRXJsonNum(*section, "status_code");
            s.status.tszError = WText(*section, "error", 260);
        }
        return 1;
    });
}

int CGetQRCodeJson::Parser(const char* body, int nKind) {
    m_strCode.clear();
    m_strSession.clear();
    return NRXReadReply(body, -1, [&](const Json::Value& root) {
        if (NRXJsonPresent(root, "error_code")) {
            const int error = NRXJsonNum(root, "error_code");
            if (error != 0) {
                NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"CGetQRCodeJson ErrorCode(%d)", error);
                return 1;
            }
        }
        const Json::Value* data = NRXJsonMember(root, "data");
        if (!data)
            return 1;
        if (!NRXJsonPresent(*data, "auth_pass")) {
            NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"CGetQRCodeJson Invalid auth_pass");
            return 1;
        }
        const int pass = NRXJsonNum(*data, "auth_pass");
        if (pass != 1) {
            NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"CGetQRCodeJson Invalid auth_pass(%d)", pass);
            return 1;
        }
        if (nKind == LOGIN_SESSION_QR_CODE) {
            if (NRXJsonPresent(*data, "qr_code"))
                m_strCode = NRXJsonTextRule(*data, "qr_code");
            else
                NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"CGetQRCodeJson Invalid qr_code");
        } else if (nKind == LOGIN_SESSION_APPROVE) {
            if (NRXJsonPresent(*data, "verify_code"))
                m_strCode = NRXJsonTextRule(*data, "verify_code");
            else
                NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"CGetQRCodeJson Invalid verify_code");
        }
        if (NRXJsonPresent(*data, "session"))
            m_strSession = NRXJsonTextRule(*data, "session");
        else
            NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"CGetQRCodeJson Invalid session");
        return 1;
    });
}

int CUserPasswordlessJson::Parser(const char* body) {
    // A reply that names no methods (a refusal, no data) allows none, password sign-in
    // included; a data object that does not mention it allows it.
    m_bPasswordlessEnabled = m_bQRCodeEnabled = m_bApproveLoginEnabled = m_bPasswordEnabled = 0;
    return NRXReadReply(body, -1, [&](const Json::Value& root) {
        if (NRXJsonPresent(root, "error_code")) {
            const int error = NRXJsonNum(root, "error_code");
            if (error != 0) {
                NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"CUserPasswordlessJson ErrorCode(%d)", error);
                return 1;
            }
        }
        if (const Json::Value* data = NRXJsonMember(root, "data")) {
            m_bPasswordlessEnabled = NRXGetJsonInt(*data, "passwordless_en", 0);
            m_bQRCodeEnabled = NRXGetJsonInt(*data, "qrcode_en", 0);
            m_bApproveLoginEnabled = NRXGetJsonInt(*data, "approve_login_en", 0);
            m_bPasswordEnabled = NRXGetJsonInt(*data, "password_en", 1);
        }
        return 1;
    });
}

int CSearchEngineJson::Parser(const char* body) {
    m_nStatus = 0;
    m_strUserUIDList.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (NRXJsonPresent(root, "status"))
            m_nStatus = NRXJsonNum(root, "status");
        // The peer's list is UTF-8 like every other text it sends.
        if (m_nStatus == 4 && NRXJsonPresent(root, "user_uid_list"))
            m_strUserUIDList = win32::Utf8ToWide(NRXJsonTextRule(root, "user_uid_list"));
        return 1;
    });
}
