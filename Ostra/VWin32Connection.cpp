#include "VWin32Connection.h"

#include "OstraApi.h"
#include "OstraLog.h"
#include "ShellPidl.h"
#include "VCloudFileBinder.h"
#include "VCloudFiles.h"
#include "VHelpers.h"
#include "VNetShareRegistry.h"
#include "VWin32Directory.h"
#include "VWin32File.h"

#include "InternetUrl.h"
#include "ShellFolders.h"
#include "ShellInfo.h"
#include "ShellPaths.h"

#include <new>

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

void ToBackslashes(std::wstring& path) {
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
}

std::wstring WithoutTrailingSeparator(const std::wstring& path) {
    std::wstring out = path;
    if (!out.empty() && IsSeparator(out.back()))
        out.pop_back();
    return out;
}

// Splits a WebDAV address: its scheme name, host, port and path (without one trailing
// "/"). 0, or the error of VCanonicalizeUrl.
int SplitDavUrl(LPCWSTR url, std::wstring& scheme, std::wstring& host, INTERNET_PORT& port,
                std::wstring& path) {
    if (int code = VCanonicalizeUrl(url, scheme, host, port, path))
        return code;
    if (!path.empty() && path.back() == L'/')
        path.pop_back();
    return 0;
}

} // namespace

int VLongPathForm(int scheme, const std::wstring& path, std::wstring& out) {
    if (scheme == OSTRA_SCHEME_LOCAL) {
        if (path.find(L"\\\\?\\") != std::wstring::npos)
            out = path;
        else if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\')
            out = L"\\\\?\\UNC\\" + path.substr(2); // a share path given to a local root
        else
            out = L"\\\\?\\" + path;
        return 0;
    }
    if (path.find(L"\\\\?\\UNC\\") != std::wstring::npos) {
        out = path;
        return 0;
    }
    if (path.size() <= 2)
        return -1;
    std::wstring rest = path;
    if (rest.find(L"\\\\") != std::wstring::npos)
        rest = rest.substr(2);
    out = L"\\\\?\\UNC\\" + rest;
    return 0;
}

bool VHasDotName(std::wstring_view path) {
    // Asked of every path a tree is asked about: only a dot that begins a name can begin "."
    // or "..", so the path is searched for dots rather than cut into its names.
    for (size_t at = path.find(L'.'); at != std::wstring_view::npos; at = path.find(L'.', at + 1)) {
        if (at > 0 && !IsSeparator(path[at - 1]))
            continue;
        size_t end = at + 1;
        if (end < path.size() && path[end] == L'.')
            ++end;
        if (end < path.size() && !IsSeparator(path[end]))
            continue;
        // "\\.\" is a prefix, not a name.
        if (end == at + 1 && at == 2 && path.compare(0, 4, L"\\\\.\\") == 0)
            continue;
        return true;
    }
    return false;
}

std::wstring VSpecialFolderPath(int csidl) {
    PIDLIST_ABSOLUTE list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &list)) || !list)
        return {};
    CShellPidl pidl(static_cast<LPCITEMIDLIST>(list));
    CoTaskMemFree(list);
    return pidl.GetPath();
}

void VClearFileInformation(OstraFileInformation& info) {
    info.szPathName[0] = info.szName[0] = info.szDisplayName[0] = L'\0';
    info.nSmallIconIndex = info.nOpenIconIndex = info.nAccessRight = 0;
    info.dwSFAttributes = info.dwAttributes = 0;
    info.bHaveChild = info.nPrivilegeEx = info.nVersioningSupport = info.nMaxFileList = 0;
    info.ftCreationTime = info.ftLastAccessTime = info.ftLastWriteTime = FILETIME{};
    info.llFileSize = 0;
    info.szOrvelShareID[0] = L'\0';
    info.nOrvelType = 0;
}

void VCopyRecordText(WCHAR (&field)[OSTRA_MAX_PATH_TEXT], const std::wstring& text) {
    const size_t n = std::min(text.size(), static_cast<size_t>(OSTRA_MAX_PATH_TEXT - 1));
    wmemcpy(field, text.c_str(), n);
    field[n] = 0;
}

