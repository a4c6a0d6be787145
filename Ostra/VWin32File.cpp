/*
 * Implements what the file and folder objects of the local connection share, and the file object
 * itself. MakePaths derives three spellings of a name: a plain path, an extended path for Windows
 * calls, and the caller's form with the scheme's separator; BindPaths stores them in the object.
 * The base class answers by path, while CVWin32File moves data and times through the handle that
 * Open leaves in m_hHandle. A file can also be bound without a handle, and then only the calls by
 * path work. With a cloud binder present, Open, SetAttributes and SetTime treat placeholders
 * separately.
 */
#include "VWin32File.h"

#include "ExifInfo.h"
#include "FileSecurity.h"
#include "OstraLog.h"
#include "OstraState.h"
#include "ShellPidl.h"
#include "VCloudFileBinder.h"
#include "VCloudFiles.h"
#include "VHelpers.h"
#include "VTextConvert.h"
#include "VWin32Connection.h"

#include "ShellInfo.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Only the start of a picture holds its EXIF block: reading more costs memory and time.
constexpr DWORD kExifReadLimit = 128 * 1024;

// Keeps the low 16 bits, which hold the Windows error when the HRESULT wraps one: 0x80070005 gives
// 5.
int Low16(HRESULT hr) {
    return static_cast<int>(HRESULT_CODE(hr));
}

// Zero means that no separator is known for the scheme; MakePaths turns it into
// ERROR_INVALID_PARAMETER. The range test rests on the order of the scheme constants, so a new one
// placed between its two ends gets '/'.
WCHAR SchemeSeparator(int scheme) {
    if (scheme == OSTRA_SCHEME_LOCAL || scheme == OSTRA_SCHEME_UNC)
        return L'\\';
    if (scheme >= OSTRA_SCHEME_WEBDAV_HTTP && scheme <= OSTRA_SCHEME_FTP)
        return L'/';
    return 0;
}

// Gives a name one trailing separator (a folder) or takes one away (a file).
void ApplyTrailingRule(std::wstring& name, bool directory, WCHAR sep) {
    // An empty folder name becomes a lone separator, which MakePaths then joins to the root to
    // address the root folder itself.
    if (directory) {
        if (name.empty() || name.back() != sep)
            name += sep;
    } else if (!name.empty() && name.back() == sep) {
        name.pop_back();
    }
}

// Holds the free-space mutex for one grow-and-shrink test.
class FreeSpaceLock {
public:
    // Waits without limit. When there is no mutex, both the constructor and the destructor do
    // nothing.
    FreeSpaceLock() : m_h(VGetFreeSpaceMutex()) {
        if (m_h)
            WaitForSingleObject(m_h, INFINITE);
    }
    ~FreeSpaceLock() {
        if (m_h)
            ReleaseMutex(m_h);
    }
    // A copy would release the mutex a second time.
    FreeSpaceLock(const FreeSpaceLock&) = delete;
    FreeSpaceLock& operator=(const FreeSpaceLock&) = delete;

private:
    HANDLE m_h;
};

} // namespace

CVWin32FileBase::CVWin32FileBase(CVWin32Connection* pConnection, int bDirectory)
    : CVFileBase(pConnection, bDirectory), m_pLocalConnection(pConnection) {}

CVWin32FileBase::~CVWin32FileBase() {
    if (m_hHandle != INVALID_HANDLE_VALUE)
        CloseHandle(m_hHandle);
}

