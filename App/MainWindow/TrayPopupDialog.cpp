#include "TrayPopupDialog.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaMenuDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TrayDialog.h"

#include "DataExchange.h"
#include "WinApp.h"

BEGIN_MESSAGE_MAP(CTrayPopupDialog, CDialog)
ON_WM_ACTIVATE()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_SHOWWINDOW()
ON_BN_CLICKED(IDC_TRAY_MENU, &CTrayPopupDialog::OnMainMenu)
ON_BN_CLICKED(IDC_TRAY_OPEN_MAIN, &CTrayPopupDialog::OnOpenMainWindow)
ON_BN_CLICKED(IDC_TRAY_OPEN_FOLDER, &CTrayPopupDialog::OnOpenFolderMenu)
ON_BN_CLICKED(IDC_TRAY_WEB_FILES, &CTrayPopupDialog::OnViewInBrowserMenu)
ON_BN_CLICKED(IDC_TRAY_SYNC_ERRORS, &CTrayPopupDialog::OnSyncErrorMenu)
ON_BN_CLICKED(IDC_TRAY_IMPORT, &CTrayPopupDialog::OnDeviceImport)
ON_BN_CLICKED(IDC_TRAY_SETTINGS, &CTrayPopupDialog::OnPreferences)
ON_BN_CLICKED(IDC_TRAY_SYNCING_TAB, &CTrayPopupDialog::OnShowSyncingFiles)
ON_BN_CLICKED(IDC_TRAY_RECENT_TAB, &CTrayPopupDialog::OnShowRecentFiles)
ON_STN_CLICKED(IDC_TRAY_STATUS_ICON, &CTrayPopupDialog::OnStatusCommand)
ON_MESSAGE(WM_TELVA_HOVER_STATIC_HOVER, &CTrayPopupDialog::OnStatusHover)
ON_MESSAGE(WM_TELVA_HOVER_STATIC_LEAVE, &CTrayPopupDialog::OnStatusLeave)
ON_MESSAGE(WM_TELVA_HOVER_STATIC_CLICK, &CTrayPopupDialog::OnStatusClick)
ON_MESSAGE(WM_TELVA_TRAY_RECENT_FILES, &CTrayPopupDialog::OnRefreshRecentFiles)
ON_MESSAGE(WM_TELVA_TRAY_SYNCING_FILES, &CTrayPopupDialog::OnRefreshSyncingFiles)
ON_MESSAGE(WM_TELVA_TRAY_STATUS, &CTrayPopupDialog::UpdateStatusLine)
ON_MESSAGE(WM_TELVA_MENU_COMMAND, &CTrayPopupDialog::OnItemClick)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kTabFace = RGB(247, 249, 249);
constexpr COLORREF kTabSelectedText = RGB(47, 47, 47);
constexpr COLORREF kTabText = RGB(153, 153, 153);
constexpr COLORREF kTabHotText = RGB(119, 119, 119);
constexpr COLORREF kStatusText = RGB(119, 119, 119);
constexpr COLORREF kSeparator = RGB(221, 221, 221);
constexpr int kTipShowMs = 30000;
constexpr int kTipWidth = 350;