void VCopyRecordText(WCHAR (&field)[OSTRA_MAX_PATH_TEXT], LPCWSTR text) {
    const size_t n = text ? wcsnlen(text, OSTRA_MAX_PATH_TEXT - 1) : 0;
    wmemcpy(field, text ? text : L"", n);
    field[n] = 0;
}

void VShellIconIndexes(LPCWSTR lpPath, int* pSmall, int* pOpen) {
    SHFILEINFOW small{}, open{};
    if (SHGetFileInfoW(lpPath, 0, &small, sizeof(small), SHGFI_SYSICONINDEX | SHGFI_SMALLICON) &&
        SHGetFileInfoW(lpPath, 0, &open, sizeof(open),
                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON)) {
        *pSmall = small.iIcon;
        *pOpen = open.iIcon;
    }
}

int VShellAttributes(LPCWSTR lpPath, DWORD* pAttributes) {
    CShellPidl pidl(lpPath);
    if (pidl.IsNull())
        return -1;
    CShellPidl parent = pidl.Parent();
    VDesktopFolder desktop;
    if (!desktop.Get())
        return -1;
    IShellFolder* folder = nullptr;
    if (CShellPidl::Size(parent.Get()) == 0) {
        folder = desktop.Get();
        folder->AddRef();
    } else if (FAILED(desktop->BindToObject(parent.Get(), nullptr, IID_IShellFolder,
                                            reinterpret_cast<void**>(&folder))) ||
               !folder) {
        return -1;
    }
    SFGAOF mask = 0x82038000u;
    PCUITEMID_CHILD items[] = {pidl.LastItem()};
    const HRESULT hr = folder->GetAttributesOf(1, items, &mask);
    folder->Release();
    if (hr != S_OK)
        return -1;
    if (pAttributes)
        *pAttributes = mask;
    return 0;
}

CVWin32Connection::CVWin32Connection() {
    m_nConnectionType = OSTRA_CONNECTION_LOCAL;
    m_nConnectionScheme = OSTRA_SCHEME_LOCAL;
}

CVWin32Connection::~CVWin32Connection() {
    if (m_pShareRecord)
        VNetShareRegistry::Instance().Release(m_pShareRecord);
}

int CVWin32Connection::LongPathForm(const std::wstring& path, std::wstring& out) const {
    return VLongPathForm(m_nConnectionScheme, path, out);
}

int CVWin32Connection::StripRoot(LPCWSTR lpPath, bool extendedCompare, std::wstring& out) const {
    const bool dav =
        m_nConnectionScheme == OSTRA_SCHEME_WEBDAV_HTTP || m_nConnectionScheme == OSTRA_SCHEME_WEBDAV_HTTPS;
    const std::wstring_view given = lpPath ? lpPath : L"";
    // Every path question of a tree comes here: where no forward slash needs turning, the
    // path and the root are compared as they are, and only the rest is copied.
    if (!extendedCompare && (dav || (given.find(L'/') == std::wstring_view::npos &&
                                     m_strPathName.find(L'/') == std::wstring::npos))) {
        std::wstring_view root = m_strPathName;
        if (root.empty()) {
            out.assign(given);
            return 0;
        }
        if (!m_strExtendedRoot.empty() && VHasDotName(given))
            return ERROR_INVALID_NAME;
        if (IsSeparator(root.back()))
            root.remove_suffix(1);
        if (given.size() >= root.size() && win32::StartsWithNoCase(given, root)) {
            const std::wstring_view rest = given.substr(root.size());
            if (rest.empty() || IsSeparator(rest[0])) {
                out.assign(rest);
                return 0;
            }
        }
        return ERROR_PATH_NOT_FOUND;
    }
    std::wstring path(given);
    std::wstring root = m_strPathName;
    if (!dav) {
        ToBackslashes(path);
        ToBackslashes(root);
    }
    if (root.empty()) {
        out = path;
        return 0;
    }
    if (!m_strExtendedRoot.empty() && VHasDotName(path))
        return ERROR_INVALID_NAME;
    if (extendedCompare) {
        std::wstring p, r;
        if (LongPathForm(path, p) != 0 || LongPathForm(root, r) != 0)
            return -1;
        path = std::move(p);
        root = std::move(r);
    }
    const std::wstring trimmed = WithoutTrailingSeparator(root);
    // Only the root itself and what lies below it: a path outside must never be taken for
    // the root, or an operation meant for it would reach the whole tree.
    if (path.size() >= trimmed.size() && win32::StartsWithNoCase(path, trimmed)) {
        std::wstring rest = path.substr(trimmed.size());
        if (rest.empty() || IsSeparator(rest[0])) {
            out = std::move(rest);
            return 0;
        }
    }
    return ERROR_PATH_NOT_FOUND;
}

