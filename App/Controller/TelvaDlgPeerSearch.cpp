// The peer search: the search thread takes the connection's search jobs one at a time,
// asks the peers the pairs pick (one query thread each, in parallel) whether they hold the
// file, follows the further peers a busy peer names, and writes the peers that hold it into
// the file's view record, where the transfer that downloads it looks first. The response
// times go back to the pairs, which pick the peers of later searches by them.
//
// The pool lock also guards the job's peer map, the running queries and the peers found.
#include "TelvaDlg.h"

#include "LanPoolLock.h"

#include "Norb.h"
#include "SearchEngineClient.h"
#include "TelvaDebugLog.h"

#include "Win32.h"

#include <algorithm>

namespace {

constexpr UINT32 kBusyTime = 20000;
constexpr UINT32 kNoAnswerTime = 0xFFFFFF;
constexpr LONGLONG kSearchWaitMs = 3000;
constexpr DWORD kPollMs = 100;

bool HasNoCase(const std::vector<CString>& list, const CString& id) {
    return std::any_of(list.begin(), list.end(), [&](const CString& e) { return e.CompareNoCase(id) == 0; });
}

LONGLONG ElapsedMs(const LARGE_INTEGER& start, const LARGE_INTEGER& end, const LARGE_INTEGER& frequency) {
    return frequency.QuadPart > 0 ? (end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart : 0;
}

std::vector<CString> SplitIds(const std::wstring& list) {
    std::vector<CString> ids;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = list.find(L';', start);
        const std::wstring id =
            list.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!id.empty())
            ids.emplace_back(id.c_str());
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return ids;
}

} // namespace

void CTelvaDlg::SignalSearchEngine() {
    if (m_hSearchEngineEvent)
        SetEvent(m_hSearchEngineEvent);
}

CString CTelvaDlg::GetCurrentSearchPath() {
    std::lock_guard guard(m_SearchPathLock);
    return m_strSearchEnginePath;
}

void CTelvaDlg::StartSearchEngineThread() {
    if (m_hSearchEngineThread)
        return;
    if (!m_hSearchEngineEvent)
        m_hSearchEngineEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_hSearchEngineEvent)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::SearchEngineThread Create event failed(%d)!", GetLastError());
    m_bStopSearchEngine = 0;
    m_hSearchEngineThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CTelvaDlg::SearchEngineThread, this, 0, nullptr));
    if (!m_hSearchEngineThread)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::SearchEngineThread Create thread failed(%d)", GetLastError());
}

void CTelvaDlg::StopSearchEngineThread() {
    if (m_hSearchEngineThread) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnDestroy(Stop Search Engine thread)");
        m_bStopSearchEngine = 1;
        SetEvent(m_hSearchEngineEvent);
        // Its queries end within one service round of their cancel, their connects within
        // the network time-out: the thread is waited for, never killed.
        if (WaitForSingleObject(m_hSearchEngineThread, 500) != WAIT_OBJECT_0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnDestroy(Wait Search Engine thread)");
            WaitForSingleObject(m_hSearchEngineThread, INFINITE);
        }
        CloseHandle(m_hSearchEngineThread);
        m_hSearchEngineThread = nullptr;
    }
    if (m_hSearchEngineEvent) {
        CloseHandle(m_hSearchEngineEvent);
        m_hSearchEngineEvent = nullptr;
    }
    LanPoolLock lock(m_hSessionsMutex);
    m_SearchPeerMap.clear();
}

