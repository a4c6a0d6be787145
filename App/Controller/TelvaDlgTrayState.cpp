// The overall tray state of all connections, its icon and text, and the balloons: notices
// of files and pairs, and the summary at the end of a sync pass.
#include "TelvaDlg.h"

#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "TrayPopupDialog.h"

#include "UserShell.h"

#include <cwchar>
#include <memory>
#include <string>

namespace {

// The tray icons (resource ids) of the states.
constexpr UINT kIconDisabled = 130, kIconAbnormal = 132, kIconUpToDate = 184, kIconUpToDateAlt = 460;
constexpr UINT kIconSyncing[2] = {136, 137}, kIconSyncingAlt[2] = {458, 459};
constexpr UINT kIconConnecting[2] = {531, 532}, kIconDisconnected = 524, kIconPaused = 619,
               kIconNasBusy = 767;

UINT StateTextId(int state, int connecting, int warn) {
    switch (state) {
    case 0:
    case 5:
        return IDS_TRAY_SYNC_PAUSED_ALL;
    case 1:
        return IDS_STATUS_SYNCHRONIZING;
    case 2:
        return IDS_TRAY_ABNORMAL;
    case 3:
        return warn ? IDS_STATUS_WARNING : IDS_STATUS_UP_TO_DATE;
    case 4:
        return connecting ? IDS_STATUS_CONNECTING : IDS_STATUS_DISCONNECTED;
    case 6:
        return IDS_CONN_MIGRATING_DB;
    case 7:
        return IDS_CONN_RECOVERING_DB;
    default:
        return IDS_STATUS_PAUSED;
    }
}

void CopyText(WCHAR* to, size_t room, const CString& text) {
    wcsncpy(to, text, room - 1);
    to[room - 1] = 0;
}

} // namespace

void CTelvaDlg::ComputeTrayState(int* pState, CString* pText, int* pConnecting, int* pAlt, int* pWarn) {
    int state = 3, alt = 0, warn = 0;
    int enabled = 0, paused = 0, nasPaused = 0, migrating = 0, recovering = 0, abnormal = 0, connected = 0;
    int syncing = 0, disconnected = 0, connecting = 0, upToDate = 0;
    ConnectionWalk walk(*this);
    const int total = static_cast<int>(walk.Connections().size());
    for (IConnectionService* connection : walk.Connections()) {
        if (!connection)
            continue;
        const ConnectionTrayValues v = connection->GetTrayValues();
        if (!v.bEnabled)
            continue;
        ++enabled;
        if (!alt)
            alt = v.nLastTrayValue;
        if (!warn && v.unMaxFileListCount != 0)
            warn = 1;
        const BOOL syncOn = v.bSyncStatus || (IsSelfTestMode() && !v.bHasPairs);
        if (!syncOn) {
            ++paused;
            continue;
        }
        switch (v.nStateCode) {
        case 8:
            ++nasPaused;
            break;
        case 6:
            ++migrating;
            break;
        case 7:
            ++recovering;
            break;
        case 2:
            ++abnormal;
            state = 2;
            if (v.bConnected)
                ++connected;
            break;
        default:
            if (v.bConnected) {
                ++connected;
                if (v.nStateCode != 0) {
                    if (v.nStateCode == 1)
                        ++syncing;
                    int own = v.nStateCode;
                    CString text;
                    connection->GetTrayState(own, text);
                    if (own == 4) {
                        ++disconnected;
                        if (text == TelvaLoadString(IDS_STATUS_CONNECTING))
                            ++connecting;
                    } else if (own == 3) {
                        ++upToDate;
                    }
                }
            } else {
                ++disconnected;
                if (v.bShowConnecting)
                    ++connecting;
            }
            break;
        }
    }
    if (disconnected == total) {
        state = 4;
    } else if (enabled && connected) {
        if (syncing > 0)
            state = 1;
        else if (abnormal > 0)
            state = 2;
        else if (upToDate > 0)
            state = 3;
    } else if (state != 2) {
        if (enabled > 0) {
            if (enabled == paused)
                state = 5;
            else if (nasPaused > 0)
                state = 8;
            else if (migrating > 0)
                state = 6;
            else if (recovering > 0)
                state = 7;
            else
                state = 4;
        } else {
            state = 0;
        }
    }
    const int connectingFlag = connecting > 0 ? 1 : 0;
    if (pState)
        *pState = state;
    if (pText)
        *pText = TelvaLoadString(StateTextId(state, connectingFlag, warn));
    if (pConnecting)
        *pConnecting = connectingFlag;
    if (pAlt)
        *pAlt = alt;
    if (pWarn)
        *pWarn = warn;
}

