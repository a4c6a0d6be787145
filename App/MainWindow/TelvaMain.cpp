// The main page's window: its controls and their set-up, layout, painting, cursor and
// tooltips, and the list of connections with its rows, state images, rebuild and selection.
#include "TelvaMain.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaMenuDlg.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "WinApp.h"

#include <cstdlib>
#include <tuple>
#include <vector>

namespace {

constexpr COLORREF kBoxBack = RGB(247, 248, 249);
constexpr COLORREF kBoxFrame = RGB(227, 227, 227);
constexpr COLORREF kListBack = RGB(239, 243, 248);
constexpr COLORREF kToolBack = RGB(250, 250, 250);

} // namespace

IMPLEMENT_DYNAMIC(CTelvaMain, CTelvaPage)

BEGIN_MESSAGE_MAP(CTelvaMain, CTelvaPage)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_SETCURSOR()
ON_WM_DESTROY()
ON_NOTIFY(LVN_ITEMCHANGED, IDC_MAIN_NAS_LIST, &CTelvaMain::OnItemChanged)
ON_NOTIFY(LVN_DELETEITEM, IDC_MAIN_NAS_LIST, &CTelvaMain::OnDeleteItem)
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CTelvaMain::OnToolTipText)
ON_CBN_SELCHANGE(IDC_MAIN_FOLDER_COMBO, &CTelvaMain::OnFolderChanged)
ON_BN_CLICKED(IDC_MAIN_DETAILS, &CTelvaMain::OnDetailsClicked)
ON_MESSAGE(WM_TELVA_MAIN_STATE_ICON, &CTelvaMain::OnStateIcon)
ON_MESSAGE(WM_TELVA_MAIN_FIRST_ATTEMPT, &CTelvaMain::OnFirstAttempt)
ON_MESSAGE(WM_TELVA_MAIN_REBUILD, &CTelvaMain::OnRebuild)
ON_MESSAGE(WM_TELVA_MAIN_DETAILS, &CTelvaMain::OnDetails)
ON_MESSAGE(WM_TELVA_MAIN_TUNNEL, &CTelvaMain::OnTunnel)
ON_MESSAGE(WM_TELVA_MAIN_REFRESH_ROW, &CTelvaMain::OnRefreshRow)
ON_MESSAGE(WM_TELVA_MAIN_ADDED, &CTelvaMain::OnAdded)
ON_MESSAGE(WM_TELVA_MAIN_QUOTA, &CTelvaMain::OnQuota)
ON_MESSAGE(WM_TELVA_MAIN_VOLUME_DONE, &CTelvaMain::OnVolumeDone)
ON_MESSAGE(WM_TELVA_MAIN_SYNC_ERROR_ICON, &CTelvaMain::OnSyncErrorIcon)
ON_MESSAGE(WM_TELVA_MAIN_SHOW_SYNC_ERRORS, &CTelvaMain::OnShowSyncErrors)
ON_MESSAGE(WM_TELVA_NAS_LIST_BADGE_CLICK, &CTelvaMain::OnBadgeClick)
ON_MESSAGE(WM_TELVA_MAIN_EDIT_CONNECTION, &CTelvaMain::OnEditConnection)
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CTelvaMain::OnLinkClicked)
ON_MESSAGE(WM_TELVA_MAIN_FOLDER_PAIRS, &CTelvaMain::OnFolderPairs)
ON_MESSAGE(WM_TELVA_MAIN_PAIR_CHANGED, &CTelvaMain::OnPairChanged)
ON_MESSAGE(WM_TELVA_MAIN_RECONNECT, &CTelvaMain::OnReconnect)
ON_MESSAGE(WM_TELVA_MAIN_SYNC_NOW, &CTelvaMain::OnSyncNow)
ON_MESSAGE(WM_TELVA_MAIN_CHECK_FOLDERS, &CTelvaMain::OnCheckFolders)
ON_MESSAGE(WM_TELVA_MAIN_PAGE_SHOWN, &CTelvaMain::OnShown)
ON_MESSAGE(WM_TELVA_MAIN_SCROLLED, &CTelvaMain::OnScrolled)
ON_MESSAGE(WM_TELVA_STATIC_ERASE, &CTelvaMain::OnBoxErased)
ON_BN_CLICKED(IDC_MAIN_ADD_NAS, &CTelvaMain::OnAddNAS)
ON_BN_CLICKED(IDC_MAIN_ACTIONS, &CTelvaMain::OnAddMenu)
ON_BN_CLICKED(IDC_MAIN_LOG_CENTER, &CTelvaMain::OnLogCenter)
ON_BN_CLICKED(IDC_MAIN_MORE, &CTelvaMain::OnConnectionMenu)
ON_BN_CLICKED(IDC_MAIN_NAS_SETTINGS, &CTelvaMain::OnNASSettings)
ON_BN_CLICKED(IDC_MAIN_TEST, &CTelvaMain::OnTestConnection)
ON_BN_CLICKED(IDC_MAIN_EDIT, &CTelvaMain::OnEditConnectionClicked)
ON_BN_CLICKED(IDC_MAIN_FILE_UPDATE, &CTelvaMain::OnFileUpdateCenter)
ON_BN_CLICKED(IDC_MAIN_SHARING, &CTelvaMain::OnSharingCenter)
ON_BN_CLICKED(IDC_MAIN_RECYCLE_BIN, &CTelvaMain::OnOpenRecycleBin)
ON_BN_CLICKED(IDC_MAIN_WEB_BROWSE, &CTelvaMain::OnViewDorviMan)
ON_BN_CLICKED(IDC_MAIN_REFRESH_QUOTA, &CTelvaMain::OnRefreshQuota)
ON_STN_CLICKED(IDC_MAIN_STATE_ICON, &CTelvaMain::OnStateIconClick)
ON_BN_CLICKED(IDC_MAIN_OPEN_FOLDER, &CTelvaMain::OnOpenFolder)
ON_BN_CLICKED(IDC_MAIN_SYNC_ERRORS, &CTelvaMain::OnSyncErrors)
ON_BN_CLICKED(IDC_MAIN_FOLDER_PAIRS, &CTelvaMain::OnManageFolderPairs)
ON_BN_CLICKED(IDC_MAIN_SMART_DELETE, &CTelvaMain::OnSmartDelete)
ON_MESSAGE(WM_TELVA_NAS_LIST_RIGHT_CLICK, &CTelvaMain::OnRowRightClick)
ON_MESSAGE(WM_TELVA_MENU_COMMAND, &CTelvaMain::OnMenuCommand)
ON_MESSAGE(WM_TELVA_MAIN_REMOVED, &CTelvaMain::OnRemoved)
ON_MESSAGE(WM_TELVA_MAIN_WORK_DONE, &CTelvaMain::OnWorkDone)
END_MESSAGE_MAP()

CTelvaMain::CTelvaMain() : CTelvaPage(IDD_TELVA_MAIN, nullptr) {
    // OnCtlColor hands this brush out for the statics in the boxes, so it is made before the
    // window exists and deleted only with the object.
    m_brBox.CreateSolidBrush(kBoxBack);
}

