// The main page's right-hand half: the detail pane of the selected connection, its status
// line, the quota strip and the folder combo, the details balloon, and the user messages the
// connections and the main window post to the page.
#include "TelvaMain.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "WinApp.h"

#include <vector>

namespace {

bool IsCloudName(const CString& name) {
    return TelvaUtils::IsCloudDeviceName(name);
}

CString BeforeFirstDot(const CString& name) {
    const int dot = name.Find(L'.');
    return dot >= 0 ? name.Left(dot) : name;
}

// The last login errors whose balloon shows the status detail and a retry link.
bool IsRetryError(int error) {
    switch (error) {
    case -3:
    case -4:
    case -5:
    case -11:
    case -12:
    case -23:
    case -24:
    case -26:
    case -29:
    case -32:
    case -33:
        return true;
    default:
        return false;
    }
}

} // namespace

int CTelvaMain::StateIconOf(int statusKind, UINT maxFileListCount) {
    switch (statusKind) {
    case 2:
        return IDI_MAIN_STATE_ERROR;
    case 3:
        return maxFileListCount ? IDI_MAIN_STATE_MAX_FILES : IDI_MAIN_STATE_IDLE;
    case 5:
        return IDI_MAIN_STATE_PAUSED;
    case 6:
    case 7:
        return IDI_MAIN_STATE_MAINTENANCE;
    case 8:
        return IDI_MAIN_STATE_BACKUP;
    default:
        return IDI_MAIN_STATE_DISCONNECTED;
    }
}

CString CTelvaMain::ListAddressText(const ConnectionPageFacts& f) {
    if (f.bAutoConnect)
        return f.strDisplayAddress;
    if (f.strConfiguredAddress == TELVA_MAIN_RELAY_ADDRESS)
        return TELVA_MAIN_RELAY_NAME;
    if (IsCloudName(f.strConfiguredAddress))
        return BeforeFirstDot(f.strConfiguredAddress);
    return f.strConfiguredAddress;
}

CString CTelvaMain::PaneAddressText(const ConnectionPageFacts& f) {
    if (f.bAutoConnect)
        return f.strDisplayAddress;
    CString a = f.strConfiguredAddress;
    if (a == TELVA_MAIN_RELAY_ADDRESS)
        return TELVA_MAIN_RELAY_NAME;
    // A cloud device name reached through the relay (stored type 7, or type 0 with an
    // account-service account) is the relay link.
    if (IsCloudName(a) &&
        (f.nConfiguredAddressType == 7 || (f.nConfiguredAddressType == 0 && !f.strOzidAccount.IsEmpty())))
        return TELVA_MAIN_RELAY_NAME;
    if (IsCloudName(a))
        a = BeforeFirstDot(a);
    return a;
}