// Changes no member, so Open can call it before touching the object's state and drop the results
// on an error. With the root "C:\data" and the folder name "a/b", plain becomes "C:\data\a\b\";
// under a scheme with '/', callerName becomes "/a/b/". A null name counts as empty.
int CVWin32FileBase::MakePaths(LPCWSTR lpName, DWORD dwFlags, std::wstring& plain, std::wstring& extended,
                               std::wstring& callerName) const {
    const bool directory = m_bDirectory != 0;
    std::wstring disk = lpName ? lpName : L"";
    for (auto& c : disk)
        if (c == L'/')
            c = L'\\';
    ApplyTrailingRule(disk, directory, L'\\');
    // The UNC prefix is tested first because it begins with the shorter one. "\\?\UNC\srv\share\x"
    // becomes "\\srv\share\x", and "\\?\C:\x" becomes "C:\x".
    if (disk.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        disk = L"\\\\" + disk.substr(8);
    else if (disk.compare(0, 4, L"\\\\?\\") == 0)
        disk = disk.substr(4);
    // Flag 0x1 takes the name as a full path: no root is put before it, and the test for dot names
    // does not run.
    if (dwFlags & 0x1) {
        plain = disk;
    } else {
        const std::wstring& root = m_pLocalConnection->PlainRoot();
        // A name from the other side of a transfer must stay below the root.
        if (!root.empty() && VHasDotName(disk))
            return ERROR_INVALID_NAME;
        plain = root;
        if (!root.empty() && !disk.empty() && disk[0] != L'\\')
            plain += L'\\';
        plain += disk;
    }
    if (m_pLocalConnection->LongPathForm(plain, extended) != 0)
        return -1;
    const WCHAR sep = SchemeSeparator(m_pLocalConnection->GetConnectionScheme());
    if (!sep)
        return ERROR_INVALID_PARAMETER;
    callerName = lpName ? lpName : L"";
    for (auto& c : callerName)
        if (c == L'\\' || c == L'/')
            c = sep;
    // A name below the root is joined to it with one separator.
    if (!(dwFlags & 0x1) && !m_pLocalConnection->PlainRoot().empty() && !callerName.empty() &&
        callerName[0] != sep)
        callerName.insert(callerName.begin(), sep);
    ApplyTrailingRule(callerName, directory, sep);
    return 0;
}

// Binds a name without opening a handle. The test here spares the path work; BindPaths repeats it
// for the Open methods, which call it directly.
int CVWin32FileBase::SetName(LPCWSTR lpName, DWORD dwDesiredAccess, DWORD dwShareMode,
                             DWORD dwCreationDisposition, DWORD dwAttributes, DWORD dwFlags) {
    if (!m_strPlainPath.empty() || !m_strExtendedPath.empty())
        return -1;
    std::wstring plain, extended, callerName;
    if (int code = MakePaths(lpName, dwFlags, plain, extended, callerName))
        return code;
    return BindPaths(plain, extended, callerName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                     dwAttributes, dwFlags);
}

// A second binding returns -1 until CVWin32FileBase::Close has cleared the paths. The inherited
// SetName runs first, so that its refusal leaves both paths empty. The shell path starts out equal
// to the plain one; a folder listing moves it to its entries.
int CVWin32FileBase::BindPaths(const std::wstring& plain, const std::wstring& extended,
                               const std::wstring& callerName, DWORD dwDesiredAccess, DWORD dwShareMode,
                               DWORD dwCreationDisposition, DWORD dwAttributes, DWORD dwFlags) {
    if (!m_strPlainPath.empty() || !m_strExtendedPath.empty())
        return -1;
    if (int code = CVFileBase::SetName(callerName.c_str(), dwDesiredAccess, dwShareMode,
                                       dwCreationDisposition, dwAttributes, dwFlags))
        return code;
    m_strPlainPath = plain;
    m_strExtendedPath = extended;
    m_strShellPath = m_strPlainPath;
    return 0;
}

// Undoes the binding and leaves m_hHandle alone, which is closed by the derived classes' own Close
// or by the destructor. An unbound object gives -1.
int CVWin32FileBase::Close() {
    if (m_strPlainPath.empty() || m_strExtendedPath.empty())
        return -1;
    if (int code = CVFileBase::Close())
        return code;
    m_strPlainPath.clear();
    m_strExtendedPath.clear();
    m_bCaseCheck = FALSE;
    return 0;
}

// The pointer leads into a member that the next call overwrites, so the text has to be used or
// copied before that.
LPCWSTR CVWin32FileBase::GetDisplayName(DWORD dwFlags) {
    m_strDisplayName = VShellDisplayName(m_strShellPath.c_str(), dwFlags);
    return m_strDisplayName.c_str();
}

int CVWin32FileBase::GetSFAttributes(DWORD* pAttributes) {
    return VShellAttributes(m_strShellPath.c_str(), pAttributes);
}

HANDLE CVWin32FileBase::GetHandle() {
    return m_hHandle;
}

// Writes only the fields whose flags are set and leaves the rest as they were. GetInformation
// clears the record beforehand; a listing leaves that to its caller. lpPath is read only with 0x1.
void CVWin32FileBase::FillFromData(OstraFileInformation* pInfo, DWORD dwInfoFlags, LPCWSTR lpPath,
                                   DWORD attributes, const FILETIME& creation, const FILETIME& access,
                                   const FILETIME& write, ULONGLONG size) {
    if (dwInfoFlags & 0x1)
        VCopyRecordText(pInfo->szPathName, lpPath);
    if (dwInfoFlags & 0x40)
        pInfo->dwAttributes = attributes;
    if (dwInfoFlags & 0x80) {
        pInfo->ftCreationTime = creation;
        pInfo->ftLastAccessTime = access;
        pInfo->ftLastWriteTime = write;
    }
    if (dwInfoFlags & 0x100)
        pInfo->llFileSize = static_cast<LONGLONG>(size);
}

// The icon is looked up by the path passed in, but names and shell attributes come from
// m_strShellPath, so a listing has to set that member first. Each name is copied into the record
// before the next GetDisplayName call replaces it.
void CVWin32FileBase::FillShellFields(OstraFileInformation* pInfo, DWORD dwInfoFlags,
                                      const std::wstring& iconPath) {
    if (dwInfoFlags & 0x8)
        VShellIconIndexes(iconPath.c_str(), &pInfo->nSmallIconIndex, &pInfo->nOpenIconIndex);
    if (dwInfoFlags & 0x2)
        VCopyRecordText(pInfo->szName, GetDisplayName(SHGDN_INFOLDER));
    if (dwInfoFlags & 0x4)
        VCopyRecordText(pInfo->szDisplayName, GetDisplayName(SHGDN_NORMAL));
    if (dwInfoFlags & 0x20) {
        DWORD mask = 0;
        if (GetSFAttributes(&mask) == 0)
            pInfo->dwSFAttributes = mask;
    }
}

// Asks by path, so it also answers for a file bound without a handle. The record is cleared before
// the tests that follow the null check, so that an error leaves no values from an earlier use.
int CVWin32FileBase::GetInformation(DWORD dwInfoFlags, LONG* pbCancel, OstraFileInformation* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    // Every field reads as empty afterwards, as the record's texts end at their first
    // character: clearing the whole record (three texts of the longest path) for every open
    // that is described cost more than the open.
    VClearFileInformation(*pInfo);
    if (m_strPlainPath.empty() || m_strExtendedPath.empty())
        return -1;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(m_strExtendedPath.c_str(), GetFileExInfoStandard, &data))
        return static_cast<int>(GetLastError());
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    const ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    FillFromData(pInfo, dwInfoFlags, GetPathName(TRUE), data.dwFileAttributes, data.ftCreationTime,
                 data.ftLastAccessTime, data.ftLastWriteTime, size);
    if (dwInfoFlags & 0x10) {
        int right = 0;
        if (GetFolderAccessRight(pbCancel, &right) == 0)
            pInfo->nAccessRight = right;
    }
    FillShellFields(pInfo, dwInfoFlags, m_strPlainPath);
    return 0;
}