CTelvaMain::~CTelvaMain() {
    m_fontTitle.DeleteObject();
    m_brBox.DeleteObject();
}

// Runs inside the base class's OnInitDialog, through UpdateData, and attaches each member object
// to its control. DDX_Control attaches only a member that has no window yet, so later UpdateData
// calls change nothing here; an id absent from the dialog template makes it throw. A control added
// to the page needs its line here before OnInitDialog may use its member.
void CTelvaMain::DoDataExchange(CDataExchange* pDX) {
    CTelvaPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MAIN_ADD_NAS, m_btnAddNAS);
    DDX_Control(pDX, IDC_MAIN_ACTIONS, m_btnActions);
    DDX_Control(pDX, IDC_MAIN_LOG_CENTER, m_btnLogCenter);
    DDX_Control(pDX, IDC_MAIN_NAS_LIST, m_lstNAS);
    DDX_Control(pDX, IDC_MAIN_EDIT, m_btnEdit);
    DDX_Control(pDX, IDC_MAIN_TEST, m_btnTest);
    DDX_Control(pDX, IDC_MAIN_MORE, m_btnMore);
    DDX_Control(pDX, IDC_MAIN_NAS_SETTINGS, m_btnNASSettings);
    DDX_Control(pDX, IDC_MAIN_OPEN_FOLDER, m_btnOpenFolder);
    DDX_Control(pDX, IDC_MAIN_SEP1, m_btnSep1);
    DDX_Control(pDX, IDC_MAIN_SEP2, m_btnSep2);
    DDX_Control(pDX, IDC_MAIN_SEP3, m_btnSep3);
    DDX_Control(pDX, IDC_MAIN_SEP4, m_btnSep4);
    DDX_Control(pDX, IDC_MAIN_DIVIDER, m_stcDivider);
    DDX_Control(pDX, IDC_MAIN_LIST_LINE, m_stcListLine);
    DDX_Control(pDX, IDC_MAIN_TOOL_LINE1, m_stcToolLine1);
    DDX_Control(pDX, IDC_MAIN_TOOL_LINE2, m_stcToolLine2);
    DDX_Control(pDX, IDC_MAIN_TOOL_LINE3, m_stcToolLine3);
    DDX_Control(pDX, IDC_MAIN_SMART_DELETE, m_btnSmartDelete);
    DDX_Control(pDX, IDC_MAIN_SYNC_ERRORS, m_btnSyncErrors);
    DDX_Control(pDX, IDC_MAIN_FILE_UPDATE, m_btnFileUpdate);
    DDX_Control(pDX, IDC_MAIN_SHARING, m_btnSharing);
    DDX_Control(pDX, IDC_MAIN_WEB_BROWSE, m_btnWebBrowse);
    DDX_Control(pDX, IDC_MAIN_RECYCLE_BIN, m_btnRecycleBin);
    DDX_Control(pDX, IDC_MAIN_FOLDER_PAIRS, m_btnFolderPairs);
    DDX_Control(pDX, IDC_MAIN_USED_LEGEND, m_btnUsedLegend);
    DDX_Control(pDX, IDC_MAIN_FREE_LEGEND, m_btnFreeLegend);
    DDX_Control(pDX, IDC_MAIN_FOLDER_ICON, m_btnFolderIcon);
    DDX_Control(pDX, IDC_MAIN_USER_LABEL, m_stcUserLabel);
    DDX_Control(pDX, IDC_MAIN_USER, m_stcUser);
    DDX_Control(pDX, IDC_MAIN_PC, m_stcPC);
    DDX_Control(pDX, IDC_MAIN_PC_LABEL, m_stcPCLabel);
    DDX_Control(pDX, IDC_MAIN_ADDRESS_LABEL, m_stcAddressLabel);
    DDX_Control(pDX, IDC_MAIN_ADDRESS, m_stcAddress);
    DDX_Control(pDX, IDC_MAIN_ADDRESS_LINE2, m_stcAddressLine2);
    DDX_Control(pDX, IDC_MAIN_STATUS_LINE2, m_stcStatusLine2);
    DDX_Control(pDX, IDC_MAIN_STATUS_LABEL, m_stcStatusLabel);
    DDX_Control(pDX, IDC_MAIN_STATUS, m_stcStatus);
    DDX_Control(pDX, IDC_MAIN_REFRESH_QUOTA, m_btnRefreshQuota);
    DDX_Control(pDX, IDC_MAIN_DETAILS, m_btnDetails);
    DDX_Control(pDX, IDC_MAIN_MORE_DETAILS, m_lnkDetails);
    DDX_Control(pDX, IDC_MAIN_FOLDER_COMBO, m_cbFolder);
    DDX_Control(pDX, IDC_MAIN_QUOTA_BAR, m_barQuota);
    DDX_Control(pDX, IDC_MAIN_BUSY, m_picBusy);
    DDX_Control(pDX, IDC_MAIN_STATE_ICON, m_stcStateIcon);
    DDX_Control(pDX, IDC_MAIN_STATE_TEXT, m_stcStateText);
    DDX_Control(pDX, IDC_MAIN_LEFT_BOX, m_stcLeftBox);
    DDX_Control(pDX, IDC_MAIN_RIGHT_BOX, m_stcRightBox);
    DDX_Control(pDX, IDC_MAIN_QUOTA_FRAME, m_stcQuotaFrame);
    DDX_Control(pDX, IDC_MAIN_PIC_LOCAL, m_btnPicLocal);
    DDX_Control(pDX, IDC_MAIN_PIC_NAS, m_btnPicNAS);
    DDX_Control(pDX, IDC_MAIN_LINK_LEFT, m_btnLinkLeft);
    DDX_Control(pDX, IDC_MAIN_LINK_RIGHT, m_btnLinkRight);
}

// The horizontal resolution of the whole screen, 96 at 100 percent; -1 when no screen DC can be
// had.
int CTelvaMain::ScreenDpi() {
    int dpi = -1;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    return dpi;
}

// LR_SHARED leaves the icon with the system: nobody may destroy the handle, and loading the same
// icon again gives the same handle. OnSetCursor compares handles on that ground. The result is
// null when the resource cannot be loaded.
HICON CTelvaMain::LoadIconSized(UINT id, int cx, int cy) {
    return static_cast<HICON>(
        ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, LR_SHARED));
}