unsigned __stdcall CTelvaDlg::SearchEngineThread(void* parameter) {
    auto* dlg = static_cast<CTelvaDlg*>(parameter);
    // The queries of every job share one client, kept while the thread runs.
    const SearchEngineClientHold client;
    for (;;) {
        if (!dlg || !dlg->m_hSearchEngineEvent || dlg->m_bStopSearchEngine.load() || dlg->m_bExiting.load())
            break;
        bool ran = false;
        {
            // The walk keeps the connection from deletion through the job and its queries;
            // it ends before the wait, and each job has a walk of its own, so that a removal
            // waits for one job at most.
            const ConnectionWalk walk(*dlg);
            IConnectionService* connection = LanSyncConnectionOf(walk.Connections());
            if (connection && !connection->IsNotReady()) {
                CString key;
                SearchEngineJob job;
                {
                    std::lock_guard guard(dlg->m_SearchPathLock);
                    dlg->m_strSearchEnginePath.Empty();
                }
                if (connection->TakeFirstSearchEngineJob(key, job)) {
                    {
                        std::lock_guard guard(dlg->m_SearchPathLock);
                        dlg->m_strSearchEnginePath = key;
                    }
                    dlg->RunSearchEngineJob(connection, key, job);
                    ran = true;
                }
            }
        }
        if (!ran)
            WaitForSingleObject(dlg->m_hSearchEngineEvent, INFINITE);
    }
    if (dlg) {
        std::lock_guard guard(dlg->m_SearchPathLock);
        dlg->m_strSearchEnginePath.Empty();
    }
    return 0;
}

void CTelvaDlg::RunSearchEngineJob(IConnectionService* connection, const CString& key,
                                   const SearchEngineJob& job) {
    const LONGLONG fileTime =
        static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(job.nRequest2)) << 32) |
                              static_cast<DWORD>(job.nRequest1));
    // Made before the first query runs (its making waits for no handshake of ours).
    const SearchEngineClientHold client;
    std::vector<CString> preferred;
    GetSearchEngineUIDList(job.strSecond.IsEmpty() ? key : CString(), preferred);
    {
        LanPoolLock lock(m_hSessionsMutex);
        m_SearchPeerMap.clear();
        m_SearchFoundPeers.clear();
    }
    LanCandidateMap peers;
    connection->DispatchSearchEngineRequest(job.strClientKey, &preferred, &peers, TRUE);
    {
        LanPoolLock lock(m_hSessionsMutex);
        m_SearchPeerMap = peers;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::SearchEngineThread Start(%s)(%d)", key,
              static_cast<int>(peers.size()));
    const CString nasUid = connection->GetNASUID();
    const CString nasCuid = connection->GetNASCUID();
    for (const auto& [id, node] : peers) {
        auto* record = new SearchEngineQueryInfo;
        record->strHost = node.strHost;
        record->wPort = node.wPort;
        record->strNasUid = nasUid;
        record->strNasCuid = nasCuid;
        record->strShareFolderUid = job.strClientKey;
        record->strPath = job.strLocalPath;
        record->llFileTime = fileTime;
        record->llFileSize = job.llSize;
        record->strPeer = id;
        record->pDlg = this;
        record->pConnection = connection;
        if (!StartSearchEngineQuery(record))
            delete record;
    }

    const LanPeerSettings settings = connection->GetLanPeerSettings();
    const size_t enough = static_cast<size_t>(std::max(settings.nDownloadEngineNum, 1));
    LARGE_INTEGER frequency{}, start{}, now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    bool timedOut = false;
    for (;;) {
        {
            LanPoolLock lock(m_hSessionsMutex);
            if (m_SearchQueryThreads.empty() || m_SearchFoundPeers.size() >= enough)
                break;
        }
        if (m_bStopSearchEngine.load())
            break;
        QueryPerformanceCounter(&now);
        if (ElapsedMs(start, now, frequency) >= kSearchWaitMs) {
            timedOut = true;
            break;
        }
        Sleep(kPollMs);
    }
    size_t running = 0;
    {
        LanPoolLock lock(m_hSessionsMutex);
        running = m_SearchQueryThreads.size();
        for (auto& [thread, record] : m_SearchQueryThreads) {
            InterlockedExchange(&record->bCancel, 1);
            // A peer that has not answered within the search has no usable answer; one cut
            // off because enough peers hold the file was not measured.
            if (timedOut)
                for (auto& [id, node] : m_SearchPeerMap)
                    if (id == record->strPeer)
                        node.nRank = kNoAnswerTime;
        }
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::SearchEngineThread SearchEngineThreadNum(%s)(%d)", key,
              static_cast<int>(running));
    if (running > 0) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::SearchEngineThread Wait SearchEngineThread Finish(%s)(%d)",
                  key, static_cast<int>(running));
        for (;;) {
            {
                LanPoolLock lock(m_hSessionsMutex);
                if (m_SearchQueryThreads.empty())
                    break;
                // A query that a busy peer's list started after the cancel is told too.
                for (auto& [thread, record] : m_SearchQueryThreads)
                    InterlockedExchange(&record->bCancel, 1);
            }
            Sleep(kPollMs);
        }
    }
    if (m_bStopSearchEngine.load() || m_bExiting.load()) {
        std::lock_guard guard(m_SearchPathLock);
        m_strSearchEnginePath.Empty();
        return;
    }
    // Still the connection in LAN peer sync: a removal or a switch turned its LAN sync off.
    const bool same = [&] {
        const ConnectionWalk now(*this);
        return LanSyncConnectionOf(now.Connections()) == connection;
    }();
    std::vector<CString> found;
    LanCandidateMap measured;
    {
        LanPoolLock lock(m_hSessionsMutex);
        found = m_SearchFoundPeers;
        measured = m_SearchPeerMap;
    }
    if (same && !found.empty()) {
        CString joined;
        for (size_t i = 0; i < found.size() && i < enough; ++i) {
            if (i > 0)
                joined += L";";
            joined += found[i];
        }
        HANDLE view = nullptr;
        if (NorbOpenFile4(key, 2, GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0, nullptr,
                          FALSE, TRUE, L"", nullptr, &view) == 0 &&
            view) {
            auto info = std::make_unique<NorbViewFileInfo>();
            DWORD mask = 0;
            if (NorbGetViewFileInfo(view, NORB_VIEW_ALL, &mask, info.get())) {
                const size_t n = std::min(static_cast<size_t>(joined.GetLength()),
                                          static_cast<size_t>(NORB_VIEW_TEXT - 1));
                wmemcpy(info->szLanEngines, joined.GetString(), n);
                info->szLanEngines[n] = 0;
                if (NorbSetViewFileInfo(info.get(), view, mask | NORB_VIEW_LAN_ENGINES) != 0)
                    TELVA_LOG(TELVA_LOG_ERROR, L"SearchEngineThread::NorbSetViewFileInfo(%s) failed", key);
            }
            NorbCloseFile(&view);
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"SearchEngineThread::NorbSetViewFileInfo(%s) failed", key);
        }
    }
    {
        std::lock_guard guard(m_SearchPathLock);
        m_strSearchEnginePath.Empty();
    }
    if (same) {
        std::vector<std::pair<CString, UINT32>> results;
        for (const auto& [id, node] : measured)
            results.emplace_back(id, node.nRank);
        connection->ForEachSession([&, done = false](ISessionService* session) mutable {
            if (!done && session->AddSearchEngineResult(job.strClientKey, &results))
                done = true;
        });
    }
    LanPoolLock lock(m_hSessionsMutex);
    m_SearchFoundPeers.clear();
    m_SearchPeerMap.clear();
}

