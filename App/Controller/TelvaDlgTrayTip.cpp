// The tray icon's tip: the product and its version, then what the program does (how many
// files it moves and how far it is through the queued events), why it is stuck, or the
// overall state.
#include "TelvaDlg.h"

#include "TelvaStringTable.h"

namespace {

// The tip holds at most 127 characters.
constexpr int kTipChars = 127;

} // namespace

int CTelvaDlg::GetPendingActionTotal() {
    int total = 0;
    ForEachListedSession([&total](ISessionService* session) {
        total += static_cast<int>(session->GetTrayCounts().unTotalActions);
    });
    return total;
}

int CTelvaDlg::GetSyncSignalLevel() {
    int level = 0;
    ConnectionWalk walk(*this);
    for (IConnectionService* connection : walk.Connections()) {
        const ConnectionTrayValues v = connection ? connection->GetTrayValues() : ConnectionTrayValues();
        if (!v.bEnabled)
            continue;
        if (v.nSyncSignalLevel != 6 && v.nStateCode == 1)
            return v.nSyncSignalLevel;
        level = v.nSyncSignalLevel;
    }
    return level;
}

void CTelvaDlg::SetTrayTipText(UINT nStringId) {
    const CString line = TelvaLoadString(nStringId);
    if (line.IsEmpty())
        return;
    CString tip;
    tip.Format(L"%s\n%s", m_strTrayTip, line);
    ITrayService* tray = m_pTray ? m_pTray : this;
    tray->SetTrayTip(tip.Left(kTipChars));
    tray->UpdateTrayIcon();
}

void CTelvaDlg::UpdateTrayState() {
    const CString& first = m_strTrayTip;
    CString tip = first;
    auto addLine = [&tip](const CString& line) { tip += L"\n" + line; };
    auto addId = [&addLine](UINT id) { addLine(TelvaLoadString(id)); };

    if (IsNoPairSyncing() == 1) {
        if (!HasEnabledConnection())
            addId(IDS_TRAY_WAITING_FOR_LINK);
        else if (!m_bAnyConnectionActive)
            addId(IDS_TRAY_SYNC_PAUSED_ALL);
        else if (m_nTrayState == 8)
            addId(IDS_STATUS_PAUSED);
        else if (m_nTrayState == 6)
            addId(IDS_CONN_MIGRATING_DB);
        else if (m_nTrayState == 7)
            addId(IDS_CONN_RECOVERING_DB);
    } else {
        ConnectionWalk walk(*this);
        int uploads = 0, downloads = 0;
        for (IConnectionService* connection : walk.Connections()) {
            if (!connection || !connection->GetTrayValues().bEnabled)
                continue;
            connection->ForEachSession([&](ISessionService* session) {
                const SessionTrayCounts c = session->GetTrayCounts();
                uploads += static_cast<int>(c.unUploading);
                downloads += static_cast<int>(c.unDownloading);
            });
        }
        // How far the queued events are; the counters are levelled once all have started.
        UINT queued = m_unQueuedCount.load(), started = m_unStartedCount.load();
        int percent = 0;
        if (queued == 0 && started == 0) {
            percent = 0;
        } else if (started < queued) {
            percent = static_cast<int>(static_cast<ULONGLONG>(started) * 100 / queued);
        } else {
            percent = 100;
            if (queued == 0)
                m_unQueuedCount = queued = started;
            else
                m_unStartedCount = started = queued;
        }
        const int done = static_cast<int>(started), all = static_cast<int>(queued);

        IConnectionService* transferring = nullptr;
        for (IConnectionService* connection : walk.Connections()) {
            if (!connection)
                continue;
            const ConnectionTrayValues v = connection->GetTrayValues();
            if (v.bEnabled && !connection->AreSessionsIdle() && !v.bNotReady && v.nStateCode == 1) {
                transferring = connection;
                break;
            }
        }
        auto nasStoppedSync = [this] {
            return GetSyncSignalLevel() == 6 && m_nTrayState == 1 && GetPendingActionTotal() != 0;
        };
        if (transferring) {
            CString line;
            if (uploads <= 0 && downloads <= 0 && (m_unCompletedCount.load() == 0 || m_nTrayState == 3)) {
                if (IsNoPairSyncing() == 1 || m_nTrayState == 3) {
                    // the first line alone
                } else if (nasStoppedSync()) {
                    addId(IDS_STATUS_SYSTEM_BUSY);
                } else if (all > 0 || done > 0) {
                    line.Format(TelvaLoadString(IDS_TRAY_TIP_EVENTS), done, all, percent);
                    addLine(line);
                } else if (m_nTrayState == 1) {
                    bool listing = false;
                    for (IConnectionService* connection : walk.Connections()) {
                        if (connection && !connection->GetTrayValues().bNotReady) {
                            listing = connection->HasBusySession();
                            break;
                        }
                    }
                    addId(listing ? IDS_STATUS_LISTING : IDS_STATUS_SCANNING);
                }
            } else if (nasStoppedSync()) {
                addId(IDS_STATUS_SYSTEM_BUSY);
            } else if (uploads <= 0 && downloads <= 0) {
                line.Format(TelvaLoadString(IDS_TRAY_TIP_EVENTS), done, all, percent);
                addLine(line);
            } else if (downloads <= 0) {
                tip.Format(TelvaLoadString(IDS_TRAY_TIP_UPLOADING), first, uploads, done, all, percent);
            } else if (uploads <= 0) {
                tip.Format(TelvaLoadString(IDS_TRAY_TIP_DOWNLOADING), first, downloads, done, all, percent);
            } else {
                tip.Format(TelvaLoadString(IDS_TRAY_TIP_TRANSFERRING), first, uploads, downloads, done, all,
                           percent);
            }
        } else {
            UINT errorUploads = 0, errorDownloads = 0, oversize = 0;
            ForEachListedSession([&](ISessionService* session) {
                const SessionTrayCounts c = session->GetTrayCounts();
                errorUploads += c.unErrorUpload;
                errorDownloads += c.unErrorDownload + c.unErrorDownloadCloud;
                oversize += c.unErrorOversize;
            });
            if (errorUploads > 0) {
                addId(errorDownloads > 0 ? IDS_STATUS_SPACE_BOTH : IDS_STATUS_SPACE_NAS);
            } else if (errorDownloads > 0) {
                addId(IDS_STATUS_SPACE_LOCAL);
            } else if (oversize > 0) {
                addId(IDS_TRAY_TIP_OVERSIZE);
            } else if (m_nTrayState == 3) {
                LONG waited = 0;
                for (IConnectionService* connection : walk.Connections())
                    if (connection)
                        waited += connection->GetWaitedShareItemsTotal();
                addId(m_nTrayWarn ? IDS_STATUS_WARNING : IDS_STATUS_UP_TO_DATE);
                if (waited > 0) {
                    CString line;
                    line.Format(TelvaLoadString(IDS_TRAY_TIP_NEW_SHARING), static_cast<int>(waited));
                    addLine(line);
                }
            } else if (!m_strTrayStateText.IsEmpty()) {
                addLine(m_strTrayStateText);
            }
        }
    }
    ITrayService* tray = m_pTray ? m_pTray : this;
    tray->SetTrayTip(tip.Left(kTipChars));
    tray->UpdateTrayIcon();
}
