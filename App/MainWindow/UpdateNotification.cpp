#include "UpdateNotification.h"

#include "ApplicationService.h"
#include "MainWindowService.h"
#include "ProgramVersion.h"
#include "StoredSecret.h"
#include "TelvaDebugLog.h"
#include "TelvaServiceDomains.h"
#include "TelvaUtils.h"
#include "WinHttpRequest.h"

#include "Crt.h"
#include "Registry.h"
#include "Sync.h"
#include "Threads.h"
#include "WinApp.h"

#include <cwchar>
#include <new>

namespace {

// The registry strings of the server settings are read into buffers of this many bytes.
constexpr DWORD kTextBytes = 4096;

// One key below HKEY_CURRENT_USER, closed with the object.
class ReadKey {
public:
    // Opens the key for reading, creating it when `create` and it is missing.
    ReadKey(const CString& path, bool create) {
        const LSTATUS status =
            create ? RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                                     nullptr, &m_key, nullptr)
                   : RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &m_key);
        if (status != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~ReadKey() {
        if (m_key)
            RegCloseKey(m_key);
    }
    ReadKey(const ReadKey&) = delete;
    ReadKey& operator=(const ReadKey&) = delete;

    bool IsOpen() const { return m_key != nullptr; }
    bool Dword(LPCWSTR name, DWORD& value) const {
        DWORD type = 0, size = sizeof(value);
        DWORD read = 0;
        if (!m_key ||
            RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof(read))
            return false;
        value = read;
        return true;
    }
    bool Text(LPCWSTR name, CString& value) const {
        WCHAR buffer[kTextBytes / sizeof(WCHAR) + 1] = {};
        DWORD type = 0, size = kTextBytes;
        if (!m_key ||
            RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
                ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return false;
        value = buffer;
        return true;
    }
    bool Binary(LPCWSTR name, std::vector<BYTE>& value) const {
        DWORD type = 0, size = 0;
        if (!m_key || RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_BINARY)
            return false;
        value.resize(size);
        if (RegQueryValueExW(m_key, name, nullptr, &type, value.data(), &size) != ERROR_SUCCESS)
            return false;
        value.resize(size);
        return true;
    }

private:
    HKEY m_key = nullptr;
};

bool EndsWithNoCase(const CString& text, LPCWSTR suffix) {
    const int n = static_cast<int>(wcslen(suffix));
    return text.GetLength() >= n && _wcsicmp(text.Right(n), suffix) == 0;
}

} // namespace

UpdateNotification::~UpdateNotification() {
    Stop();
}

bool UpdateNotification::Start(UpdateCheckCallback callback, ULONGLONG context) {
    m_pCallback = callback;
    m_ullContext = context;
    if (m_hThread)
        return true;
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hCheckEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_nStop = 0;
    if (m_hStopEvent && m_hCheckEvent) {
        unsigned id = 0;
        m_hThread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, &UpdateNotification::ThreadProc, this, 0, &id));
        m_nThreadId = m_hThread ? id : 0;
    }
    if (m_hThread)
        return true;
    TELVA_LOG(TELVA_LOG_ERROR, L"UpdateNotification::Start failed(%d)", GetLastError());
    Stop();
    return false;
}

void UpdateNotification::Stop() {
    if (m_hThread) {
        m_nStop = 1;
        SetEvent(m_hStopEvent);
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
        m_nThreadId = 0;
    }
    for (HANDLE* event : {&m_hCheckEvent, &m_hStopEvent})
        if (*event) {
            CloseHandle(*event);
            *event = nullptr;
        }
}