void CTelvaDlg::GetSearchEngineUIDList(const CString& path, std::vector<CString>& out) {
    out.clear();
    {
        LanPoolLock lock(m_hSessionsMutex);
        for (const auto& [id, connection] : m_LanConnectionPool)
            if (NorbCheckAuth(connection) != 0 && !HasNoCase(out, id))
                out.push_back(id);
    }
    if (path.IsEmpty())
        return;
    auto record = std::make_unique<NorbViewFileInfo>();
    if (!NorbGetViewFileInfoByPath(nullptr, 2, path, NORB_VIEW_DEVICE_NAME, TRUE, record.get())) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::GetSearchEngineUIDList NorbGetViewFileInfoByPath(%s) failed",
                  path);
        return;
    }
    const CString device(record->szDeviceName);
    if (!device.IsEmpty() && !HasNoCase(out, device))
        out.push_back(device);
}

BOOL CTelvaDlg::StartSearchEngineQuery(SearchEngineQueryInfo* record) {
    if (!record)
        return FALSE;
    // Listed before it runs, so that the search waits for it and its end finds its entry.
    HANDLE thread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CTelvaDlg::SearchEngineThreadProc, record, CREATE_SUSPENDED, nullptr));
    if (!thread)
        return FALSE;
    record->hThread = thread;
    {
        LanPoolLock lock(m_hSessionsMutex);
        m_SearchQueryThreads.emplace_back(thread, record);
    }
    SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
    ResumeThread(thread);
    return TRUE;
}

