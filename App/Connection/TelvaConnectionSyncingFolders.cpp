// What the pairs and the controller read of the connection's syncing-folder list (the NAS
// folders the user may sync, with their keys, volume paths and lock states), the quota
// book-keeping after each transfer, the home sync folder's NAS root, and the candidate
// addresses of a login from the NAS's own address report.
//
// Every reader takes the list as one snapshot (SyncingFoldersSnapshot) without the
// connection mutex: the pairs' worker threads ask while holding their own locks, and the
// status threads replace the list whole.
#include "TelvaConnection.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include <string>

namespace {

// The entry of the folder path (exactly, or ignoring case) and slave id (exactly), or null.
const SyncingFolderEntry* FindFolder(const std::vector<SyncingFolderEntry>& list, const CString& folderPath,
                                     const CString& slaveId, bool pathCase) {
    for (const SyncingFolderEntry& entry : list)
        if (entry.strSlaveID == slaveId && (pathCase ? entry.strFolderPath == folderPath
                                                     : entry.strFolderPath.CompareNoCase(folderPath) == 0))
            return &entry;
    return nullptr;
}

CString Text(const WCHAR* field, size_t capacity) {
    return CString(field, static_cast<int>(wcsnlen(field, capacity)));
}

} // namespace

CString CTelvaConnection::LookupSyncingFolderValue1(const CString& folderPath, const CString& slaveId) const {
    const auto folders = SyncingFoldersSnapshot();
    const SyncingFolderEntry* entry = FindFolder(*folders, folderPath, slaveId, true);
    return entry ? entry->strRealPath : CString();
}

CString CTelvaConnection::LookupSyncingFolderValue2(const CString& folderPath, const CString& slaveId) const {
    const auto folders = SyncingFoldersSnapshot();
    const SyncingFolderEntry* entry = FindFolder(*folders, folderPath, slaveId, false);
    return entry ? entry->strFolderName : CString();
}

CString CTelvaConnection::FindSyncingFolderSlave(const CString& folderPath, const CString& slaveId) {
    const auto folders = SyncingFoldersSnapshot();
    const SyncingFolderEntry* entry = FindFolder(*folders, folderPath, slaveId, true);
    return entry ? entry->strSlaveID : CString();
}

CString CTelvaConnection::GetSyncingFolderHash(const CString& folderPath, const CString& slaveId) const {
    {
        const auto folders = SyncingFoldersSnapshot();
        if (const SyncingFolderEntry* entry = FindFolder(*folders, folderPath, slaveId, false))
            return CString(entry->strClientKey);
    }
    // A folder the NAS does not list (yet) still gets a stable key of its own.
    std::string hash;
    TelvaUtils::CreateHashValue(folderPath + slaveId, hash);
    return CString(CStringA(hash.c_str()));
}

BOOL CTelvaConnection::GetVolumePath(const CString& folderPath, const CString& slaveId,
                                     CString& volume) const {
    const auto folders = SyncingFoldersSnapshot();
    // The first entry is always the home sync folder, which has no volume path of its own.
    if (folders->size() < 2)
        return FALSE;
    if (const SyncingFolderEntry* entry = FindFolder(*folders, folderPath, slaveId, false))
        volume = entry->strVolumePath;
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetVolumePath not found(%s)(%s)", m_strServerName,
                  folderPath, slaveId);
    return TRUE;
}

BOOL CTelvaConnection::GetSyncingFolderVolumePath(const CString& shareName, const CString& slaveId,
                                                  CString& path) const {
    const auto folders = SyncingFoldersSnapshot();
    const SyncingFolderEntry* entry = FindFolder(*folders, shareName, slaveId, false);
    // The folder's own path on its volume names it in the NAS's log, for a share as for the
    // home sync folder. The volume root would also begin every other share on that volume, and
    // an empty path every log path, so a folder without a real path has no place there.
    if (!entry || entry->strRealPath.IsEmpty())
        return FALSE;
    path = entry->strRealPath;
    return TRUE;
}

BOOL CTelvaConnection::GetIsLocked(const CString& slaveId, const CString& folderPath) const {
    const auto folders = SyncingFoldersSnapshot();
    const SyncingFolderEntry* entry = FindFolder(*folders, folderPath, slaveId, false);
    if (!entry) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetIsLocked Share folder not found(%s)(%s)",
                  m_strServerName, folderPath, slaveId);
        return FALSE;
    }
    if (!entry->nShareFolderLock && !entry->nVolumeLock)
        return FALSE;
    TELVA_LOG(TELVA_LOG_ERROR,
              L"CTelvaConnection(%s)::GetIsLocked Locked(%s)(share folder locked=%d)(volume locked=%d)",
              m_strServerName, folderPath, entry->nShareFolderLock, entry->nVolumeLock);
    return TRUE;
}

BOOL CTelvaConnection::GetReadDeletable(const CString& slaveId, const CString& folderPath) const {
    const auto folders = SyncingFoldersSnapshot();
    const SyncingFolderEntry* entry = FindFolder(*folders, folderPath, slaveId, false);
    if (!entry) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetReadDeletable Share folder not found(%s)(%s)",
                  m_strServerName, folderPath, slaveId);
        return 0;
    }
    if (entry->nReadDeletable)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetReadDeletable ReadDeletable(%s)",
                  m_strServerName, folderPath);
    return entry->nReadDeletable;
}

std::vector<NasShareFolderPrivilege> CTelvaConnection::GetShareFolderPrivileges() const {
    // The list's folders with the user's privilege on each, the home sync folder first; a
    // list the NAS never answered holds the home folder alone.
    const auto folders = SyncingFoldersSnapshot();
    std::vector<NasShareFolderPrivilege> privileges;
    privileges.reserve(folders->size());
    for (const SyncingFolderEntry& entry : *folders)
        privileges.push_back({entry.strFolderPath, entry.strSlaveID, entry.nPrivilege});
    return privileges;
}

