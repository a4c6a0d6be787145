// The pool of engine connections to LAN peers: a transfer borrows the peer's pooled
// connection once the peer says it holds the file, or a new one authenticated for the
// share folder; the transfer gives it back with its result, and the pool keeps it for the
// next file from that peer, drops it, or closes it when the pool is full.
//
// Two locks, never held together and never held while the engine opens, checks or closes
// a connection: the pool lock (m_hSessionsMutex) guards the pool; m_LanRequestLock the
// requests that hold a new connection and the peers being asked for now. Lending a pooled
// connection is made exclusive by the engine's in-use mark, set under the pool lock. Both locks are taken also while
// the window goes away: they are held only for a few list operations.
#include "TelvaDlg.h"

#include "LanPoolLock.h"

#include "LanAnnouncerService.h"
#include "Norb.h"
#include "SearchEngineClient.h"
#include "TelvaDebugLog.h"

#include "Win32.h"

#include <algorithm>

namespace {

const LPCWSTR kProgramVersion = L"5.0.0";

void CloseLanConnection(HANDLE connection) {
    if (!connection)
        return;
    NorbUpdateInUse(connection, FALSE);
    NorbCloseConnection(&connection, 0);
}

CString PeerOf(HANDLE connection) {
    WCHAR uid[NORB_TEXT] = {};
    NorbGetServerUserUID(connection, uid, NORB_TEXT);
    return CString(uid);
}

LanPeerSettings SettingsOf(ISessionService* session) {
    IConnectionService* connection = session ? session->GetConnection() : nullptr;
    return connection ? connection->GetLanPeerSettings() : LanPeerSettings();
}

} // namespace

std::vector<std::pair<CString, HANDLE>> CTelvaDlg::PooledLanConnections() {
    LanPoolLock lock(m_hSessionsMutex);
    return m_LanConnectionPool;
}

bool CTelvaDlg::TakeRetiredLanConnection(HANDLE connection) {
    LanPoolLock lock(m_hSessionsMutex);
    const auto it = std::find(m_LanRetiredConnections.begin(), m_LanRetiredConnections.end(), connection);
    if (it == m_LanRetiredConnections.end())
        return false;
    m_LanRetiredConnections.erase(it);
    return true;
}