// The steps depend on their order. The base class comes first because it attaches the control
// members; pictures, fonts and colours follow; positions are measured before the anchors are set
// up; and m_bInitialized is raised last, so a WM_SIZE that arrives earlier leaves OnSize before
// the tool bar is laid out.
BOOL CTelvaMain::OnInitDialog() {
    CTelvaPage::OnInitDialog();
    m_dlgScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_TELVA_MAIN, ScreenDpi());

    // The tool and icon buttons: the first icon serves the normal and the disabled picture,
    // the second the hot one; flat, borderless, without a focus rectangle.
    struct IconButton {
        CBCGPButton* button;
        UINT icon, hot;
        int cx, cy;
        COLORREF face; // CLR_NONE: none
        UINT tip;      // 0: none
    };
    const IconButton buttons[] = {
        {&m_btnAddNAS, IDI_MAIN_ADD_NAS, IDI_MAIN_ADD_NAS_HOT, 13, 13, kToolBack, IDS_TITLE_ADD_NAS},
        {&m_btnActions, IDI_MAIN_ACTIONS, IDI_MAIN_ACTIONS_HOT, 20, 15, kToolBack, IDS_MAIN_ACTIONS},
        {&m_btnLogCenter, IDI_MAIN_LOG_CENTER, IDI_MAIN_LOG_CENTER_HOT, 15, 15, kToolBack,
         IDS_MAIN_FILE_UPDATE_CENTER},
        {&m_btnEdit, IDI_MAIN_EDIT, IDI_MAIN_EDIT_HOT, 14, 14, CLR_NONE, IDS_MAIN_EDIT_CONNECTION},
        {&m_btnTest, IDI_MAIN_TEST, IDI_MAIN_TEST_HOT, 19, 14, CLR_NONE, IDS_MAIN_TEST_CONNECTION},
        {&m_btnMore, IDI_MAIN_MORE, IDI_MAIN_MORE_HOT, 13, 3, CLR_NONE, IDS_MAIN_MORE},
        {&m_btnNASSettings, IDI_MAIN_NAS_SETTINGS, IDI_MAIN_NAS_SETTINGS_HOT, 15, 14, CLR_NONE,
         IDS_MAIN_NAS_SETTINGS},
        {&m_btnOpenFolder, IDI_MAIN_OPEN_FOLDER, IDI_MAIN_OPEN_FOLDER_HOT, 14, 14, CLR_NONE,
         IDS_TRAY_TIP_OPEN_FOLDER},
        {&m_btnSep1, IDI_MAIN_SEPARATOR, IDI_MAIN_SEPARATOR, 1, 14, CLR_NONE, 0},
        {&m_btnSep2, IDI_MAIN_SEPARATOR, IDI_MAIN_SEPARATOR, 1, 14, CLR_NONE, 0},
        {&m_btnSep3, IDI_MAIN_SEPARATOR, IDI_MAIN_SEPARATOR, 1, 14, CLR_NONE, 0},
        {&m_btnSep4, IDI_MAIN_SEPARATOR, IDI_MAIN_SEPARATOR, 1, 14, CLR_NONE, 0},
        {&m_btnDetails, IDI_MAIN_DETAILS, IDI_MAIN_DETAILS_HOT, 21, 21, CLR_NONE, IDS_MAIN_CHECK_DETAILS},
    };
    // The tip control may not exist, hence the check. The maximum width lets long texts wrap
    // instead of running on in one line, and the delay keeps the tip up for 30 seconds.
    auto tooltip = [](CBCGPButton& button, UINT tip) {
        button.SetTooltip(TelvaLoadString(tip));
        if (button.GetToolTipCtrl().GetSafeHwnd()) {
            button.GetToolTipCtrl().SetDelayTime(TTDT_AUTOPOP, 30000);
            button.GetToolTipCtrl().SetMaxTipWidth(350);
        }
    };
    for (const IconButton& b : buttons) {
        const int cx = TelvaScaled(b.cx), cy = TelvaScaled(b.cy);
        HICON normal = LoadIconSized(b.icon, cx, cy);
        // The disabled picture is the normal icon's handle again; a separator passes the same id
        // twice, so hovering changes nothing.
        b.button->SetImage(normal, FALSE, LoadIconSized(b.hot, cx, cy), normal);
        b.button->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
        b.button->m_bDrawFocus = FALSE;
        if (b.face != CLR_NONE)
            b.button->SetFaceColor(b.face, FALSE);
        if (b.tip)
            tooltip(*b.button, b.tip);
    }
    m_btnDetails.ShowWindow(SW_HIDE);

    m_lnkDetails.SetWindowText(TelvaLoadString(IDS_MAIN_MORE_DETAILS));
    m_lnkDetails.ShowWindow(SW_HIDE);
    m_lnkDetails.ModifyStyle(0, LWS_TRANSPARENT);

    // The four information buttons: one icon for all three pictures, the description frame.
    struct InfoButton {
        CDescriptionButton* button;
        UINT icon, tip;
    };
    const InfoButton infos[] = {
        {&m_btnSharing, IDI_MAIN_SHARING, IDS_MAIN_TIP_SHARING},
        {&m_btnFileUpdate, IDI_MAIN_FILE_UPDATE, IDS_MAIN_TIP_FILE_UPDATE},
        {&m_btnSmartDelete, IDI_MAIN_SMART_DELETE, IDS_MAIN_TIP_SMART_DELETE},
        {&m_btnSyncErrors, static_cast<UINT>(m_nSyncErrorIcon), IDS_TRAY_TIP_SYNC_ERRORS}};
    for (const InfoButton& b : infos) {
        SetButtonIcon(*b.button, b.icon, TelvaScaled(36), TelvaScaled(34));
        b.button->m_bDescriptionStyle = TRUE;
        b.button->m_strDescription.Empty();
        b.button->m_bDrawFocus = FALSE;
        tooltip(*b.button, b.tip);
    }
    // The link-like buttons.
    struct LinkButton {
        CDescriptionButton* button;
        UINT icon, hot;
    };
    for (const LinkButton& b :
         {LinkButton{&m_btnWebBrowse, IDI_MAIN_WEB_BROWSE, IDI_MAIN_WEB_BROWSE_HOT},
          LinkButton{&m_btnRecycleBin, IDI_MAIN_RECYCLE_BIN, IDI_MAIN_RECYCLE_BIN_HOT},
          LinkButton{&m_btnFolderPairs, IDI_MAIN_FOLDER_PAIRS, IDI_MAIN_FOLDER_PAIRS_HOT}}) {
        const int size = TelvaScaled(14);
        HICON icon = LoadIconSized(b.icon, size, size);
        b.button->SetImage(icon, FALSE, LoadIconSized(b.hot, size, size), icon);
        b.button->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
        b.button->m_nAlignStyle = CMFCButton::ALIGN_LEFT;
        b.button->m_bDrawFocus = FALSE;
        b.button->SetTextHotColor(RGB(8, 86, 216));
        b.button->SetMouseCursorHand();
    }
    // The quota strip's buttons.
    {
        HICON refresh = LoadIconSized(IDI_MAIN_REFRESH_QUOTA, TelvaScaled(11), TelvaScaled(12));
        m_btnRefreshQuota.SetImage(
            refresh, FALSE, LoadIconSized(IDI_MAIN_REFRESH_QUOTA_HOT, TelvaScaled(11), TelvaScaled(12)),
            refresh);
        m_btnRefreshQuota.SetMouseCursorHand();
        // SetUsedLegend does nothing when the icon it is given is already noted. Clearing the note
        // first makes sure the new button gets its picture even if the member held this id before.
        m_nQuotaLegendIcon = 0;
        SetUsedLegend(IDI_MAIN_QUOTA_USED);
        m_btnFolderIcon.SetImage(LoadIconSized(IDI_MAIN_FOLDER, TelvaScaled(14), TelvaScaled(12)), FALSE);
        SetButtonIcon(m_btnFreeLegend, IDI_MAIN_QUOTA_FREE, TelvaScaled(9), TelvaScaled(9));
        for (CBCGPButton* b : {static_cast<CBCGPButton*>(&m_btnRefreshQuota), &m_btnUsedLegend,
                               static_cast<CBCGPButton*>(&m_btnFolderIcon), &m_btnFreeLegend}) {
            b->SetFaceColor(kBoxBack, FALSE);
            b->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
            b->m_bDrawFocus = FALSE;
        }
    }
    // The state animation, hidden until a connection is busy.
    m_picBusy.ShowWindow(SW_HIDE);
    {
        // The animation comes in four sizes and is not scaled up past its own step: below 1.25 the
        // 100 version is taken, at 1.25 the 125, at 1.75 still the 150, and from 2.0 up the 200.
        const double s = TelvaGetDpiScale();
        const UINT gif = s < 1.25  ? IDR_GIF_BUSY_100
                         : s < 1.5 ? IDR_GIF_BUSY_125
                         : s < 2.0 ? IDR_GIF_BUSY_150
                                   : IDR_GIF_BUSY_200;
        if (m_picBusy.LoadFromResource(AfxGetResourceHandle(), MAKEINTRESOURCEW(gif)))
            m_picBusy.Draw();
    }
    // The link picture.
    for (auto [button, icon, cx, cy] : {std::tuple{&m_btnPicLocal, IDI_MAIN_PIC_LOCAL, 96, 96},
                                        std::tuple{&m_btnPicNAS, IDI_MAIN_PIC_NAS, 96, 96},
                                        std::tuple{&m_btnLinkLeft, IDI_MAIN_LINK_LEFT, 58, 4},
                                        std::tuple{&m_btnLinkRight, IDI_MAIN_LINK_RIGHT, 58, 4}}) {
        SetButtonIcon(*button, icon, TelvaScaled(cx), TelvaScaled(cy));
        button->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
        button->m_bDrawFocus = FALSE;
    }
    // Lets the page itself answer for tips on the state icon and the animation; the texts come
    // from OnToolTipText.
    EnableToolTips(TRUE);

    m_lstNAS.ModifyStyle(LVS_REPORT | LVS_SMALLICON, 0);
    m_lstNAS.SetBkColor(kListBack);
    m_lstNAS.SetTextBkColor(kListBack);
    m_barQuota.m_clrTrack = RGB(227, 229, 232);
    m_barQuota.SetBarColor(RGB(41, 121, 255));
    m_barQuota.m_nPos = 0;

    // A negative height asks for the character height rather than the cell height: scale 1.5 gives
    // -27. SetFont does not copy the font, so m_fontTitle stays alive until the destructor. If it
    // cannot be made, the titles keep the dialog's font.
    if (m_fontTitle.CreateFont(static_cast<int>(-18 * TelvaGetDpiScale()), 0, 0, 0, 0, FALSE, FALSE, FALSE,
                               ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH, L"Tahoma")) {
        for (UINT id : {IDC_MAIN_TITLE, IDC_MAIN_INFO_TITLE})
            if (CWnd* title = GetDlgItem(id))
                title->SetFont(&m_fontTitle, TRUE);
    }

    m_stcStateText.GetWindowRect(&m_rcStateText);
    ScreenToClient(&m_rcStateText);
    if (CWnd* used = GetDlgItem(IDC_MAIN_USED); used && GetDlgItem(IDC_MAIN_FREE)) {
        CRect rcUsed, rcFree, rcWindow;
        used->GetWindowRect(&rcUsed);
        GetDlgItem(IDC_MAIN_FREE)->GetWindowRect(&rcFree);
        GetWindowRect(&rcWindow);
        ScreenToClient(&rcFree);
        m_rcQuotaText = CRect(rcUsed.left - rcWindow.left, rcUsed.top - rcWindow.top, rcFree.right,
                              rcUsed.bottom - rcWindow.top);
    }
    m_cbFolder.m_nItemHeight = 22;

    // The statics: the two boxes, the values, the labels, the state text and the lines.
    for (CTransparentStatic* box : {&m_stcLeftBox, &m_stcRightBox}) {
        box->m_clrBack = kBoxBack;
        box->SetFrameColor(kBoxFrame);
    }
    for (CTransparentStatic* value :
         {&m_stcPC, &m_stcStatus, &m_stcStatusLine2, &m_stcAddressLine2, &m_stcAddress, &m_stcUser}) {
        value->m_clrBack = kBoxBack;
        value->SetFrameColor(kBoxBack);
        value->SetTextColor(RGB(51, 51, 51));
        value->m_nAlign = 0;
    }
    for (CTransparentStatic* label :
         {&m_stcPCLabel, &m_stcStatusLabel, &m_stcUserLabel, &m_stcAddressLabel}) {
        label->m_clrBack = kBoxBack;
        label->SetFrameColor(kBoxBack);
        label->SetTextColor(RGB(102, 102, 102));
        label->m_nAlign = 2;
    }
    m_stcStateText.m_clrBack = RGB(255, 255, 255);
    m_stcStateText.SetFrameColor(RGB(255, 255, 255));
    m_stcStateText.SetTextColor(RGB(102, 102, 102));
    m_stcStateText.m_nAlign = 1;
    m_stcStateText.m_bSingleLine = FALSE;
    for (CTransparentStatic* line :
         {&m_stcDivider, &m_stcListLine, &m_stcToolLine1, &m_stcToolLine2, &m_stcToolLine3}) {
        line->m_clrBack = kBoxFrame;
        line->SetFrameColor(kBoxFrame);
    }

    m_bHorzScroll = TRUE;
    m_bVertScroll = TRUE;
    ScrollToOrigin(TRUE, TRUE);
    UpdateScrollRange();

    for (UINT id : {IDC_MAIN_MORE, IDC_MAIN_SEP4, IDC_MAIN_OPEN_FOLDER, IDC_MAIN_SEP1, IDC_MAIN_NAS_SETTINGS,
                    IDC_MAIN_SEP2, IDC_MAIN_TEST, IDC_MAIN_SEP3, IDC_MAIN_EDIT, IDC_MAIN_FOLDER_ICON,
                    IDC_MAIN_FOLDER_COMBO, IDC_MAIN_REFRESH_QUOTA})
        AddAnchor(id, 100, 0);
    for (UINT id : {IDC_MAIN_PIC_LOCAL, IDC_MAIN_PIC_NAS, IDC_MAIN_LINK_LEFT, IDC_MAIN_STATE_ICON,
                    IDC_MAIN_STATE_TEXT, IDC_MAIN_BUSY, IDC_MAIN_LINK_RIGHT, IDC_MAIN_MORE_DETAILS,
                    IDC_MAIN_DETAILS, IDC_MAIN_USER_LABEL, IDC_MAIN_ADDRESS_LABEL})
        AddAnchor(id, 50, 0);
    AddAnchor(IDC_MAIN_NAS_LIST, 0, 0, 0, 100, FALSE, TRUE);
    AddAnchor(IDC_MAIN_DIVIDER, 0, 0, 0, 100);
    for (UINT id : {IDC_MAIN_LIST_LINE, IDC_MAIN_ADD_NAS, IDC_MAIN_TOOL_LINE1, IDC_MAIN_ACTIONS,
                    IDC_MAIN_TOOL_LINE2, IDC_MAIN_LOG_CENTER, IDC_MAIN_TOOL_LINE3})
        AddAnchor(id, 0, 100);
    for (UINT id : {IDC_MAIN_LEFT_BOX, IDC_MAIN_PC, IDC_MAIN_STATUS, IDC_MAIN_STATUS_LINE2, IDC_MAIN_SHARING,
                    IDC_MAIN_SMART_DELETE, IDC_MAIN_FOLDER_PAIRS, IDC_MAIN_WEB_BROWSE, IDC_MAIN_RECYCLE_BIN,
                    IDC_MAIN_INFO_TITLE})
        AddAnchor(id, 0, 0, 50, 0);
    for (UINT id : {IDC_MAIN_PC_LABEL, IDC_MAIN_STATUS_LABEL, IDC_MAIN_QUOTA_LABEL, IDC_MAIN_USED_LEGEND,
                    IDC_MAIN_USED, IDC_MAIN_PERCENT, IDC_MAIN_FREE_LEGEND, IDC_MAIN_FREE})
        AddAnchor(id, 0, 0);
    for (UINT id : {IDC_MAIN_RIGHT_BOX, IDC_MAIN_USER, IDC_MAIN_ADDRESS, IDC_MAIN_ADDRESS_LINE2,
                    IDC_MAIN_FILE_UPDATE, IDC_MAIN_SYNC_ERRORS})
        AddAnchor(id, 50, 0, 100, 0);
    for (UINT id : {IDC_MAIN_QUOTA_FRAME, IDC_MAIN_QUOTA_BAR})
        AddAnchor(id, 0, 0, 100, 0);

    // The boxes cover the area of the texts they surround, so the stacking has to be right for the
    // first paint, before any resize.
    KeepFramesBelow();
    GetClientRect(&m_rcInitClient);
    m_bInitialized = TRUE;
    return TRUE;
}