void CTelvaMain::UpdateConnectionDetails(UINT connectionId) {
    IConnectionService* c = CurrentValidConnection();
    if (!c || c->GetConnectionID() != connectionId)
        return;
    const ConnectionPageFacts f = c->GetPageFacts();
    ShowControl(IDC_MAIN_FOLDER_COMBO, f.bFolderQuota);
    ShowControl(IDC_MAIN_FOLDER_ICON, f.bFolderQuota);
    ShowControl(IDC_MAIN_MORE_DETAILS, FALSE);
    for (UINT id : {IDC_MAIN_LINK_LEFT, IDC_MAIN_LINK_RIGHT, IDC_MAIN_STATE_TEXT, IDC_MAIN_USED_LEGEND,
                    IDC_MAIN_FREE_LEGEND})
        ShowControl(id, TRUE);
    for (UINT id : {IDC_MAIN_EDIT, IDC_MAIN_NAS_SETTINGS, IDC_MAIN_MORE, IDC_MAIN_FILE_UPDATE,
                    IDC_MAIN_SHARING, IDC_MAIN_SMART_DELETE, IDC_MAIN_SYNC_ERRORS})
        EnableControl(id, TRUE);
    EnableControl(IDC_MAIN_TEST, f.bFirstConnectDone);
    for (UINT id :
         {IDC_MAIN_RECYCLE_BIN, IDC_MAIN_RECYCLE_CAPTION, IDC_MAIN_WEB_BROWSE, IDC_MAIN_WEB_CAPTION})
        EnableControl(id, f.bConnected);
    EnableControl(IDC_MAIN_REFRESH_QUOTA, f.bConnected && !f.bVolumeRefreshBusy);

    if (m_stcStateText.GetStyle() & SS_RIGHT) {
        m_stcStateText.MoveWindow(&m_rcStateText);
        m_stcStateText.ModifyStyle(SS_RIGHT, SS_CENTER);
        m_stcStateText.Invalidate();
    }

    const CString a = PaneAddressText(f);
    CString address = a;
    if (!f.strServerName.IsEmpty() && f.strServerName.CompareNoCase(a) != 0)
        address.Format(L"%s (%s)", f.strServerName, a);
    for (UINT id : {IDC_MAIN_ADDRESS_LABEL, IDC_MAIN_STATUS_LABEL, IDC_MAIN_USER_LABEL, IDC_MAIN_PC_LABEL})
        Invalidate(id);
    for (auto [value, text] : {std::pair<CTransparentStatic*, CString>{&m_stcAddress, address},
                               std::pair<CTransparentStatic*, CString>{&m_stcPC, c->GetPCName()},
                               std::pair<CTransparentStatic*, CString>{&m_stcUser, c->GetUserName()}}) {
        CRect rc;
        value->GetWindowRect(&rc);
        ScreenToClient(&rc);
        value->SetText(text, TRUE, &rc);
    }
    if (IsCloudName(f.strCloudDeviceName)) {
        m_stcAddressLine2.ShowWindow(SW_HIDE);
    } else {
        m_stcAddressLine2.ShowWindow(TelvaUtils::IsCloudDeviceName(f.strCloudDeviceName) ? SW_SHOW : SW_HIDE);
        m_stcAddressLine2.SetText(f.strCloudDeviceName);
    }

    FormatConnectionAddress(c, f.bConnected);
    UpdateQuota();

    CString shown;
    m_stcStateText.GetWindowText(shown);
    if (shown != f.strStatusText) {
        m_stcStateText.SetText(f.strStatusText);
        m_stcStateText.SetTextColor(f.nStatusKind == 2 ? RGB(255, 0, 0) : RGB(102, 102, 102));
        CClientDC dc(&m_stcStateText);
        CFont* old = dc.SelectObject(m_stcStateText.GetFont());
        CRect rc;
        m_stcStateText.GetWindowRect(&rc);
        ScreenToClient(&rc);
        CRect measure(0, 0, rc.Width(), 0);
        dc.DrawText(f.strStatusText, &measure, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
        dc.SelectObject(old);
        m_stcStateText.SetWindowPos(nullptr, 0, 0, rc.Width(), measure.Height(),
                                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        m_stcStateText.Invalidate();
    }
    m_strStateTip = f.nStatusKind == 5 ? TelvaLoadString(IDS_TRAY_RESUME_SYNCING) : f.strStatusText;

    if (f.nStatusKind == 1) {
        m_picBusy.ShowWindow(SW_SHOW);
        m_stcStateIcon.ShowWindow(SW_HIDE);
        m_btnDetails.ShowWindow(SW_HIDE);
    } else {
        PostMessage(WM_TELVA_MAIN_STATE_ICON, reinterpret_cast<WPARAM>(c),
                    StateIconOf(f.nStatusKind, f.unMaxFileListCount));
    }
    PostMessage(WM_TELVA_MAIN_SYNC_ERROR_ICON);
}

void CTelvaMain::FormatConnectionAddress(IConnectionService* connection, BOOL connected) {
    m_stcStatusLine2.SetText(L"");
    if (!connection)
        return;
    const ConnectionPageFacts f = connection->GetPageFacts();
    CString status;
    if (connected) {
        status = TelvaLoadString(IDS_MAIN_CONNECTED);
        if (!f.strAddressTypeName.IsEmpty()) {
            CString tail;
            tail.Format(f.bSSL ? L"-SSL (%s)" : L" (%s)", f.strAddressTypeName);
            status += tail;
        } else if (f.bSSL) {
            status += L"-SSL";
        }
        EnableControl(IDC_MAIN_WEB_BROWSE, TRUE);
        EnableControl(IDC_MAIN_WEB_CAPTION, TRUE);
    } else if (f.bConnecting) {
        status = TelvaLoadString(IDS_STATUS_CONNECTING);
        CString tried = f.strTunnelAddress.IsEmpty() ? f.strCurrentAddress : f.strTunnelAddress;
        if (tried == TELVA_MAIN_RELAY_ADDRESS)
            tried = TelvaLoadString(IDS_ADDRESS_TYPE_RELAY_UNKNOWN);
        else if (IsCloudName(tried) &&
                 (tried.CompareNoCase(f.strConfiguredAddress) != 0 || !f.strOzidAccount.IsEmpty()))
            tried.Empty();
        m_stcStatusLine2.SetText(tried);
    } else {
        status = TelvaLoadString(IDS_STATUS_DISCONNECTED);
    }
    CRect rc;
    m_stcStatus.GetWindowRect(&rc);
    ScreenToClient(&rc);
    m_stcStatus.SetText(status, TRUE, &rc);
}

void CTelvaMain::UpdateQuota() {
    IConnectionService* c = CurrentValidConnection();
    if (!c)
        return;
    const ConnectionPageFacts f = c->GetPageFacts();
    IMainWindowService* window = TelvaGetMainWindow();
    BOOL changed = FALSE;
    if (f.bQuotaKnown) {
        const float p = f.fQuotaPercent;
        ShowControl(IDC_MAIN_FOLDER_COMBO, f.bFolderQuota);
        ShowControl(IDC_MAIN_FOLDER_ICON, f.bFolderQuota);
        const BOOL warning = p >= 90.0f;
        m_barQuota.SetBarColor(warning ? RGB(255, 174, 0) : RGB(41, 121, 255));
        SetUsedLegend(warning ? IDI_MAIN_QUOTA_USED_WARNING : IDI_MAIN_QUOTA_USED);
        CString used, percent, free;
        used.Format(TelvaLoadString(IDS_MAIN_QUOTA_USED), TelvaUtils::FormatSizeWithUnit(1, f.llQuotaUsed));
        percent.Format(L"(%.2f%%)", static_cast<double>(p));
        free.Format(TelvaLoadString(IDS_MAIN_QUOTA_FREE), TelvaUtils::FormatSizeWithUnit(1, f.llQuotaFree));
        changed |= SetTextIfChanged(IDC_MAIN_USED, used);
        changed |= SetTextIfChanged(IDC_MAIN_PERCENT, percent);
        changed |= SetTextIfChanged(IDC_MAIN_FREE, free);
        const int n = static_cast<int>(p);
        if (n != m_barQuota.m_nPos) {
            if ((m_barQuota.m_nPos >= 90) != warning && window)
                window->UpdateTrayIconState();
            m_barQuota.m_nPos = n;
            m_barQuota.Invalidate();
        }
        if (changed)
            InvalidateRect(&m_rcQuotaText, TRUE);
    } else {
        SetUsedLegend(IDI_MAIN_QUOTA_USED);
        CString used, free;
        used.Format(TelvaLoadString(IDS_MAIN_QUOTA_USED), L"-");
        free.Format(TelvaLoadString(IDS_MAIN_QUOTA_FREE), L"-");
        SetTextIfChanged(IDC_MAIN_USED, used);
        SetTextIfChanged(IDC_MAIN_PERCENT, L"");
        SetTextIfChanged(IDC_MAIN_FREE, free);
        InvalidateRect(&m_rcQuotaText, TRUE);
        if (m_barQuota.m_nPos != 0) {
            if (m_barQuota.m_nPos >= 90 && window)
                window->UpdateTrayIconState();
            m_barQuota.m_nPos = 0;
            m_barQuota.Invalidate();
        }
    }
    LayoutQuotaRow();
    CRect frame;
    m_stcQuotaFrame.GetWindowRect(&frame);
    ScreenToClient(&frame);
    InvalidateRect(&frame, TRUE);
    RedrawWindow();
}

void CTelvaMain::LayoutQuotaRow() {
    int x = 0;
    PlaceAfter(IDC_MAIN_QUOTA_LABEL, x, FALSE);
    PlaceAfter(IDC_MAIN_USED_LEGEND, x, TRUE);
    PlaceAfter(IDC_MAIN_USED, x, FALSE);
    x += 2;
    PlaceAfter(IDC_MAIN_PERCENT, x, FALSE);
    x += 8;
    PlaceAfter(IDC_MAIN_FREE_LEGEND, x, TRUE);
    PlaceAfter(IDC_MAIN_FREE, x, FALSE);
}

void CTelvaMain::PlaceAfter(UINT nID, int& x, BOOL bFixed) {
    CWnd* w = GetDlgItem(nID);
    if (!w)
        return;
    CRect rc;
    w->GetWindowRect(&rc);
    ScreenToClient(&rc);
    if (x >= 1)
        rc.OffsetRect(x - rc.left, 0);
    if (!bFixed) {
        CString text;
        w->GetWindowText(text);
        CClientDC dc(w);
        CFont* old = dc.SelectObject(w->GetFont());
        CRect measure(0, 0, 0, 0);
        dc.DrawText(text, &measure, DT_CALCRECT | DT_SINGLELINE);
        dc.SelectObject(old);
        rc.right = rc.left + measure.Width();
    }
    w->SetWindowPos(nullptr, rc.left, rc.top, rc.Width(), rc.Height(),
                    SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOACTIVATE);
    x = rc.right;
}

void CTelvaMain::RefreshPairCombo(IConnectionService* connection) {
    if (!connection)
        return;
    std::vector<CString> folders;
    connection->ListSessionStrings1(folders);
    m_cbFolder.ResetContent();
    const CString chosen = connection->GetPageFacts().strQuotaFolder;
    int chosenIndex = -1, homeIndex = -1;
    for (const CString& folder : folders) {
        const int index = m_cbFolder.AddString(folder);
        if (chosenIndex < 0 && folder.CompareNoCase(chosen) == 0)
            chosenIndex = index;
        if (homeIndex < 0 && folder.CompareNoCase(TELVA_MAIN_HOME_FOLDER) == 0)
            homeIndex = index;
    }
    AdjustComboDropWidth(&m_cbFolder);
    const int pick = chosenIndex >= 0 ? chosenIndex : homeIndex >= 0 ? homeIndex : 0;
    if (pick < m_cbFolder.GetCount()) {
        m_cbFolder.SetCurSel(pick);
        CString text;
        m_cbFolder.GetLBText(pick, text);
        if (!text.IsEmpty() && text != chosen) {
            connection->SetQuotaFolder(text);
            UpdateQuota();
        }
    }
    m_cbFolder.Invalidate();
}

void CTelvaMain::SyncPairCombo(IConnectionService* connection) {
    if (!connection || connection != m_pCurConnection || !connection->GetPageFacts().bFolderQuota)
        return;
    std::vector<CString> folders;
    connection->ListSessionStrings1(folders);
    bool stale = folders.empty() || static_cast<int>(folders.size()) != m_cbFolder.GetCount();
    for (size_t i = 0; !stale && i < folders.size(); ++i)
        stale = m_cbFolder.FindStringExact(-1, folders[i]) < 0;
    if (stale)
        RefreshPairCombo(connection);
}

void CTelvaMain::OnFolderChanged() {
    const int sel = m_cbFolder.GetCurSel();
    if (sel < 0 || !m_pCurConnection)
        return;
    CString text;
    m_cbFolder.GetLBText(sel, text);
    if (!text.IsEmpty() && text != m_pCurConnection->GetPageFacts().strQuotaFolder) {
        m_pCurConnection->SetQuotaFolder(text);
        m_pCurConnection->RefreshQuota();
    }
}

BOOL CTelvaMain::SelectConnection(IConnectionService* connection) {
    if (!connection || m_lstNAS.GetItemCount() == 0)
        return FALSE;
    if (RowConnection(m_lstNAS.m_nCurrentRow) != connection) {
        const int row = RowOf(connection);
        if (row >= 0)
            SelectRow(row);
    }
    if (RowConnection(m_lstNAS.m_nCurrentRow) == connection) {
        PostMessage(WM_TELVA_MAIN_EDIT_CONNECTION);
        return TRUE;
    }
    return FALSE;
}

void CTelvaMain::RefreshSyncErrorIcon() {
    IConnectionService* c = CurrentValidConnection();
    IMainWindowService* window = TelvaGetMainWindow();
    if (!c || !window)
        return;
    int icon = IDI_MAIN_SYNC_ERRORS;
    for (IConnectionService* other : window->GetConnections())
        if (other && other->GetConnectionID() == c->GetConnectionID() && other->HasLocalSyncFolder()) {
            icon = IDI_MAIN_SYNC_ERRORS_FOUND;
            break;
        }
    if (icon == m_nSyncErrorIcon)
        return;
    m_nSyncErrorIcon = icon;
    SetButtonIcon(m_btnSyncErrors, icon, TelvaScaled(36), TelvaScaled(34));
}

void CTelvaMain::OnShowDetails() {
    IConnectionService* c = CurrentValidConnection();
    if (!c || !m_pDialogs)
        return;
    const ConnectionPageFacts f = c->GetPageFacts();
    const BOOL expired = !f.bConnected && !f.strOzidAccount.IsEmpty() && f.bOzidExpired;
    if (!(f.nStatusKind == 2 || f.bOtherNASDetected || expired || f.nLastLoginError == -34 ||
          f.unMaxFileListCount))
        return;
    CString text;
    int kind = m_dlgHelp.nLinkKind;
    if (f.nLastLoginError == -19)
        kind = 1;
    else if (f.nLastLoginError == -21)
        kind = 3;
    switch (f.nLastLoginError) {
    case -37:
        text = TelvaLoadString(IDS_MAIN_ADMIN_TWO_STEP);
        kind = 2;
        break;
    case -36:
        text = TelvaLoadString(IDS_CONN_NEED_TWO_STEP);
        kind = 2;
        break;
    case -34:
        text = TelvaLoadString(IDS_CONN_BACKUP_STOP);
        break;
    case -10:
        text = TelvaLoadString(IDS_MAIN_BAD_CREDENTIALS);
        kind = 8;
        break;
    case -7:
        text = TelvaLoadString(IDS_MAIN_FORCE_SSL);
        kind = 2;
        break;
    default:
        if (IsRetryError(f.nLastLoginError) || (f.nLoginErrorKind >= 4 && f.nLoginErrorKind <= 8)) {
            text = c->GetStatusText() + TelvaLoadString(IDS_MAIN_RETRY_LOGIN);
            kind = 4;
        } else if (expired) {
            text.Format(TelvaLoadString(IDS_MAIN_OZID_EXPIRED), f.strOzidAccount);
            kind = 2;
        } else if (f.unMaxFileListCount) {
            const int n = static_cast<int>(f.unMaxFileListCount);
            text.Format(TelvaLoadString(IDS_MAIN_TOO_MANY_FILES), n, n, TelvaLoadString(IDS_MAIN_SYNC_NOW));
            kind = 7;
        } else if (f.nStatusKind == 4 && f.bOtherNASDetected) {
            text = TelvaLoadString(IDS_MAIN_OTHER_NAS);
            kind = 2;
        } else {
            text = c->GetStatusText();
            if (text == TelvaLoadString(IDS_STATUS_LOCKED_DETAIL)) {
                text.Format(L"%s\n\n%s", TelvaLoadString(IDS_STATUS_LOCKED_DETAIL),
                            TelvaLoadString(IDS_MAIN_LOCKED_HINT));
                kind = 9;
            } else if (text == TelvaLoadString(IDS_STATUS_VOLUME_MOVED)) {
                text.Format(L"%s\n\n%s", TelvaLoadString(IDS_STATUS_VOLUME_MOVED),
                            TelvaLoadString(IDS_MAIN_VOLUME_MOVED_HINT));
                kind = 10;
            }
        }
        break;
    }
    int dpi = ScreenDpi();
    if (dpi <= 0)
        dpi = 96;
    const int w = ::MulDiv(282, dpi, 96), h = ::MulDiv(134, dpi, 96);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    m_dlgHelp.strText = text;
    m_dlgHelp.nLinkKind = kind;
    m_dlgHelp.hOwner = m_hWnd;
    m_dlgHelp.rcPlace = RECT{cursor.x - w, cursor.y + 2, cursor.x, cursor.y + 2 + h};
    m_pDialogs->Show(m_dlgHelp);
}

// ---- messages

void CTelvaMain::OnDetailsClicked() {
    OnShowDetails();
}

LRESULT CTelvaMain::OnStateIcon(WPARAM wParam, LPARAM lParam) {
    if (lParam <= 0 || !wParam)
        return 0;
    auto* c = reinterpret_cast<IConnectionService*>(wParam);
    const int size = TelvaScaled(30);
    if (HICON icon = LoadIconSized(static_cast<UINT>(lParam), size, size);
        icon && m_stcStateIcon.GetIcon() != icon)
        m_stcStateIcon.SetIcon(icon);
    m_nStateIcon = static_cast<int>(lParam);
    m_picBusy.ShowWindow(SW_HIDE);
    m_stcStateIcon.ShowWindow(SW_SHOW);
    BOOL more = m_nStateIcon == IDI_MAIN_STATE_ERROR || m_nStateIcon == IDI_MAIN_STATE_BACKUP;
    if (!more && IsValid(c)) {
        const ConnectionPageFacts f = c->GetPageFacts();
        more = f.bOtherNASDetected || (f.unMaxFileListCount && f.nStatusKind == 3) ||
               (!f.bConnected && !f.strOzidAccount.IsEmpty() && f.bOzidExpired);
    }
    m_lnkDetails.ShowWindow(more ? SW_SHOW : SW_HIDE);
    return 0;
}

LRESULT CTelvaMain::OnFirstAttempt(WPARAM, LPARAM lParam) {
    auto* c = reinterpret_cast<IConnectionService*>(lParam);
    if (c && c == CurrentValidConnection()) {
        EnableControl(IDC_MAIN_EDIT, TRUE);
        EnableControl(IDC_MAIN_TEST, TRUE);
    }
    return 0;
}

LRESULT CTelvaMain::OnRebuild(WPARAM, LPARAM) {
    RebuildConnectionList();
    return 0;
}

LRESULT CTelvaMain::OnDetails(WPARAM, LPARAM lParam) {
    UpdateConnectionDetails(static_cast<UINT>(lParam));
    return 0;
}

LRESULT CTelvaMain::OnTunnel(WPARAM, LPARAM lParam) {
    IConnectionService* c = CurrentValidConnection();
    if (lParam && c && c->GetConnectionID() == static_cast<UINT>(lParam))
        FormatConnectionAddress(c, c->GetPageFacts().bConnected);
    return 0;
}

LRESULT CTelvaMain::OnRefreshRow(WPARAM, LPARAM lParam) {
    RefreshConnectionRow(static_cast<UINT>(lParam));
    return 0;
}

LRESULT CTelvaMain::OnAdded(WPARAM, LPARAM lParam) {
    IMainWindowService* window = TelvaGetMainWindow();
    const UINT id = static_cast<UINT>(lParam);
    int row = -1;
    for (int i = 0; i < m_lstNAS.GetItemCount() && row < 0; ++i)
        if (IConnectionService* c = RowConnection(i); IsValid(c) && c->GetConnectionID() == id)
            row = i;
    if (row < 0 && window)
        for (IConnectionService* c : window->GetConnections())
            if (c && c->GetConnectionID() == id) {
                row = AddConnectionRow(c);
                break;
            }
    if (row >= 0)
        SelectRow(row);
    m_lstNAS.Invalidate();
    m_lstNAS.UpdateWindow();
    return 0;
}

LRESULT CTelvaMain::OnQuota(WPARAM, LPARAM lParam) {
    if (lParam && reinterpret_cast<IConnectionService*>(lParam) == CurrentValidConnection())
        UpdateQuota();
    return 0;
}

LRESULT CTelvaMain::OnVolumeDone(WPARAM, LPARAM lParam) {
    IConnectionService* c = CurrentValidConnection();
    if (lParam && reinterpret_cast<IConnectionService*>(lParam) == c) {
        const ConnectionPageFacts f = c->GetPageFacts();
        if (f.bConnected && !f.bVolumeRefreshBusy)
            EnableControl(IDC_MAIN_REFRESH_QUOTA, TRUE);
    }
    return 0;
}

LRESULT CTelvaMain::OnSyncErrorIcon(WPARAM, LPARAM) {
    RefreshSyncErrorIcon();
    return 0;
}

LRESULT CTelvaMain::OnShowSyncErrors(WPARAM, LPARAM lParam) {
    IMainWindowService* window = TelvaGetMainWindow();
    const UINT id = static_cast<UINT>(lParam);
    IConnectionService* current = RowConnection(m_lstNAS.m_nCurrentRow);
    if (!current || current->GetConnectionID() != id)
        for (int i = 0; i < m_lstNAS.GetItemCount(); ++i)
            if (IConnectionService* c = RowConnection(i); IsValid(c) && c->GetConnectionID() == id) {
                SelectRow(i);
                break;
            }
    if (CWnd* main = AfxGetMainWnd()) {
        const HWND foreground = ::GetForegroundWindow();
        const DWORD other = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : 0;
        const DWORD self = ::GetCurrentThreadId();
        const bool attach = other && other != self && ::AttachThreadInput(self, other, TRUE);
        main->BringWindowToTop();
        main->ShowWindow(SW_SHOW);
        if (attach)
            ::AttachThreadInput(self, other, FALSE);
    }
    if (!window || window->GetOpenBoxCount() == 0)
        PostMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_SYNC_ERRORS, BN_CLICKED), 0);
    return 0;
}