// The icon buttons at the bottom: their icons, normal and under the mouse, and tooltips.
struct BottomButton {
    int id;
    UINT icon, hotIcon, tip;
};
constexpr BottomButton kBottomButtons[] = {
    {IDC_TRAY_OPEN_MAIN, IDI_TRAY_OPEN_MAIN, IDI_TRAY_OPEN_MAIN_HOT, IDS_TRAY_TIP_MAIN_PAGE},
    {IDC_TRAY_OPEN_FOLDER, IDI_TRAY_OPEN_FOLDER, IDI_TRAY_OPEN_FOLDER_HOT, IDS_TRAY_TIP_OPEN_FOLDER},
    {IDC_TRAY_WEB_FILES, IDI_TRAY_WEB_FILES, IDI_TRAY_WEB_FILES_HOT, IDS_TRAY_TIP_WEB_FILES},
    {IDC_TRAY_IMPORT, IDI_TRAY_IMPORT, IDI_TRAY_IMPORT_HOT, IDS_TRAY_TIP_IMPORT},
    {IDC_TRAY_SETTINGS, IDI_TRAY_SETTINGS, IDI_TRAY_SETTINGS_HOT, IDS_TRAY_TIP_SETTINGS},
    {IDC_TRAY_SYNC_ERRORS, IDI_TRAY_SYNC_ERRORS, IDI_TRAY_SYNC_ERRORS_HOT, IDS_TRAY_TIP_SYNC_ERRORS},
};
// What a main window that is not ready yet cannot do.
constexpr int kNeedReady[] = {IDC_TRAY_WEB_FILES, IDC_TRAY_SETTINGS, IDC_TRAY_IMPORT};

HICON LoadIconSized(UINT id, int size, UINT flags) {
    return static_cast<HICON>(
        ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, flags));
}

void StyleButton(CBCGPButton& button, bool hand) {
    button.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    button.m_bRightImage = FALSE;
    button.m_bTopImage = FALSE;
    button.m_bTransparent = TRUE;
    button.m_bDrawFocus = FALSE;
    if (hand)
        button.SetMouseCursorHand();
}

} // namespace

CTrayPopupDialog::CTrayPopupDialog(CTrayDialog* owner) : CDialog(IDD_TRAY_POPUP, nullptr), m_pOwner(owner) {}

CTrayPopupDialog::~CTrayPopupDialog() {
    m_font.DeleteObject();
    m_brWhite.DeleteObject();
}

void CTrayPopupDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TRAY_MENU, m_btnMenu);
    DDX_Control(pDX, IDC_TRAY_OPEN_FOLDER, m_btnFolder);
    DDX_Control(pDX, IDC_TRAY_OPEN_MAIN, m_btnMain);
    DDX_Control(pDX, IDC_TRAY_TITLE, m_btnTitle);
    DDX_Control(pDX, IDC_TRAY_LOGO, m_btnLogo);
    DDX_Control(pDX, IDC_TRAY_SETTINGS, m_btnSettings);
    DDX_Control(pDX, IDC_TRAY_WEB_FILES, m_btnWebFiles);
    DDX_Control(pDX, IDC_TRAY_SYNC_ERRORS, m_btnSyncErrors);
    DDX_Control(pDX, IDC_TRAY_IMPORT, m_btnImport);
    DDX_Control(pDX, IDC_TRAY_SYNCING_TAB, m_btnSyncingTab);
    DDX_Control(pDX, IDC_TRAY_RECENT_TAB, m_btnRecentTab);
    DDX_Control(pDX, IDC_TRAY_STATUS_ICON, m_statusIcon);
    DDX_Control(pDX, IDC_TRAY_STATUS_TEXT, m_statusText);
    DDX_Control(pDX, IDC_TRAY_ANIMATION, m_animation);
    DDX_Control(pDX, IDC_TRAY_SYNCING_LIST, m_syncingList);
    DDX_Control(pDX, IDC_TRAY_RECENT_LIST, m_recentList);
}