int CVWin32Connection::RootPath(DWORD dwFlags, LPCWSTR lpPath, bool extendedCompare,
                                std::wstring& out) const {
    // Every path question of a tree is spelt here: the rest of the path is kept per thread,
    // so that its text is not made anew for each.
    thread_local std::wstring rest;
    if (dwFlags & 0x2) {
        if (int code = StripRoot(lpPath, extendedCompare, rest))
            return code;
    } else {
        rest = lpPath ? lpPath : L"";
    }
    ToBackslashes(rest);
    if (m_strExtendedRoot.empty()) {
        out = rest;
        return 0;
    }
    if (VHasDotName(rest))
        return ERROR_INVALID_NAME;
    const bool joined = !rest.empty() && rest[0] == L'\\';
    out.clear();
    out.reserve(m_strExtendedRoot.size() + (joined ? 0 : 1) + rest.size());
    out += m_strExtendedRoot;
    if (!joined)
        out += L'\\';
    out += rest;
    return 0;
}

int CVWin32Connection::CheckDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW((path + L"\\").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return static_cast<int>(GetLastError());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_PATH_NOT_FOUND;
}

int CVWin32Connection::Open(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nOption, DWORD dwFlags,
                            LPCWSTR, LPCWSTR, int*, LONG*, DWORD*, OstraNASAddressInfo*, int*,
                            OstraTwoStepInfo*, BOOL) {
    if (m_pShareRecord)
        return -1;
    if (dwFlags & 0x1)
        return OpenSpecialFolder(static_cast<int>(reinterpret_cast<intptr_t>(lpUrl)), lpUserName, lpPassword,
                                 nOption, dwFlags);
    if (!lpUrl || !lpUrl[0])
        return ERROR_INVALID_PARAMETER;
    if (PathIsURLW(lpUrl))
        return OpenUrl(lpUrl, lpUserName, lpPassword, nOption, dwFlags);
    if (PathIsUNCW(lpUrl))
        return OpenUnc(lpUrl, lpUserName, lpPassword, nOption, dwFlags);
    return OpenLocal(lpUrl, lpUserName, lpPassword, nOption, dwFlags);
}

int CVWin32Connection::OpenSpecialFolder(int csidl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nMode,
                                         DWORD dwFlags) {
    const std::wstring path = VSpecialFolderPath(csidl);
    if (path.empty())
        return -1;
    m_strAddressRoot = path + L"\\";
    m_strPlainRoot = path;
    m_nConnectionScheme = OSTRA_SCHEME_LOCAL;
    LongPathForm(path, m_strExtendedRoot);
    if (int code = CheckDirectory(m_strExtendedRoot))
        return code;
    if (int code = SetPath(m_strAddressRoot.c_str(), lpUserName, lpPassword, nMode, dwFlags))
        return code;
    m_strUserName.clear();
    m_strPassword.clear();
    m_nConnectMode = nMode;
    m_dwOpenFlags = dwFlags;
    return 0;
}