void CTelvaMain::OnDestroy() {
    // The flag goes up before the wait, so the volume thread can see it while this thread blocks.
    // The wait has no time limit and no posted messages are handled meanwhile: work on that thread
    // must not send a message to this window and wait for the answer, or both would stand still.
    // The handle is cleared so that it is closed only once.
    m_lStop = 1;
    if (m_hVolumeThread) {
        ::WaitForSingleObject(m_hVolumeThread, INFINITE);
        ::CloseHandle(m_hVolumeThread);
        m_hVolumeThread = nullptr;
    }
    if (m_pDialogs)
        m_pDialogs->Hide(m_dlgHelp);
    CTelvaPage::OnDestroy();
}

void CTelvaMain::KeepFramesBelow() {
    // The anchors move statics to the top as they resize them; the boxes and the quota
    // frame must stay below the texts they frame, or they would cover them.
    for (UINT id : {IDC_MAIN_LEFT_BOX, IDC_MAIN_RIGHT_BOX, IDC_MAIN_QUOTA_FRAME})
        if (CWnd* w = GetDlgItem(id))
            w->SetWindowPos(&CWnd::wndBottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CTelvaMain::OnSize(UINT nType, int cx, int cy) {
    CResizableDialog::OnSize(nType, cx, cy);
    KeepFramesBelow();
    // The previous client size lives in function statics, shared by every object of the class, and
    // is updated before the m_bInitialized check. Sizes that arrive during creation therefore
    // become the old size for the first resize handled in full.
    static int s_cx = -1, s_cy = -1;
    if (s_cx < 0) {
        s_cx = m_rcInitClient.Width();
        s_cy = m_rcInitClient.Height();
    }
    const int oldCx = s_cx, oldCy = s_cy;
    s_cx = cx;
    s_cy = cy;
    if (!m_bInitialized)
        return;
    // The tool bar stays under the list.
    CRect rcList, rcLine;
    m_lstNAS.GetWindowRect(&rcList);
    ScreenToClient(&rcList);
    m_stcListLine.GetWindowRect(&rcLine);
    ScreenToClient(&rcLine);
    // The list's bottom edge decides where the tool bar goes. With the list ending at 500 and the
    // line at 480, d is 20 and all seven controls move down by 20; when the two already meet,
    // nothing moves. The line is measured again afterwards because the band below is built from
    // it.
    if (rcLine.top != rcList.bottom) {
        const int d = rcList.bottom - rcLine.top;
        for (UINT id : {IDC_MAIN_LIST_LINE, IDC_MAIN_ADD_NAS, IDC_MAIN_TOOL_LINE1, IDC_MAIN_ACTIONS,
                        IDC_MAIN_TOOL_LINE2, IDC_MAIN_LOG_CENTER, IDC_MAIN_TOOL_LINE3})
            if (CWnd* w = GetDlgItem(id)) {
                CRect rc;
                w->GetWindowRect(&rc);
                ScreenToClient(&rc);
                w->SetWindowPos(nullptr, rc.left, rc.top + d, 0, 0,
                                SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
        m_stcListLine.GetWindowRect(&rcLine);
        ScreenToClient(&rcLine);
    }
    if (cy != oldCy) {
        const int d = std::abs(cy - oldCy) + 1;
        CRect band(0, rcLine.top, cx, rcLine.bottom);
        if (cy > oldCy)
            band.bottom += d;
        else
            band.top -= d;
        InvalidateRect(&band, TRUE);
    }
    if (cx != oldCx) {
        // A strip around each right edge is repainted, wide enough for the old and the new edge.
        // Going from 1000 to 980 wide gives d = 26, so the strip reaches 26 pixels to either side
        // of the edge. The two boxes join in only when the page gets narrower.
        const int d = std::abs(cx - oldCx) + 1 + 5;
        std::vector<UINT> edges{IDC_MAIN_QUOTA_FRAME};
        if (cx < oldCx) {
            edges.push_back(IDC_MAIN_LEFT_BOX);
            edges.push_back(IDC_MAIN_RIGHT_BOX);
        }
        for (UINT id : edges)
            if (CWnd* w = GetDlgItem(id)) {
                CRect rc;
                w->GetWindowRect(&rc);
                ScreenToClient(&rc);
                CRect band(rc.right - d, rc.top, rc.right + d, rc.bottom + 1);
                InvalidateRect(&band, TRUE);
            }
    }
    for (UINT id : {IDC_MAIN_ADDRESS_LABEL, IDC_MAIN_STATUS_LABEL, IDC_MAIN_USER_LABEL, IDC_MAIN_PC_LABEL,
                    IDC_MAIN_ADDRESS, IDC_MAIN_STATUS, IDC_MAIN_STATUS_LINE2, IDC_MAIN_USER, IDC_MAIN_PC,
                    IDC_MAIN_ADDRESS_LINE2, IDC_MAIN_QUOTA_BAR})
        Invalidate(id);
    for (CTransparentStatic* value :
         {&m_stcAddress, &m_stcStatus, &m_stcUser, &m_stcPC, &m_stcAddressLine2, &m_stcStatusLine2}) {
        CString text;
        value->GetWindowText(text);
        CRect rc;
        value->GetWindowRect(&rc);
        ScreenToClient(&rc);
        value->SetText(text, TRUE, &rc);
    }
    if (m_lnkDetails.IsWindowVisible())
        m_lnkDetails.Invalidate();
    if (IsWindowVisible())
        UpdateQuota();
    if (m_stcStateIcon.GetSafeHwnd())
        m_stcStateIcon.SetIcon(m_stcStateIcon.GetIcon());
}

// Takes the rectangles of the controls out of the clip region first and only then lets the base
// class fill the rest, which keeps the controls from being wiped and redrawn on each erase. The
// clipping stays in force for the strip at the end, so the tool buttons are spared there too. A
// new control on the page needs its id in this list, or it may flicker.
BOOL CTelvaMain::OnEraseBkgnd(CDC* pDC) {
    // The controls paint themselves: only what lies around them is painted here.
    for (UINT id : {IDC_MAIN_TITLE,
                    IDC_MAIN_LEFT_BOX,
                    IDC_MAIN_RIGHT_BOX,
                    IDC_MAIN_FOLDER_ICON,
                    IDC_MAIN_NAS_LIST,
                    IDC_MAIN_ADD_NAS,
                    IDC_MAIN_ACTIONS,
                    IDC_MAIN_LOG_CENTER,
                    IDC_MAIN_SHARING,
                    IDC_MAIN_FILE_UPDATE,
                    IDC_MAIN_SMART_DELETE,
                    IDC_MAIN_SYNC_ERRORS,
                    IDC_MAIN_FOLDER_PAIRS,
                    IDC_MAIN_WEB_BROWSE,
                    IDC_MAIN_RECYCLE_BIN,
                    IDC_MAIN_QUOTA_BAR,
                    IDC_MAIN_LINK_LEFT,
                    IDC_MAIN_LINK_RIGHT,
                    IDC_MAIN_FOLDER_COMBO,
                    IDC_MAIN_STATE_TEXT,
                    IDC_MAIN_EDIT,
                    IDC_MAIN_TEST,
                    IDC_MAIN_NAS_SETTINGS,
                    IDC_MAIN_OPEN_FOLDER,
                    IDC_MAIN_MORE,
                    IDC_MAIN_PIC_LOCAL,
                    IDC_MAIN_PIC_NAS,
                    IDC_MAIN_PC_LABEL,
                    IDC_MAIN_PC,
                    IDC_MAIN_STATUS_LABEL,
                    IDC_MAIN_STATUS,
                    IDC_MAIN_STATUS_LINE2,
                    IDC_MAIN_USER_LABEL,
                    IDC_MAIN_USER,
                    IDC_MAIN_ADDRESS_LABEL,
                    IDC_MAIN_ADDRESS,
                    IDC_MAIN_ADDRESS_LINE2,
                    IDC_MAIN_QUOTA_LABEL,
                    IDC_MAIN_USED_LEGEND,
                    IDC_MAIN_USED,
                    IDC_MAIN_PERCENT,
                    IDC_MAIN_FREE_LEGEND,
                    IDC_MAIN_FREE,
                    IDC_MAIN_REFRESH_QUOTA}) {
        CWnd* w = GetDlgItem(id);
        if (!w)
            continue;
        // These three can be hidden while the page is in use, so their place is kept out only
        // while they show; otherwise the ground under a hidden one would keep its old pixels.
        const bool onlyVisible =
            id == IDC_MAIN_FOLDER_ICON || id == IDC_MAIN_FOLDER_COMBO || id == IDC_MAIN_ADDRESS_LINE2;
        if (onlyVisible && !w->IsWindowVisible())
            continue;
        CRect rc;
        w->GetWindowRect(&rc);
        ScreenToClient(&rc);
        pDC->ExcludeClipRect(&rc);
    }
    CTelvaPage::OnEraseBkgnd(pDC);
    CRect client, line;
    GetClientRect(&client);
    m_stcListLine.GetWindowRect(&line);
    ScreenToClient(&line);
    if (client.bottom > line.bottom) {
        // Whatever lies under the list line, as far right as the line goes, gets the tool bar's
        // colour instead of the page's.
        CRect strip(client.left, line.bottom, line.right, client.bottom);
        pDC->FillSolidRect(&strip, kToolBack);
    }
    return TRUE;
}

// The page paints the quota strip's box itself, in the place of the frame static, so the box
// follows that control when an anchor resizes it. Pen and brush are taken out of the DC before
// their destructors delete them.
void CTelvaMain::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    m_stcQuotaFrame.GetWindowRect(&rc);
    ScreenToClient(&rc);
    CPen pen(PS_SOLID, 1, kBoxFrame);
    CBrush brush(kBoxBack);
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    dc.Rectangle(&rc);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

// The base class is asked first, for its settings and the page brush; the cases then override the
// colours control by control. A case that returns page keeps the page's background, while m_brBox
// puts the text on the box colour. The system uses the returned brush after the call, so only
// brushes that outlive it may be returned.
HBRUSH CTelvaMain::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH page = CTelvaPage::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    switch (id) {
    case IDC_MAIN_NAS_LIST:
        pDC->SetBkColor(kListBack);
        return page;
    case IDC_MAIN_ACTIONS:
    case IDC_MAIN_ADD_NAS:
    case IDC_MAIN_LOG_CENTER:
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    case IDC_MAIN_MORE_DETAILS:
        pDC->SetTextColor(RGB(255, 0, 0));
        return page;
    case IDC_MAIN_TITLE:
    case IDC_MAIN_INFO_TITLE:
        pDC->SetTextColor(RGB(47, 47, 47));
        return page;
    default:
        break;
    }
    // Every static not dealt with above counts as lying in a box, apart from the animation and the
    // state icon, which keep the page's background. The percentage turns red together with the
    // warning legend, as m_nQuotaLegendIcon tells both.
    if (nCtlColor == CTLCOLOR_STATIC && id != IDC_MAIN_BUSY && id != IDC_MAIN_STATE_ICON) {
        if (id == IDC_MAIN_QUOTA_LABEL)
            pDC->SetTextColor(RGB(102, 102, 102));
        else if (id == IDC_MAIN_USED || id == IDC_MAIN_FREE)
            pDC->SetTextColor(RGB(51, 51, 51));
        else if (id == IDC_MAIN_PERCENT)
            pDC->SetTextColor(m_nQuotaLegendIcon == IDI_MAIN_QUOTA_USED_WARNING ? RGB(255, 0, 0)
                                                                                : RGB(119, 119, 119));
        pDC->SetBkColor(kBoxBack);
        return static_cast<HBRUSH>(m_brBox.GetSafeHandle());
    }
    return page;
}

// Makes the state icon behave like a button while it shows the paused state: over it the picture
// turns to resume and the cursor to a hand, and the next cursor message from elsewhere on the page
// puts the paused picture back. Child windows pass their cursor messages to the parent, which is
// why this handler sees the mouse both on the icon and off it. In any other state the icon is left
// alone.
BOOL CTelvaMain::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    if (m_nStateIcon == IDI_MAIN_STATE_PAUSED && m_stcStateIcon.GetSafeHwnd()) {
        const int size = TelvaScaled(30);
        if (pWnd == &m_stcStateIcon || (pWnd && pWnd->m_hWnd == m_stcStateIcon.m_hWnd)) {
            HICON resume = LoadIconSized(IDI_MAIN_STATE_RESUME, size, size);
            // Cursor messages come with every mouse move, so the icon is set only when the handle
            // differs, or the static would flicker.
            if (resume && m_stcStateIcon.GetIcon() != resume)
                m_stcStateIcon.SetIcon(resume);
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        HICON paused = LoadIconSized(IDI_MAIN_STATE_PAUSED, size, size);
        if (paused && m_stcStateIcon.GetIcon() != paused)
            m_stcStateIcon.SetIcon(paused);
    }
    return CTelvaPage::OnSetCursor(pWnd, nHitTest, message);
}

// Supplies the text for two tools only, the state icon and the animation. idFrom is a window
// handle only when TTF_IDISHWND is set, so that is tested before the cast. FALSE passes the
// request on to other handlers.
BOOL CTelvaMain::OnToolTipText(UINT, NMHDR* pNMHDR, LRESULT* pResult) {
    auto* tip = reinterpret_cast<TOOLTIPTEXTW*>(pNMHDR);
    if (!(tip->uFlags & TTF_IDISHWND))
        return FALSE;
    const HWND tool = reinterpret_cast<HWND>(pNMHDR->idFrom);
    if (tool != m_stcStateIcon.m_hWnd && tool != m_picBusy.m_hWnd)
        return FALSE;
    // The tip control reads the text through this pointer after the handler has returned, so it
    // must point into a member; a local string would be gone by then.
    tip->lpszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(m_strStateTip));
    *pResult = 0;
    return TRUE;
}

// The message is handled in full first and the help window is hidden afterwards, when the window
// is being dragged or its active state changes.
LRESULT CTelvaMain::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CTelvaPage::WindowProc(message, wParam, lParam);
    if ((message == WM_MOVING || message == WM_NCACTIVATE) && m_pDialogs && m_pDialogs->IsShown(m_dlgHelp))
        m_pDialogs->Hide(m_dlgHelp);
    return result;
}

void CTelvaMain::HidePopupWindows() {
    if (m_pDialogs && m_pDialogs->IsShown(m_dlgHelp))
        m_pDialogs->Hide(m_dlgHelp);
}

// ---- helpers

BOOL CTelvaMain::IsValid(const IConnectionService* connection) {
    // Rows and members keep plain pointers that can outlast their connection, so the main window
    // is asked before a call goes through one. Null, or no main window, counts as not valid.
    IMainWindowService* window = TelvaGetMainWindow();
    return connection && window && window->IsConnectionValid(connection);
}

// Gives null for a row out of range, for a list without a window and for a row that has no record
// yet. The pointer is returned unchecked: callers test it with IsValid before using it.
IConnectionService* CTelvaMain::RowConnection(int row) const {
    if (row < 0 || !m_lstNAS.GetSafeHwnd() || row >= m_lstNAS.GetItemCount())
        return nullptr;
    auto* record = reinterpret_cast<NASListItemData*>(m_lstNAS.GetItemData(row));
    return record ? record->pConnection : nullptr;
}

// The pointers are compared before the validity test, so the main window is asked only about a
// matching row. A connection that is gone gives -1 even while its row still stands.
int CTelvaMain::RowOf(const IConnectionService* connection) const {
    if (!connection)
        return -1;
    for (int i = 0; i < m_lstNAS.GetItemCount(); ++i)
        if (RowConnection(i) == connection && IsValid(connection))
            return i;
    return -1;
}

IConnectionService* CTelvaMain::CurrentValidConnection() const {
    IConnectionService* c = RowConnection(m_lstNAS.m_nCurrentRow);
    return IsValid(c) ? c : nullptr;
}

// The list answers this state change with LVN_ITEMCHANGED before the call returns, so unless the
// row was already current, OnItemChanged has filled the page for it when SelectRow ends.
void CTelvaMain::SelectRow(int row) {
    m_lstNAS.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Comparing first spares the control a repaint when the text is the same. FALSE covers both an
// unchanged text and a missing control.
BOOL CTelvaMain::SetTextIfChanged(UINT nID, const CString& text) {
    CWnd* w = GetDlgItem(nID);
    if (!w)
        return FALSE;
    CString shown;
    w->GetWindowText(shown);
    if (shown == text)
        return FALSE;
    w->SetWindowText(text);
    return TRUE;
}

void CTelvaMain::EnableControl(UINT nID, BOOL enable) {
    if (CWnd* w = GetDlgItem(nID))
        w->EnableWindow(enable);
}

void CTelvaMain::ShowControl(UINT nID, BOOL show) {
    if (CWnd* w = GetDlgItem(nID))
        w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CTelvaMain::Invalidate(UINT nID, BOOL erase) {
    if (CWnd* w = GetDlgItem(nID))
        w->Invalidate(erase);
}

// One handle serves the normal, hot and disabled pictures, so the button looks the same in all
// three.
void CTelvaMain::SetButtonIcon(CBCGPButton& button, UINT icon, int cx, int cy) {
    HICON h = LoadIconSized(icon, cx, cy);
    button.SetImage(h, FALSE, h, h);
    button.Invalidate();
}

void CTelvaMain::SetUsedLegend(int icon) {
    if (m_nQuotaLegendIcon == icon)
        return;
    m_nQuotaLegendIcon = icon;
    SetButtonIcon(m_btnUsedLegend, icon, TelvaScaled(9), TelvaScaled(9));
}

// ---- the list

int CTelvaMain::AddConnectionRow(IConnectionService* connection) {
    if (!connection)
        return -1;
    const ConnectionPageFacts f = connection->GetPageFacts();
    const CString name = connection->GetDisplayName();
    // The two subitems that a tile prints under the name. Their texts are set after the insertion,
    // because inserting fills subitem 0 only.
    UINT columns[] = {1, 2};
    int formats[2] = {};
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT | LVIF_COLUMNS | LVIF_COLFMT;
    item.iItem = m_lstNAS.GetItemCount();
    item.pszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(name));
    item.iImage = GetStateImage(connection);
    item.iIndent = 1;
    item.cColumns = 2;
    item.puColumns = columns;
    item.piColFmt = formats;
    const int row = m_lstNAS.InsertItem(&item);
    if (row < 0)
        return -1;
    m_lstNAS.SetItemText(row, 1, ListAddressText(f));
    m_lstNAS.SetItemText(row, 2, connection->GetUserName());
    // The record is made only after the insertion has succeeded, so a failure leaves nothing to
    // free. From SetItemData on the list holds it, and OnDeleteItem frees it when the row goes.
    // Until then RowConnection gives null for the row.
    auto* record = new NASListItemData;
    record->pConnection = connection;
    m_lstNAS.SetItemData(row, reinterpret_cast<DWORD_PTR>(record));
    return row;
}

// Being switched off outranks every status. Among enabled connections kind 3 is idle unless
// GetMaxFileListCount is not 0, kinds 6, 7 and 8 share one icon, and a kind not listed, such as 0
// or 4, falls back to the disconnected icon, as does a null connection. The result is the index in
// the list's images, not the enum value.
int CTelvaMain::GetStateImage(IConnectionService* connection) {
    NASListIcon icon = kNasIconDisconnected;
    if (connection) {
        const ConnectionPageFacts f = connection->GetPageFacts();
        if (!f.bEnabled) {
            icon = kNasIconNotEnabled;
        } else {
            switch (f.nStatusKind) {
            case 1:
                icon = kNasIconBusy;
                break;
            case 2:
                icon = kNasIconError;
                break;
            case 3:
                icon = connection->GetMaxFileListCount() ? kNasIconMaxFiles : kNasIconIdle;
                break;
            case 5:
                icon = kNasIconPaused;
                break;
            case 6:
            case 7:
            case 8:
                icon = kNasIconMaintenance;
                break;
            default:
                break;
            }
        }
    }
    return m_lstNAS.IconIndex(icon);
}

// Brings one row up to date without touching the selection or the other rows. Each text and the
// image is written only when it differs, since a write makes the list repaint. Id 0 is ignored,
// and an id with no valid row changes nothing.
void CTelvaMain::RefreshConnectionRow(UINT connectionId) {
    if (!connectionId)
        return;
    for (int row = 0; row < m_lstNAS.GetItemCount(); ++row) {
        IConnectionService* c = RowConnection(row);
        // IsValid also rejects null and comes first, so the id is never asked of a connection that
        // is gone.
        if (!IsValid(c) || c->GetConnectionID() != connectionId)
            continue;
        const CString name = c->GetDisplayName(), address = ListAddressText(c->GetPageFacts());
        if (m_lstNAS.GetItemText(row, 0) != name)
            m_lstNAS.SetItemText(row, 0, name);
        if (m_lstNAS.GetItemText(row, 1) != address)
            m_lstNAS.SetItemText(row, 1, address);
        const int image = GetStateImage(c);
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        // If the list cannot say which image the row has, the new one is written anyway; a
        // negative index is never written.
        const BOOL known = m_lstNAS.GetItem(&item);
        if (image >= 0 && (!known || item.iImage != image)) {
            item.iImage = image;
            m_lstNAS.SetItem(&item);
        }
        m_lstNAS.RedrawItems(row, row);
        return;
    }
}

void CTelvaMain::RebuildConnectionList() {
    IMainWindowService* window = TelvaGetMainWindow();
    // Called before the second start-up stage, this leaves the list as it is.
    if (!window || !window->IsSecondStartupStage())
        return;
    // The pointer is read before the rows go, because the record that holds it is freed by
    // OnDeleteItem during DeleteAllItems. It is tested for validity only afterwards, and then
    // serves for comparison alone.
    IConnectionService* remembered =
        m_lstNAS.m_nCurrentRow != -1 ? RowConnection(m_lstNAS.m_nCurrentRow) : nullptr;
    m_pCurConnection = nullptr;
    m_lstNAS.DeleteAllItems();
    if (remembered && !window->IsConnectionValid(remembered))
        remembered = nullptr;
    int rememberedRow = -1;
    for (IConnectionService* c : window->GetConnections()) {
        const int row = AddConnectionRow(c);
        if (c == remembered && row >= 0)
            rememberedRow = row;
    }
    if (m_lstNAS.GetItemCount() > 0) {
        // OnItemChanged ignores a change for the row it already has as current. With row 2 current
        // before the rebuild and selected again after it, the page would not be filled; -1 makes
        // the selection count as new. Without a remembered row the first one is selected.
        m_lstNAS.m_nCurrentRow = -1;
        SelectRow(rememberedRow >= 0 ? rememberedRow : 0);
        return;
    }
    // An empty list ends in the set-up pages: the details are blanked, the pending text is
    // cleared, the title's menu buttons are switched off, and the container, if there is one,
    // makes the pages.
    m_lstNAS.m_nCurrentRow = -1;
    ClearDetails();
    window->ClearPendingSetupText();
    window->SetTitleMenuButtons(FALSE);
    if (m_pContainer)
        m_pContainer->CreateSetupPages();
}

void CTelvaMain::OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    auto* change = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    const int row = change->iItem;
    // One click brings several of these notifications, for the old row losing its state and the
    // new one gaining it. Only a selected row that is not yet the current one passes, so losing a
    // selection leaves the page on its last connection.
    if (row < 0 || !(m_lstNAS.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) ||
        row == m_lstNAS.m_nCurrentRow)
        return;
    // Row and connection are noted before the page is filled, so code that asks
    // CurrentValidConnection meanwhile gets the new one.
    m_lstNAS.m_nCurrentRow = row;
    m_pCurConnection = RowConnection(row);
    if (IsValid(m_pCurConnection)) {
        RefreshPairCombo(m_pCurConnection);
        UpdateConnectionDetails(m_pCurConnection->GetConnectionID());
    } else {
        ClearDetails();
    }
}

// The list sends this for each row that goes, alone or during DeleteAllItems, and the item data
// arrives in lParam. The row's tip window is destroyed before the record, because its handle is
// read from there. A row without a record has nothing to free.
void CTelvaMain::OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    auto* change = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    auto* record = reinterpret_cast<NASListItemData*>(change->lParam);
    if (!record)
        return;
    if (record->hToolTip)
        ::DestroyWindow(record->hToolTip);
    delete record;
}