int CTelvaDlg::UpdateTrayIconState() {
    ITrayService* tray = m_pTray ? m_pTray : this;
    int state = 0, connecting = 0, alt = 0, warn = 0;
    CString text;
    if (!HasEnabledConnection()) {
        state = 4;
        text = TelvaLoadString(IDS_TRAY_WAITING_FOR_LINK);
    } else if (!m_bAnyConnectionActive && m_bStartupContinued) {
        state = 5;
        text = TelvaLoadString(IDS_TRAY_SYNC_PAUSED_ALL);
    } else {
        ComputeTrayState(&state, &text, &connecting, &alt, &warn);
        if (state == 5 && m_bAnyConnectionActive)
            UpdateConnectionActivityFlag();
    }
    m_bTrayConnecting = connecting;
    if (state == m_nTrayState && text == m_strTrayStateText && alt == m_nTrayAlt && warn == m_nTrayWarn)
        return 1;
    m_nTrayAlt = alt;
    m_nTrayWarn = warn;
    tray->ClearIconAnimation();
    auto clearTransfers = [this] {
        WaitForSingleObject(m_hDialogMutex, m_bExiting ? 0 : INFINITE);
        m_arrInProgressItems.clear();
        ReleaseMutex(m_hDialogMutex);
    };
    auto animate = [tray](const UINT(&icons)[2]) {
        tray->AddAnimationIcon(icons[0]);
        tray->AddAnimationIcon(icons[1]);
        tray->StartIconAnimation();
    };
    switch (state) {
    case 0:
        clearTransfers();
        m_nTrayState = 0;
        tray->SetTrayIcon(kIconDisabled);
        break;
    case 1:
        animate(alt ? kIconSyncingAlt : kIconSyncing);
        break;
    case 2:
        tray->SetTrayIcon(kIconAbnormal);
        PostSessionNotification(TelvaLoadString(IDS_STATUS_WARNING), text, 1, 2);
        break;
    case 3:
        clearTransfers();
        tray->SetTrayIcon(alt || warn ? kIconUpToDateAlt : kIconUpToDate);
        break;
    case 4:
        if (connecting)
            animate(kIconConnecting);
        else
            tray->SetTrayIcon(kIconDisconnected);
        break;
    case 5:
        clearTransfers();
        tray->SetTrayIcon(kIconPaused);
        break;
    default:
        tray->SetTrayIcon(kIconNasBusy);
        break;
    }
    if (state != 1 && !(state == 4 && connecting))
        tray->UpdateTrayIcon();
    m_nTrayState = state;
    m_strTrayStateText = text;
    m_bTrayTextDirty = TRUE;
    if (HWND popup = tray->GetTrayPopupWindow())
        ::PostMessageW(popup, WM_TELVA_TRAY_STATUS, 0, 0);
    return 1;
}

int CTelvaDlg::IsNoPairSyncing() {
    int answer = 1;
    if (!m_bExiting && m_bAnyConnectionActive && HasEnabledConnection()) {
        bool everyEnabledAndIdle = true;
        ConnectionWalk walk(*this);
        for (IConnectionService* connection : walk.Connections()) {
            const ConnectionTrayValues v = connection ? connection->GetTrayValues() : ConnectionTrayValues();
            if (!v.bEnabled || v.bAnyPairSyncing) {
                everyEnabledAndIdle = false;
                break;
            }
        }
        answer = everyEnabledAndIdle ? 1 : 0;
    }
    if (answer != m_nLastNoPairSyncing)
        m_bTrayIconDirty = TRUE;
    m_nLastNoPairSyncing = answer;
    return answer;
}

void CTelvaDlg::UpdateConnectionActivityFlag() {
    BOOL active = IsSelfTestMode();
    ConnectionWalk walk(*this);
    for (IConnectionService* connection : walk.Connections()) {
        const ConnectionTrayValues v = connection ? connection->GetTrayValues() : ConnectionTrayValues();
        if (v.bEnabled && v.bSyncStatus)
            active = TRUE;
    }
    m_bAnyConnectionActive = active;
}

void CTelvaDlg::PostNotice(const CString& title, const CString& text, const CString& path, int clickAction,
                           int iconFlags) {
    auto record = std::make_unique<NoticeRecord>();
    CopyText(record->szTitle, 260, title);
    CopyText(record->szText, 260, text);
    CopyText(record->szPath, 2048, path);
    record->nClickAction = clickAction;
    record->nIconFlags = iconFlags;
    // Without a window the post would go to the thread's queue, where no one takes the record.
    if (GetSafeHwnd() && PostMessage(WM_TELVA_FILE_NOTIFICATION, 0, reinterpret_cast<LPARAM>(record.get())))
        record.release();
}