int CVWin32Connection::OpenUrl(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nMode,
                               DWORD dwFlags) {
    std::wstring scheme, host, path;
    INTERNET_PORT port = 0;
    if (int code = SplitDavUrl(lpUrl, scheme, host, port, path))
        return code;
    const std::wstring url = scheme + L"://" + host + path;
    VNetShareRegistry& registry = VNetShareRegistry::Instance();
    VNetShareRecord* record = nullptr;
    if (int code = registry.Connect(WNNC_NET_DAV, url.c_str(), lpUserName, lpPassword, &record, nMode))
        return code;
    std::wstring plain = L"\\\\" + host + path;
    ToBackslashes(plain);
    std::wstring extended;
    int code = VLongPathForm(OSTRA_SCHEME_WEBDAV_HTTP, plain, extended);
    if (code == 0)
        code = CheckDirectory(extended);
    if (code == 0) {
        const std::wstring withPort = scheme + L"://" + host + L":" + std::to_wstring(port) + path;
        code = SetPath(withPort.c_str(), lpUserName, lpPassword, nMode, dwFlags);
    }
    if (code != 0) {
        registry.Release(record);
        return code;
    }
    m_strAddressRoot = url;
    m_strPlainRoot = plain;
    m_strExtendedRoot = extended;
    m_pShareRecord = record;
    m_strUserName = lpUserName ? lpUserName : L"";
    m_strPassword = lpPassword ? lpPassword : L"";
    m_nConnectMode = nMode;
    m_dwOpenFlags = dwFlags;
    m_nConnectionScheme = OSTRA_SCHEME_WEBDAV_HTTP;
    return 0;
}

int CVWin32Connection::OpenUnc(LPCWSTR lpUnc, LPCWSTR lpUserName, LPCWSTR lpPassword, int nMode,
                               DWORD dwFlags) {
    const std::wstring unc = WithoutTrailingSeparator(lpUnc);
    VNetShareRegistry& registry = VNetShareRegistry::Instance();
    VNetShareRecord* record = nullptr;
    if (int code = registry.Connect(WNNC_NET_LANMAN, unc.c_str(), lpUserName, lpPassword, &record, nMode))
        return code;
    std::wstring extended;
    int code = VLongPathForm(OSTRA_SCHEME_UNC, record->strRemotePath, extended);
    if (code == 0)
        code = CheckDirectory(extended);
    if (code == 0)
        code = SetPath(unc.c_str(), lpUserName, lpPassword, nMode, dwFlags);
    if (code != 0) {
        registry.Release(record);
        return code;
    }
    m_strAddressRoot = unc;
    m_strPlainRoot = record->strRemotePath;
    m_strExtendedRoot = extended;
    m_pShareRecord = record;
    m_strUserName = lpUserName ? lpUserName : L"";
    m_strPassword = lpPassword ? lpPassword : L"";
    m_nConnectMode = nMode;
    m_dwOpenFlags = dwFlags;
    m_nConnectionScheme = OSTRA_SCHEME_UNC;
    return 0;
}

int CVWin32Connection::OpenLocal(LPCWSTR lpRoot, LPCWSTR lpUserName, LPCWSTR lpPassword, int nMode,
                                 DWORD dwFlags) {
    const std::wstring plain = WithoutTrailingSeparator(lpRoot);
    const std::wstring extended = L"\\\\?\\" + plain;
    int code = 0;
    const DWORD attributes = GetFileAttributesW((extended + L"\\").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        code = static_cast<int>(GetLastError());
        if ((code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH) && (dwFlags & 0x20)) {
            // The root may be a network drive whose connection dropped.
            VNetShareRecord* drive = nullptr;
            code = VNetShareRegistry::Instance().RestoreDrive(0, plain.c_str(), lpUserName, lpPassword,
                                                              &drive, nMode);
            if (code == 0)
                code = CheckDirectory(L"\\\\?\\" + plain);
            if (code == 0)
                code = SetPath(plain.c_str(), lpUserName, lpPassword, nMode, dwFlags);
        }
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        code = ERROR_PATH_NOT_FOUND;
    } else {
        code = SetPath(plain.c_str(), lpUserName, lpPassword, nMode, dwFlags);
    }
    if (code != 0)
        return code;
    m_strAddressRoot = extended + L"\\";
    m_strPlainRoot = plain;
    m_strExtendedRoot = extended;
    m_strUserName.clear();
    m_strPassword.clear();
    m_nConnectMode = nMode;
    m_dwOpenFlags = dwFlags;
    m_nConnectionScheme = OSTRA_SCHEME_LOCAL;
    return 0;
}