LRESULT CTelvaMain::OnBadgeClick(WPARAM, LPARAM lParam) {
    if (!m_pDialogs || !IsValid(m_pCurConnection))
        return 0;
    IMainWindowService* window = TelvaGetMainWindow();
    SharingCenterPrompt sharing;
    sharing.pConnection = m_pCurConnection;
    sharing.nStartValue = static_cast<int>(lParam);
    if (window)
        window->IncreaseOpenBoxCount();
    m_pDialogs->DoModal(sharing);
    if (window)
        window->DecreaseOpenBoxCount();
    return 0;
}

LRESULT CTelvaMain::OnEditConnection(WPARAM, LPARAM) {
    SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_EDIT, BN_CLICKED), 0);
    return 0;
}

LRESULT CTelvaMain::OnLinkClicked(WPARAM, LPARAM lParam) {
    if (reinterpret_cast<CWnd*>(lParam) == &m_lnkDetails ||
        lParam == reinterpret_cast<LPARAM>(m_lnkDetails.m_hWnd))
        OnShowDetails();
    return 0;
}

LRESULT CTelvaMain::OnFolderPairs(WPARAM, LPARAM) {
    SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_FOLDER_PAIRS, BN_CLICKED), 0);
    return 0;
}

LRESULT CTelvaMain::OnReconnect(WPARAM, LPARAM) {
    if (IsValid(m_pCurConnection))
        m_pCurConnection->ForceReconnect();
    return 0;
}