BOOL CTrayPopupDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    int dpi = -1;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_TRAY_POPUP, dpi);
    const double s = TelvaGetDpiScale();

    if (HANDLE back = ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_TRAY_BACKGROUND),
                                   IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR))
        m_bmpBack.Attach(static_cast<HBITMAP>(back));
    m_btnLogo.SetImage(
        TelvaPickByDpi<UINT>(s, IDB_TRAY_LOGO_100, IDB_TRAY_LOGO_125, IDB_TRAY_LOGO_150, IDB_TRAY_LOGO_200));
    m_btnTitle.SetImage(TelvaPickByDpi<UINT>(s, IDB_TRAY_TITLE_100, IDB_TRAY_TITLE_125, IDB_TRAY_TITLE_150,
                                             IDB_TRAY_TITLE_200));
    const UINT menu =
        TelvaPickByDpi<UINT>(s, IDB_TRAY_MENU_100, IDB_TRAY_MENU_125, IDB_TRAY_MENU_150, IDB_TRAY_MENU_200);
    const UINT menuHot = TelvaPickByDpi<UINT>(s, IDB_TRAY_MENU_HOT_100, IDB_TRAY_MENU_HOT_125,
                                              IDB_TRAY_MENU_HOT_150, IDB_TRAY_MENU_HOT_200);
    m_btnMenu.SetImage(menu, menuHot, menu);
    m_brWhite.CreateSolidBrush(kWhite);
    m_strUploading = TelvaLoadString(IDS_TRAY_UPLOADING);
    m_strDownloading = TelvaLoadString(IDS_TRAY_DOWNLOADING);
    m_strHoursMinutesLeft = TelvaLoadString(IDS_TRAY_HOURS_MINUTES_LEFT);
    m_strHoursLeft = TelvaLoadString(IDS_TRAY_HOURS_LEFT);
    m_strMinutesLeft = TelvaLoadString(IDS_TRAY_MINUTES_LEFT);

    SetUpButtons(s);
    m_statusText.m_clrBack = kWhite;
    m_statusText.m_clrText = kStatusText;
    m_statusText.m_tipCtrl.SetTipBkColor(kWhite);
    m_statusText.m_bHandCursor = TRUE;

    PrepareLists(s);

    const UINT gif = TelvaPickByDpi<UINT>(s, IDR_GIF_TRAY_STATUS_100, IDR_GIF_TRAY_STATUS_125,
                                          IDR_GIF_TRAY_STATUS_150, IDR_GIF_TRAY_STATUS_200);
    if (m_animation.LoadFromResource(AfxGetResourceHandle(), MAKEINTRESOURCEW(gif)))
        m_animation.Draw();
    m_animation.ShowWindow(SW_HIDE);

    if (m_separator.SubclassDlgItem(IDC_TRAY_SEPARATOR, this))
        m_separator.m_clrLine = kSeparator;

    // Until the first status update: starting, with the idle icon at its resource size.
    ShowStatusIcon(IDI_TRAY_STATUS_IDLE, 32);
    m_statusIcon.m_bHandCursor = TRUE;
    m_nStatusKind = TRAY_STATUS_IDLE;
    m_statusText.SetText(TelvaLoadString(IDS_TRAY_INITIALIZING));

    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || !window->IsReady()) {
        m_btnSyncErrors.ShowWindow(SW_HIDE);
        for (int id : kNeedReady)
            GetDlgItem(id)->EnableWindow(FALSE);
    }

    ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
    m_font.CreateFont(TelvaScaled(-12, s), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
    if (m_font.GetSafeHandle()) {
        m_btnSyncingTab.SetFont(&m_font);
        m_btnRecentTab.SetFont(&m_font);
        m_statusText.SetTextFont(&m_font);
    }

    LoadFilePatterns();
    ArrangeControls();
    return TRUE;
}

void CTrayPopupDialog::SetUpButtons(double scale) {
    const int size = TelvaScaled(32, scale);
    for (const BottomButton& b : kBottomButtons) {
        auto* button = static_cast<CBCGPButton*>(GetDlgItem(b.id));
        if (!button)
            continue;
        button->SetImage(LoadIconSized(b.icon, size, LR_DEFAULTCOLOR), TRUE,
                         LoadIconSized(b.hotIcon, size, LR_DEFAULTCOLOR));
        button->SetTooltip(TelvaLoadString(b.tip));
        CToolTipCtrl& tip = button->GetToolTipCtrl();
        if (tip.GetSafeHwnd()) {
            tip.SetDelayTime(TTDT_AUTOPOP, kTipShowMs);
            tip.SetMaxTipWidth(kTipWidth);
        }
        StyleButton(*button, true);
    }
    StyleButton(m_btnLogo, false);
    StyleButton(m_btnTitle, false);
    StyleButton(m_btnMenu, true);
    for (CBCGPButton* tab : {&m_btnSyncingTab, &m_btnRecentTab}) {
        tab->SetFaceColor(kTabFace, FALSE);
        StyleButton(*tab, true);
    }
    ColourTabs(IDC_TRAY_RECENT_TAB);
}