unsigned __stdcall UpdateNotification::ThreadProc(void* parameter) {
    auto* self = static_cast<UpdateNotification*>(parameter);
    if (self->m_nStop)
        return 0;
    do {
        const HANDLE events[2] = {self->m_hStopEvent, self->m_hCheckEvent};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            break;
        UpdateCheckResult result;
        result.ullContext = self->m_ullContext;
        int secureFailure = 0;
        if (self->_CheckUpdate(&secureFailure) == 1) {
            result.nSuccess = 1;
            result.nNewer = self->m_nNewer;
            result.strProductName = self->m_strProductName;
            result.strInternalProductName = self->m_strInternalProductName;
            result.strOwnVersion = self->m_strOwnVersion;
            result.strOwnBuild = self->m_strOwnBuild;
            result.strManifestVersion = self->m_strManifestVersion;
            result.strManifestBuild = self->m_strManifestBuild;
            result.strDeployment = self->m_strDeployment;
            self->_GetDownloadURL(result.DownloadURLs);
        }
        result.nSecureChannelFailure = secureFailure;
        if (self->m_pCallback)
            self->m_pCallback(&result);
        // A request that came while this check ran is answered by it.
        ResetEvent(self->m_hCheckEvent);
    } while (!self->m_nStop);
    return 0;
}

int UpdateNotification::_CheckUpdate(int* secureFailure) {
    if (!AfxSocketInit())
        return 0;
    *secureFailure = 0;
    m_nManifestOverTls = 0;
    VSoftwareReleaseXml reader;
    if (const int code = _DownloadSoftwareReleaseInfo(reader)) {
        *secureFailure = code == UPDATE_DOWNLOAD_SECURE_FAILURE ? 1 : 0;
        return 0;
    }
    // Only what this manifest offers counts: a manifest that no longer lists the product, or
    // none of its Windows builds in a comparable form, must not announce an earlier find
    // (nor offer its addresses) again.
    m_nNewer = 0;
    m_ChosenEntry = SoftwareReleaseSoftware();
    const SoftwareReleaseApplication* product = nullptr;
    for (size_t i = 0; i < reader.GetCount() && !product; ++i) {
        const SoftwareReleaseApplication& application = reader.GetAt(i);
        if (application.strApplicationName == TELVA_MANIFEST_APPLICATION &&
            application.strCompanyName == TELVA_MANIFEST_COMPANY)
            product = &application;
    }
    if (!product)
        return 1;
    m_strProductName = product->strProductName;
    m_strInternalProductName = product->strInternalProductName;
    for (const SoftwareReleasePlatform& platform : product->Platforms) {
        if (platform.strPlatformName != TELVA_MANIFEST_PLATFORM)
            continue;
        for (const SoftwareReleaseSoftware& entry : platform.Software) {
            m_strManifestVersion = entry.strVersion;
            CString version, build = m_strOwnBuild;
            if (TelvaReadProgramVersion(version, &build)) {
                m_strOwnVersion = version;
                m_strOwnBuild = build;
            }
            m_strManifestBuild = entry.strBuildNumber;
            m_strDeployment = entry.strDeployment;

            int order = _CompareVersion(m_strOwnVersion, m_strManifestVersion);
            if (order == 0 && !m_strOwnBuild.IsEmpty() && !m_strManifestBuild.IsEmpty())
                order = _CompareBuildNumber(m_strOwnBuild, m_strManifestBuild);
            if (order == -2)
                continue;
            m_nNewer = 0;
            m_ChosenEntry = entry;
            if (order != -1)
                continue;
            // A domain controller counts as a workstation here; only a member server takes
            // the server limits.
            TelvaUtils::GetOSVersion();
            const bool server = TelvaUtils::GetCachedOSVersion().wProductType == VER_NT_SERVER;
            m_nNewer = 1;
            const CString& minimum = server ? entry.strWindowsServerOS : entry.strWindowsOS;
            if (!minimum.IsEmpty() && TelvaUtils::CompareOSVersion(minimum) == -1) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"UpdateNotification::_CheckUpdate Not Supported OS(minVersion=%s)", minimum);
                m_nNewer = 0;
            }
            if (m_nNewer || server) {
                const CString& maximum = server ? entry.strMaxWindowsServerOS : entry.strMaxWindowsOS;
                if (!maximum.IsEmpty() && TelvaUtils::CompareOSVersion(maximum) == 1) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"UpdateNotification::_CheckUpdate Not Supported Max OS(minVersion=%s)",
                              maximum);
                    m_nNewer = 0;
                }
            }
        }
    }
    return 1;
}

