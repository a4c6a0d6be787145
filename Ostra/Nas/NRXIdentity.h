// Who the NAS is, which versions it runs and whether the sync application is installed
// and switched on: the identity before login (prepare CGIs), the identity with a
// session, the system information, the web file manager's version, the sync
// application's settings and the application package list.
#pragma once

#include "NRXLayer.h"
#include "NRXParsers.h"
#include "NRXRequest.h"
#include "WinTypes.h"

#include <string>

struct NRXNasUIDInfo {
    int bBooting;
    int bRecovering;
    int bBackupRestoring;
    int bMigrating;
    int bSyncCGI;
    int bFastCGI;
    int bUserType;
    WCHAR szUID[260];
    WCHAR szSUID[260];
    WCHAR szMAC[260];
    WCHAR szCUID[260];
    WCHAR szUserCUID[260];
    WCHAR szTelvaVersion[260];
    WCHAR szBundlVersion[260];
    WCHAR szVersioningVersion[260];
};

struct NRXVersionInfo {
    WCHAR szVersion[260];
    WCHAR szBuild[260];
};

struct NRXOrvelInfo {
    int bFunctionEnabled;
    int bUserEnabled;
    int bHomeExist;
    int bTeamFolderExist;
    int bClusterSupport;
    int nClusterStatus;
    WCHAR szSlaveID[260];
};

// The prepare and identity replies. The status is -1 before parsing, 0 when the reply
// has none, else the mapped NAS status.
class CShareGetUIDJson : public CNRXJsonParser {
public:
    int Parser(const char* body) override;
    int m_nStatus = -1;
    NRXNasUIDInfo m_info{};
};

class CGetVersionJson : public CNRXJsonParser {
public:
    int Parser(const char* body) override;
    const std::wstring& GetVersion() const { return m_strVersion; }
    const std::wstring& GetBuild() const { return m_strBuild; }

private:
    std::wstring m_strVersion;
    std::wstring m_strBuild;
};

class CSysInfoXml : public NRXXml::VXmlParserBase {
public:
    int Parser(const char* body) override;
    const std::wstring& GetCUID() const { return m_strCUID; }
    const std::wstring& GetSUID() const { return m_strSUID; }

private:
    std::wstring m_strCUID;
    std::wstring m_strSUID;
};

class CTelvaBundlXml : public NRXXml::VXmlParserBase {
public:
    int Parser(const char* body) override;
    int m_bInstalled = 0;
    int m_bEnabled = 0;
};

class CGetOrvelInfoJson {
public:
    int Parser(const char* body);
    // With it set, a reply without the home or team-folder member is incomplete.
    int m_bStrict = 0;
    int m_bComplete = 0;
    int m_bFunctionEnabled = 0;
    int m_bUserEnabled = 0;
    int m_bHomeExist = 1;
    int m_bTeamFolderExist = 1;
    int m_bClusterSupport = 0;
    int m_nClusterStatus = 0;
    std::wstring m_strSlaveID;
};

int NRXGetNASUserUID(LPCWSTR host, int port, int tlsPort, int bUseTLS, LPCWSTR userName, LPCWSTR userAgent,
                     int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                     LPCWSTR forwardedFor, int* pTimeoutMs, int* pCancel, NRXNasUIDInfo* pInfo,
                     NRXProxyInfo* pProxyInfo);
int DorviManQueryUID(NRXAuthContext* pContext, LPCWSTR host, int port, int* pCancel, int* pStatus,
                     NRXNasUIDInfo* pInfo);
int NRXGetSysInfo(NRXAuthContext* pContext, LPCWSTR host, int port, int* pCancel, NRXNasUIDInfo* pInfo);
int NRXGetVersion(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR userAgent, int bUseTLS,
                  int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                  LPCWSTR forwardedFor, int* pCancel, int* pCode, NRXVersionInfo* pInfo);
int DorviManGetTelvaInformation(NRXAuthContext* pContext, LPCWSTR host, int port, int* pCancel,
                                LPCWSTR slaveId, int* pStatus, NRXOrvelInfo* pInfo);
int NRXCheckTelvaBundl(NRXAuthContext* pContext, LPCWSTR host, int port, int* pCancel, int* pInstalled,
                       int* pEnabled);
