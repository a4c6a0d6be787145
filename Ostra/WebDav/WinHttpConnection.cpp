// The WebDAV connection: its session, opening on the root collection, closing and
// reconnecting, the proxy set-up, and the path operations of the connection.
#include "WinHttpConnection.h"

#include "Memory.h"
#include "OstraTransports.h"
#include "Text.h"
#include "VHelpers.h"
#include "WinHttpFile.h"
#include "WinHttpRequestHandle.h"
#include "WinHttpUrl.h"

#include <cstring>
#include <cwchar>
#include <new>

using webdav::PlatformError;

namespace {

constexpr DWORD kFullUrl = 0x2;
constexpr DWORD kRequestFlagsHttp = WINHTTP_FLAG_ESCAPE_PERCENT;
constexpr DWORD kRequestFlagsHttps = WINHTTP_FLAG_ESCAPE_PERCENT | WINHTTP_FLAG_SECURE;

std::wstring Text(LPCWSTR text) {
    return text ? text : L"";
}

} // namespace

CVConnection* VNewWinHttpConnection() {
    return new (std::nothrow) CVWinHttpConnection();
}

CVConnection* VNewWinHttpConnection(LPCWSTR lpProxyServer, LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword) {
    return new (std::nothrow) CVWinHttpConnection(lpProxyServer, lpProxyUser, lpProxyPassword);
}

CVWinHttpConnection::CVWinHttpConnection() {
    m_nConnectionType = OSTRA_CONNECTION_WEBDAV;
}

CVWinHttpConnection::CVWinHttpConnection(LPCWSTR lpProxyServer, LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword)
    : CVWinHttpConnection() {
    m_bProxyMode = 1;
    m_strProxyServer = Text(lpProxyServer);
    m_strProxyUser = Text(lpProxyUser);
    m_strProxyPassword = Text(lpProxyPassword);
    m_bProxyCredentials = lpProxyUser && lpProxyPassword ? 1 : 0;
}

CVWinHttpConnection::~CVWinHttpConnection() {
    if (m_hConnect)
        WinHttpCloseHandle(m_hConnect);
    if (m_hSession)
        WinHttpCloseHandle(m_hSession);
    ReleaseProxyConfig();
}

void CVWinHttpConnection::ReleaseProxyConfig() {
    GlobalFree(m_ProxyConfig.lpszAutoConfigUrl);
    GlobalFree(m_ProxyConfig.lpszProxy);
    GlobalFree(m_ProxyConfig.lpszProxyBypass);
    m_ProxyConfig = {};
}

void CVWinHttpConnection::ClearStored() {
    m_strScheme.clear();
    m_strHost.clear();
    m_nPort = 0;
    m_strRootFolder.clear();
    m_strAddressPrefix.clear();
    m_dwRequestFlags = 0;
    m_dwOpenFlags = 0;
    m_strUserName.clear();
    m_strPassword.clear();
    ClearPath();
}

int CVWinHttpConnection::GetConnectionType() {
    return OSTRA_CONNECTION_WEBDAV;
}

int CVWinHttpConnection::GetConnectionScheme() {
    return (m_dwRequestFlags & WINHTTP_FLAG_SECURE) ? OSTRA_SCHEME_WEBDAV_HTTPS : OSTRA_SCHEME_WEBDAV_HTTP;
}