int UpdateNotification::_CompareVersion(CString a, CString b) {
    for (CString* text : {&a, &b}) {
        const int cut = text->Find(L" (");
        if (cut >= 0)
            *text = text->Left(cut);
    }
    int decided = 0;
    auto compare = [&decided](const CString& x, const CString& y) {
        const long nx = wcstol(x, nullptr, 10), ny = wcstol(y, nullptr, 10);
        if (!decided && nx != ny)
            decided = nx < ny ? -1 : 1;
    };
    for (;;) {
        const int dotA = a.Find(L'.'), dotB = b.Find(L'.');
        if (dotA < 0 && dotB < 0) {
            compare(a, b);
            return decided;
        }
        // A different number of parts cannot be compared, whatever was decided so far.
        if (dotA < 0 || dotB < 0)
            return -2;
        compare(a.Left(dotA), b.Left(dotB));
        a = a.Mid(dotA + 1);
        b = b.Mid(dotB + 1);
    }
}

int UpdateNotification::_CompareBuildNumber(const CString& a, const CString& b) {
    const long na = wcstol(a.Left(4), nullptr, 10), nb = wcstol(b.Left(4), nullptr, 10);
    if (na != nb)
        return na < nb ? -1 : 1;
    const WORD fifthA = a.GetLength() > 4 ? static_cast<WORD>(a[4]) : 0;
    const WORD fifthB = b.GetLength() > 4 ? static_cast<WORD>(b[4]) : 0;
    if (fifthA != fifthB)
        return fifthA < fifthB ? -1 : 1;
    return 0;
}

void UpdateNotification::_GetDownloadURL(std::vector<CString>& urls) {
    urls.clear();
    // A manifest read in the clear may have been written by anyone on the way: it may
    // still tell that a version exists, but none of its addresses is offered.
    if (!m_nManifestOverTls) {
        TELVA_LOG(TELVA_LOG_ERROR, L"UpdateNotification::_GetDownloadURL manifest without TLS, no URL");
        return;
    }
    for (const CString& url : m_ChosenEntry.DownloadURLs) {
        // Only a program fetched over an authenticated channel may be offered: an address
        // in the clear lets anyone on the way swap the installer.
        if (_wcsnicmp(url, L"https://", 8) == 0 && EndsWithNoCase(url, L".exe"))
            urls.push_back(url);
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"UpdateNotification::_GetDownloadURL URL (%d)",
              static_cast<int>(urls.size()));
}

void UpdateNotification::_LoadServerSettings(CString& host, CString& path, int& secure) {
    const IMainWindowService* window = TelvaGetMainWindow();
    host = window && window->GetRegion() == 2 ? TELVA_UPDATE_HOST_REGION_2 : TELVA_UPDATE_HOST_REGION_1;
    path = TELVA_MANIFEST_PATH_SECURE;
    secure = 1;
    const CString root = TelvaGetRegistryRoot();
    {
        ReadKey key(root, true);
        DWORD ssl = 0;
        if (key.Dword(L"SoftwareInfoSSL", ssl))
            secure = ssl != 0 ? 1 : 0;
        CString text;
        if (key.Text(L"SoftwareInfoHost", text) && !text.IsEmpty())
            host = text;
        if (key.Text(L"SoftwareInfoPath", text) && !text.IsEmpty())
            path = text;
    }
    if (path == TELVA_MANIFEST_PATH_SECURE && !secure)
        path = TELVA_MANIFEST_PATH_PLAIN;

    TelvaUpdateProxy proxy;
    TelvaLoadUpdateProxy(proxy);
    m_nProxyMode = proxy.nMode;
    m_strProxyServer = proxy.strServer;
    m_nProxyPort = proxy.nPort;
    m_nProxyAuth = proxy.nAuth;
    m_strProxyUserName = proxy.strUserName;
    m_strProxyPassword = proxy.strPassword;
    m_strProxyAddress = proxy.strAddress;
}

