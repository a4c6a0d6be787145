// What a session learns about its NAS: every address it can be reached under with the
// four ports, its static information (model, firmware, queue limits) and its veto-file
// setting.
#pragma once

#include "NRXLayer.h"
#include "NRXParsers.h"
#include "WinTypes.h"

#include <cstdint>
#include <string>

// The NAS's addresses. The local address, host address and local list go with the HTTP
// and HTTPS ports; the dynamic host name, DDNS names and external address with the
// external ports. The lists are passed on as the NAS sends them.
struct NRXDomainIPInfo {
    WCHAR szMyGroveNasHostName[260];
    WCHAR szDDNSHostName[260];
    WCHAR szDDNSHostNameList[2080];
    WCHAR szExternalIP[260];
    WCHAR szLocalIP[260];
    WCHAR szHostIP[260];
    WCHAR szLocalIPList[2080];
    int nPort;
    int nSSLPort;
    int nExtPort;
    int nExtSSLPort;
};

struct NRXNasStaticInfo {
    WCHAR szModel[260];
    WCHAR szFirmwareVersion[260];
    int64_t llQueueNumLimit;
    int64_t llMsgQueueNumLimit;
};

class CGetDomainIPListJson {
public:
    int Parser(const char* body);
    const std::wstring& GetMyGroveNasHostName() const { return m_strMyGroveNasHostName; }
    const std::wstring& GetDDNSHostName() const { return m_strDDNSHostName; }
    const std::wstring& GetExternalIP() const { return m_strExternalIP; }
    const std::wstring& GetLocalIP() const { return m_strLocalIP; }
    const std::wstring& GetHostIP() const { return m_strHostIP; }
    const std::wstring& GetLocalIPList() const { return m_strLocalIPList; }
    const std::wstring& GetDDNSHostNameList() const { return m_strDDNSHostNameList; }

    int m_nStatus = -1; // 0 for "status" 1 or none, else -1
    int m_nPort = 0;
    int m_nSSLPort = 0;
    int m_nExtPort = 0;
    int m_nExtSSLPort = 0;

private:
    std::wstring m_strMyGroveNasHostName;
    std::wstring m_strDDNSHostName;
    std::wstring m_strExternalIP;
    std::wstring m_strLocalIP;
    std::wstring m_strHostIP;
    std::wstring m_strLocalIPList;
    std::wstring m_strDDNSHostNameList;
};

class CTelvaGetNASStaticInfoJson {
public:
    int Parser(const char* body);
    int m_nStatus = -1; // mapped
    NRXNasStaticInfo m_info{};
};

class CGetVetoFilesJson : public CNRXJsonParser {
public:
    int Parser(const char* body) override;
    const std::wstring& GetVetoFiles() const { return m_strVetoFiles; }
    int m_nStatus = -1; // as sent

private:
    std::wstring m_strVetoFiles;
};

// Result 0 with out status 0 when the list was read; out status -1 when the NAS said
// otherwise, 8 when an address was too long to keep (the others are still filled).
int NRXGetDomainIPList(NRXAuthContext* pContext, LPCWSTR host, int port, int nUnused, LPCWSTR lpUnused,
                       int* pCancel, NRXDomainIPInfo* pInfo, int* pStatus);
int NRXTelvaGetNASStaticInfo(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, int* pCancel,
                             NRXNasStaticInfo* pInfo, int* pStatus);
// Result 9 with the needed size written back when the buffer is too small.
int NRXTelvaGetVetoFiles(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, int* pCancel,
                         int* pSize, LPWSTR lpBuffer);
