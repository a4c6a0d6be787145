#include "TrayDialog.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaUtils.h"
#include "TrayLayout.h"
#include "TrayPopupDialog.h"

#include "WinApp.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <new>

namespace {

constexpr UINT kIconId = 1;
constexpr UINT kBalloonTimeoutMs = 30000;
constexpr size_t kNoPosition = static_cast<size_t>(-1);

// Copies text into a fixed field, cut to the field and always terminated.
template <size_t N> void CopyField(WCHAR (&field)[N], const CString& text) {
    const size_t n = std::min<size_t>(static_cast<size_t>(text.GetLength()), N - 1);
    wmemcpy(field, text.GetString(), n);
    field[n] = 0;
}

} // namespace

bool CTrayDialog::s_bMainWindowCentred = false;

BEGIN_MESSAGE_MAP(CTrayDialog, CTelvaPageDlg)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SYSCOMMAND()
ON_WM_TIMER()
ON_MESSAGE(WM_TELVA_TRAY_NOTIFY, &CTrayDialog::OnTrayNotify)
ON_MESSAGE(WM_TELVA_UPDATE_NOTIFY, &CTrayDialog::OnUpdateNotify)
END_MESSAGE_MAP()

CTrayDialog::CTrayDialog(UINT nIDTemplate, CWnd* pParentWnd) : CTelvaPageDlg(nIDTemplate, pParentWnd) {
    m_TrayData.cbSize = sizeof(m_TrayData);
    m_TrayData.uID = kIconId;
    m_TrayData.uCallbackMessage = WM_TELVA_TRAY_NOTIFY;
    m_TrayData.uFlags = NIF_MESSAGE | NIF_INFO;
    m_uTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    m_uDoubleClickTime = GetDoubleClickTime();
    // Explorer runs at another integrity level than a program started with more rights;
    // its announcement must still get through. The window has no handle yet, so the
    // process-wide filter is the one that takes effect.
    if (!ChangeWindowMessageFilterEx(m_hWnd, m_uTaskbarCreated, MSGFLT_ALLOW, nullptr))
        ChangeWindowMessageFilter(m_uTaskbarCreated, MSGFLT_ADD);
    m_nTrayIconSize = TelvaScaled(16);
}

CTrayDialog::~CTrayDialog() {
    // Destroyed here, the window still reaches this class's teardown (icon, pop-up).
    if (GetSafeHwnd())
        DestroyWindow();
    if (m_TrayData.hIcon)
        DestroyIcon(m_TrayData.hIcon);
}

BOOL CTrayDialog::OnInitDialog() {
    CTelvaPageDlg::OnInitDialog();
    return TRUE;
}

int CTrayDialog::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CTelvaPageDlg::OnCreate(lpCreateStruct) == -1)
        return -1;
    m_TrayData.hWnd = m_hWnd;
    m_TrayData.uID = kIconId;
    if (m_bTrayIconEnabled && Shell_NotifyIconW(NIM_ADD, &m_TrayData))
        m_bTrayIconVisible = TRUE;
    auto* popup = new (std::nothrow) CTrayPopupDialog(this);
    if (popup) {
        if (popup->Create(IDD_TRAY_POPUP, CWnd::GetDesktopWindow())) {
            popup->m_bAutoDelete = TRUE;
            m_pTrayPopup = popup;
            popup->ShowWindow(SW_HIDE);
            popup->GetWindowRect(&m_rcTrayPopup);
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTrayDialog::OnCreate tray pop-up failed(%d)", GetLastError());
            delete popup;
        }
    }
    StartUpdateChecks();
    return 0;
}

LRESULT CTrayDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != 0 && message == m_uTaskbarCreated)
        TrayShow();
    return CTelvaPageDlg::WindowProc(message, wParam, lParam);
}

BOOL CTrayDialog::TrayShow() {
    TELVA_LOG(TELVA_LOG_INFO, L"CTrayDialog::TrayShow(m_bTrayIconVisible=%d)", m_bTrayIconVisible);
    if (m_bTrayIconVisible) {
        if (!m_bTrayIconEnabled)
            return FALSE;
        // The shell lost the icon (Explorer started anew): add it again as it is now.
        if (!UpdateTrayIcon())
            Shell_NotifyIconW(NIM_ADD, &m_TrayData);
        return TRUE;
    }
    const BOOL added = Shell_NotifyIconW(NIM_ADD, &m_TrayData);
    if (added)
        m_bTrayIconVisible = TRUE;
    else
        TELVA_LOG(TELVA_LOG_INFO, L"CTrayDialog::TrayShow Shell_NotifyIcon(NIM_ADD) failed(%d)",
                  GetLastError());
    return added;
}