int CVWin32Connection::Close(int) {
    if (m_pShareRecord) {
        if (int code = VNetShareRegistry::Instance().Release(m_pShareRecord))
            return code;
        m_pShareRecord = nullptr;
    }
    m_strAddressRoot.clear();
    m_strUserName.clear();
    m_strPassword.clear();
    m_strPlainRoot.clear();
    m_strExtendedRoot.clear();
    m_nConnectionScheme = OSTRA_SCHEME_LOCAL;
    return 0;
}

int CVWin32Connection::Reconnect(LONG*) {
    if (!m_pShareRecord)
        return -1;
    DWORD type;
    if (PathIsURLW(m_strAddressRoot.c_str()))
        type = WNNC_NET_DAV;
    else if (PathIsUNCW(m_strAddressRoot.c_str()))
        type = WNNC_NET_LANMAN;
    else
        return -1;
    VNetShareRegistry& registry = VNetShareRegistry::Instance();
    if (int code = registry.Release(m_pShareRecord))
        return code;
    m_pShareRecord = nullptr;
    // A reconnect restores what the connection had: it reuses a connection that exists and
    // makes one otherwise, whatever mode the first open asked for.
    VNetShareRecord* record = nullptr;
    int code = registry.Connect(type, m_strAddressRoot.c_str(), m_strUserName.c_str(), m_strPassword.c_str(),
                                &record, VNET_CONNECT_REUSE);
    if (code != 0)
        return code;
    code = CheckDirectory(m_strExtendedRoot);
    if (code != 0) {
        registry.Release(record);
        return code;
    }
    m_pShareRecord = record;
    return 0;
}

int CVWin32Connection::IsPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, BOOL bDirectory, BOOL bCaseCheck,
                                       LPCWSTR, LONG*, BOOL* pbPresent) {
    if (pbPresent)
        *pbPresent = FALSE;
    if (!lpPath)
        return ERROR_INVALID_PARAMETER;
    // A drive alone names its root.
    const bool drive = lpPath[0] && lpPath[1] == L':' && !lpPath[2];
    const std::wstring given = drive ? std::wstring(lpPath) + L'\\' : std::wstring();
    // Asked for every mark of every entry a scan meets: the path is spelt into a text kept
    // per thread.
    thread_local std::wstring path;
    if (int code = RootPath(dwFlags & 0x2, drive ? given.c_str() : lpPath, false, path))
        return code;
    int code = 0;
    BOOL present = FALSE;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            code = static_cast<int>(error);
    } else {
        present = ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == (bDirectory != 0);
    }
    if (present && bCaseCheck && CheckCaseDisMatch(lpPath)) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Connection::IsPathPresent (CaseDisMatch)(lpPathName=%s)",
                  lpPath);
        present = FALSE;
    }
    if (pbPresent)
        *pbPresent = present;
    return code;
}

int CVWin32Connection::IsPathPresent(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR, LONG*) {
    if (!lpPath)
        return 0;
    std::wstring path;
    if (RootPath(dwFlags & 0x2, lpPath, false, path) != 0)
        return 0;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return 0;
    if (bCaseCheck && CheckCaseDisMatch(lpPath)) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Connection::IsPathPresent (CaseDisMatch)(lpPathName=%s)",
                  lpPath);
        return 0;
    }
    return 1;
}