// The icon handed out belongs to the caller, who has to free it with DestroyIcon.
int CVWin32FileBase::GetIcon(UINT uFlags, HICON* phIcon) {
    if (m_strPlainPath.empty())
        return -1;
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(m_strPlainPath.c_str(), 0, &info, sizeof(info), uFlags | SHGFI_ICON))
        return -1;
    if (phIcon)
        *phIcon = info.hIcon;
    return 0;
}

int CVWin32FileBase::GetIconIndex(UINT uFlags, int* pIndex) {
    if (m_strPlainPath.empty())
        return -1;
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(m_strPlainPath.c_str(), 0, &info, sizeof(info), uFlags | SHGFI_SYSICONINDEX))
        return -1;
    if (pIndex)
        *pIndex = info.iIcon;
    return 0;
}

// Finds the right by trying: 2 when the probe succeeds, 1 when only a listing works, 0 when
// neither does. It starts from m_strShellPath, so during a listing it answers for the entry and
// not for the opened folder.
int CVWin32FileBase::GetFolderAccessRight(LONG*, int* pRight) {
    std::wstring prefix = m_strShellPath;
    if (m_bDirectory && (prefix.empty() || prefix.back() != L'\\'))
        prefix += L'\\';
    std::wstring probe;
    const DWORD error =
        VMakeLocalAccessProbe(prefix, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, probe);
    if (error == 0) {
        if (pRight)
            *pRight = 2;
        return 0;
    }
    OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWin32FileBase::GetFolderAccessRight CreateFile(%s) failed(%d)", probe,
              error);
    // A full disk says nothing about rights, so it is returned as an error and *pRight stays
    // untouched.
    if (error == ERROR_DISK_FULL)
        return ERROR_DISK_FULL;
    WIN32_FIND_DATAW found;
    // An empty subfolder still yields its "." entry and so counts as 1.
    HANDLE find = FindFirstFileW((prefix + L"*.*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE)
        ::FindClose(find);
    if (pRight)
        *pRight = find != INVALID_HANDLE_VALUE ? 1 : 0;
    return 0;
}

// The first call only learns the size needed, the second fills the buffer. Of what is read, only
// the DACL goes into the text. The returned pointer leads into the object and holds until the next
// successful call; null means no answer.
LPCWSTR CVWin32FileBase::GetPermission() {
    // The extended path, so that long paths are answered too.
    LPCWSTR path = m_strExtendedPath.empty() ? GetPathName(TRUE) : m_strExtendedPath.c_str();
    const SECURITY_INFORMATION parts = 0xA0000005;
    DWORD needed = 0;
    GetFileSecurityW(path, parts, nullptr, 0, &needed);
    if (needed == 0)
        return nullptr;
    m_SecurityDescriptor.assign(needed, 0);
    if (!GetFileSecurityW(path, parts, m_SecurityDescriptor.data(), needed, &needed) && GetLastError() != 0)
        return nullptr;
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(m_SecurityDescriptor.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr))
        return nullptr;
    m_strPermission = text;
    LocalFree(text);
    return m_strPermission.c_str();
}

