// Whether the connection can serve its sessions now, and the tray's refresh.
#include "TelvaConnection.h"

#include "MainWindowService.h"

#include <atomic>

namespace {

// The last answers any connection gave; a change of either redraws the tray.
std::atomic<BOOL> g_lastDisconnected{FALSE};
std::atomic<BOOL> g_lastNotReady{FALSE};

} // namespace

void CTelvaConnection::UpdateTrayIcon(BOOL bNotify) {
    // The tray state itself is worked out by the controller's tray refresh from the
    // connection's members; the connection asks for that refresh.
    if (bNotify && m_pOwner)
        m_pOwner->RequestTrayRefresh();
}

BOOL CTelvaConnection::IsDisconnected() {
    const BOOL answer = m_bClosing.Get() || !m_bIsValidConnection.load() || !m_bNASServiceReady.load() ||
                        m_nConnectError.load() != 0;
    if (g_lastDisconnected.exchange(answer) != answer)
        UpdateTrayIcon(1);
    return answer;
}

BOOL CTelvaConnection::IsNotReady() {
    const BOOL answer = m_bClosing.Get() || !m_bSyncStatus.load() || !m_bIsValidConnection.load() ||
                        !m_bNASServiceReady.load() || m_nConnectError.load() != 0;
    if (g_lastNotReady.exchange(answer) != answer)
        UpdateTrayIcon(1);
    return answer;
}