void CTrayPopupDialog::ColourTabs(int selected) {
    for (CBCGPButton* tab : {&m_btnSyncingTab, &m_btnRecentTab}) {
        const bool chosen = tab->GetDlgCtrlID() == selected;
        tab->SetTextColor(chosen ? kTabSelectedText : kTabText);
        tab->SetTextHotColor(chosen ? kTabSelectedText : kTabHotText);
        tab->RedrawWindow();
    }
}

void CTrayPopupDialog::ArrangeControls() {
    const double s = TelvaGetDpiScale();
    CRect text;
    m_statusText.GetWindowRect(&text);
    ScreenToClient(&text);
    const int top = text.top;
    const auto moveTop = [this](CWnd& control, int y) {
        CRect r;
        control.GetWindowRect(&r);
        ScreenToClient(&r);
        control.MoveWindow(r.left, y, r.Width(), r.Height(), TRUE);
    };
    moveTop(m_animation, top - 1);
    moveTop(m_statusIcon, static_cast<int>(top - 8 * s));
    CRect client;
    GetClientRect(&client);
    const int bottom = client.bottom - TelvaScaled(5, s);
    for (int id : {IDC_TRAY_OPEN_MAIN, IDC_TRAY_SETTINGS, IDC_TRAY_OPEN_FOLDER, IDC_TRAY_WEB_FILES,
                   IDC_TRAY_SYNC_ERRORS, IDC_TRAY_IMPORT}) {
        CWnd* button = GetDlgItem(id);
        CRect r;
        button->GetWindowRect(&r);
        ScreenToClient(&r);
        button->MoveWindow(r.left, bottom - r.Height(), r.Width(), r.Height(), TRUE);
    }
}

BOOL CTrayPopupDialog::OnEraseBkgnd(CDC* pDC) {
    Default();
    BITMAP picture{};
    if (m_bmpBack.GetSafeHandle() && m_bmpBack.GetBitmap(&picture)) {
        CRect client;
        GetClientRect(&client);
        CDC memory;
        if (memory.CreateCompatibleDC(pDC)) {
            CBitmap* old = memory.SelectObject(&m_bmpBack);
            pDC->StretchBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, picture.bmWidth,
                            picture.bmHeight, SRCCOPY);
            memory.SelectObject(old);
        }
    }
    return TRUE;
}

HBRUSH CTrayPopupDialog::OnCtlColor(CDC* pDC, CWnd*, UINT) {
    pDC->SetTextColor(RGB(0, 0, 0));
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}

void CTrayPopupDialog::OnDestroy() {
    ClearRecentRows();
    ClearSyncingRows();
    CDialog::OnDestroy();
}

void CTrayPopupDialog::OnShowWindow(BOOL bShow, UINT nStatus) {
    CDialog::OnShowWindow(bShow, nStatus);
    IMainWindowService* window = TelvaGetMainWindow();
    if (!bShow || !window)
        return;
    if (window->GetTransferCount() > 0)
        OnShowSyncingFiles();
    else
        OnShowRecentFiles();
    m_btnSyncErrors.ShowWindow(SW_HIDE);
    const BOOL ready = window->IsReady();
    for (int id : kNeedReady)
        GetDlgItem(id)->EnableWindow(ready);
    if (ready)
        for (IConnectionService* connection : window->GetConnections())
            if (connection && connection->HasLocalSyncFolder()) {
                m_btnSyncErrors.ShowWindow(SW_SHOW);
                break;
            }
    UpdateStatusLine();
}