// `dacl` points into `descriptor`, so the descriptor has to live until SetNamedSecurityInfoW is
// done, and each way out after the conversion frees it.
int CVWin32FileBase::SetPermission(LPCWSTR lpSddl) {
    if (!lpSddl)
        return ERROR_INVALID_PARAMETER;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(lpSddl, SDDL_REVISION_1, &descriptor, nullptr))
        return static_cast<int>(GetLastError());
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
        const int error = static_cast<int>(GetLastError());
        LocalFree(descriptor);
        return error;
    }
    if (!present)
        dacl = nullptr;
    // A text without "D:" is turned down before the write, which with a null DACL would give
    // everyone full access.
    const wchar_t* d = wcsstr(lpSddl, L"D:");
    if (!d) {
        LocalFree(descriptor);
        return -1;
    }
    SECURITY_INFORMATION info = DACL_SECURITY_INFORMATION;
    // The letter after "D:" decides about inheritance: "D:P(...)" cuts the object off from its
    // parent's entries, "D:AI(...)" lets them in again, and "D:(...)" adds neither flag.
    if (d[2] == L'P')
        info |= PROTECTED_DACL_SECURITY_INFORMATION;
    else if (d[2] == L'A')
        info |= UNPROTECTED_DACL_SECURITY_INFORMATION;
    // A copy, because SetNamedSecurityInfoW takes a writable string. It returns its error
    // directly, so GetLastError is not asked.
    std::wstring path = m_strExtendedPath.empty() ? GetPathName(TRUE) : m_strExtendedPath;
    const DWORD code =
        SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, info, nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
    return static_cast<int>(code);
}

