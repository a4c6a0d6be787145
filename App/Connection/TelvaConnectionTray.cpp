// What the controller's tray state, tray tip and login-retry timer read of a connection.
#include "TelvaConnection.h"

#include "Sync.h"

// Copies the connection's state into a plain value object for the tray, and wakes the login worker
// when a retry is due. The atomics are loaded one after another with no common lock, so one
// snapshot can mix values from before and after a change.
ConnectionTrayValues CTelvaConnection::GetTrayValues() {
    ConnectionTrayValues v;
    v.bEnabled = m_bEnabled;
    v.bSyncStatus = m_bSyncStatus.load();
    v.nStateCode = m_nTrayIconType.load();
    v.bConnected = m_bIsValidConnection.load();
    v.bShowConnecting = m_bConnecting.load();
    v.unMaxFileListCount = m_unMaxFileListCount.load();
    v.nSyncSignalLevel = m_nSyncSignalLevel.load();
    v.nLastError = m_nConnectError.load();
    v.bNotReady = IsNotReady();
    bool syncing = false, pairs = false;
    ForEachSession([&](ISessionService* session) {
        pairs = true;
        syncing = syncing || session->GetStateValues().IsSyncingPath;
    });
    v.bHasPairs = pairs;
    v.bAnyPairSyncing = syncing;
    return v;
}

void CTelvaConnection::GetTrayState(int& state, CString& text) {
    GetSessionsTrayState(state, text);
}

// Both flags are set before the event, so that the woken thread finds them. While the keep-alive
// worker has no thread handle, the connect worker's event is used.
void CTelvaConnection::WakeForLoginRetry() {
    m_bForceCheckConnection = TRUE;
    m_bRetryMarker = TRUE;
    ConnectionThread& keepAlive = Worker(ConnectionWorker::KeepAlive);
    ConnectionThread& login = Worker(ConnectionWorker::Connect);
    HANDLE event = keepAlive.hThread ? keepAlive.hEvent : login.hEvent;
    if (event)
        SetEvent(event);
}

void CTelvaConnection::WakeAfterProxyChange() {
    if (!m_bEnabled)
        return;
    // -21 is the proxy failure that stops the automatic retries.
    int proxyFailure = -21;
    // The exchange clears the error only if it is still -21; any other code stays.
    m_nConnectError.compare_exchange_strong(proxyFailure, 0);
    if (m_bClosing.Get() == 0 && !m_bIsValidConnection.load())
        WakeForLoginRetry();
}