BOOL CTelvaDlg::UpdateLANSyncConnection(const CString& peer, BOOL use, HANDLE* out) {
    if (peer.IsEmpty())
        return TRUE;
    HANDLE connection = nullptr;
    int marked = 0;
    {
        // The in-use mark is set before the pool lock goes: an eviction, which takes only
        // idle entries under that lock, must not close a connection once it is found here.
        LanPoolLock lock(m_hSessionsMutex);
        for (const auto& [id, c] : m_LanConnectionPool)
            if (id == peer) {
                connection = c;
                break;
            }
        if (connection && use)
            marked = NorbUpdateInUse(connection, TRUE);
    }
    if (!connection)
        return TRUE;
    if (!use) {
        NorbUpdateInUse(connection, FALSE);
        return TRUE;
    }
    if (marked != 0) {
        if (out)
            *out = connection;
        return TRUE;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::UpdateLANSyncConnection connection IN Use(%s)", peer);
    return FALSE;
}

void CTelvaDlg::GetLANConnection(ISessionService* session, int32_t requestId, const CString& host, WORD port,
                                 int32_t node, const CString& peer, const CStringA& shareFolderUid,
                                 const CStringA& shareFolderKey, const CString& path, LONG* cancel,
                                 HANDLE* out, LONGLONG fileTime, LONGLONG fileSize) {
    {
        std::lock_guard guard(m_LanRequestLock);
        if (std::find(m_OpeningPeerList.begin(), m_OpeningPeerList.end(), peer) != m_OpeningPeerList.end())
            return;
        m_OpeningPeerList.push_back(peer);
    }
    const int keyLength = shareFolderKey.GetLength();
    const CString uid(shareFolderUid);
    [&] {
        if (!out || !session || peer.IsEmpty() || shareFolderUid.IsEmpty() || shareFolderKey.IsEmpty() ||
            path.IsEmpty())
            return;
        // The address came in a peer's announcement: only a LAN or loopback address is
        // trusted with the share folder's proofs.
        if (!IsSearchablePeerHost(host)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::GetLANConnection(%s:%d) not a LAN address", host, port);
            return;
        }
        HANDLE pooled = nullptr;
        if (!UpdateLANSyncConnection(peer, TRUE, &pooled))
            return;
        if (pooled) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::GetLANConnection(%s:%d) NorbLANIsPathPresent (%s)(%s)",
                      host, port, uid, path);
            int32_t busy = 0, present = 0;
            const int result = NorbLANSyncIsPathPresent(pooled, 0, shareFolderUid, shareFolderKey, keyLength,
                                                        path, fileTime, fileSize, cancel, &busy, &present);
            if (result == 0 && present) {
                *out = pooled;
                return;
            }
            if (result == 0) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaDlg::GetLANConnection(%s:%d) NorbLANIsPathPresent file not found(%s)(%s)",
                          host, port, uid, path);
            } else if (result == ERROR_CONNECTION_UNAVAIL) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaDlg::GetLANConnection(%s:%d) NorbLANIsPathPresent ERROR_CONNECTION_UNAVAIL",
                          host, port);
                ProcessLANError(session, host, port, peer, shareFolderUid, ERROR_CONNECTION_UNAVAIL);
            } else if (busy) {
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::GetLANConnection(%s:%d) NorbLANIsPathPresent BUSY",
                          host, port);
                ProcessLANError(session, host, port, peer, shareFolderUid, ERROR_PIPE_BUSY);
            } else if (result == ERROR_MUTUAL_AUTH_FAILED) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaDlg::GetLANConnection(%s:%d) NorbLANIsPathPresent auth failure(%s)", host,
                          port, uid);
                const int again = NorbGetAuthentication(pooled, shareFolderUid, shareFolderKey, keyLength * 8,
                                                        path, fileTime, fileSize, cancel);
                if (again == 0) {
                    *out = pooled;
                    return;
                }
                switch (again) {
                case ERROR_CONNECTION_UNAVAIL:
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaDlg::GetLANConnection(%s:%d) NorbGetAuthentication Connect failed(%d)",
                              host, port, again);
                    break;
                case ERROR_MUTUAL_AUTH_FAILED:
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaDlg::GetLANConnection(%s:%d) NorbGetAuthentication AUTH failed(%d)",
                              host, port, again);
                    break;
                case ERROR_PIPE_BUSY:
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaDlg::GetLANConnection(%s:%d) NorbGetAuthentication BUSY", host, port);
                    break;
                case ERROR_FILE_NOT_FOUND:
                    TELVA_LOG(
                        TELVA_LOG_INFO,
                        L"CTelvaDlg::GetLANConnection(%s:%d) NorbGetAuthentication file not found(%s)(%s)",
                        host, port, uid, path);
                    break;
                default:
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaDlg::GetLANConnection(%s:%d) NorbGetAuthentication error(%d)", host,
                              port, again);
                    break;
                }
                ProcessLANError(session, host, port, peer, shareFolderUid, again);
            } else {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaDlg::GetLANConnection(%s:%d) NorbLANIsPathPresent error(%d)", host, port,
                          result);
                ProcessLANError(session, host, port, peer, shareFolderUid, result);
            }
            // Taken out of the pool while it was asked (LAN sync went off): it closes here.
            if (TakeRetiredLanConnection(pooled))
                CloseLanConnection(pooled);
            else
                UpdateLANSyncConnection(peer, FALSE);
            return;
        }

        CString url;
        {
            std::lock_guard guard(m_LanRequestLock);
            for (const auto& [id, holder] : m_ConnectingRequestMap)
                if (holder == peer) {
                    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::GetLANConnection(%s:%d) Connecting ignored", host,
                              port);
                    return;
                }
            m_ConnectingRequestMap[requestId] = peer;
            url.Format(L"wss://%s:%d", host.GetString(), static_cast<int>(port));
        }
        IConnectionService* connection = session->GetConnection();
        LanAnnouncerIdentity identity;
        if (ILanAnnouncerService* lan = connection ? LanAnnouncerOf(connection) : nullptr)
            identity = lan->GetLanAnnouncerIdentity();
        const LanPeerSettings settings = connection ? connection->GetLanPeerSettings() : LanPeerSettings();
        DWORD waitMs = settings.nConnectWaitingMs > 0 ? static_cast<DWORD>(settings.nConnectWaitingMs) : 0;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::GetLANConnection(%s:%d) NorbOpenConnection2 (%s)(%s)", host,
                  port, uid, path);
        HANDLE opened = nullptr;
        const int result = NorbOpenConnection2(
            5, url, path, fileTime, fileSize, connection ? connection->GetPCName() : CString(),
            identity.strLocalUserUID, peer, identity.strNASUserUID,
            connection ? connection->GetNASUID() : CString(),
            connection ? connection->GetNASCUID() : CString(),
            connection ? connection->GetNASUserCUID() : CString(), shareFolderUid, shareFolderKey,
            keyLength * 8, node, cancel, kProgramVersion, m_strVersion, m_strUserAgent,
            settings.nConnectWaitingMs != 0 ? &waitMs : nullptr, &opened);
        if (result == 0 && opened) {
            NorbUpdateInUse(opened, TRUE);
            *out = opened;
            return;
        }
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::GetLANConnection(%s:%d) NorbOpenConnection2 failed(%d)", host,
                  port, result);
        if (opened)
            CloseLanConnection(opened);
        std::lock_guard guard(m_LanRequestLock);
        m_ConnectingRequestMap.erase(requestId);
    }();
    std::lock_guard guard(m_LanRequestLock);
    const auto it = std::find(m_OpeningPeerList.begin(), m_OpeningPeerList.end(), peer);
    if (it != m_OpeningPeerList.end())
        m_OpeningPeerList.erase(it);
}