int CVWinHttpConnection::SetUpProxy(const std::wstring& url, DWORD dwFlags) {
    if (dwFlags & 0x8) {
        if (!WinHttpGetIEProxyConfigForCurrentUser(&m_ProxyConfig))
            return PlatformError();
        int result = 0;
        if (m_ProxyConfig.lpszProxy) {
            WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, m_ProxyConfig.lpszProxy,
                                    m_ProxyConfig.lpszProxyBypass};
            if (!WinHttpSetOption(m_hSession, WINHTTP_OPTION_PROXY, &info, sizeof(info)))
                result = PlatformError();
        }
        if (m_ProxyConfig.fAutoDetect || m_ProxyConfig.lpszAutoConfigUrl) {
            WINHTTP_AUTOPROXY_OPTIONS options{};
            if (m_ProxyConfig.fAutoDetect) {
                options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
                options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
            }
            if (m_ProxyConfig.lpszAutoConfigUrl) {
                options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
                options.lpszAutoConfigUrl = m_ProxyConfig.lpszAutoConfigUrl;
            }
            options.fAutoLogonIfChallenged = FALSE;
            WINHTTP_PROXY_INFO answer{};
            if (!WinHttpGetProxyForUrl(m_hSession, url.c_str(), &options, &answer))
                return PlatformError();
            if (!WinHttpSetOption(m_hSession, WINHTTP_OPTION_PROXY, &answer, sizeof(answer)))
                result = PlatformError();
            GlobalFree(answer.lpszProxy);
            GlobalFree(answer.lpszProxyBypass);
        }
        return result;
    }
    if (dwFlags & 0x10) {
        if (m_strProxyServer.empty())
            return ERROR_INVALID_PARAMETER;
        WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, const_cast<LPWSTR>(m_strProxyServer.c_str()),
                                nullptr};
        if (!WinHttpSetOption(m_hSession, WINHTTP_OPTION_PROXY, &info, sizeof(info)))
            return PlatformError();
    }
    return 0;
}

int CVWinHttpConnection::CheckRoot(HINTERNET hConnect, DWORD dwRequestFlags, const std::wstring& rootFolder,
                                   const std::wstring& user, const std::wstring& password) {
    std::unique_ptr<DavResourceList> list;
    DWORD status = 0;
    const int code = SendPropFind(hConnect, dwRequestFlags, rootFolder, user, password, 0, list,
                                  DAV_PROP_RESOURCETYPE, &status);
    // A URL the server has no collection for (a file's URL with its "/" is not found)
    // names no root.
    if (code != 0)
        return status == 404 || status == 409 ? ERROR_BAD_NETPATH : code;
    if (!list->First() || !IsDavDirectory(*list->First()))
        return ERROR_BAD_NETPATH;
    return 0;
}