int CVWin32FileBase::GetAttributes(DWORD* pAttributes) {
    if (m_strExtendedPath.empty())
        return -1;
    const DWORD attributes = GetFileAttributesW(m_strExtendedPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return static_cast<int>(GetLastError());
    if (pAttributes)
        *pAttributes = attributes;
    return 0;
}

// A file whose data is still to be fetched is changed through its placeholder record, with its
// present times and size carried over so that only the attributes differ. Without a binder, or
// when the attributes cannot be read, the plain Windows call is made and its error returned.
int CVWin32FileBase::SetAttributes(DWORD dwAttributes) {
    if (m_strExtendedPath.empty())
        return -1;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (VGetCloudFileBinder() &&
        GetFileAttributesExW(m_strExtendedPath.c_str(), GetFileExInfoStandard, &data) &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS)) {
        std::wstring identity;
        const LONGLONG size =
            static_cast<LONGLONG>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        const PlaceholderRecord record =
            VMakePlaceholderRecord(m_strExtendedPath.c_str(), identity, dwAttributes, data.ftCreationTime,
                                   data.ftLastAccessTime, data.ftLastWriteTime, size);
        const HRESULT hr = vcf::UpdatePlaceholderByPath(m_strExtendedPath.c_str(), &record);
        if (hr != S_OK) {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWin32FileBase::SetAttributes vcUpdatePlaceholderByPath failed(%s)(%d)(%d)(%d)",
                      m_strExtendedPath, hr, Low16(hr), dwAttributes);
            return Low16(hr);
        }
        return 0;
    }
    return SetFileAttributesW(m_strExtendedPath.c_str(), dwAttributes) ? 0 : static_cast<int>(GetLastError());
}

// Asks by path and needs no handle; the file and folder classes replace it with a version that
// reads through theirs.
int CVWin32FileBase::GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG*) {
    if (m_strExtendedPath.empty())
        return -1;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(m_strExtendedPath.c_str(), GetFileExInfoStandard, &data))
        return static_cast<int>(GetLastError());
    if (pCreation)
        *pCreation = data.ftCreationTime;
    if (pLastAccess)
        *pLastAccess = data.ftLastAccessTime;
    if (pLastWrite)
        *pLastWrite = data.ftLastWriteTime;
    return 0;
}

int CVWin32FileBase::GetSize(LONG*, LONGLONG* pSize) {
    if (m_strExtendedPath.empty())
        return -1;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(m_strExtendedPath.c_str(), GetFileExInfoStandard, &data))
        return static_cast<int>(GetLastError());
    if (pSize)
        *pSize =
            static_cast<LONGLONG>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return 0;
}

// CVWin32File

