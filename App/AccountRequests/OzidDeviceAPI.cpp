#include "OzidDeviceAPI.h"

#include "LastError.h"
#include "NRXRequestLog.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

bool Empty(LPCWSTR text) {
    return !text || !*text;
}

// One list of texts, each copied into its own allocation; a copy that cannot be made is
// left out, and a list that cannot be made is absent.
void FillList(const std::vector<std::wstring>& texts, DWORD& count, LPWSTR*& list) {
    count = 0;
    list = nullptr;
    if (texts.empty())
        return;
    list = new (std::nothrow) LPWSTR[texts.size()]();
    if (!list)
        return;
    for (const std::wstring& text : texts) {
        if (text.empty())
            continue;
        LPWSTR copy = new (std::nothrow) WCHAR[text.size() + 1];
        if (!copy)
            continue;
        wmemcpy(copy, text.c_str(), text.size() + 1);
        list[count++] = copy;
    }
}

void FreeList(DWORD count, LPWSTR*& list) {
    if (!list)
        return;
    for (DWORD i = 0; i < count; ++i)
        delete[] list[i];
    delete[] list;
    list = nullptr;
}

void FillCloudInfo(const OzidNetworkInfo& network, OzidCloudInfo* info) {
    info->nSkyrelStatus = network.nState;
    info->bP2PAvailable = network.bP2PAvailable;
    info->nLanHttpPort = network.nLanHttpPort;
    info->nLanHttpsPort = network.nLanHttpsPort;
    info->nWanHttpPort = network.nWanHttpPort;
    info->nWanHttpsPort = network.nWanHttpsPort;
    FillList(network.LanIPv4, info->dwLanIPv4Count, info->lppLanIPv4);
    FillList(network.WanIPv4, info->dwWanIPv4Count, info->lppWanIPv4);
    FillList(network.IPv6, info->dwIPv6Count, info->lppIPv6);
    FillList(network.DdnsHostNames, info->dwDdnsCount, info->lppDdnsHostNames);
    if (!network.strSkyrelID.empty()) {
        const size_t n = std::min(network.strSkyrelID.size(), std::size(info->szSkyrelID) - 1);
        wmemcpy(info->szSkyrelID, network.strSkyrelID.c_str(), n);
        info->szSkyrelID[n] = 0;
    }
}

enum class HandOver { Done, NoArray, NoRecord };

// The parsed devices into a list the caller owns; the records take over their lists.
HandOver HandOverDevices(std::vector<OzidDeviceRecord>& devices, DWORD* pCount,
                         OzidDeviceRecord*** pppDevices) {
    if (devices.empty())
        return HandOver::Done;
    OzidDeviceRecord** list = new (std::nothrow) OzidDeviceRecord*[devices.size()]();
    if (!list)
        return HandOver::NoArray;
    HandOver outcome = HandOver::Done;
    DWORD stored = 0;
    for (OzidDeviceRecord& device : devices) {
        OzidDeviceRecord* record = new (std::nothrow) OzidDeviceRecord(std::move(device));
        if (!record) {
            outcome = HandOver::NoRecord;
            break;
        }
        list[stored++] = record;
    }
    *pppDevices = list;
    *pCount = stored;
    return outcome;
}

// The list of a request: 8 when a record could not be made; a list that could not be
// made is logged and leaves no devices.
int HandOverRequestDevices(const wchar_t* name, std::vector<OzidDeviceRecord>& devices, DWORD* pCount,
                           OzidDeviceRecord*** pppDevices, int result) {
    switch (HandOverDevices(devices, pCount, pppDevices)) {
    case HandOver::NoArray:
        NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"%s: Failed to create buffer(%d)", name, GetLastError());
        return result;
    case HandOver::NoRecord:
        return OZID_RESULT_INVALID_PARAMETER;
    case HandOver::Done:
        break;
    }
    return result;
}

// One device request on the frame; 0 with the reply read into the parser.
int AskDevices(OzidAccountRequest& r, OzidStatusRule rule, int nListKind, COzidGetAllDeviceInfoJson& parser) {
    return r.Run(rule, [&](const char* body) { return parser.Parser(body, nListKind); });
}

} // namespace

int OzidAPIGetSkyrelSetting(LPCWSTR host, LPCWSTR accessToken, LPCWSTR deviceId, LPCWSTR version,
                            int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                            LONG* stopFlag, OzidCloudInfo* pCloudInfo) {
    OzidAccountRequest r(L"OzidAPIGetSkyrelSetting");
    if (Empty(host) || Empty(accessToken) || Empty(version) || !pCloudInfo)
        return r.InvalidParameter();
    *pCloudInfo = OzidCloudInfo{};
    if (!r.Open(host, version, proxyMode, proxyServer, proxyUser, proxyPassword, stopFlag))
        return OZID_RESULT_INVALID_PARAMETER;
    r.Authorize(accessToken);
    r.m_url = r.Root() + "/v1.1/device/" + OzidAccountRequest::Escape(deviceId) + "/network";
    COzidGetSkyrelInfoJson parser;
    const int result = r.Run(OzidStatusRule::Device, [&](const char* body) { return parser.Parser(body); });
    if (result != OZID_RESULT_OK)
        return result;
    FillCloudInfo(parser.m_Info, pCloudInfo);
    return OZID_RESULT_OK;
}