void TelvaLoadUpdateProxy(TelvaUpdateProxy& out) {
    out = TelvaUpdateProxy();
    ReadKey proxy(TelvaGetRegistryRoot() + L"\\Settings\\Proxy", false);
    DWORD value = 0;
    out.nMode = proxy.Dword(L"Mode", value) ? static_cast<int>(value) : 1;
    const bool manual = out.nMode == 2;
    proxy.Text(manual ? L"ProxyServer" : L"AutoProxyServer", out.strServer);
    out.nPort = proxy.Dword(manual ? L"ProxyPort" : L"AutoProxyPort", value) && value >= 1 && value <= 65535
                    ? static_cast<int>(value)
                    : 8080;
    out.nAuth = proxy.Dword(manual ? L"ProxyAuth" : L"AutoProxyAuth", value) && value != 0 ? 1 : 0;
    proxy.Text(manual ? L"ProxyUsername" : L"AutoProxyUsername", out.strUserName);
    std::vector<BYTE> sealed;
    if (proxy.Binary(manual ? L"ProxyPassword" : L"AutoProxyPassword", sealed) && !sealed.empty() &&
        !TelvaOpenSecret(sealed, out.strUserName, out.strPassword))
        out.strPassword.Empty();
    if (manual && !out.strServer.IsEmpty())
        out.strAddress.Format(L"%s:%d", out.strServer, out.nPort);
    else if (manual)
        out.nMode = 1;
    if (!out.nAuth) {
        out.strUserName.Empty();
        out.strPassword.Empty();
    }
}

int UpdateNotification::_DownloadSoftwareReleaseInfo(VSoftwareReleaseXml& reader) {
    CString host, path;
    int secure = 1;
    _LoadServerSettings(host, path, secure);
    CString address;
    address.Format(L"%s%s:%d%s", secure ? L"https://" : L"http://", host, secure ? 443 : 80, path);
    TELVA_LOG(TELVA_LOG_INFO, L"UpdateNotification::_DownloadSoftwareReleaseInfo (%s)", address);

    CWinHttpRequest request(address, &m_nStop);
    if (!m_strProxyAddress.IsEmpty()) {
        request.m_nProxyMode = m_nProxyMode;
        request.m_strProxyServer = m_strProxyAddress;
        if (m_nProxyAuth) {
            request.m_strProxyUserName = m_strProxyUserName;
            request.m_strProxyPassword = m_strProxyPassword;
        }
    }
    request.m_strUserAgent = L"Vorn Telva Windows";
    request.m_strExtraHeaders =
        L"Cache-Control: no-cache\r\nPragma: no-cache\r\nConnection: Keep-Alive\r\n\r\n";
    request.m_strCharset = L"utf-8";
    // No manifest is near this size; a larger answer is no manifest, whoever sends it.
    request.m_llMaxBody = TELVA_MANIFEST_MAX_BYTES;
    int stage = 0;
    if (!request.SendRequest(&stage, L"GET")) {
        const DWORD error = GetLastError();
        if (error == ERROR_WINHTTP_SECURE_FAILURE)
            return UPDATE_DOWNLOAD_SECURE_FAILURE;
        return error == ERROR_FILE_TOO_LARGE || error == ERROR_NOT_ENOUGH_MEMORY ? UPDATE_DOWNLOAD_EMPTY
                                                                                 : UPDATE_DOWNLOAD_NOT_SENT;
    }
    if (request.GetStatusCode() != 200)
        return UPDATE_DOWNLOAD_BAD_STATUS;
    if (request.m_Body.empty())
        return UPDATE_DOWNLOAD_EMPTY;
    std::vector<char>& text = request.m_Body;
    try {
        text.push_back('\0');
    } catch (const std::bad_alloc&) {
        return UPDATE_DOWNLOAD_EMPTY;
    }
    if (reader.Parser(text.data()) != 1)
        return UPDATE_DOWNLOAD_UNREADABLE;
    m_nManifestOverTls = secure;
    return 0;
}