void CTrayPopupDialog::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
    CDialog::OnActivate(nState, pWndOther, bMinimized);
    // A menu of the pop-up takes the activation while it is open; the pop-up stays.
    if (nState == WA_INACTIVE && !g_pTelvaMenuDlg)
        ShowWindow(SW_HIDE);
}

void CTrayPopupDialog::OnShowSyncingFiles() {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || m_nCurrentTab == TRAY_TAB_SYNCING)
        return;
    m_syncingList.ShowWindow(SW_SHOW);
    m_recentList.ShowWindow(SW_HIDE);
    m_statusText.ShowWindow(SW_SHOW);
    m_separator.ShowWindow(SW_SHOW);
    ColourTabs(IDC_TRAY_SYNCING_TAB);
    const bool animate = m_nStatusKind != TRAY_STATUS_IDLE && window->GetTransferCount() > 0;
    m_animation.ShowWindow(animate ? SW_SHOW : SW_HIDE);
    m_statusIcon.ShowWindow(animate ? SW_HIDE : SW_SHOW);
    m_nCurrentTab = TRAY_TAB_SYNCING;
    UpdateStatusLine();
}

void CTrayPopupDialog::OnShowRecentFiles() {
    OnRefreshRecentFiles(0, 0);
    if (!TelvaGetMainWindow() || m_nCurrentTab == TRAY_TAB_RECENT)
        return;
    m_syncingList.ShowWindow(SW_HIDE);
    m_recentList.ShowWindow(SW_SHOW);
    m_statusText.ShowWindow(SW_HIDE);
    m_animation.ShowWindow(SW_HIDE);
    m_statusIcon.ShowWindow(SW_HIDE);
    m_separator.ShowWindow(SW_HIDE);
    ColourTabs(IDC_TRAY_RECENT_TAB);
    m_nCurrentTab = TRAY_TAB_RECENT;
}

void CTrayPopupDialog::ShowStatusIcon(UINT iconId, int size) {
    m_animation.ShowWindow(SW_HIDE);
    // Shared icons: the static does not destroy the icons it is given.
    m_statusIcon.SetIcon(LoadIconSized(iconId, size, LR_SHARED));
    m_statusIcon.ShowWindow(SW_SHOW);
}

void CTrayPopupDialog::ShowAnimation() {
    m_statusIcon.ShowWindow(SW_HIDE);
    m_animation.ShowWindow(SW_SHOW);
}

LRESULT CTrayPopupDialog::UpdateStatusLine(WPARAM, LPARAM) {
    if (m_nCurrentTab != TRAY_TAB_SYNCING)
        return 0;
    m_animation.ShowWindow(SW_HIDE);
    m_statusIcon.ShowWindow(SW_HIDE);
    const int icon = TelvaScaled(32);
    IMainWindowService* window = TelvaGetMainWindow();
    CString text;
    UINT iconId = IDI_TRAY_STATUS_IDLE;
    bool animate = false;
    m_nStatusKind = TRAY_STATUS_IDLE;
    const int state = window ? window->GetTrayState() : 0;
    if (!window) {
        text = TelvaLoadString(IDS_STATUS_DISCONNECTED);
    } else if (!window->IsReady()) {
        text = TelvaLoadString(IDS_TRAY_INITIALIZING) + L"...";
    } else if (window->GetConnections().empty() || !window->HasAnyLinkedConnection()) {
        text = TelvaLoadString(IDS_TRAY_WAITING_FOR_LINK);
    } else if (!window->IsSyncingEnabled() || state == TELVA_TRAY_STATE_PAUSED) {
        m_nStatusKind = TRAY_STATUS_PAUSED;
        text = TelvaLoadString(IDS_TRAY_PAUSE_SYNCING);
        iconId = IDI_TRAY_STATUS_PAUSE;
    } else if (state == TELVA_TRAY_STATE_ERROR) {
        m_nStatusKind = TRAY_STATUS_ERROR;
        text = TelvaLoadString(IDS_TRAY_ERROR_OCCURRED);
        iconId = IDI_TRAY_STATUS_ERROR;
    } else if (state == TELVA_TRAY_STATE_SYNCING) {
        m_nStatusKind = TRAY_STATUS_SYNCING;
        const size_t transfers = window->GetTransferCount();
        if (transfers > 0)
            text.Format(TelvaLoadString(IDS_TRAY_SYNCING_FILES), static_cast<int>(transfers));
        else
            text = TelvaLoadString(IDS_STATUS_SYNCHRONIZING);
        animate = true;
    } else if (state == TELVA_TRAY_STATE_DONE) {
        m_nStatusKind = TRAY_STATUS_UP_TO_DATE;
        text = TelvaLoadString(IDS_STATUS_UP_TO_DATE);
        iconId = IDI_TRAY_STATUS_UP_TO_DATE;
    } else if (window->IsSpecialTrayState()) {
        text = TelvaLoadString(IDS_TRAY_WAITING_FOR_LINK);
    } else if (window->GetConnectingCount() != 0) {
        m_nStatusKind = TRAY_STATUS_CONNECTING;
        text = TelvaLoadString(IDS_STATUS_CONNECTING);
        animate = true;
    } else {
        text = TelvaLoadString(IDS_STATUS_DISCONNECTED);
    }
    if (animate)
        ShowAnimation();
    else
        ShowStatusIcon(iconId, icon);
    m_statusText.SetText(text);
    return 0;
}