int OzidAPIGetDeviceInfoByName(LPCWSTR host, LPCWSTR accessToken, LPCWSTR deviceName, LPCWSTR version,
                               int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                               LONG* stopFlag, int* pAPIStatus, DWORD* pDeviceCount,
                               OzidDeviceRecord*** pppDevices) {
    OzidAccountRequest r(L"OzidAPIGetDeviceInfoByName");
    if (Empty(host) || Empty(accessToken) || Empty(version) || !deviceName || !pDeviceCount || !pppDevices)
        return r.InvalidParameter();
    *pDeviceCount = 0;
    *pppDevices = nullptr;
    if (!r.Open(host, version, proxyMode, proxyServer, proxyUser, proxyPassword, stopFlag))
        return OZID_RESULT_INVALID_PARAMETER;
    r.Authorize(accessToken);
    r.m_url = r.Root() + "/v1.1/device/search?device_name=" + OzidAccountRequest::Escape(deviceName);
    COzidGetAllDeviceInfoJson parser;
    const int result = AskDevices(r, OzidStatusRule::DeviceSearch, 1, parser);
    if (result != OZID_RESULT_OK)
        return result;
    if (pAPIStatus)
        *pAPIStatus = parser.m_nState;
    if (parser.m_nCode != 0) {
        r.Line(L": API result not OK(%d)", parser.m_nCode);
        return parser.m_nCode;
    }
    return HandOverRequestDevices(r.m_function, parser.m_Devices, pDeviceCount, pppDevices, OZID_RESULT_OK);
}

int OzidAPIGetAllDeviceInfo(LPCWSTR host, LPCWSTR accessToken, LPCWSTR version, int proxyMode,
                            LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword, LONG* stopFlag,
                            int* pAPIStatus, DWORD* pDeviceCount, OzidDeviceRecord*** pppDevices) {
    static const wchar_t kName[] = L"OzidAPIGetAllDeviceInfo";
    OzidAccountRequest check(kName);
    if (Empty(host) || Empty(accessToken) || Empty(version) || !pDeviceCount || !pppDevices)
        return check.InvalidParameter();
    *pDeviceCount = 0;
    *pppDevices = nullptr;
    if (!check.Open(host, version, proxyMode, proxyServer, proxyUser, proxyPassword, stopFlag))
        return OZID_RESULT_INVALID_PARAMETER;

    const std::string token = OzidAccountRequest::Escape(accessToken);
    const struct {
        const wchar_t* name;
        const char* path;
        int kind;
    } kSteps[] = {
        {kName, "/v1.1/device", 1},
        {L"OzidAPIGetAllDeviceInfo(ShareToMe)", "/v1.1/device/sharedtome", 2},
        {L"OzidAPIGetAllDeviceInfo(Orgnization)", "/v1.2/device?access_token=", 3},
    };
    std::vector<OzidDeviceRecord> devices;
    int result = OZID_RESULT_OK;
    for (const auto& step : kSteps) {
        OzidAccountRequest r(step.name);
        r.Open(host, version, proxyMode, proxyServer, proxyUser, proxyPassword, stopFlag);
        r.Authorize(accessToken);
        r.m_statusInLines = true;
        r.m_url = r.Root() + step.path;
        if (step.kind == 3) {
            r.m_sid = token;
            r.m_url += token + "&offset=0&limit=200&organization_id=all";
        }
        COzidGetAllDeviceInfoJson parser;
        result = AskDevices(r, OzidStatusRule::Device, step.kind, parser);
        if (result != OZID_RESULT_OK)
            continue;
        if (pAPIStatus)
            *pAPIStatus = parser.m_nState;
        if (parser.m_nCode != 0) {
            r.Line(L": API result not OK(%d)", parser.m_nCode);
            result = parser.m_nCode;
            continue;
        }
        for (OzidDeviceRecord& device : parser.m_Devices)
            devices.push_back(std::move(device));
    }
    return HandOverRequestDevices(kName, devices, pDeviceCount, pppDevices, result);
}