// Leaves the page blank but standing: commands are disabled, the link lines, state and legends
// hidden, and the values emptied. It serves an empty list and a row whose connection is no longer
// valid. The current row and m_pCurConnection are not touched; the callers see to those.
void CTelvaMain::ClearDetails() {
    for (UINT id : {IDC_MAIN_EDIT, IDC_MAIN_TEST, IDC_MAIN_NAS_SETTINGS, IDC_MAIN_MORE, IDC_MAIN_SHARING,
                    IDC_MAIN_RECYCLE_BIN, IDC_MAIN_FOLDER_PAIRS, IDC_MAIN_FILE_UPDATE, IDC_MAIN_SMART_DELETE,
                    IDC_MAIN_SYNC_ERRORS, IDC_MAIN_WEB_BROWSE, IDC_MAIN_WEB_CAPTION, IDC_MAIN_RECYCLE_CAPTION,
                    IDC_MAIN_REFRESH_QUOTA})
        EnableControl(id, FALSE);
    for (UINT id : {IDC_MAIN_LINK_LEFT, IDC_MAIN_LINK_RIGHT, IDC_MAIN_STATE_ICON, IDC_MAIN_BUSY,
                    IDC_MAIN_STATE_TEXT, IDC_MAIN_USED_LEGEND, IDC_MAIN_FREE_LEGEND})
        ShowControl(id, FALSE);
    for (UINT id : {IDC_MAIN_USED, IDC_MAIN_FREE, IDC_MAIN_PERCENT, IDC_MAIN_USER, IDC_MAIN_PC,
                    IDC_MAIN_ADDRESS, IDC_MAIN_ADDRESS_LINE2, IDC_MAIN_STATUS, IDC_MAIN_STATUS_LINE2})
        if (CWnd* w = GetDlgItem(id))
            w->SetWindowText(L"");
    m_barQuota.m_nPos = 0;
    m_barQuota.Invalidate();
}
