// The pair's LAN nodes by engine key, as the downloads from LAN peers use them: the nodes
// to ask about a file and the ranks their answers earned, where peers know a local file
// (its engine key, folder key, NAS root and LAN file name), the node ids a search found for
// one version of a file (kept in its view record), and a peer's request for a file here.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace sessionpath;

namespace {

constexpr UINT32 kUnmeasuredRank = 0xFFFFFF;
constexpr UINT32 kRetiredRank = 0xFFFFFFFF;
constexpr UINT32 kPreferredRankLimit = 20000;
constexpr int kDefaultKeep = 8;
constexpr int kPickLimit = 13;
constexpr LONGLONG kTicksPerSecond = 10000000;
constexpr LONGLONG kEpochSeconds = 11644473600LL;

LanEngineList* FindKey(std::vector<LanEngineList>& table, const CStringA& engineKey) {
    const CString key(engineKey);
    for (LanEngineList& list : table)
        if (list.strKey == key)
            return &list;
    return nullptr;
}

LanEngineEntry* FindNode(LanEngineList& list, const CString& nodeId) {
    for (LanEngineEntry& entry : list.entries)
        if (entry.strLocalUserUID == nodeId)
            return &entry;
    return nullptr;
}

bool Picked(const LanCandidateMap& map, const CString& nodeId) {
    return std::any_of(map.begin(), map.end(), [&](const auto& pick) { return pick.first == nodeId; });
}

void Pick(LanCandidateMap& map, const LanEngineEntry& entry) {
    LanCandidate value;
    value.strHost = entry.strAddress;
    value.strUserName = entry.strUserName;
    value.wPort = entry.wPort;
    value.nWord1 = entry.tLanSyncEpoch;
    value.nWord2 = entry.tLastSeen;
    value.nOption = entry.nDeviceType;
    value.nRank = 0;
    map.emplace_back(entry.strLocalUserUID, value);
}

// A FILETIME's 64 bits as whole seconds since 1970.
LONGLONG UnixSeconds(ULONGLONG fileTime) {
    return static_cast<LONGLONG>(fileTime) / kTicksPerSecond - kEpochSeconds;
}

ULONGLONG TimeBits(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool WithinTwoSeconds(ULONGLONG a, ULONGLONG b) {
    return std::llabs(UnixSeconds(a) - UnixSeconds(b)) <= 2;
}

// A request path a peer may not use to leave the pair's folder.
bool LeavesTheFolder(const CString& path) {
    if (path.Find(L':') >= 0)
        return true;
    int start = 0;
    while (start <= path.GetLength()) {
        int end = path.Find(L'\\', start);
        if (end < 0)
            end = path.GetLength();
        if (path.Mid(start, end - start) == L"..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

BOOL CTelvaSession::IsLanStoreReady() const {
    return m_pConnection && m_pConnection->IsLANSyncReady();
}

void CTelvaSession::GetLANSyncNodeAddress(const CString& strNodeId, const CStringA& engineKey,
                                          CString& strHost, WORD& wPort, int& nOption) {
    strHost.Empty();
    wPort = 0;
    if (strNodeId.IsEmpty() || engineKey.IsEmpty())
        return;
    Lock();
    if (LanEngineList* list = FindKey(m_LanEngineTable, engineKey))
        if (const LanEngineEntry* node = FindNode(*list, strNodeId)) {
            strHost = node->strAddress;
            wPort = node->wPort;
            nOption = node->nDeviceType;
        }
    Unlock();
}

BOOL CTelvaSession::AddSearchEngineResult(const CStringA& engineKey,
                                          const std::vector<std::pair<CString, UINT32>>* pResults) {
    Lock();
    LanEngineList* list = m_LanEngineTable.empty() ? nullptr : FindKey(m_LanEngineTable, engineKey);
    if (!list) {
        Unlock();
        return FALSE;
    }
    if (pResults)
        for (const auto& result : *pResults) {
            const CString& nodeId = result.first;
            const UINT32 rank = result.second;
            if (rank == 0)
                continue;
            auto old = std::find_if(list->entries.begin(), list->entries.end(),
                                    [&](const LanEngineEntry& e) { return e.strLocalUserUID == nodeId; });
            if (old == list->entries.end() || old->nPriority == rank)
                continue;
            LanEngineEntry moved = *old;
            moved.strLocalUserUID = nodeId;
            moved.nPriority = rank;
            list->entries.erase(old);
            // Equal ranks keep the node that held the rank first ahead.
            auto at = rank == kUnmeasuredRank
                          ? list->entries.end()
                          : std::find_if(list->entries.begin(), list->entries.end(),
                                         [&](const LanEngineEntry& e) { return e.nPriority > rank; });
            list->entries.insert(at, moved);
        }
    Unlock();
    return TRUE;
}

BOOL CTelvaSession::UpdateLanEngineState(const CStringA& engineKey, const std::vector<CString>* pPreferredIds,
                                         LanCandidateMap* pCandidates, BOOL bAll) {
    if (!pCandidates)
        return FALSE;
    int keep = m_pConnection ? m_pConnection->GetLanNodeKeepCount() : 0;
    if (keep <= 0)
        keep = kDefaultKeep;
    const size_t pickLimit = static_cast<size_t>(keep > kPickLimit ? keep + 5 : kPickLimit);
    Lock();
    LanEngineList* list = m_LanEngineTable.empty() ? nullptr : FindKey(m_LanEngineTable, engineKey);
    if (!list) {
        Unlock();
        return FALSE;
    }
    if (pPreferredIds)
        for (const CString& id : *pPreferredIds) {
            if (Picked(*pCandidates, id))
                continue;
            const LanEngineEntry* node = FindNode(*list, id);
            if (node &&
                (bAll || (node->nPriority != kUnmeasuredRank && node->nPriority < kPreferredRankLimit)))
                Pick(*pCandidates, *node);
        }
    const size_t preferred = pCandidates->size();
    const bool walk = bAll || !pPreferredIds;
    if (walk)
        for (const LanEngineEntry& node : list->entries) {
            if (node.nPriority == kRetiredRank || pCandidates->size() >= pickLimit)
                break;
            if (!Picked(*pCandidates, node.strLocalUserUID))
                Pick(*pCandidates, node);
        }
    Unlock();
    if (!walk)
        return TRUE;
    const size_t kept = static_cast<size_t>(keep);
    if (kept < preferred) {
        pCandidates->resize(kept);
        return TRUE;
    }
    // The preferred nodes stay; others leave at random until `keep` remain.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    while (pCandidates->size() > kept) {
        const size_t n = pCandidates->size();
        size_t index = preferred == 0 ? static_cast<size_t>(std::rand()) % n
                                      : preferred + static_cast<size_t>(std::rand()) % (n - preferred);
        if (index >= n)
            index = n - 1;
        pCandidates->erase(pCandidates->begin() + static_cast<std::ptrdiff_t>(index));
    }
    return TRUE;
}

void CTelvaSession::TrimHttpServerNodeList(int bAll) {
    if (bAll) {
        RemoveLANSyncEngine(-1);
        return;
    }
    const int limit = m_pConnection ? m_pConnection->GetLanEngineShareLimit() : -1;
    if (limit == -1)
        return;
    Lock();
    while (m_LanEngineTable.size() > static_cast<size_t>(limit) && !m_bExit)
        m_LanEngineTable.pop_back();
    Unlock();
}

void CTelvaSession::GetLanEngineCandidates(const CString& strPath, CStringA& engineKey, CStringA* pFolderKey,
                                           CString* pRootPath, CString& fileName, BOOL& bFound) {
    engineKey.Empty();
    fileName.Empty();
    if (pFolderKey)
        pFolderKey->Empty();
    if (pRootPath)
        pRootPath->Empty();
    bFound = FALSE;
    if (!IsLanStoreReady())
        return;
    Lock();
    if (m_LanEngineTable.empty()) {
        Unlock();
        return;
    }
    const auto hasNodes = [&](const CStringA& key) {
        LanEngineList* list = FindKey(m_LanEngineTable, key);
        return list && !list->entries.empty();
    };
    if (m_bHomeFolder) {
        for (const auto& [localPath, item] : m_ShareItemList) {
            const CString prefix = localPath + L"\\";
            if (prefix.GetLength() >= strPath.GetLength() || !PrefixNoCase(strPath, prefix))
                continue;
            engineKey = item.strShareKey;
            if (pFolderKey)
                *pFolderKey = item.strFolderKey;
            if (pRootPath && !item.strShareID.IsEmpty()) {
                CString root = item.strItemText;
                while (!root.IsEmpty() && root[root.GetLength() - 1] == L'/')
                    root = root.Left(root.GetLength() - 1);
                *pRootPath = root;
            }
            fileName = strPath.Mid(localPath.GetLength());
            bFound = hasNodes(engineKey);
            break;
        }
    } else if (m_LanEngineTable.size() == 1 && m_strLocalRootPath.GetLength() > 0 &&
               strPath.GetLength() >= m_strLocalRootPath.GetLength()) {
        engineKey = CStringA(m_LanEngineTable[0].strKey);
        fileName = strPath.Mid(m_strLocalRootPath.GetLength() - 1);
        if (pFolderKey && m_pConnection)
            m_pConnection->GetFKey(CStringA(m_strSyncingFolderHash), *pFolderKey);
        if (pRootPath)
            *pRootPath =
                m_strShareFolderPath.Left(1) == L"/" ? m_strShareFolderPath : L"/" + m_strShareFolderPath;
        bFound = hasNodes(engineKey);
    }
    Unlock();
    if (!fileName.IsEmpty()) {
        fileName.Replace(L'\\', L'/');
        if (fileName[0] != L'/')
            fileName = L"/" + fileName;
    }
}

HANDLE CTelvaSession::OpenLanViewRecord(const SyncPathInfo* pPathInfo, const CString& strPath) {
    HANDLE file = nullptr;
    if (NorbOpenFile4(strPath, pPathInfo->nPathType, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0,
                      pPathInfo->hConnection, FALSE, TRUE, L"", nullptr, &file) != 0)
        return nullptr;
    return file;
}

void CTelvaSession::SetDownloadEngineList(const SyncPathInfo* pPathInfo, const CString& strPath,
                                          const std::vector<CString>* pIds) {
    if (!pPathInfo)
        return;
    HANDLE file = OpenLanViewRecord(pPathInfo, strPath);
    if (!file) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::SetDownloadEngineList NorbOpenFile4(%s) failed", strPath);
        return;
    }
    auto record = std::make_unique<NorbViewFileInfo>();
    if (!NorbGetViewFileInfo(file, NORB_VIEW_ALL, nullptr, record.get()) || !record->szLanEngines[0]) {
        // A record without a list is never given one here: only a search gives lists.
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::SetDownloadEngineList NorbGetViewFileInfo(%s) failed(%d)",
                  strPath, static_cast<int>(GetLastError()));
        NorbCloseFile(&file);
        return;
    }
    CString joined;
    if (pIds)
        for (const CString& id : *pIds)
            if (!id.IsEmpty())
                joined += (joined.IsEmpty() ? L"" : L";") + id;
    record->szLanEngines[0] = 0;
    if (!joined.IsEmpty() && joined.GetLength() < NORB_VIEW_TEXT)
        wcsncpy(record->szLanEngines, joined.GetString(), NORB_VIEW_TEXT - 1);
    if (NorbSetViewFileInfo(record.get(), file, NORB_VIEW_LAN_ENGINES) != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::SetDownloadEngineList NorbSetViewFileInfo(%s) failed(%d)",
                  strPath, static_cast<int>(GetLastError()));
    NorbCloseFile(&file);
}

void CTelvaSession::GetDownloadEngineList(const SyncPathInfo* pPathInfo, const CString& strPath,
                                          LONGLONG n64FileSize, std::vector<CString>& ids,
                                          ULONGLONG n64FileTime) {
    if (!IsLanStoreReady() || !pPathInfo || strPath.IsEmpty())
        return;
    HANDLE file = OpenLanViewRecord(pPathInfo, strPath);
    if (!file) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::GetDownloadEngineList NorbOpenFile4(%s) failed", strPath);
        return;
    }
    auto record = std::make_unique<NorbViewFileInfo>();
    if (NorbGetViewFileInfo(file, NORB_VIEW_ALL, nullptr, record.get()) && record->szLanEngines[0]) {
        if (TimeBits(record->ftLastWriteTime) == n64FileTime && record->llFileSize == n64FileSize) {
            const CString list(record->szLanEngines);
            int start = 0;
            while (start <= list.GetLength()) {
                int end = list.Find(L';', start);
                if (end < 0)
                    end = list.GetLength();
                if (end > start)
                    ids.push_back(list.Mid(start, end - start));
                start = end + 1;
            }
        } else {
            // The nodes were found for another version of the file.
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::GetDownloadEngineList NorbSetViewFileInfo(%s) Invalid data", strPath);
            record->szLanEngines[0] = 0;
            if (NorbSetViewFileInfo(record.get(), file, NORB_VIEW_LAN_ENGINES) != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::GetDownloadEngineList NorbSetViewFileInfo(%s) failed", strPath);
        }
    }
    NorbCloseFile(&file);
}

void CTelvaSession::StoreLanEngineInView(const SyncPathInfo* pSrcPathInfo, const CString& fileName,
                                         const SyncPathInfo* pSrcCachePathInfo, const CString& strCachePath,
                                         const CStringA& engineKey, const CString& strDeviceName) {
    if (!IsLanStoreReady() || !pSrcPathInfo || !pSrcCachePathInfo || fileName.IsEmpty() ||
        strCachePath.IsEmpty() || engineKey.IsEmpty())
        return;
    HANDLE file = OpenLanViewRecord(pSrcCachePathInfo, strCachePath);
    if (!file)
        return;
    auto record = std::make_unique<NorbViewFileInfo>();
    if (NorbGetViewFileInfo(file, NORB_VIEW_ALL, nullptr, record.get())) {
        if (record->szLanEngines[0]) {
            // A new download asks the peers again: no stale list survives it.
            auto cleared = std::make_unique<NorbViewFileInfo>();
            NorbSetViewFileInfo(cleared.get(), file, NORB_VIEW_LAN_ENGINES);
        }
        const ULONGLONG time = TimeBits(record->ftLastWriteTime);
        if (m_pConnection)
            m_pConnection->AddSearchEngineJob(engineKey, fileName, strCachePath, strDeviceName,
                                              record->llFileSize, static_cast<int>(time & 0xFFFFFFFF),
                                              static_cast<int>(time >> 32));
    }
    NorbCloseFile(&file);
}

void CTelvaSession::AskLanPeersForDownload(const CString& strLocalPath, const SyncPathInfo* pSrcPathInfo,
                                           const SyncPathInfo* pSrcCachePathInfo, const CString& strCachePath,
                                           LONGLONG n64FileSize, const CString& strDeviceName) {
    const LONGLONG least = m_pConnection ? m_pConnection->GetLANSyncMinSize() : -1;
    if (!pSrcPathInfo || !pSrcCachePathInfo || n64FileSize <= 0 || (least != -1 && n64FileSize < least))
        return;
    CStringA engineKey;
    CString fileName;
    BOOL found = FALSE;
    GetLanEngineCandidates(strLocalPath, engineKey, nullptr, nullptr, fileName, found);
    if (!engineKey.IsEmpty() && !fileName.IsEmpty() && found)
        StoreLanEngineInView(pSrcPathInfo, fileName, pSrcCachePathInfo, strCachePath, engineKey,
                             strDeviceName);
}

BOOL CTelvaSession::FindLocalFileForPeer(const CStringA& engineKey, const CString& strPath, BOOL* pbFound,
                                         LPWSTR* ppszNasName, HANDLE* phFile, CString* pstrLocalPath,
                                         CString* pstrViewPath, LONGLONG n64FileSize, LONGLONG n64FileTime) {
    if (engineKey.IsEmpty())
        return FALSE;
    CString request = strPath;
    request.Replace(L'/', L'\\');
    if (!request.IsEmpty() && request[0] == L'\\')
        request = request.Mid(1);
    // A peer reaches only files below the pair's folder.
    const bool refused = LeavesTheFolder(request);

    CString localPath, recordPath;
    BOOL owned = FALSE;
    if (m_bHomeFolder) {
        Lock();
        for (const auto& [itemPath, item] : m_ShareItemList)
            if (item.strShareKey == engineKey) {
                owned = TRUE;
                localPath.Format(L"%s\\%s", itemPath.GetString(), request.GetString());
                recordPath = TranslateBackDir(
                    localPath, static_cast<int>(wcslen(m_MonitoredPathInfo.szConnectPath)),
                    CString(m_ViewPathInfo.szConnectPath), m_DestCachePathInfo.hConnection, 0);
                break;
            }
        Unlock();
    } else if (engineKey == CStringA(m_strSyncingFolderHash)) {
        owned = TRUE;
        localPath = m_strLocalRootPath + request;
        // The tree's root is kept without its separator.
        recordPath = JoinPath(CString(m_DestCachePathInfo.szConnectPath), L'\\', request) + L".file";
    }
    if (!owned)
        return FALSE;
    if (refused) {
        if (pbFound)
            *pbFound = FALSE;
        return TRUE;
    }
    if (localPath.IsEmpty() || recordPath.IsEmpty())
        return TRUE;
    if (pstrLocalPath)
        *pstrLocalPath = localPath;
    if (pstrViewPath)
        *pstrViewPath = recordPath;
    DWORD pin = 0, inSync = 0;
    if (m_bUseSpaceSaving && TelvaUtils::GetPlaceholderState(&pin, &inSync, localPath) && pin == 2) {
        // An online-only file: its content is not on this computer.
        if (pbFound)
            *pbFound = FALSE;
        return TRUE;
    }
    auto info = std::make_unique<NorbFileInfo>();
    HANDLE file = nullptr;
    if (NorbOpenFile3(localPath, m_MonitoredPathInfo.nPathType, phFile ? GENERIC_READ : 0, 7, OPEN_EXISTING,
                      0, m_MonitoredPathInfo.hConnection, FALSE, 0x1C0, TRUE, L"", 1, 0, &m_bExit, info.get(),
                      &file) == 0 &&
        file) {
        if (!(info->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) && info->llFileSize == n64FileSize &&
            WithinTwoSeconds(TimeBits(info->ftLastWriteTime), static_cast<ULONGLONG>(n64FileTime)) && pbFound)
            *pbFound = TRUE;
        if (phFile)
            *phFile = file;
        else
            NorbCloseFile(&file);
    }
    if (pbFound && *pbFound && ppszNasName) {
        HANDLE entry = nullptr;
        if (NorbOpenFile4(recordPath, m_DestCachePathInfo.nPathType, GENERIC_READ, 7, OPEN_EXISTING, 0,
                          m_DestCachePathInfo.hConnection, FALSE, TRUE, L"", nullptr, &entry) == 0) {
            auto record = std::make_unique<NorbViewFileInfo>();
            if (NorbGetViewFileInfo(entry, NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_NAS_NAME_ALT, nullptr,
                                    record.get()) &&
                record->szNasName[0] && record->llFileSize == n64FileSize &&
                WithinTwoSeconds(TimeBits(record->ftLastWriteTime), TimeBits(info->ftLastWriteTime))) {
                const size_t length = wcslen(record->szNasName);
                auto* name = new WCHAR[length + 1];
                wcscpy(name, record->szNasName);
                *ppszNasName = name;
            }
            NorbCloseFile(&entry);
        }
    }
    return TRUE;
}
