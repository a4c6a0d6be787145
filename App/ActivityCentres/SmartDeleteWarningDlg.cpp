#include "SmartDeleteWarningDlg.h"

#include "CentreControls.h"
#include "CentreResource.h"
#include "DpiScale.h"
#include "PromptDialogSupport.h"
#include "TelvaResource.h"

#include "DataExchange.h"
#include "WinApp.h"

using namespace telvaprompt;

BEGIN_MESSAGE_MAP(SmartDeleteWarningDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_WARNING_DO_NOT_REMIND, &SmartDeleteWarningDlg::OnDoNotRemind)
ON_BN_CLICKED(IDC_WARNING_CLOSE, &SmartDeleteWarningDlg::OnCloseBox)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

SmartDeleteWarningDlg::SmartDeleteWarningDlg(CWnd* parent)
    : CTelvaPopupDlg(IDD_SMART_DELETE_WARNING, parent) {}

SmartDeleteWarningDlg::~SmartDeleteWarningDlg() {
    m_fontText.DeleteObject();
}

void SmartDeleteWarningDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_WARNING_ICON, m_icon);
    DDX_Control(pDX, IDC_WARNING_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_WARNING_DO_NOT_REMIND, m_checkDoNotRemind);
    DDX_Control(pDX, IDOK, m_btnOK);
}

BOOL SmartDeleteWarningDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    m_bDoNotRemind = FALSE;
    m_icon.SetIcon(IDI_MESSAGE_BOX_INFORMATION, Scaled(32), Scaled(32));
    SetDlgItemText(IDC_WARNING_TEXT, m_strMessage);
    const int side = Scaled(8);
    const auto icon = [side](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, side,
                                               side, LR_DEFAULTCOLOR));
    };
    m_btnClose.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;
    MakeTahoma(m_fontText, 13);
    for (int id : {IDC_WARNING_TEXT, IDC_WARNING_DO_NOT_REMIND})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText);
    m_btnOK.SizeToText();
    SetWindowText(L"Telva");
    Layout();
    SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    return TRUE;
}

void SmartDeleteWarningDlg::Layout() {
    CRect client;
    GetClientRect(&client);
    CRect ok = RectOf(*this, IDOK);
    ok.OffsetRect(client.right - Scaled(35) - ok.right, client.bottom - Scaled(25) - ok.bottom);
    Place(*this, IDOK, ok);
    const int side = Scaled(10);
    const int top = (Scaled(28) + 2 - 10) / 2;
    Place(*this, IDC_WARNING_CLOSE,
          CRect(client.right - Scaled(12) - side, top, client.right - Scaled(12), top + side));
    // A longer message grows its text and pushes the check box down.
    if (CWnd* text = GetDlgItem(IDC_WARNING_TEXT)) {
        CRect place = RectOf(*this, IDC_WARNING_TEXT);
        const int grow = WrappedHeight(*text) - place.Height();
        if (grow > 0) {
            place.bottom += grow;
            Place(*this, IDC_WARNING_TEXT, place);
            CRect box = RectOf(*this, IDC_WARNING_DO_NOT_REMIND);
            box.OffsetRect(0, grow);
            Place(*this, IDC_WARNING_DO_NOT_REMIND, box);
        }
    }
    CRect box = RectOf(*this, IDC_WARNING_DO_NOT_REMIND);
    const int need = WrappedHeight(m_checkDoNotRemind);
    if (need > box.Height()) {
        box.bottom = box.top + need;
        Place(*this, IDC_WARNING_DO_NOT_REMIND, box);
    }
    // OK stays clear of the check box, and the dialog ends 35 pixels below OK.
    ok = RectOf(*this, IDOK);
    box = RectOf(*this, IDC_WARNING_DO_NOT_REMIND);
    if (ok.top < box.bottom + Scaled(10)) {
        ok.OffsetRect(0, box.bottom + Scaled(10) - ok.top);
        Place(*this, IDOK, ok);
    }
    SetClientBottom(*this, RectOf(*this, IDOK).bottom + 35);
}

void SmartDeleteWarningDlg::OnDoNotRemind() {
    m_bDoNotRemind = m_checkDoNotRemind.GetCheck() == BST_CHECKED;
}

void SmartDeleteWarningDlg::OnCloseBox() {
    EndDialog(IDCANCEL);
}

BOOL SmartDeleteWarningDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    return TRUE;
}

HBRUSH SmartDeleteWarningDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    const HBRUSH hollow = static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    if (id == IDC_WARNING_TEXT || id == IDC_WARNING_TITLE) {
        pDC->SetTextColor(id == IDC_WARNING_TEXT ? RGB(51, 51, 51) : RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    }
    return centreui::ControlColours(pDC, nCtlColor, RGB(47, 47, 47), m_brWhite, base);
}