int CVWinHttpConnection::Open(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nOption,
                              DWORD dwFlags, LPCWSTR, LPCWSTR, int*, LONG*, DWORD*, OstraNASAddressInfo*,
                              int*, OstraTwoStepInfo*, BOOL) {
    if ((lpUserName && !lpUserName[0]) || (lpPassword && !lpPassword[0]))
        return ERROR_LOGON_FAILURE;
    if (m_hSession || m_hConnect)
        return -1;
    if (dwFlags & 0x1)
        return ERROR_INVALID_PARAMETER;
    if (!lpUrl)
        return ERROR_INVALID_PARAMETER;

    WCHAR scheme[33] = {}, host[257] = {}, path[2049] = {};
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = 33;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 257;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2049;
    if (!WinHttpCrackUrl(lpUrl, 0, 0, &parts))
        return PlatformError();
    std::wstring schemeText;
    if (win32::CompareNoCase(scheme, L"http") == 0)
        schemeText = L"http";
    else if (win32::CompareNoCase(scheme, L"https") == 0)
        schemeText = L"https";
    else
        return ERROR_INVALID_PARAMETER;

    ReleaseProxyConfig();
    m_hSession = WinHttpOpen(L"Ostra WinHttp Agent", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
    if (!m_hSession)
        return PlatformError();
    if (m_bProxyMode)
        if (int code = SetUpProxy(lpUrl, dwFlags))
            return code;
    HINTERNET hConnect = WinHttpConnect(m_hSession, host, parts.nPort, 0);
    if (!hConnect)
        return PlatformError();
    const DWORD requestFlags = schemeText == L"https" ? kRequestFlagsHttps : kRequestFlagsHttp;
    const std::wstring user = Text(lpUserName);
    const std::wstring password = Text(lpPassword);
    if (int code = CheckRoot(hConnect, requestFlags, NormalizeDavPath(path, true), user, password)) {
        WinHttpCloseHandle(hConnect);
        return code;
    }
    const std::wstring rootFolder = NormalizeDavPath(path, false);
    const std::wstring prefix = schemeText + L"://" + host + L":" + std::to_wstring(parts.nPort);
    SetPath((prefix + rootFolder).c_str(), lpUserName, lpPassword, nOption, dwFlags);
    m_hConnect = hConnect;
    m_strScheme = schemeText;
    m_strHost = host;
    m_nPort = parts.nPort;
    m_strRootFolder = rootFolder;
    m_strAddressPrefix = prefix;
    m_dwRequestFlags = requestFlags;
    m_dwOpenFlags = dwFlags;
    m_strUserName = user;
    m_strPassword = password;
    return 0;
}

int CVWinHttpConnection::Close(int) {
    int result = 0;
    if (!m_hConnect) {
        result = -1;
    } else if (WinHttpCloseHandle(m_hConnect)) {
        m_hConnect = nullptr;
        ClearStored();
    } else {
        result = PlatformError();
    }
    if (m_hSession) {
        if (!WinHttpCloseHandle(m_hSession))
            result = PlatformError();
        m_hSession = nullptr;
    }
    ReleaseProxyConfig();
    return result;
}

int CVWinHttpConnection::Reconnect(LONG*) {
    if (!m_hSession || !m_hConnect) {
        ClearStored();
        return -1;
    }
    if (!WinHttpCloseHandle(m_hConnect))
        return PlatformError();
    m_hConnect = nullptr;
    if (!WinHttpCloseHandle(m_hSession))
        return PlatformError();
    m_hSession = nullptr;

    ReleaseProxyConfig();
    int code = 0;
    HINTERNET hConnect = nullptr;
    m_hSession = WinHttpOpen(L"Ostra WinHttp Agent", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
    if (!m_hSession)
        code = PlatformError();
    if (!code && m_bProxyMode)
        code = SetUpProxy(GetPathName(), m_dwOpenFlags);
    if (!code && !(hConnect = WinHttpConnect(m_hSession, m_strHost.c_str(), m_nPort, 0)))
        code = PlatformError();
    if (!code)
        code = CheckRoot(hConnect, m_dwRequestFlags, NormalizeDavPath(m_strRootFolder, true), m_strUserName,
                         m_strPassword);
    if (code) {
        if (hConnect)
            WinHttpCloseHandle(hConnect);
        ClearStored();
        return code;
    }
    m_hConnect = hConnect;
    return 0;
}

bool CVWinHttpConnection::RelativeOfUrl(const std::wstring& url, std::wstring& relative) const {
    const std::wstring& root = m_strPathName;
    if (root.empty() || url.size() < root.size() ||
        win32::CompareNoCase(std::wstring_view(url).substr(0, root.size()), root) != 0)
        return false;
    // /dav2 begins with /dav but is another collection.
    if (url.size() > root.size() && url[root.size()] != L'/' && root.back() != L'/')
        return false;
    relative = url.substr(root.size());
    return !VHasDotComponent(relative);
}

bool CVWinHttpConnection::ArgumentPath(DWORD dwFlags, LPCWSTR lpPath, std::wstring& path) const {
    if (!lpPath)
        return false;
    if (dwFlags & kFullUrl) {
        if (!RelativeOfUrl(lpPath, path))
            return false;
        // The root URL itself names the root collection.
        if (path.empty())
            path = L"/";
        return true;
    }
    // A path without its leading separator would be glued onto the root folder's last
    // name ("/dav/sub" and "X/a.txt" make "/dav/subX/a.txt"), a sibling of the root.
    if (lpPath[0] != L'/' && lpPath[0] != L'\\')
        return false;
    // Either separator begins it; the server's paths take "/".
    path = lpPath;
    for (auto& c : path)
        if (c == L'\\')
            c = L'/';
    // A "." or ".." segment would reach beyond the root once the server resolves it.
    return !VHasDotComponent(NormalizeDavPath(path, false));
}

int CVWinHttpConnection::OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                                  DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags,
                                  BOOL bCaseCheck, LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel,
                                  LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
                                  OstraFileInformation* pInfo, int* pExisted, CVFile** ppFile) {
    if (!ppFile)
        return ERROR_INVALID_PARAMETER;
    std::wstring path;
    if (!ArgumentPath(dwOpenFlags, lpPath, path))
        return ERROR_INVALID_PARAMETER;
    CVWinHttpFileBase* object = nullptr;
    if (dwDesiredAccess & FILE_LIST_DIRECTORY) {
        path = NormalizeDavPath(path, true);
        object = new (std::nothrow) CVWinHttpDirectory(this);
    } else {
        path = NormalizeDavPath(path, false);
        object = new (std::nothrow) CVWinHttpFile(this);
    }
    if (!object)
        return ERROR_NOT_ENOUGH_MEMORY;
    CVFile* cell = object;
    const int code = CVConnectionBase::OpenFile(dwOpenFlags, path.c_str(), dwDesiredAccess, dwShareMode,
                                                dwCreationDisposition, dwFlagsAndAttributes, dwInfoFlags,
                                                bCaseCheck, lpOpenWord, nOpenSwitch, pbCancel, lpProgress,
                                                lpContext, nCloudKind, pInfo, pExisted, &cell);
    if (code != 0) {
        delete object;
        return code;
    }
    *ppFile = object;
    return 0;
}

int CVWinHttpConnection::CloseFile(CVFile* pFile) {
    if (!pFile)
        return ERROR_INVALID_HANDLE;
    const int code = CVConnectionBase::CloseFile(pFile);
    if (code == 0)
        delete pFile;
    return code;
}

int CVWinHttpConnection::GetInformation(DWORD dwFlags, LPCWSTR, LONG* pbCancel,
                                        OstraConnectionInformation* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    memset(pInfo, 0, sizeof(*pInfo));
    int result = -1;
    if (dwFlags & 0x1) {
        wcsncpy(pInfo->szPathName, GetPathName(), OSTRA_MAX_PATH_TEXT - 1);
        pInfo->szPathName[OSTRA_MAX_PATH_TEXT - 1] = L'\0';
    }
    if (dwFlags & 0x2)
        pInfo->nConnectionType = GetConnectionType();
    if (dwFlags & 0x4)
        pInfo->nConnectionScheme = GetConnectionScheme();
    if (dwFlags & 0x7)
        result = 0;
    if (dwFlags & (0x40000000 | 0x8)) {
        CVWinHttpDirectory root(this);
        if (!IsResourcePresent(L"/")) {
            result = ERROR_FILE_NOT_FOUND;
        } else if (root.SetName(L"/", GENERIC_READ, 7, OPEN_EXISTING, 0, 0) != 0) {
            result = -1;
        } else {
            result = root.GetFolderAccessRight(pbCancel, &pInfo->nAccessRight);
        }
        root.FindClose();
        root.Close();
    }
    return result;
}

int CVWinHttpConnection::CopyFile(CVFile* pSource, CVFile* pDestination, LPPROGRESS_ROUTINE, LPVOID, LONG*,
                                  DWORD, LPCWSTR) {
    if (!pSource || !pDestination)
        return -1;
    return CopyResource(pSource->GetPathName(FALSE), pDestination->GetPathName(FALSE));
}

int CVWinHttpConnection::MoveFile(CVFile* pSource, CVFile* pDestination, DWORD, LPCWSTR, LONG*) {
    if (!pSource || !pDestination)
        return -1;
    return MoveResource(pSource->GetPathName(FALSE), pDestination->GetPathName(FALSE));
}

int CVWinHttpConnection::MoveFileToPath(CVFile** ppFile, LPCWSTR lpDestination, DWORD, LPCWSTR lpOpenWord,
                                        LONG* pbCancel) {
    if (!ppFile || !*ppFile || !lpDestination)
        return -1;
    const std::wstring from = (*ppFile)->GetPathName(FALSE);
    if (from.empty() || !lpDestination[0])
        return -1;
    std::wstring to;
    // The root URL itself names no place a file can move to (the move would replace the
    // root, and the file in it, on the server).
    if (!RelativeOfUrl(lpDestination, to) || !BelowRoot(to))
        return ERROR_INVALID_PARAMETER;
    if (int code = CloseFile(*ppFile))
        return code;
    *ppFile = nullptr;
    if (int code = MoveResource(from, to))
        return code;
    BOOL directory = FALSE;
    const DWORD access =
        IsPathDirectory(0, to.c_str(), FALSE, nullptr, pbCancel, &directory) == 0 && directory
            ? FILE_LIST_DIRECTORY
            : GENERIC_READ | GENERIC_WRITE;
    CVFile* moved = nullptr;
    const int code = OpenFile(0, to.c_str(), access, 7, OPEN_EXISTING, 0, 0, FALSE, lpOpenWord, 0, pbCancel,
                              nullptr, nullptr, 0, nullptr, nullptr, &moved);
    if (code == 0)
        *ppFile = moved;
    return code;
}

int CVWinHttpConnection::IsPathDirectory(DWORD dwFlags, LPCWSTR lpPath, BOOL, LPCWSTR, LONG*,
                                         BOOL* pbDirectory) {
    if (!m_hConnect || (dwFlags & 0x1))
        return -1;
    std::wstring path;
    if (!ArgumentPath(dwFlags, lpPath, path))
        return ERROR_INVALID_PARAMETER;
    if (!pbDirectory)
        return -1;
    std::unique_ptr<DavResourceList> list;
    if (int code = PropFindSelection(NormalizeDavPath(path, true), 0, list, DAV_PROP_RESOURCETYPE))
        return code;
    if (const DavResourceItem* item = list->First())
        *pbDirectory = IsDavDirectory(*item) ? TRUE : FALSE;
    return 0;
}

int CVWinHttpConnection::GetPathInformation(DWORD dwFlags, DWORD dwInfoFlags, LPCWSTR lpPath, BOOL, LPCWSTR,
                                            LONG*, OstraFileInformation* pInfo) {
    if (!m_hConnect || !pInfo)
        return -1;
    if (dwFlags & 0x1)
        return ERROR_INVALID_PARAMETER;
    std::wstring path;
    if (!ArgumentPath(dwFlags, lpPath, path))
        return ERROR_INVALID_PARAMETER;
    std::unique_ptr<DavResourceList> list;
    if (int code = PropFind(path, 0, list, dwInfoFlags))
        return code;
    if (!list->First())
        return ERROR_FILE_NOT_FOUND;
    CVWinHttpFileBase::FillInformation(*this, *list->First(), dwInfoFlags, false, pInfo);
    return 0;
}

int CVWinHttpConnection::IsServerPathPresent(DWORD dwFlags, LPCWSTR lpPath) {
    std::wstring path;
    if (!ArgumentPath(dwFlags, lpPath, path))
        return 0;
    return IsResourcePresent(NormalizeDavPath(path, true)) || IsResourcePresent(NormalizeDavPath(path, false))
               ? 1
               : 0;
}

int CVWinHttpConnection::IsServerPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, LPCWSTR, LPCWSTR,
                                               BOOL* pbPresent) {
    const int present = IsServerPathPresent(dwFlags, lpPath);
    if (pbPresent)
        *pbPresent = present;
    return present ? 0 : -1;
}

int CVWinHttpConnection::DeleteServerPath(LPCWSTR lpUrl) {
    std::wstring path;
    if (!lpUrl || !RelativeOfUrl(lpUrl, path))
        return ERROR_INVALID_PARAMETER;
    // The root itself is the user's whole folder on the server, never one item of it.
    if (NormalizeDavPath(path, false).empty())
        return ERROR_INVALID_PARAMETER;
    return DeleteResource(path);
}

int CVWinHttpConnection::RenameFile(CVFile*, LPCWSTR) {
    return -1;
}