LRESULT CTelvaMain::OnSyncNow(WPARAM, LPARAM) {
    IConnectionService* c = CurrentValidConnection();
    if (IMainWindowService* window = TelvaGetMainWindow(); window && c)
        window->PostMainMessage(WM_TELVA_MAIN_SYNC_NOW, 0, static_cast<LPARAM>(c->GetConnectionID()));
    return 0;
}

LRESULT CTelvaMain::OnCheckFolders(WPARAM, LPARAM) {
    if (IConnectionService* c = CurrentValidConnection())
        c->CheckSyncingFolderStatus(&m_lStop);
    return 0;
}

LRESULT CTelvaMain::OnShown(WPARAM, LPARAM) {
    m_lstNAS.Invalidate();
    m_lstNAS.UpdateWindow();
    return 0;
}

LRESULT CTelvaMain::OnScrolled(WPARAM, LPARAM) {
    for (UINT id :
         {IDC_MAIN_ADDRESS_LABEL, IDC_MAIN_STATUS_LABEL, IDC_MAIN_PC_LABEL, IDC_MAIN_ADDRESS, IDC_MAIN_STATUS,
          IDC_MAIN_STATUS_LINE2, IDC_MAIN_USER, IDC_MAIN_PC, IDC_MAIN_ADDRESS_LINE2})
        Invalidate(id);
    CWnd::Invalidate(TRUE);
    return 0;
}

LRESULT CTelvaMain::OnBoxErased(WPARAM, LPARAM lParam) {
    const auto* box = reinterpret_cast<CWnd*>(lParam);
    if (box == &m_stcLeftBox)
        for (UINT id :
             {IDC_MAIN_PC_LABEL, IDC_MAIN_PC, IDC_MAIN_STATUS_LABEL, IDC_MAIN_STATUS, IDC_MAIN_STATUS_LINE2})
            Invalidate(id);
    else if (box == &m_stcRightBox)
        for (UINT id : {IDC_MAIN_USER_LABEL, IDC_MAIN_USER, IDC_MAIN_ADDRESS_LABEL, IDC_MAIN_ADDRESS,
                        IDC_MAIN_ADDRESS_LINE2})
            Invalidate(id);
    return 0;
}