int CVWin32Connection::OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                                DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags,
                                BOOL bCaseCheck, LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel,
                                LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
                                OstraFileInformation* pInfo, int* pExisted, CVFile** ppFile) {
    if (!ppFile)
        return ERROR_INVALID_PARAMETER;
    CVFile* file = nullptr;
    if (dwDesiredAccess & FILE_LIST_DIRECTORY)
        file = new (std::nothrow) CVWin32Directory(this);
    else
        file = new (std::nothrow) CVWin32File(this);
    if (!file)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::wstring path;
    if (dwOpenFlags & 0x1) {
        path = VSpecialFolderPath(static_cast<int>(reinterpret_cast<intptr_t>(lpPath)));
    } else if (dwOpenFlags & 0x2) {
        if (int code = StripRoot(lpPath, false, path)) {
            delete file;
            return code;
        }
    } else {
        path = lpPath ? lpPath : L"";
    }
    CVFile* cell = file;
    const int code = CVConnectionBase::OpenFile(dwOpenFlags, path.c_str(), dwDesiredAccess, dwShareMode,
                                                dwCreationDisposition, dwFlagsAndAttributes, dwInfoFlags,
                                                bCaseCheck, lpOpenWord, nOpenSwitch, pbCancel, lpProgress,
                                                lpContext, nCloudKind, pInfo, pExisted, &cell);
    if (code != 0) {
        delete file;
        return code;
    }
    *ppFile = file;
    return 0;
}

int CVWin32Connection::CloseFile(CVFile* pFile) {
    const int code = CVConnectionBase::CloseFile(pFile);
    if (code == 0)
        delete pFile;
    return code;
}

int CVWin32Connection::GetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                                      OstraConnectionInformation* pInfo) {
    int code = CVConnectionBase::GetInformation(dwFlags, lpPath, pbCancel, pInfo);
    if (code != 0)
        return code;
    if (dwFlags & (0x8 | 0x40000000)) {
        CVWin32Directory root(this);
        code = root.Open(L"\\", 1, 7, OPEN_EXISTING, 0, 0, 0, FALSE, nullptr, 1, pbCancel, nullptr, nullptr,
                         0, nullptr, nullptr);
        if (code != 0)
            return code;
        int right = 0;
        code = root.GetFolderAccessRight(pbCancel, &right);
        pInfo->nAccessRight = right;
        root.Close();
    }
    if (dwFlags & 0x10) {
        DWORD flags = 0;
        const std::wstring volume = m_strExtendedRoot + L"\\";
        if (!GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
            DWORD error = GetLastError();
            if (error == ERROR_DIR_NOT_ROOT && m_nConnectionScheme == OSTRA_SCHEME_LOCAL &&
                m_strExtendedRoot.size() >= 6) {
                const std::wstring top = m_strExtendedRoot.substr(0, 6) + L"\\";
                error = GetVolumeInformationW(top.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)
                            ? 0
                            : GetLastError();
            }
            if (error != 0)
                return static_cast<int>(error);
        }
        pInfo->nFileSystemFlags = static_cast<int>(flags);
        code = 0;
    }
    return code;
}

int CVWin32Connection::DeletePath(LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR, BOOL bUseRecycleBin, LONG*) {
    return RemovePath(lpPath, bUseRecycleBin, bCaseCheck);
}

int CVWin32Connection::GetFileAttribute(LPCWSTR lpPath, BOOL bCaseCheck, DWORD* pAttributes) {
    if (!lpPath || !lpPath[0])
        return ERROR_INVALID_PARAMETER;
    if (bCaseCheck && CheckCaseDisMatch(lpPath)) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Connection::GetFileAttribute (CaseDisMatch)(lpPathName=%s)",
                  lpPath);
        return ERROR_PATH_NOT_FOUND;
    }
    const DWORD attributes = GetFileAttributesW(lpPath);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return static_cast<int>(GetLastError());
    if (pAttributes)
        *pAttributes = attributes;
    return 0;
}

int CVWin32Connection::SetFileAttribute(LPCWSTR lpPath, DWORD dwAttributes, BOOL bCaseCheck) {
    if (!lpPath || !lpPath[0])
        return ERROR_INVALID_PARAMETER;
    if (bCaseCheck && CheckCaseDisMatch(lpPath)) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Connection::SetFileAttribute (CaseDisMatch)(lpPathName=%s)",
                  lpPath);
        return ERROR_PATH_NOT_FOUND;
    }
    return SetFileAttributesW(lpPath, dwAttributes) ? 0 : static_cast<int>(GetLastError());
}