void CTelvaDlg::FreeLANConnection(ISessionService* session, int32_t requestId, HANDLE connection,
                                  DWORD result) {
    if (!connection)
        return;
    const CString peer = PeerOf(connection);
    // Whatever the pool does not keep is closed here: the engine does not reclaim a peer
    // connection of its own accord.
    bool close = false;
    if (TakeRetiredLanConnection(connection)) {
        // Taken out of the pool while it was lent: LAN sync went off.
        close = true;
    } else if (result == 0) {
        if (!peer.IsEmpty()) {
            if (AddLANSyncConnection(session, peer, connection)) {
                NorbUpdateInUse(connection, FALSE);
                // A remove-all between the pooling and the idle mark found it still lent.
                close = TakeRetiredLanConnection(connection);
            }
        } else {
            close = true;
        }
    } else if (result == ERROR_INVALID_DATA || result == ERROR_CONNECTION_UNAVAIL || result == ERROR_RETRY) {
        {
            LanPoolLock lock(m_hSessionsMutex);
            for (auto it = m_LanConnectionPool.begin(); it != m_LanConnectionPool.end(); ++it) {
                if (peer.IsEmpty() ? it->second != connection : it->first != peer)
                    continue;
                // A pooled entry of the peer that holds another connection stays.
                if (it->second == connection) {
                    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::FreeLANConnection Remove(%s)", it->first);
                    m_LanConnectionPool.erase(it);
                }
                break;
            }
        }
        close = true;
    } else {
        // A connection the pool holds stays there, idle; one it never took goes. It turns
        // idle under the pool lock: from then on an eviction may close it.
        bool held = false;
        {
            LanPoolLock lock(m_hSessionsMutex);
            for (const auto& entry : m_LanConnectionPool)
                if (entry.second == connection)
                    held = true;
            if (held)
                NorbUpdateInUse(connection, FALSE);
        }
        close = !held;
    }
    if (close)
        CloseLanConnection(connection);
    std::lock_guard guard(m_LanRequestLock);
    m_ConnectingRequestMap.erase(requestId);
}

BOOL CTelvaDlg::AddLANSyncConnection(ISessionService* session, const CString& peer, HANDLE connection) {
    if (!session || peer.IsEmpty() || !connection)
        return FALSE;
    LanPoolLock lock(m_hSessionsMutex);
    for (const auto& [id, c] : m_LanConnectionPool)
        if (id == peer) {
            if (c == connection)
                return TRUE;
            lock.Release();
            CloseLanConnection(connection);
            return FALSE;
        }
    const int limit = SettingsOf(session).nClientIdleConnection;
    if (limit != -1 && m_LanConnectionPool.size() >= static_cast<size_t>(std::max(limit, 0))) {
        const int surplus = static_cast<int>(m_LanConnectionPool.size()) - limit + 1;
        lock.Release();
        RemoveExtraLANConnection(limit, surplus);
        LanPoolLock again(m_hSessionsMutex);
        return [&] {
            if (m_LanConnectionPool.size() < static_cast<size_t>(std::max(limit, 0))) {
                m_LanConnectionPool.emplace_back(peer, connection);
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::AddLANSyncConnection Add(%s)", peer);
                return TRUE;
            }
            again.Release();
            CloseLanConnection(connection);
            return FALSE;
        }();
    }
    m_LanConnectionPool.emplace_back(peer, connection);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::AddLANSyncConnection Add(%s)", peer);
    return TRUE;
}