void CTelvaConnection::GetFKey(const CStringA& clientKey, CStringA& folderKey) {
    if (m_bSupportLANSync && !clientKey.IsEmpty() && m_NasSettings.nLANSync) {
        {
            const auto folders = SyncingFoldersSnapshot();
            for (const SyncingFolderEntry& entry : *folders)
                if (entry.strClientKey == clientKey) {
                    folderKey = entry.strFolderKey;
                    return;
                }
        }
        // A folder shared to this user lives below the home sync folder: its key is in the
        // home pair's peer lists. The pair's lock is taken without the connection mutex.
        if (const auto home = HomePair()) {
            home->Lock();
            const BOOL found = home->FindLanEngineFolderKey(clientKey, folderKey);
            home->Unlock();
            if (found)
                return;
        }
    }
    // Client keys identify the user's folders to peers: they stay out of the log.
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetFKey not found(%s)", m_strServerName, L"");
}

CString CTelvaConnection::GetHomeSyncFolderRoot(const CString& text) {
    if (!text.IsEmpty()) {
        const auto home = HomePair();
        if (!home)
            return CString();
        const CString display = home->GetNasDisplayPath();
        return display.IsEmpty() ? CString(home->GetDestPathInfo()->szConnectPath) : display;
    }
    const auto folders = SyncingFoldersSnapshot();
    for (const SyncingFolderEntry& entry : *folders)
        if (entry.strFolderPath.CompareNoCase(L"/home/.Telva") == 0) {
            Lock();
            const CString root = m_DestPathInfo.szConnectPath;
            Unlock();
            return root + entry.strFolderPath;
        }
    return CString();
}

void CTelvaConnection::UpdateQuotaUsage(LONGLONG bytes, BOOL added, const CString& shareFolderAlias) {
    if (!m_bQuotaKnown.load())
        return;
    auto book = [bytes, added](LONGLONG& used, LONGLONG& free) {
        // Neither figure ever goes below zero: a NAS that counts differently is caught up
        // at its next quota answer.
        if (added) {
            if (free <= bytes) {
                free = 0;
            } else {
                free -= bytes;
                used += bytes;
            }
        } else {
            free += bytes;
            used = used <= bytes ? 0 : used - bytes;
        }
    };
    Lock();
    if (m_bSupportFolderQuota && !shareFolderAlias.IsEmpty()) {
        std::vector<SyncingFolderEntry> list = *SyncingFoldersSnapshot();
        for (SyncingFolderEntry& entry : list)
            if (entry.strFolderName.CompareNoCase(shareFolderAlias) == 0) {
                book(entry.llUsedSize, entry.llFreeSize);
                ReplaceSyncingFolders(std::move(list));
                break;
            }
    } else {
        LONGLONG used = m_llQuotaUsed.load(), free = m_llQuotaFree.load();
        book(used, free);
        m_llQuotaUsed = used;
        m_llQuotaFree = free;
    }
    const CString quotaFolder = m_strQuotaFolder;
    Unlock();
    if (!m_bSupportFolderQuota || shareFolderAlias.CompareNoCase(quotaFolder) == 0)
        UpdateQuotaInfo(0);
}

void CTelvaConnection::BuildLoginCandidateList(std::vector<PingAddressEntry>& candidates) {
    candidates.clear();
    const NorbAddressInfo& report = m_CandidateHost;
    auto add = [&](const CString& address, int kind, int type) {
        PingAddressEntry entry;
        entry.strAddress = address;
        entry.nKind = kind;
        entry.nType = type;
        candidates.push_back(entry);
    };
    auto usableAndNew = [&](const CString& address) {
        return !IsUnusableAddress(address) && TelvaUtils::FindAddressEntry(address, &candidates) < 0;
    };
    auto addName = [&](const CString& name) {
        if (usableAndNew(name) && !TelvaUtils::IsCloudHostName(name, 2))
            add(name, TELVA_ADDRESS_KIND_INTERNET,
                TelvaUtils::IsCloudDeviceName(name) ? TELVA_ADDRESS_CLOUD_NAME : TELVA_ADDRESS_DDNS);
    };
    // The host the NAS answered from comes first, whatever it is: it is the address the
    // NAS itself named.
    const CString host = Text(report.szHostAddress, NORB_TEXT);
    if (!host.IsEmpty())
        add(host, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
    std::vector<CString> lan, names;
    TelvaUtils::SplitByComma(Text(report.szLocalAddressList, 2080), lan);
    for (const CString& address : lan)
        if (usableAndNew(address))
            add(address, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
    addName(Text(report.szDDNSName, NORB_TEXT));
    TelvaUtils::SplitByComma(Text(report.szDDNSNameList, 2080), names);
    for (const CString& name : names)
        addName(name);
    const CString external = Text(report.szExternalAddress, NORB_TEXT);
    if (usableAndNew(external))
        add(external, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_WAN);
    const CString cloud = Text(report.szCloudName, NORB_TEXT);
    if (usableAndNew(cloud))
        add(cloud, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_CLOUD_NAME);
    const CString current = Text(report.szLocalAddress, NORB_TEXT);
    if (usableAndNew(current)) {
        BOOL isPrivate = FALSE;
        if (TelvaUtils::IsCloudDeviceName(current))
            add(current, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_CLOUD_NAME);
        else if (TelvaUtils::CheckIPv4Address(isPrivate, current) && isPrivate)
            add(current, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
        else
            add(current, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_WAN);
    }
}