int CVWin32File::Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                      DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR,
                      int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE, LPVOID, int nCloudKind,
                      OstraFileInformation* pInfo, int*) {
    if (m_hHandle != INVALID_HANDLE_VALUE)
        return -1;
    std::wstring plain, extended, callerName;
    if (int code = MakePaths(lpPath, dwFlags, plain, extended, callerName))
        return code;

    // The mismatch code is held back until the filter test has run, so a filtered name gives
    // ERROR_INVALID_NAME even when its case differs too. For OPEN_EXISTING a mismatch reads as a
    // missing file, otherwise as ERROR_INVALID_ACCESS.
    int code = 0;
    if (bCaseCheck && CheckCaseDisMatch(extended.c_str())) {
        code = dwCreationDisposition == OPEN_EXISTING ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_ACCESS;
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32File::Open (CaseDisMatch)(strExtUncPathName=%s)(%d)", extended,
                  code);
    }
    if (IsFilterPath(extended.c_str(), L'\\')) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWin32File::Open IsFilterPath(DestPath=%s)", extended);
        return ERROR_INVALID_NAME;
    }
    if (code)
        return code;

    // With switch 0 the object is only bound: no file is opened or created, whatever the
    // disposition says, and Read or Write then return ERROR_INVALID_HANDLE. The disk is asked for
    // the file's data only when information is wanted, and a folder then counts as a missing file.
    if (nOpenSwitch == 0) {
        code = BindPaths(plain, extended, callerName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                         dwAttributes, dwFlags);
        if (code == 0 && pInfo && dwInfoFlags) {
            code = GetInformation(dwInfoFlags | 0x40, pbCancel, pInfo);
            if (code == 0 && (pInfo->dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
                code = ERROR_FILE_NOT_FOUND;
        }
        if (code == 0)
            m_bCaseCheck = bCaseCheck;
        return code;
    }

    auto openHandle = [&]() -> int {
        m_hHandle = CreateFileW(extended.c_str(), dwDesiredAccess, dwShareMode, nullptr,
                                dwCreationDisposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_hHandle != INVALID_HANDLE_VALUE)
            return 0;
        const int error = static_cast<int>(GetLastError());
        // Windows answers ERROR_ACCESS_DENIED when a folder is opened without backup semantics.
        // The closing backslash asks for a folder of that name; if there is one, the caller hears
        // that no such file exists instead of a denial.
        if (error == ERROR_ACCESS_DENIED && dwCreationDisposition == OPEN_EXISTING) {
            const DWORD a = GetFileAttributesW((extended + L"\\").c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
                return ERROR_FILE_NOT_FOUND;
        }
        return error;
    };
    auto closeHandle = [&] {
        if (m_hHandle != INVALID_HANDLE_VALUE)
            CloseHandle(m_hHandle);
        m_hHandle = INVALID_HANDLE_VALUE;
    };

    if ((code = openHandle()) != 0)
        return code;
    // Bound after the handle exists, so that a failed CreateFileW leaves the object without paths
    // and Open can be tried again.
    if ((code = BindPaths(plain, extended, callerName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                          dwAttributes, dwFlags)) != 0) {
        closeHandle();
        return code;
    }
    if (pInfo) {
        // The flags go in unchanged here, so the folder test below has to ask for 0x40: without it
        // dwAttributes was never filled.
        code = GetInformation(dwInfoFlags, pbCancel, pInfo);
        if (code == 0 && (dwInfoFlags & 0x40) && (pInfo->dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            code = ERROR_FILE_NOT_FOUND;
        if (code) {
            closeHandle();
            return code;
        }
    }

    if (nCloudKind != 0 && VGetCloudFileBinder()) {
        // Pin state and conversion are handled by path while this object holds no handle. If the
        // reopening below fails, the object stays bound but has no handle.
        closeHandle();
        DWORD pin = 0;
        if (GetPlaceholderState(extended.c_str(), &pin)) {
            VCF_PIN_STATE wanted{};
            // Set only when the kind maps to a pin state that differs from the present one. A
            // failure is logged and does not fail the open.
            if (ConvertPinState(static_cast<OSTRA_FILE_PIN_STATE>(nCloudKind), &wanted) &&
                static_cast<DWORD>(wanted) != pin) {
                const int set = SetPinState(extended.c_str(), wanted);
                if (set != 0)
                    OSTRA_LOG(OSTRA_LOG_FAILURE,
                              L"CVWin32File::Open SetPinState failed(strExtUncPathName=%s)(%d)", extended,
                              set);
            }
        } else {
            // The record's values where the caller asked for them, zero elsewhere.
            WIN32_FILE_ATTRIBUTE_DATA data{};
            GetFileAttributesExW(extended.c_str(), GetFileExInfoStandard, &data);
            const FILETIME none{};
            const bool times = (dwInfoFlags & 0x80) != 0;
            const LONGLONG size =
                (dwInfoFlags & 0x100)
                    ? static_cast<LONGLONG>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) |
                                            data.nFileSizeLow)
                    : 0;
            const int converted = ConvertToCloudFileEx(
                extended.c_str(), FALSE, nCloudKind, (dwInfoFlags & 0x40) ? data.dwFileAttributes : 0,
                times ? data.ftCreationTime : none, times ? data.ftLastAccessTime : none,
                times ? data.ftLastWriteTime : none, size);
            if (converted != 0)
                OSTRA_LOG(OSTRA_LOG_FAILURE,
                          L"CVWin32File::Open ConvertToCloudFile failed(strExtUncPathName=%s)(%d)", extended,
                          converted);
        }
        // Opened again as asked; a file just made must not be truncated by a second
        // creating open.
        const DWORD again = dwCreationDisposition == CREATE_NEW || dwCreationDisposition == CREATE_ALWAYS ||
                                    dwCreationDisposition == TRUNCATE_EXISTING
                                ? OPEN_EXISTING
                                : dwCreationDisposition;
        // CREATE_NEW has to be replaced for another reason too: it would fail now that the file
        // exists. OPEN_EXISTING and OPEN_ALWAYS are repeated as given.
        m_hHandle = CreateFileW(extended.c_str(), dwDesiredAccess, dwShareMode, nullptr, again,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_hHandle == INVALID_HANDLE_VALUE)
            return static_cast<int>(GetLastError());
    }
    m_bCaseCheck = bCaseCheck;
    return 0;
}

int CVWin32File::Close() {
    if (m_hHandle != INVALID_HANDLE_VALUE) {
        const HANDLE h = m_hHandle;
        m_hHandle = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h))
            return static_cast<int>(GetLastError());
    }
    return 0;
}