void CTelvaDlg::RemoveExtraLANConnection(int limit, int count) {
    // Everything goes also without a limit: LAN sync is being switched off. A lent
    // connection is its transfer's (the engine reads through it): it leaves the pool now and
    // closes when it is given back.
    if (count == -1) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::RemoveExtraLANConnection remove all");
        for (;;) {
            HANDLE connection = nullptr;
            {
                LanPoolLock lock(m_hSessionsMutex);
                if (m_LanConnectionPool.empty())
                    return;
                connection = m_LanConnectionPool.front().second;
                m_LanConnectionPool.erase(m_LanConnectionPool.begin());
                if (NorbConnectionInUse(connection) == 1) {
                    m_LanRetiredConnections.push_back(connection);
                    continue;
                }
            }
            CloseLanConnection(connection);
        }
    }
    if (limit == -1)
        return;
    {
        LanPoolLock lock(m_hSessionsMutex);
        const int size = static_cast<int>(m_LanConnectionPool.size());
        if (count == 0)
            count = size - limit;
        if (count <= 0 || count > size)
            return;
    }
    for (int removed = 0; removed < count && !m_bExiting; ++removed) {
        HANDLE victim = nullptr;
        {
            LanPoolLock lock(m_hSessionsMutex);
            size_t chosen = m_LanConnectionPool.size();
            DWORD chosenBusy = 0;
            FILETIME chosenAccess{};
            for (size_t i = 0; i < m_LanConnectionPool.size(); ++i) {
                HANDLE c = m_LanConnectionPool[i].second;
                if (NorbConnectionInUse(c) == 1)
                    continue;
                if (NorbCheckAuth(c) == 0) {
                    chosen = i;
                    break;
                }
                DWORD busy = 0;
                NorbGetServerBusyCount(c, &busy);
                FILETIME access{};
                NorbGetServerLastAccessTime(c, &access);
                if (chosen == m_LanConnectionPool.size()) {
                    chosen = i;
                    chosenBusy = busy;
                    chosenAccess = access;
                    continue;
                }
                int32_t folders = -1;
                const bool noFolder = NorbGetShareFolderAuthNum(c, &folders) == 0 && folders == 0;
                if (busy > chosenBusy || noFolder || CompareFileTime(&chosenAccess, &access) == 1) {
                    chosen = i;
                    chosenBusy = busy;
                    chosenAccess = access;
                }
            }
            if (chosen == m_LanConnectionPool.size())
                return;
            victim = m_LanConnectionPool[chosen].second;
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::RemoveExtraLANConnection remove(%s)",
                      m_LanConnectionPool[chosen].first);
            m_LanConnectionPool.erase(m_LanConnectionPool.begin() + static_cast<std::ptrdiff_t>(chosen));
        }
        CloseLanConnection(victim);
    }
}

void CTelvaDlg::CloseAllLanConnections() {
    RemoveExtraLANConnection(-1, -1);
    std::vector<HANDLE> lent;
    {
        LanPoolLock lock(m_hSessionsMutex);
        lent.swap(m_LanRetiredConnections);
    }
    for (HANDLE connection : lent)
        CloseLanConnection(connection);
}

void CTelvaDlg::ProcessLANError(ISessionService* session, const CString& host, WORD port, const CString& peer,
                                const CStringA& shareFolderUid, int error) {
    if (!session || peer.IsEmpty() || error == 0)
        return;
    switch (error) {
    case ERROR_PIPE_BUSY: {
        const int threshold = SettingsOf(session).nMaxBusyCount;
        if (threshold == -1 || threshold <= 0)
            return;
        HANDLE connection = nullptr;
        {
            LanPoolLock lock(m_hSessionsMutex);
            for (auto it = m_LanConnectionPool.begin(); it != m_LanConnectionPool.end(); ++it) {
                if (it->first != peer)
                    continue;
                DWORD busy = 0;
                if (NorbGetServerBusyCount(it->second, &busy) == 0 && busy >= static_cast<DWORD>(threshold)) {
                    connection = it->second;
                    m_LanConnectionPool.erase(it);
                }
                break;
            }
        }
        if (connection) {
            CloseLanConnection(connection);
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ProcessLANError(%s:%d) BUSY(%d) remove connection", host,
                      port, threshold);
        }
        break;
    }
    case ERROR_CONNECTION_UNAVAIL: {
        HANDLE connection = nullptr;
        {
            LanPoolLock lock(m_hSessionsMutex);
            for (auto it = m_LanConnectionPool.begin(); it != m_LanConnectionPool.end(); ++it)
                if (it->first == peer) {
                    connection = it->second;
                    m_LanConnectionPool.erase(it);
                    break;
                }
        }
        CloseLanConnection(connection);
        break;
    }
    case ERROR_MUTUAL_AUTH_FAILED:
        session->RemoveVHttpServerNodeList(CString(shareFolderUid), peer);
        break;
    default:
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ProcessLANError(%s:%d) error(%d)", host, port, error);
        break;
    }
}

void CTelvaDlg::CheckLanConnectionsInUse(std::vector<CString>& peers) {
    if (peers.empty())
        return;
    std::vector<CString> idle;
    {
        LanPoolLock lock(m_hSessionsMutex);
        if (m_LanConnectionPool.empty())
            return;
        for (size_t i = peers.size(); i-- > 0;) {
            const auto pooled = std::find_if(m_LanConnectionPool.begin(), m_LanConnectionPool.end(),
                                             [&](const auto& entry) { return entry.first == peers[i]; });
            if (pooled != m_LanConnectionPool.end() && NorbConnectionInUse(pooled->second) != 1) {
                idle.push_back(peers[i]);
                peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    if (idle.empty())
        return;
    idle.insert(idle.end(), peers.begin(), peers.end());
    peers.swap(idle);
}