int CVWin32Connection::CopyFile(CVFile* pSource, CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress,
                                LPVOID lpData, LONG* pbCancel, DWORD dwCopyFlags, LPCWSTR) {
    auto* source = dynamic_cast<CVWin32FileBase*>(pSource);
    auto* destination = dynamic_cast<CVWin32FileBase*>(pDestination);
    if (!source || !destination)
        return -1;
    return CopyFileExW(source->PlainPath().c_str(), destination->PlainPath().c_str(), lpProgress, lpData,
                       reinterpret_cast<LPBOOL>(pbCancel), dwCopyFlags)
               ? 0
               : static_cast<int>(GetLastError());
}

int CVWin32Connection::CopyFileToPath(CVFile* pSource, LPCWSTR lpDestination, LPPROGRESS_ROUTINE lpProgress,
                                      LPVOID lpData, LONG* pbCancel, DWORD dwCopyFlags, BOOL bCaseCheck,
                                      LPCWSTR lpOpenWord, CVFile** ppDestination) {
    auto* source = dynamic_cast<CVWin32FileBase*>(pSource);
    if (!source || !lpDestination)
        return -1;
    std::wstring destination = lpDestination;
    ToBackslashes(destination);
    std::wstring extended;
    if (int code = LongPathForm(destination, extended))
        return code;
    if (!CopyFileExW(source->ExtendedPath().c_str(), extended.c_str(), lpProgress, lpData,
                     reinterpret_cast<LPBOOL>(pbCancel), dwCopyFlags))
        return static_cast<int>(GetLastError());
    BOOL directory = FALSE;
    if (int code = IsPathDirectory(0x2, destination.c_str(), bCaseCheck, nullptr, pbCancel, &directory))
        return code;
    CVFile* file = nullptr;
    if (int code = OpenFile(0x2, destination.c_str(), directory ? FILE_LIST_DIRECTORY : GENERIC_READ,
                            FILE_SHARE_READ, OPEN_EXISTING, 0, 0, bCaseCheck, lpOpenWord, 1, pbCancel,
                            nullptr, nullptr, 0, nullptr, nullptr, &file))
        return code;
    if (ppDestination)
        *ppDestination = file;
    else
        CloseFile(file);
    return 0;
}

int CVWin32Connection::MoveFile(CVFile* pSource, CVFile* pDestination, DWORD dwMoveFlags, LPCWSTR, LONG*) {
    auto* source = dynamic_cast<CVWin32FileBase*>(pSource);
    auto* destination = dynamic_cast<CVWin32FileBase*>(pDestination);
    if (!source || !destination)
        return -1;
    const std::wstring& from = source->PlainPath();
    const std::wstring& to = destination->PlainPath();
    if (source->CaseCheck()) {
        auto mismatch = [](const std::wstring& path) {
            return CheckCaseDisMatch(path.c_str()) ||
                   CheckCaseDisMatch(WithoutTrailingSeparator(path).c_str());
        };
        if (mismatch(from)) {
            OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Connection::MoveFile (CaseDisMatch)(strSrcPathName=%s)",
                      from);
            return ERROR_PATH_NOT_FOUND;
        }
        if (!win32::EqualsNoCase(from, to) && mismatch(to)) {
            OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Connection::MoveFile (CaseDisMatch)(strDestPathName=%s)",
                      to);
            return ERROR_PATH_NOT_FOUND;
        }
    }
    if (!MoveFileExW(from.c_str(), to.c_str(), dwMoveFlags))
        return static_cast<int>(GetLastError());
    if (VGetCloudFileBinder() && GetPlaceholderState(to.c_str(), nullptr))
        vcf::SetInSyncStateByPath(to.c_str(), 1);
    return 0;
}

