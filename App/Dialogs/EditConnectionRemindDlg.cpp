#include "EditConnectionRemindDlg.h"

#include "ApplicationService.h"
#include "EditConnectionResource.h"
#include "PromptDialogSupport.h"
#include "PromptResource.h"
#include "TelvaResource.h"
#include "TelvaDebugLog.h"

#include "DataExchange.h"
#include "Registry.h"
#include "WinApp.h"

using namespace telvaprompt;

BEGIN_MESSAGE_MAP(CEditConnectionRemindDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_REMIND_CLOSE, &CEditConnectionRemindDlg::OnCloseButton)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CEditConnectionRemindDlg::CEditConnectionRemindDlg(CWnd* pParent)
    : CTelvaPopupDlg(IDD_EDIT_CONNECTION_REMIND, pParent) {}

CEditConnectionRemindDlg::~CEditConnectionRemindDlg() {
    m_fontText.DeleteObject();
}

void CEditConnectionRemindDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDC_REMIND_CLOSE, m_btnClose);
}

BOOL CEditConnectionRemindDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    CString title;
    GetDlgItemText(IDC_REMIND_TITLE, title);
    SetWindowText(title);
    CheckDlgButton(IDC_REMIND_CHECK, m_bNotShowAgain ? BST_CHECKED : BST_UNCHECKED);
    const int closeSize = Scaled(10);
    const auto icon = [closeSize](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                               closeSize, closeSize, LR_DEFAULTCOLOR));
    };
    m_btnClose.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;
    MakeTahoma(m_fontText, 13);
    for (int id : {IDC_REMIND_TITLE, IDC_REMIND_TEXT, IDC_REMIND_CHECK})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    Layout();
    CenterWindow();
    SetForegroundWindow();
    return TRUE;
}

void CEditConnectionRemindDlg::Layout() {
    CRect client;
    GetClientRect(&client);
    // The close button: 10 pixels square, 12 from the right edge, centred in the 28-pixel
    // title strip.
    const int closeSide = Scaled(10);
    const int closeTop = (Scaled(28) - closeSide) / 2;
    Place(*this, IDC_REMIND_CLOSE,
          CRect(client.right - Scaled(12) - closeSide, closeTop, client.right - Scaled(12), closeTop + closeSide));
    // The text takes its wrapped height; the box 10 pixels below it, OK 40 below the box
    // with its right edge 35 from the dialog's, the dialog's bottom 25 below OK.
    CRect text = RectOf(*this, IDC_REMIND_TEXT);
    if (CWnd* control = GetDlgItem(IDC_REMIND_TEXT))
        text.bottom = text.top + WrappedHeight(*control);
    Place(*this, IDC_REMIND_TEXT, text);
    CRect check = RectOf(*this, IDC_REMIND_CHECK);
    check.MoveToY(text.bottom + Scaled(10));
    Place(*this, IDC_REMIND_CHECK, check);
    const CRect ok = RectOf(*this, IDOK);
    const int top = check.bottom + Scaled(40);
    MoveTo(*this, IDOK, client.right - Scaled(35) - ok.Width(), top);
    SetClientBottom(*this, top + ok.Height() + Scaled(25));
}

void CEditConnectionRemindDlg::OnOK() {
    m_bNotShowAgain = IsDlgButtonChecked(IDC_REMIND_CHECK) == BST_CHECKED;
    if (m_bNotShowAgain) {
        HKEY key = nullptr;
        LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, TelvaGetRegistryRoot(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                      &key, nullptr);
        if (result == ERROR_SUCCESS) {
            const DWORD one = 1;
            result = RegSetValueExW(key, L"NotShowEditConnectionWarningMsg", 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&one), sizeof(one));
            RegCloseKey(key);
        }
        if (result != ERROR_SUCCESS)
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CEditConnectionRemindDlg::OnOK() RegSetValueEx(NotShowEditConnectionWarningMsg) failed (%d)",
                      static_cast<int>(result));
    }
    EndDialog(IDOK);
}

void CEditConnectionRemindDlg::OnCloseButton() {
    EndDialog(IDOK);
}

BOOL CEditConnectionRemindDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    return TRUE;
}

HBRUSH CEditConnectionRemindDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_REMIND_TITLE || id == IDC_REMIND_TEXT) {
        pDC->SetTextColor(id == IDC_REMIND_TITLE ? RGB(51, 51, 51) : RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        return base;
    }
    if (nCtlColor == CTLCOLOR_STATIC || nCtlColor == CTLCOLOR_BTN) {
        pDC->SetTextColor(RGB(102, 102, 102));
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    return base;
}