int CVWin32File::GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG*) {
    if (m_hHandle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    return ::GetFileTime(m_hHandle, pCreation, pLastAccess, pLastWrite) ? 0
                                                                        : static_cast<int>(GetLastError());
}

// A null pointer leaves that time as it is. SetFileTime does so by itself, but the placeholder
// record takes all three, so the missing ones are filled from disk: with only pLastWrite given,
// creation and access keep their present values.
int CVWin32File::SetTime(const FILETIME* pCreation, const FILETIME* pLastAccess, const FILETIME* pLastWrite,
                         LONG*) {
    if (m_hHandle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (VGetCloudFileBinder() && !m_strExtendedPath.empty() &&
        GetFileAttributesExW(m_strExtendedPath.c_str(), GetFileExInfoStandard, &data) &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS)) {
        std::wstring identity;
        const LONGLONG size =
            static_cast<LONGLONG>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        const PlaceholderRecord record = VMakePlaceholderRecord(
            m_strExtendedPath.c_str(), identity, data.dwFileAttributes,
            pCreation ? *pCreation : data.ftCreationTime, pLastAccess ? *pLastAccess : data.ftLastAccessTime,
            pLastWrite ? *pLastWrite : data.ftLastWriteTime, size);
        const HRESULT hr = vcf::UpdatePlaceholder(m_hHandle, &record);
        if (hr != S_OK) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"SetTime vcUpdatePlaceholder FAILED(%s)(%d)(%d)", m_strExtendedPath,
                      hr, Low16(hr));
            // A failed HRESULT can have zero low bits, as 0x80010000 has; -1 then keeps the
            // failure from reading as success.
            return Low16(hr) ? Low16(hr) : -1;
        }
        return 0;
    }
    return ::SetFileTime(m_hHandle, pCreation, pLastAccess, pLastWrite) ? 0
                                                                        : static_cast<int>(GetLastError());
}

// Reads from the handle's present position and moves it on, so the pointer has to stand at the
// start of the file. The record is zeroed first, so that an error or a missing tag leaves an empty
// date.
int CVWin32File::GetEXIF(DWORD dwFlags, OstraEXIFInfo* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    memset(pInfo, 0, sizeof(*pInfo));
    if (m_hHandle == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_hHandle, &size))
        return static_cast<int>(GetLastError());
    if (size.QuadPart <= 0)
        return -1;
    // Compared before the cast, so that a size above 4 GB is not cut to a small count. A 5 MB
    // picture reads 131072 bytes, one of 40000 bytes is read whole.
    const DWORD count = size.QuadPart < kExifReadLimit ? static_cast<DWORD>(size.QuadPart) : kExifReadLimit;
    std::vector<BYTE> bytes;
    try {
        bytes.resize(count);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    DWORD read = 0;
    if (!::ReadFile(m_hHandle, bytes.data(), count, &read, nullptr))
        return static_cast<int>(GetLastError());
    VExifInfo exif{};
    if (VGetExifInfo(bytes.data(), read, &exif) != 0) {
        VFreeExifInfo(&exif);
        return -1;
    }
    if ((dwFlags & 0x1) && exif.pszDateTimeOriginal && exif.pszDateTimeOriginal[0])
        VToWide(exif.pszDateTimeOriginal, pInfo->szDateTaken, FALSE);
    if ((dwFlags & 0x2) && exif.pszDateTime)
        VToWide(exif.pszDateTime, pInfo->szDateWritten, FALSE);
    VFreeExifInfo(&exif);
    return 0;
}