void CTelvaDlg::PostFileNotification(UINT titleId, UINT textFormatId, const CString& path,
                                     const CString& name, int clickAction, int iconFlags) {
    if (path.IsEmpty() || name.IsEmpty() || textFormatId == 0)
        return;
    const CString shown = name.GetLength() > 20 ? name.Left(20) + L"..." : name;
    CString text;
    text.Format(TelvaLoadString(textFormatId), shown);
    PostNotice(TelvaLoadString(titleId), text, path, clickAction, iconFlags);
}

void CTelvaDlg::PostSessionNotification(const CString& title, const CString& text, int clickAction,
                                        int iconFlags) {
    if (title.IsEmpty() || text.IsEmpty())
        return;
    PostNotice(title, text, CString(), clickAction, iconFlags);
}

void CTelvaDlg::PostPathNotification(UINT textId) {
    if (textId == 0)
        return;
    PostNotice(TelvaLoadString(IDS_STATUS_WARNING), TelvaLoadString(textId), CString(), 2, 1);
}

LRESULT CTelvaDlg::OnFileNotification(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<NoticeRecord> record(reinterpret_cast<NoticeRecord*>(lParam));
    if (!record)
        return 0;
    CString title = record->szTitle, text = record->szText;
    const CString path = record->szPath;
    if (title.GetLength() > 63)
        title.Format(L"%s...%s", title.Left(52), title.Right(8));
    if (text.GetLength() > 255)
        text = text.Left(252) + L"...";
    ITrayService* tray = m_pTray ? m_pTray : this;
    tray->ShowBalloon(title, text, path, record->nClickAction, static_cast<DWORD>(record->nIconFlags));
    if (wParam && !path.IsEmpty())
        ::ShellExecuteW(m_hWnd, L"open", path, nullptr, nullptr, SW_SHOWNORMAL);
    return 0;
}

LRESULT CTelvaDlg::OnSyncSummaryNotification(WPARAM, LPARAM lParam) {
    // The session's own record: files brought here count as added, files deleted here as
    // removed, files a download changed as updated.
    std::unique_ptr<SyncSummaryRecord> record(reinterpret_cast<SyncSummaryRecord*>(lParam));
    if (!record)
        return 0;
    const UINT added = record->unDownloadedFiles, removed = record->unDeletedLocalFiles,
               updated = record->unModifiedDownloadedFiles;
    const UINT total = added + removed + updated;
    if (!((added > 0 && !m_bExiting && m_bAnyConnectionActive) || removed > 0 || updated > 0))
        return 0;
    CString last = record->strLastPath;
    if (!last.IsEmpty() && last[last.GetLength() - 1] == L'\\')
        last.Delete(last.GetLength() - 1);
    CString name, folder;
    const int slash = last.ReverseFind(L'\\');
    if (slash >= 0) {
        name = last.Mid(slash + 1);
        folder = last.Left(slash);
    }
    CString title, text, clickPath;
    if (!name.IsEmpty() && total <= 1) {
        UINT kind = IDS_NOTICE_FILE_UPDATED, detail = IDS_NOTICE_UPDATED_DETAIL;
        if (added == 1) {
            kind = IDS_NOTICE_FILE_ADDED;
            detail = IDS_NOTICE_ADDED_DETAIL;
        } else if (removed == 1) {
            kind = IDS_NOTICE_FILE_REMOVED;
            detail = IDS_NOTICE_REMOVED_DETAIL;
        }
        title.Format(L"%s %s", name, TelvaLoadString(kind));
        text.Format(L"\"%s\" %s", name, TelvaLoadString(detail));
        clickPath = folder;
        // The notification area measures the text in the ANSI code page.
        std::string narrow;
        TelvaUtils::WideToStdString(text, narrow, FALSE);
        if (narrow.size() > 255)
            text = text.Left(252) + L"...";
    } else if (removed == 0 && updated == 0 && added > 1) {
        title.Format(L"%d %s", added, TelvaLoadString(IDS_NOTICE_FILE_ADDED));
        text.Format(TelvaLoadString(IDS_NOTICE_FILES_ADDED), added);
    } else if (added == 0 && updated == 0 && removed > 1) {
        title.Format(L"%d %s", removed, TelvaLoadString(IDS_NOTICE_FILE_REMOVED));
        text.Format(TelvaLoadString(IDS_NOTICE_FILES_REMOVED), removed);
    } else {
        title = TelvaLoadString(IDS_NOTICE_SYNC_COMPLETE);
        if (!name.IsEmpty())
            text.Format(TelvaLoadString(IDS_NOTICE_CHANGED_DETAIL), name, total - 1);
        else
            text.Format(L"%d %s", total, TelvaLoadString(IDS_NOTICE_FILES_CHANGED));
    }
    ITrayService* tray = m_pTray ? m_pTray : this;
    tray->ShowBalloon(title, text, clickPath, 1, 1);
    return 0;
}