unsigned __stdcall CTelvaDlg::SearchEngineThreadProc(void* parameter) {
    auto* record = static_cast<SearchEngineQueryInfo*>(parameter);
    CTelvaDlg* dlg = record->pDlg;
    LARGE_INTEGER frequency{}, start{}, end{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    int status = 0;
    LPWSTR list = nullptr;
    const int result = SearchEngine(record->strHost, record->wPort, record->strNasUid, record->strNasCuid,
                                    record->strPeer, record->strShareFolderUid, record->strPath,
                                    record->llFileSize, record->llFileTime, &record->bCancel, &status, &list);
    QueryPerformanceCounter(&end);
    const LONG cancelled = InterlockedCompareExchange(&record->bCancel, 0, 0);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::SearchEngineThreadProc (%s)(%d)(%d)(%d)", record->strHost, status,
              result, static_cast<int>(cancelled));
    if (!cancelled) {
        UINT32 time = kNoAnswerTime;
        if (result == 0) {
            if (status == 4)
                time = kBusyTime;
            else if (status >= 6 && status <= 9)
                time = kNoAnswerTime;
            else
                time = static_cast<UINT32>(
                    std::clamp<LONGLONG>(ElapsedMs(start, end, frequency), 0, kNoAnswerTime - 1));
        }
        IConnectionService* lan = record->pConnection;
        const LanPeerSettings settings = lan ? lan->GetLanPeerSettings() : LanPeerSettings();
        std::vector<CString> listed = list ? SplitIds(list) : std::vector<CString>();
        LanPoolLock lock(dlg->m_hSessionsMutex);
        if (time != kNoAnswerTime && status == 1 && !HasNoCase(dlg->m_SearchFoundPeers, record->strPeer))
            dlg->m_SearchFoundPeers.push_back(record->strPeer);
        for (auto& [id, node] : dlg->m_SearchPeerMap)
            if (id == record->strPeer)
                node.nRank = time;
        // A busy peer names the peers that took the file from it: they are asked too, while
        // the search may run more queries.
        if (!listed.empty() &&
            settings.nSearchEngineMaxThread > static_cast<int>(dlg->m_SearchQueryThreads.size())) {
            const size_t before = dlg->m_SearchPeerMap.size();
            if (lan)
                lan->DispatchSearchEngineRequest(record->strShareFolderUid, &listed, &dlg->m_SearchPeerMap,
                                                 FALSE);
            const LanCandidateMap added(dlg->m_SearchPeerMap.begin() + static_cast<std::ptrdiff_t>(before),
                                        dlg->m_SearchPeerMap.end());
            for (const auto& [id, node] : added) {
                if (InterlockedCompareExchange(&record->bCancel, 0, 0))
                    break;
                auto* next = new SearchEngineQueryInfo;
                next->strHost = node.strHost;
                next->wPort = node.wPort;
                next->strNasUid = record->strNasUid;
                next->strNasCuid = record->strNasCuid;
                next->strShareFolderUid = record->strShareFolderUid;
                next->strPath = record->strPath;
                next->llFileTime = record->llFileTime;
                next->llFileSize = record->llFileSize;
                next->strPeer = id;
                next->pDlg = dlg;
                next->pConnection = lan;
                lock.Release();
                if (!dlg->StartSearchEngineQuery(next))
                    delete next;
                lock.Take(dlg->m_hSessionsMutex);
            }
        }
    }
    delete[] list;
    {
        LanPoolLock lock(dlg->m_hSessionsMutex);
        auto& threads = dlg->m_SearchQueryThreads;
        const auto it = std::find_if(threads.begin(), threads.end(),
                                     [&](const auto& entry) { return entry.second == record; });
        if (it != threads.end())
            threads.erase(it);
        CloseHandle(record->hThread);
        delete record;
    }
    return 0;
}