LRESULT CTrayPopupDialog::OnStatusHover(WPARAM, LPARAM) {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || window->GetConnections().empty() || m_bHover)
        return 0;
    const bool paused = m_nStatusKind == TRAY_STATUS_PAUSED;
    ShowStatusIcon(paused ? IDI_TRAY_STATUS_RESUME : IDI_TRAY_STATUS_PAUSE, TelvaScaled(32));
    m_statusText.SetText(TelvaLoadString(paused ? IDS_TRAY_RESUME_SYNCING : IDS_TRAY_PAUSE_SYNCING));
    m_bHover = TRUE;
    return 0;
}

LRESULT CTrayPopupDialog::OnStatusLeave(WPARAM, LPARAM) {
    UpdateStatusLine();
    m_bHover = FALSE;
    return 0;
}

LRESULT CTrayPopupDialog::OnStatusClick(WPARAM, LPARAM) {
    if (IMainWindowService* window = TelvaGetMainWindow()) {
        window->PostRefreshConnections();
        UpdateStatusLine();
    }
    return 0;
}

void CTrayPopupDialog::RaiseMainWindow() {
    IMainWindowService* window = TelvaGetMainWindow();
    // The tray window is the main window.
    if (!m_pOwner || !m_pOwner->GetSafeHwnd() || !window)
        return;
    m_pOwner->CenterWindow();
    m_pOwner->ShowWindow(SW_SHOWNORMAL);
    m_pOwner->SetForegroundWindow();
    m_pOwner->SetFocus();
    if (!window->IsQuickStartCompleted())
        window->ShowQuickStartGuide(TRUE);
}

void CTrayPopupDialog::OnOpenMainWindow() {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!AfxGetApp() || !window)
        return;
    if (window->IsReady()) {
        RaiseMainWindow();
        return;
    }
    ShowWindow(SW_HIDE);
    window->PostMainMessage(WM_TELVA_SHOW_QUICK_START, 0, 0);
}

void CTrayPopupDialog::OnPreferences() {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || !window->IsReady() || !m_pOwner)
        return;
    m_pOwner->CreatePreferencePages(-1);
    RaiseMainWindow();
}

void CTrayPopupDialog::OnDeviceImport() {
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->ShowCameraImport(CString(), 1);
}

void CTrayPopupDialog::PostNcDestroy() {
    if (m_pOwner && m_pOwner->m_pTrayPopup == this)
        m_pOwner->m_pTrayPopup = nullptr;
    if (m_bAutoDelete)
        delete this;
}