int CVWin32Connection::MoveFileToPath(CVFile** ppFile, LPCWSTR lpDestination, DWORD dwMoveFlags,
                                      LPCWSTR lpOpenWord, LONG* pbCancel) {
    auto* source = ppFile ? dynamic_cast<CVWin32FileBase*>(*ppFile) : nullptr;
    if (!source)
        return -1;
    const bool directory = source->IsDirectory() != 0;
    const BOOL caseCheck = source->CaseCheck();
    const std::wstring plain = source->PlainPath();
    const std::wstring sourceExtended = source->ExtendedPath();
    if (caseCheck && lpDestination) {
        const std::wstring from = WithoutTrailingSeparator(plain);
        const std::wstring to = WithoutTrailingSeparator(lpDestination);
        if (CheckCaseDisMatch(from.c_str())) {
            OSTRA_LOG(OSTRA_LOG_DETAIL,
                      L"CVWin32Connection::MoveFileToPath (CaseDisMatch)(strSrcPathName=%s)", plain);
            return ERROR_PATH_NOT_FOUND;
        }
        if (!win32::EqualsNoCase(from, to) && CheckCaseDisMatch(to.c_str())) {
            OSTRA_LOG(OSTRA_LOG_DETAIL,
                      L"CVWin32Connection::MoveFileToPath (CaseDisMatch)(lpDestPathName=%s)", lpDestination);
            return ERROR_PATH_NOT_FOUND;
        }
    }
    if (sourceExtended.empty() || !lpDestination || !lpDestination[0])
        return -1;
    if (int code = CloseFile(*ppFile))
        return code;
    *ppFile = nullptr;

    std::wstring buffer;
    const std::wstring sourceName = VGetLastPathPart(sourceExtended.c_str(), L'\\', buffer);
    std::wstring buffer2;
    const std::wstring destinationName = VGetLastPathPart(lpDestination, L'\\', buffer2);
    if (IsFilterPath(sourceExtended.c_str(), L'\\') || IsFilterPath(lpDestination, L'\\')) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWin32Connection::MoveFileToPath IsFilterPath(SrcPath=%s)(DestPath=%s)", sourceExtended,
                  lpDestination);
        return ERROR_INVALID_NAME;
    }
    if ((!sourceName.empty() && sourceName.back() == L' ') ||
        (!destinationName.empty() && destinationName.back() == L' ')) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWin32Connection::MoveFileToPath invalid name(SrcPath=%s)(DestPath=%s)", sourceExtended,
                  lpDestination);
        return ERROR_INVALID_NAME;
    }
    std::wstring destination = lpDestination;
    ToBackslashes(destination);
    std::wstring extended;
    if (int code = LongPathForm(destination, extended))
        return code;
    if (!MoveFileExW(sourceExtended.c_str(), extended.c_str(), dwMoveFlags))
        return static_cast<int>(GetLastError());

    DWORD access = FILE_LIST_DIRECTORY;
    if (!directory) {
        access = GENERIC_READ | GENERIC_WRITE;
        if (VGetCloudFileBinder() && GetPlaceholderState(extended.c_str(), nullptr)) {
            vcf::SetInSyncStateByPath(extended.c_str(), 1);
            access = 0;
        }
    }
    CVFile* file = nullptr;
    if (int code = OpenFile(0x2, destination.c_str(), access, 7, OPEN_EXISTING, 0, 0, caseCheck, lpOpenWord,
                            1, pbCancel, nullptr, nullptr, 0, nullptr, nullptr, &file))
        return code;
    *ppFile = file;
    return 0;
}

int CVWin32Connection::PathAttributes(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, std::wstring& path,
                                      DWORD& attributes) {
    attributes = INVALID_FILE_ATTRIBUTES;
    if (!lpPath)
        return ERROR_INVALID_PARAMETER;
    std::wstring given = lpPath;
    if (given.size() > 3 && IsSeparator(given.back()))
        given.pop_back();
    if (int code = RootPath(dwFlags & 0x2, given.c_str(), true, path))
        return code;
    if (bCaseCheck && CheckCaseDisMatch(path.c_str())) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Connection::IsPathDirectory (CaseDisMatch)(strTempPathName=%s)",
                  path);
        return ERROR_PATH_NOT_FOUND;
    }
    attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return static_cast<int>(GetLastError());
    return 0;
}

int CVWin32Connection::IsPathDirectory(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR, LONG*,
                                       BOOL* pbDirectory) {
    std::wstring path;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (int code = PathAttributes(dwFlags, lpPath, bCaseCheck, path, attributes))
        return code;
    if (pbDirectory)
        *pbDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
    return 0;
}