int CVWin32File::GetSize(LONG*, LONGLONG* pSize) {
    if (m_strExtendedPath.empty())
        return ERROR_INVALID_PARAMETER;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(m_strExtendedPath.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    ::FindClose(find);
    if (pSize)
        *pSize =
            static_cast<LONGLONG>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return 0;
}

// At the end of the file ReadFile succeeds with a count of 0, so callers have to look at *pRead
// and not only at the code.
int CVWin32File::Read(LPVOID lpBuffer, DWORD dwLength, DWORD* pRead) {
    if (m_hHandle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    return ::ReadFile(m_hHandle, lpBuffer, dwLength, pRead, nullptr) ? 0 : static_cast<int>(GetLastError());
}

int CVWin32File::Write(LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten) {
    if (m_hHandle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    return ::WriteFile(m_hHandle, lpBuffer, dwLength, pWritten, nullptr) ? 0
                                                                         : static_cast<int>(GetLastError());
}

// The distance is signed: -10 with FILE_END goes to ten bytes before the end. The value is only
// read; the new position is not written back.
int CVWin32File::SetPointer(LONGLONG* pPosition, DWORD dwMoveMethod) {
    if (m_hHandle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    if (!pPosition)
        return ERROR_INVALID_PARAMETER;
    LARGE_INTEGER distance;
    distance.QuadPart = *pPosition;
    return SetFilePointerEx(m_hHandle, distance, nullptr, dwMoveMethod) ? 0
                                                                        : static_cast<int>(GetLastError());
}

int CVWin32File::SetEndofFile() {
    if (m_hHandle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    return SetEndOfFile(m_hHandle) ? 0 : static_cast<int>(GetLastError());
}

// Tests for room by growing the file to the wanted size and cutting it back to zero. It therefore
// belongs before the first write: whatever the file held is gone afterwards. A null size counts as
// 0.
int CVWin32File::CheckFreeSpace(const LONGLONG* pSize) {
    // Two tests of the process must not both succeed on room that suffices for one.
    FreeSpaceLock lock;
    if (m_hHandle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    LONGLONG size = pSize ? *pSize : 0;
    int code = SetPointer(&size, FILE_BEGIN);
    if (code == 0)
        code = SetEndofFile();
    // The cut runs even when growing failed, and its results are dropped so that `code` keeps the
    // answer of the test. The pointer ends at 0, where writing starts.
    LONGLONG start = 0;
    SetPointer(&start, FILE_BEGIN);
    SetEndofFile();
    return code;
}

// The handle is closed first, because DeleteFileW fails while a handle without FILE_SHARE_DELETE
// is open. A file bound with switch 0 has no handle and gets ERROR_INVALID_HANDLE. A file kept for
// its differing case still gives 0.
int CVWin32File::Delete() {
    if (m_strExtendedPath.empty() || m_hHandle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    const HANDLE h = m_hHandle;
    m_hHandle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h))
        return -1;
    if (m_bCaseCheck && CheckCaseDisMatch(m_strExtendedPath.c_str())) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32File::Delete (CaseDisMatch)(strExtUncPathName=%s)",
                  m_strExtendedPath);
        return 0;
    }
    return DeleteFileW(m_strExtendedPath.c_str()) ? 0 : static_cast<int>(GetLastError());
}