int OzidAPIGetCloudInfo(const char* text, DWORD* pDeviceCount, OzidDeviceRecord*** pppDevices,
                        DWORD* dwDeviceInfoParsingResult, int* nDeviceInfoAPIResturnCode,
                        OzidCloudInfo* pCloudInfo, DWORD* dwSkyrelInfoParsingResult,
                        int* nSkyrelInfoAPIResturnCode) {
    DWORD deviceResult = OZID_RESULT_BAD_REPLY;
    DWORD skyrelResult = OZID_RESULT_BAD_REPLY;
    auto publish = [&] {
        if (dwDeviceInfoParsingResult)
            *dwDeviceInfoParsingResult = deviceResult;
        if (dwSkyrelInfoParsingResult)
            *dwSkyrelInfoParsingResult = skyrelResult;
    };
    publish();
    if (nDeviceInfoAPIResturnCode)
        *nDeviceInfoAPIResturnCode = -1;
    if (nSkyrelInfoAPIResturnCode)
        *nSkyrelInfoAPIResturnCode = -1;

    COzidGetAllDeviceInfoJson devices;
    COzidGetSkyrelInfoJson network;
    COzidAPIGetPublicIPJson publicIP;
    COzidGetCloudInfoJson cloud;
    if (cloud.Parser(text ? text : "", &devices, &network, &publicIP) != 1) {
        NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"OzidAPIGetCloudInfo: Parser failed");
        return OZID_RESULT_BAD_REPLY;
    }
    deviceResult = cloud.m_nDeviceInfoResult == 1 ? OZID_RESULT_OK : OZID_RESULT_BAD_REPLY;
    skyrelResult = cloud.m_nSkyrelSettingResult == 1 ? OZID_RESULT_OK : OZID_RESULT_BAD_REPLY;

    int result = OZID_RESULT_OK;
    if (pppDevices && pDeviceCount && cloud.m_DeviceInfoStatus.m_nAPIReturnCode == 0 &&
        HandOverDevices(devices.m_Devices, pDeviceCount, pppDevices) != HandOver::Done) {
        NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"OzidAPIGetCloudInfo: Failed to create buffer(%d)", GetLastError());
        result = OZID_RESULT_NO_BUFFER;
    }
    if (pCloudInfo && cloud.m_SkyrelSettingStatus.m_nAPIReturnCode != -1)
        FillCloudInfo(network.m_Info, pCloudInfo);
    if (nDeviceInfoAPIResturnCode)
        *nDeviceInfoAPIResturnCode = cloud.m_DeviceInfoStatus.m_nAPIReturnCode;
    if (nSkyrelInfoAPIResturnCode)
        *nSkyrelInfoAPIResturnCode = cloud.m_SkyrelSettingStatus.m_nAPIReturnCode;

    const struct {
        const wchar_t* name;
        const OzidCloudSectionStatus& status;
        DWORD* parsing; // null: the part's status is only logged
    } parts[] = {
        {L"m_DeviceInfoStatus", cloud.m_DeviceInfoStatus, &deviceResult},
        {L"m_SkyrelSettingStatus", cloud.m_SkyrelSettingStatus, &skyrelResult},
        {L"m_PublicIPStatus", cloud.m_PublicIPStatus, nullptr},
    };
    for (const auto& part : parts) {
        const OzidCloudSectionStatus& s = part.status;
        if (s.m_nAPIReturnCode != 0)
            NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"OzidAPIGetCloudInfo: %s.m_nAPIReturnCode(%d)", part.name,
                            s.m_nAPIReturnCode);
        if (!s.tszError.empty()) {
            NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"OzidAPIGetCloudInfo: %s.tszError(%s)", part.name, s.tszError);
            if (part.parsing)
                *part.parsing = OZID_RESULT_BAD_REPLY;
        }
        if (s.m_nHttpStatusCode != 200) {
            NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"OzidAPIGetCloudInfo: %s.m_nHttpStatusCode(%d)", part.name,
                            s.m_nHttpStatusCode);
            if (!part.parsing)
                continue;
            if (s.m_nHttpStatusCode == 407)
                *part.parsing = OZID_RESULT_PROXY_AUTH;
            else if (s.m_nHttpStatusCode == 503 || s.m_nHttpStatusCode == 505)
                *part.parsing = OZID_RESULT_UNAVAILABLE;
            else if (s.m_nHttpStatusCode >= 401 && s.m_nHttpStatusCode <= 499)
                *part.parsing = OZID_RESULT_REFUSED;
        }
    }
    publish();
    return result;
}

void FreeOzidDeviceInfoList(DWORD count, OzidDeviceRecord*** pppDevices) {
    if (!pppDevices || !*pppDevices)
        return;
    OzidDeviceRecord** list = *pppDevices;
    for (DWORD i = 0; i < count; ++i) {
        delete list[i];
        list[i] = nullptr;
    }
    delete[] list;
    *pppDevices = nullptr;
}

void FreeOzidCloudInfo(OzidCloudInfo* pCloudInfo) {
    if (!pCloudInfo)
        return;
    FreeList(pCloudInfo->dwLanIPv4Count, pCloudInfo->lppLanIPv4);
    FreeList(pCloudInfo->dwWanIPv4Count, pCloudInfo->lppWanIPv4);
    FreeList(pCloudInfo->dwIPv6Count, pCloudInfo->lppIPv6);
    FreeList(pCloudInfo->dwDdnsCount, pCloudInfo->lppDdnsHostNames);
}