BOOL CTrayDialog::UpdateTrayIcon() {
    if (!m_bTrayIconVisible)
        TrayShow();
    if (!m_bTrayIconVisible)
        return FALSE;
    return Shell_NotifyIconW(NIM_MODIFY, &m_TrayData);
}

void CTrayDialog::SetTrayIcon(UINT iconId) {
    HICON icon = static_cast<HICON>(LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                               m_nTrayIconSize, m_nTrayIconSize, LR_DEFAULTCOLOR));
    if (!icon)
        return;
    if (m_TrayData.hIcon)
        DestroyIcon(m_TrayData.hIcon);
    m_TrayData.hIcon = icon;
    m_TrayData.uFlags |= NIF_ICON;
}

void CTrayDialog::SetTrayTip(const CString& tip) {
    wmemset(m_TrayData.szTip, 0, std::size(m_TrayData.szTip));
    CopyField(m_TrayData.szTip, tip);
    m_TrayData.uFlags |= NIF_TIP;
}

BOOL CTrayDialog::AddAnimationIcon(UINT iconId) {
    try {
        m_AnimationIcons.push_back(iconId);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

UINT_PTR CTrayDialog::StartIconAnimation() {
    if (!m_bTrayIconEnabled || m_AnimationIcons.empty())
        return 0;
    m_nAnimationPos = kNoPosition;
    m_nAnimationTimer = SetTimer(TRAY_TIMER_ANIMATION, TRAY_ANIMATION_PERIOD_MS, nullptr);
    return m_nAnimationTimer;
}

void CTrayDialog::ClearIconAnimation() {
    if (GetSafeHwnd())
        KillTimer(TRAY_TIMER_ANIMATION);
    m_nAnimationPos = kNoPosition;
    m_AnimationIcons.clear();
}

void CTrayDialog::NextAnimationIcon() {
    if (m_AnimationIcons.empty()) {
        KillTimer(TRAY_TIMER_ANIMATION);
        return;
    }
    if (m_nAnimationPos == kNoPosition || m_nAnimationPos >= m_AnimationIcons.size())
        m_nAnimationPos = 0;
    SetTrayIcon(m_AnimationIcons[m_nAnimationPos]);
    if (!m_bTrayIconVisible)
        TrayShow();
    else
        Shell_NotifyIconW(NIM_MODIFY, &m_TrayData);
    if (++m_nAnimationPos >= m_AnimationIcons.size())
        m_nAnimationPos = kNoPosition;
}

void CTrayDialog::ShowBalloon(LPCWSTR title, LPCWSTR text, LPCWSTR path, int kind, DWORD infoFlags) {
    CWnd* main = AfxGetMainWnd();
    const IMainWindowService* window = TelvaGetMainWindow();
    if (!main || !main->GetSafeHwnd() || !window || !window->IsNotificationEnabled())
        return;
    m_nBalloonActionKind = kind ? kind : 1;
    m_strBalloonPath = path ? path : L"";
    const DWORD added = infoFlags | NIIF_INFO;
    m_TrayData.uFlags |= NIF_INFO;
    m_TrayData.uTimeout = kBalloonTimeoutMs;
    m_TrayData.dwInfoFlags = added;
    CopyField(m_TrayData.szInfoTitle, TrayCutBalloonText(title, std::size(m_TrayData.szInfoTitle)));
    CopyField(m_TrayData.szInfo, TrayCutBalloonText(text, std::size(m_TrayData.szInfo)));
    Shell_NotifyIconW(NIM_MODIFY, &m_TrayData);
    // Later changes of the icon must not show the balloon again.
    m_TrayData.dwInfoFlags &= ~added;
    m_TrayData.uFlags &= ~NIF_INFO;
    m_TrayData.szInfoTitle[0] = 0;
    m_TrayData.szInfo[0] = 0;
}

HWND CTrayDialog::GetTrayPopupWindow() const {
    return m_pTrayPopup ? m_pTrayPopup->GetSafeHwnd() : nullptr;
}

LRESULT CTrayDialog::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    if (wParam != kIconId)
        return 0;
    POINT point{};
    switch (static_cast<UINT>(lParam)) {
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
        GetCursorPos(&point);
        OnTrayRButtonUp(point.x, point.y);
        break;
    case WM_LBUTTONDOWN:
        if (!m_dwPendingClickTick) {
            GetCursorPos(&m_ptPendingClick);
            // 0 stands for no click, so the one tick in 49.7 days that reads 0 counts as 1.
            m_dwPendingClickTick = std::max<DWORD>(GetTickCount(), 1);
            SetTimer(TRAY_TIMER_SINGLE_CLICK, m_uDoubleClickTime + m_uDoubleClickTime / 2, nullptr);
        }
        break;
    case WM_LBUTTONDBLCLK:
        GetCursorPos(&point);
        OnTrayLButtonDblClk(point.x, point.y);
        m_dwPendingClickTick = 0;
        break;
    case NIN_BALLOONUSERCLICK:
        GetCursorPos(&point);
        OnTrayBalloonClick(point.x, point.y);
        break;
    default:
        break;
    }
    return 0;
}

void CTrayDialog::OnTrayRButtonUp(int x, int y) {
    if (!m_pTrayPopup || !m_pTrayPopup->GetSafeHwnd())
        return;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT taskbar{};
    HWND bar = FindWindowW(L"Shell_traywnd", nullptr);
    const bool hasTaskbar = bar && ::GetWindowRect(bar, &taskbar);
    const CRect placed =
        TrayPopupRect(x, y, m_rcTrayPopup.right - m_rcTrayPopup.left,
                      m_rcTrayPopup.bottom - m_rcTrayPopup.top, work, hasTaskbar ? &taskbar : nullptr);
    m_pTrayPopup->MoveWindow(&placed, TRUE);
    m_pTrayPopup->SetForegroundWindow();
    m_pTrayPopup->ShowWindow(SW_SHOWNORMAL);
}

void CTrayDialog::OnTrayLButtonDblClk(int, int) {
    CWinApp* app = AfxGetApp();
    CWnd* main = app ? app->m_pMainWnd : nullptr;
    if (!main || !main->GetSafeHwnd())
        return;
    const IMainWindowService* window = TelvaGetMainWindow();
    if (!window || !window->IsReady()) {
        main->PostMessage(WM_TELVA_SHOW_QUICK_START);
        return;
    }
    if (!main->IsWindowVisible() && !s_bMainWindowCentred) {
        main->CenterWindow();
        s_bMainWindowCentred = true;
    }
    main->ShowWindow(SW_SHOWNORMAL);
    main->SetForegroundWindow();
    main->SetFocus();
}

void CTrayDialog::OnTrayBalloonClick(int, int) {
    if (m_nBalloonActionKind == 1 && !m_strBalloonPath.IsEmpty()) {
        TelvaUtils::OpenSyncedPath(m_hWnd, m_strBalloonPath);
    } else if (m_nBalloonActionKind == 3) {
        if (CWnd* main = AfxGetMainWnd())
            main->PostMessage(WM_COMMAND, ID_TELVA_BALLOON_COMMAND, 0);
    }
}

void CTrayDialog::OnSysCommand(UINT nID, LPARAM lParam) {
    const UINT command = nID & 0xFFFF;
    if (m_bMinimizeToTray && command >= 0xF020 && command <= 0xF02F)
        return;
    CTelvaPageDlg::OnSysCommand(nID, lParam);
}

void CTrayDialog::OnTimer(UINT_PTR nIDEvent) {
    switch (nIDEvent) {
    case TRAY_TIMER_ANIMATION:
        NextAnimationIcon();
        break;
    case TRAY_TIMER_SINGLE_CLICK:
        KillTimer(TRAY_TIMER_SINGLE_CLICK);
        if (m_dwPendingClickTick) {
            m_dwPendingClickTick = 0;
            OnTrayRButtonUp(m_ptPendingClick.x, m_ptPendingClick.y);
        }
        break;
    case TRAY_TIMER_UPDATE_CHECK:
        if (HANDLE check = m_UpdateNotification.GetCheckEvent()) {
            SetEvent(check);
            KillTimer(TRAY_TIMER_UPDATE_CHECK);
        }
        break;
    case TRAY_TIMER_SHOW_MAXIMIZED:
        KillTimer(TRAY_TIMER_SHOW_MAXIMIZED);
        ShowWindow(SW_SHOWMAXIMIZED);
        break;
    default:
        break;
    }
    CTelvaPageDlg::OnTimer(nIDEvent);
}

void CTrayDialog::OnDestroy() {
    StopUpdateChecks();
    KillTimer(TRAY_TIMER_ANIMATION);
    KillTimer(TRAY_TIMER_SINGLE_CLICK);
    m_dwPendingClickTick = 0;
    // A second teardown (the controller runs it again at its very end) finds nothing left.
    if (m_TrayData.hWnd && m_TrayData.uID && m_bTrayIconVisible && Shell_NotifyIconW(NIM_DELETE, &m_TrayData))
        m_bTrayIconVisible = FALSE;
    m_AnimationIcons.clear();
    m_nAnimationPos = kNoPosition;
    if (m_pTrayPopup && m_pTrayPopup->GetSafeHwnd())
        m_pTrayPopup->DestroyWindow();
    CTelvaPageDlg::OnDestroy();
}
