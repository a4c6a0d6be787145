#include "VNetShareRegistry.h"

#include "OstraLog.h"
#include "VHelpers.h"

#include <algorithm>
#include <new>

namespace {

constexpr const wchar_t* kDefaultProvider = L"Microsoft Windows Network";
constexpr DWORD kNameBufferBytes = 0xFFFE;
constexpr DWORD kEnumBufferBytes = 16384;

// "\\server" of a UNC path, empty for anything else.
std::wstring ServerPrefix(const std::wstring& path) {
    if (path.size() < 2 || path[0] != L'\\' || path[1] != L'\\')
        return {};
    const size_t end = path.find(L'\\', 2);
    return path.substr(0, end);
}

struct Entry {
    std::wstring local, remote, provider;
};

// The disk resources of one enumeration scope, batch by batch.
template <class Visit> void Enumerate(DWORD scope, Visit visit) {
    HANDLE h = nullptr;
    if (WNetOpenEnumW(scope, RESOURCETYPE_DISK, 0, nullptr, &h) != NO_ERROR)
        return;
    std::vector<BYTE> buffer(kEnumBufferBytes);
    for (;;) {
        DWORD count = 0xFFFFFFFF;
        DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD r = WNetEnumResourceW(h, &count, buffer.data(), &size);
        if (r == ERROR_MORE_DATA) {
            buffer.resize(size);
            continue;
        }
        if (r != NO_ERROR)
            break;
        std::vector<Entry> batch;
        const auto* resources = reinterpret_cast<const NETRESOURCEW*>(buffer.data());
        for (DWORD i = 0; i < count; ++i)
            batch.push_back({resources[i].lpLocalName ? resources[i].lpLocalName : L"",
                             resources[i].lpRemoteName ? resources[i].lpRemoteName : L"",
                             resources[i].lpProvider ? resources[i].lpProvider : L""});
        visit(batch);
    }
    WNetCloseEnum(h);
}

std::wstring ProviderOrDefault(LPCWSTR provider) {
    return provider && provider[0] ? provider : kDefaultProvider;
}

bool Accessible(const std::wstring& longName) {
    return GetFileAttributesW(longName.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

BOOL VNetSharePath(DWORD dwNetType, LPCWSTR lpAddress, std::wstring& strPath) {
    if (!lpAddress || !lpAddress[0])
        return FALSE;
    if (dwNetType == WNNC_NET_DAV) {
        std::vector<WCHAR> buffer(kNameBufferBytes / sizeof(WCHAR));
        DWORD size = kNameBufferBytes;
        DWORD r = VUrlToUncPath(lpAddress, buffer.data(), &size);
        if (r == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(size / sizeof(WCHAR) + 1);
            r = VUrlToUncPath(lpAddress, buffer.data(), &size);
        }
        if (r != 0)
            return FALSE;
        strPath = buffer.data();
        return TRUE;
    }
    if (dwNetType == WNNC_NET_LANMAN) {
        strPath = lpAddress;
        if (!strPath.empty() && strPath.back() == L'\\')
            strPath.pop_back();
        return TRUE;
    }
    return FALSE;
}

BOOL VNetProviderName(DWORD dwNetType, std::wstring& strProvider) {
    std::vector<WCHAR> buffer(kNameBufferBytes / sizeof(WCHAR));
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD r = WNetGetProviderNameW(dwNetType, buffer.data(), &size);
    if (r == ERROR_MORE_DATA) {
        buffer.resize(size);
        r = WNetGetProviderNameW(dwNetType, buffer.data(), &size);
    }
    if (r != NO_ERROR)
        return FALSE;
    strProvider = buffer.data();
    return TRUE;
}

DWORD VNetDriveList(LPCWSTR lpProvider, LPCWSTR lpPath, BOOL bWebDav, std::wstring* pLocalName,
                    std::wstring* pRemoteName, BOOL bRecent, BOOL bMatchLocal) {
    const std::wstring provider = ProviderOrDefault(lpProvider);
    const std::wstring path = lpPath ? lpPath : L"";
    const std::wstring server = ServerPrefix(path);
    DWORD result = ERROR_NOT_FOUND;
    Enumerate(bRecent ? RESOURCE_RECENT : RESOURCE_CONNECTED, [&](const std::vector<Entry>& batch) {
        for (const Entry& e : batch) {
            if (e.provider != provider)
                continue;
            bool match;
            if (bMatchLocal)
                match = win32::EqualsNoCase(e.local, path);
            else if (bWebDav)
                match = win32::EqualsNoCase(e.remote, path);
            else
                match = win32::StartsWithNoCase(e.remote, server);
            if (!match)
                continue;
            if (pLocalName && !e.local.empty())
                *pLocalName = e.local;
            if (pRemoteName)
                *pRemoteName = e.remote;
            result = 0;
            break;
        }
    });
    return result;
}

void VNetDriveCancelServer(LPCWSTR lpProvider, LPCWSTR lpPath) {
    const std::wstring provider = ProviderOrDefault(lpProvider);
    const std::wstring server = ServerPrefix(lpPath ? lpPath : L"");
    std::vector<Entry> doomed;
    Enumerate(RESOURCE_CONNECTED, [&](const std::vector<Entry>& batch) {
        for (const Entry& e : batch)
            if (e.provider == provider && win32::StartsWithNoCase(e.remote, server))
                doomed.push_back(e);
    });
    for (const Entry& e : doomed) {
        if (!e.local.empty())
            WNetCancelConnection2W(e.local.c_str(), 0, TRUE);
        else
            WNetCancelConnection2W(e.remote.c_str(), CONNECT_UPDATE_PROFILE, TRUE);
    }
}

DWORD VNetDriveConnect(LPCWSTR lpProvider, LPCWSTR lpLocalName, LPCWSTR lpRemoteName, LPCWSTR lpUserName,
                       LPCWSTR lpPassword, BOOL bLegacy) {
    if (bLegacy)
        return WNetAddConnectionW(lpRemoteName, lpPassword, lpLocalName);
    NETRESOURCEW resource{};
    resource.dwScope = 0;
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpLocalName = lpLocalName && lpLocalName[0] ? const_cast<LPWSTR>(lpLocalName) : nullptr;
    resource.lpRemoteName = const_cast<LPWSTR>(lpRemoteName);
    resource.lpProvider = lpProvider && lpProvider[0] ? const_cast<LPWSTR>(lpProvider) : nullptr;
    return WNetAddConnection2W(&resource, lpPassword, lpUserName, CONNECT_UPDATE_PROFILE);
}

VNetShareRegistry& VNetShareRegistry::Instance() {
    static VNetShareRegistry* registry = new VNetShareRegistry;
    return *registry;
}

namespace {

// A new record with its first holder, appended to a list.
VNetShareRecord* AddRecord(std::vector<VNetShareRecord*>& list, DWORD dwNetType, const std::wstring& remote,
                           const std::wstring& local, BOOL bOwned, VNetShareReleaseProc release) {
    auto* record = new (std::nothrow) VNetShareRecord;
    if (!record)
        return nullptr;
    record->nRefCount = 1;
    record->strRemotePath = remote;
    record->strLocalName = local;
    record->dwNetType = dwNetType;
    record->bOwned = bOwned;
    record->pfnRelease = release;
    list.push_back(record);
    return record;
}

} // namespace

VNetShareRecord* VNetShareRegistry::AddShare(DWORD dwNetType, LPCWSTR lpAddress, BOOL bOwned) {
    return AddRecord(m_Shares, dwNetType, lpAddress, L"", bOwned, &VNetShareLastRelease);
}

int VNetShareRegistry::Connect(DWORD dwNetType, LPCWSTR lpAddress, LPCWSTR lpUserName, LPCWSTR lpPassword,
                               VNetShareRecord** ppRecord, int nMode) {
    std::lock_guard guard(m_lock);
    std::wstring normalised;
    if (!VNetSharePath(dwNetType, lpAddress, normalised))
        return -1;
    std::wstring provider;
    VNetProviderName(dwNetType, provider);
    const BOOL webDav = dwNetType == WNNC_NET_DAV;
    const bool connected =
        VNetDriveList(provider.c_str(), normalised.c_str(), webDav, nullptr, nullptr, FALSE, FALSE) == 0;
    VNetShareRecord* found = nullptr;
    FindShare(lpAddress, dwNetType, 0, &found);

    VNetShareRecord* record = nullptr;
    switch (nMode) {
    case VNET_CONNECT_CREATE_NEW: {
        if (connected || found)
            return ERROR_ALREADY_EXISTS;
        const DWORD r = VNetDriveConnect(provider.c_str(), nullptr, lpAddress, lpUserName, lpPassword, FALSE);
        if (r != NO_ERROR && r != ERROR_SESSION_CREDENTIAL_CONFLICT)
            return static_cast<int>(r);
        record = AddShare(dwNetType, lpAddress, FALSE);
        break;
    }
    case VNET_CONNECT_REPLACE: {
        if (connected ||
            VNetDriveList(provider.c_str(), normalised.c_str(), webDav, nullptr, nullptr, TRUE, FALSE) == 0)
            VNetDriveCancelServer(provider.c_str(), normalised.c_str());
        const DWORD r = VNetDriveConnect(provider.c_str(), nullptr, lpAddress, lpUserName, lpPassword, FALSE);
        if (r != NO_ERROR && r != ERROR_SESSION_CREDENTIAL_CONFLICT)
            return static_cast<int>(r);
        if (found) {
            ++found->nRefCount;
            record = found;
        } else {
            record = AddShare(dwNetType, lpAddress, r == NO_ERROR);
        }
        break;
    }
    case VNET_CONNECT_EXISTING:
    case VNET_CONNECT_REUSE: {
        DWORD r = NO_ERROR;
        if (!connected) {
            if (nMode == VNET_CONNECT_EXISTING)
                return ERROR_PATH_NOT_FOUND;
            r = VNetDriveConnect(provider.c_str(), nullptr, lpAddress, lpUserName, lpPassword, FALSE);
            if (r != NO_ERROR && r != ERROR_SESSION_CREDENTIAL_CONFLICT)
                return static_cast<int>(r);
        }
        if (found) {
            ++found->nRefCount;
            record = found;
        } else {
            // Only a connection made here is the registry's to cancel.
            record = AddShare(dwNetType, lpAddress, !connected && r == NO_ERROR);
        }
        break;
    }
    default:
        return ERROR_INVALID_PARAMETER;
    }
    if (!record)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (ppRecord)
        *ppRecord = record;
    return 0;
}

int VNetShareRegistry::Release(VNetShareRecord* pRecord) {
    if (!pRecord)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(m_lock);
    if (FindShare(pRecord->strRemotePath.c_str(), pRecord->dwNetType, 0, nullptr) != 0)
        return ERROR_PATH_NOT_FOUND;
    if (--pRecord->nRefCount <= 0 && pRecord->pfnRelease)
        pRecord->pfnRelease(pRecord);
    return 0;
}

int VNetShareLastRelease(VNetShareRecord* pRecord) {
    if (!pRecord)
        return ERROR_INVALID_PARAMETER;
    auto& registry = VNetShareRegistry::Instance();
    std::lock_guard guard(registry.m_lock);
    VNetShareRecord* found = nullptr;
    if (registry.FindShare(pRecord->strRemotePath.c_str(), pRecord->dwNetType, 0, &found) != 0 ||
        found != pRecord)
        return ERROR_PATH_NOT_FOUND;
    if (pRecord->bOwned) {
        const DWORD r = WNetCancelConnection2W(pRecord->strRemotePath.c_str(), CONNECT_UPDATE_PROFILE, TRUE);
        // Kept listed with no holder: a later connect of the address takes it up again.
        if (r != NO_ERROR)
            return static_cast<int>(r);
    }
    registry.Remove(pRecord);
    return 0;
}

int VNetShareRegistry::RestoreDrive(int, LPCWSTR lpDriveName, LPCWSTR lpUserName, LPCWSTR lpPassword,
                                    VNetShareRecord** ppRecord, int nMode) {
    std::lock_guard guard(m_lock);
    std::wstring provider;
    VNetProviderName(WNNC_NET_LANMAN, provider);
    std::wstring local, remote;
    const bool remembered =
        lpDriveName && VNetDriveList(provider.c_str(), lpDriveName, FALSE, &local, &remote, TRUE, TRUE) == 0;
    VNetShareRecord* found = nullptr;
    if (lpDriveName)
        FindDrive(lpDriveName, WNNC_NET_LANMAN, &found);
    const std::wstring longName = std::wstring(L"\\\\?\\") + (lpDriveName ? lpDriveName : L"");

    DWORD r;
    switch (nMode) {
    case VNET_CONNECT_CREATE_NEW:
        if (!remembered)
            return -1;
        if (Accessible(longName))
            return ERROR_ALREADY_EXISTS;
        r = VNetDriveConnect(provider.c_str(), lpDriveName, remote.c_str(), lpUserName, lpPassword, FALSE);
        break;
    case VNET_CONNECT_REPLACE:
        if (!remembered)
            return -1;
        VNetDriveCancelServer(provider.c_str(), remote.c_str());
        if (Accessible(longName)) {
            r = VNetDriveConnect(provider.c_str(), lpDriveName, remote.c_str(), nullptr, nullptr, TRUE);
            if (r != NO_ERROR)
                r = VNetDriveConnect(provider.c_str(), lpDriveName, remote.c_str(), lpUserName, lpPassword,
                                     FALSE);
        } else {
            r = VNetDriveConnect(provider.c_str(), lpDriveName, remote.c_str(), lpUserName, lpPassword,
                                 FALSE);
        }
        break;
    case VNET_CONNECT_EXISTING:
        if (!remembered)
            return -1;
        return Accessible(longName) ? 0 : static_cast<int>(GetLastError());
    case VNET_CONNECT_REUSE:
        if (!remembered)
            return ERROR_PATH_NOT_FOUND;
        r = VNetDriveConnect(provider.c_str(), lpDriveName, remote.c_str(), nullptr, nullptr, TRUE);
        if (r != NO_ERROR)
            r = VNetDriveConnect(provider.c_str(), lpDriveName, remote.c_str(), lpUserName, lpPassword,
                                 FALSE);
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    if (r != NO_ERROR)
        return static_cast<int>(r);
    VNetShareRecord* record = found;
    if (record) {
        ++record->nRefCount;
    } else {
        // Drive records are not released one by one: the sweep ends them.
        record = AddRecord(m_Drives, WNNC_NET_LANMAN, remote, lpDriveName, FALSE, nullptr);
        if (!record)
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (ppRecord)
        *ppRecord = record;
    return 0;
}

namespace {

// The first record of a list with that network type whose key field equals the text,
// ignoring case; stored only in an out cell that is given and still null.
int FindRecord(const std::vector<VNetShareRecord*>& list, std::wstring VNetShareRecord::*key, LPCWSTR text,
               DWORD dwNetType, VNetShareRecord** ppRecord) {
    const std::wstring wanted = text ? text : L"";
    for (VNetShareRecord* r : list) {
        if (r->dwNetType == dwNetType && win32::EqualsNoCase(r->*key, wanted)) {
            if (ppRecord && !*ppRecord)
                *ppRecord = r;
            return 0;
        }
    }
    return ERROR_NOT_FOUND;
}

} // namespace

int VNetShareRegistry::FindShare(LPCWSTR lpAddress, DWORD dwNetType, int, VNetShareRecord** ppRecord) {
    std::lock_guard guard(m_lock);
    return FindRecord(m_Shares, &VNetShareRecord::strRemotePath, lpAddress, dwNetType, ppRecord);
}

int VNetShareRegistry::FindDrive(LPCWSTR lpDriveName, DWORD dwNetType, VNetShareRecord** ppRecord) {
    std::lock_guard guard(m_lock);
    return FindRecord(m_Drives, &VNetShareRecord::strLocalName, lpDriveName, dwNetType, ppRecord);
}

void VNetShareRegistry::Remove(VNetShareRecord* pRecord) {
    std::erase(m_Shares, pRecord);
    delete pRecord;
}

DWORD VNetShareRegistry::ReleaseAll() {
    std::lock_guard guard(m_lock);
    DWORD code = 0;
    const std::vector<VNetShareRecord*> shares = m_Shares;
    for (VNetShareRecord* r : shares) {
        if (FindShare(r->strRemotePath.c_str(), r->dwNetType, 0, nullptr) == 0) {
            if (--r->nRefCount <= 0 && r->pfnRelease)
                r->pfnRelease(r);
            code = 0;
        } else {
            code = ERROR_PATH_NOT_FOUND;
        }
    }
    // A record nobody holds any more (its cancel failed) goes with the list; records still
    // held stay with their connection objects.
    for (VNetShareRecord* r : m_Shares)
        if (r->nRefCount <= 0)
            delete r;
    m_Shares.clear();

    while (!m_Drives.empty()) {
        VNetShareRecord* r = m_Drives.front();
        code = static_cast<DWORD>(-1);
        VNetShareRecord* found = nullptr;
        if (FindDrive(r->strLocalName.c_str(), r->dwNetType, &found) == 0 && found == r)
            code = WNetCancelConnection2W(r->strLocalName.c_str(), 0, TRUE);
        m_Drives.erase(m_Drives.begin());
        delete r;
    }
    return code;
}

size_t VNetShareRegistry::ShareCount() {
    std::lock_guard guard(m_lock);
    return m_Shares.size();
}

size_t VNetShareRegistry::DriveCount() {
    std::lock_guard guard(m_lock);
    return m_Drives.size();
}

DWORD VNetDriveRelease() {
    return VNetShareRegistry::Instance().ReleaseAll();
}
