#include "CheckUpdateDlg.h"

#include "ApplicationService.h"
#include "DpiScale.h"
#include "PromptDialogSupport.h"
#include "PromptResource.h"
#include "ReporttoVornDlg.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"

#include "DataExchange.h"
#include "Ini.h"
#include "Registry.h"
#include "UserShell.h"
#include "WinApp.h"

using namespace telvaprompt;

namespace {

constexpr wchar_t kDontAskValue[] = L"NotShowAppUpdateWarningMsg";
constexpr UINT WM_CHECK_UPDATE_SHOW = WM_USER + 601;

} // namespace

BEGIN_MESSAGE_MAP(CheckUpdateDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_UPDATE_UPDATE, &CheckUpdateDlg::OnUpdate)
ON_BN_CLICKED(IDC_UPDATE_CLOSE, &CheckUpdateDlg::OnClose)
ON_WM_DESTROY()
ON_MESSAGE(WM_CHECK_UPDATE_SHOW, &CheckUpdateDlg::OnShow)
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CheckUpdateDlg::OnLinkClicked)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CheckUpdateDlg::CheckUpdateDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_CHECK_UPDATE, pParent) {}

CheckUpdateDlg::~CheckUpdateDlg() {
    m_fontHeadline.DeleteObject();
    m_fontSmall.DeleteObject();
    m_fontLink.DeleteObject();
}

void CheckUpdateDlg::SetVersionInfo(const CString& headline, const CString& message,
                                    const CString& productName) {
    m_strHeadline = headline;
    m_strMessage = message;
    m_strProductName = productName;
}

void CheckUpdateDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_UPDATE_UPDATE, m_btnUpdate);
    DDX_Control(pDX, IDC_UPDATE_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_UPDATE_DONT_ASK, m_chkDontAsk);
    DDX_Control(pDX, IDC_UPDATE_MESSAGE, m_link);
    DDX_Control(pDX, IDC_UPDATE_ICON, m_icon);
}

BOOL CheckUpdateDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    CString title;
    GetDlgItemText(IDC_UPDATE_TITLE, title);
    SetWindowText(title.IsEmpty() ? CString(L"Telva") : L"Telva - " + title);

    const int closeSize = Scaled(8);
    const auto icon = [closeSize](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                               closeSize, closeSize, LR_DEFAULTCOLOR));
    };
    m_btnClose.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;

    SetDlgItemText(IDC_UPDATE_HEADLINE, m_strHeadline);
    if (m_bHideCheckBox) {
        m_chkDontAsk.ShowWindow(SW_HIDE);
        m_link.SetWindowText(m_strMessage);
    } else {
        HKEY root = nullptr;
        DWORD value = 0, size = sizeof(value), type = 0;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, TelvaGetRegistryRoot(), 0, KEY_READ, &root) == ERROR_SUCCESS) {
            if (RegQueryValueExW(root, kDontAskValue, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                 &size) == ERROR_SUCCESS &&
                type == REG_DWORD)
                m_bCheckBoxState = value != 0;
            RegCloseKey(root);
        }
        m_chkDontAsk.SetCheck(m_bCheckBoxState ? BST_CHECKED : BST_UNCHECKED);
        m_link.SetWindowText(m_strMessage + L"\n\n" + TelvaLoadString(IDS_UPDATE_SETTINGS_NOTE));
    }
    for (CKestButton* button : {&m_btnUpdate, &m_btnCancel, &m_btnOK})
        button->SizeToText();

    MakeTahoma(m_fontHeadline, 18);
    MakeTahoma(m_fontSmall, 13);
    MakeTahoma(m_fontLink, 14);
    if (CWnd* control = GetDlgItem(IDC_UPDATE_HEADLINE))
        control->SetFont(&m_fontHeadline, TRUE);
    if (CWnd* control = GetDlgItem(IDC_UPDATE_TITLE))
        control->SetFont(&m_fontSmall, TRUE);
    m_chkDontAsk.SetFont(&m_fontSmall, TRUE);
    m_link.SetFont(&m_fontLink, TRUE);
    m_icon.SetIcon(IDI_TELVA_PROGRAM, Scaled(48), Scaled(48));

    if (m_nUpdateMode == 0) {
        m_btnUpdate.ShowWindow(SW_HIDE);
        m_btnCancel.ShowWindow(SW_HIDE);
    } else {
        m_btnOK.ShowWindow(SW_HIDE);
    }
    Layout();
    PostMessage(WM_CHECK_UPDATE_SHOW, 0, 0);
    return TRUE;
}

void CheckUpdateDlg::Layout() {
    // The message takes its wrapped text's height and the box sits 20 pixels below it; a
    // longer message makes the dialog taller, so that neither reaches the buttons.
    CRect message = RectOf(*this, IDC_UPDATE_MESSAGE);
    message.bottom = message.top + WrappedHeight(m_link);
    Place(*this, IDC_UPDATE_MESSAGE, message);
    const CRect box = RectOf(*this, IDC_UPDATE_DONT_ASK);
    MoveTo(*this, IDC_UPDATE_DONT_ASK, box.left, message.bottom + 20);
    const int textBottom = m_bHideCheckBox ? message.bottom : message.bottom + 20 + box.Height();
    const CRect cancel = RectOf(*this, IDCANCEL), ok = RectOf(*this, IDOK),
                update = RectOf(*this, IDC_UPDATE_UPDATE);
    CRect client;
    GetClientRect(&client);
    const int needed = textBottom + Scaled(15) + cancel.Height() + Scaled(25);
    if (needed > client.bottom) {
        SetClientBottom(*this, needed);
        GetClientRect(&client);
    }

    const int right = client.right - Scaled(35);
    MoveTo(*this, IDCANCEL, right - cancel.Width(), client.bottom - Scaled(25) - cancel.Height());
    MoveTo(*this, IDOK, right - ok.Width(), client.bottom - Scaled(25) - ok.Height());
    const CRect placedCancel = RectOf(*this, IDCANCEL);
    MoveTo(*this, IDC_UPDATE_UPDATE, placedCancel.left - 8 - update.Width(),
           client.bottom - Scaled(25) - update.Height());
    const int closeSide = Scaled(10);
    const int closeTop = static_cast<int>((28 * TelvaGetDpiScale() - 8) / 2);
    Place(*this, IDC_UPDATE_CLOSE,
          CRect(client.right - Scaled(12) - closeSide, closeTop, client.right - Scaled(12),
                closeTop + closeSide));
}

LRESULT CheckUpdateDlg::OnShow(WPARAM, LPARAM) {
    CenterWindow();
    SetForegroundWindow();
    return 0;
}

void CheckUpdateDlg::OnOK() {
    EndPopup(IDOK);
}

void CheckUpdateDlg::OnUpdate() {
    EndPopup(IDOK);
}

void CheckUpdateDlg::OnClose() {
    OnCancel();
}

void CheckUpdateDlg::OnDestroy() {
    SetNotShowAppUpdateMsg();
    CTelvaPopupDlg::OnDestroy();
}

void CheckUpdateDlg::SetNotShowAppUpdateMsg() {
    // Only a ticked box is kept: a box left clear never undoes an earlier choice.
    if (m_bHideCheckBox || m_chkDontAsk.GetCheck() != BST_CHECKED)
        return;
    HKEY root = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, TelvaGetRegistryRoot(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &root, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD one = 1;
    const LONG result =
        RegSetValueExW(root, kDontAskValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    if (result != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CheckUpdateDlg::SetNotShowAppUpdateMsg RegSetValueEx(TELVA_NOT_SHOW_APP_UPDATE_WARNING) "
                  L"failed (%d)",
                  static_cast<int>(result));
    RegCloseKey(root);
}

LRESULT CheckUpdateDlg::OnLinkClicked(WPARAM, LPARAM) {
    const CString page = CReporttoVornDlg::HelpdeskTicketPage();
    if (!page.IsEmpty())
        ShellExecuteW(nullptr, L"open", page, nullptr, nullptr, SW_SHOWNORMAL);
    return 0;
}

BOOL CheckUpdateDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    return TRUE;
}

HBRUSH CheckUpdateDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_UPDATE_TITLE || id == IDC_UPDATE_HEADLINE) {
        pDC->SetTextColor(id == IDC_UPDATE_TITLE ? RGB(51, 51, 51) : RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    if (id == IDC_UPDATE_MESSAGE) {
        pDC->SetTextColor(RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    if (nCtlColor == CTLCOLOR_EDIT || nCtlColor == CTLCOLOR_LISTBOX || nCtlColor == CTLCOLOR_BTN ||
        nCtlColor == CTLCOLOR_SCROLLBAR) {
        pDC->SetTextColor(RGB(0, 0, 0));
        pDC->SetBkColor(RGB(206, 206, 195));
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    if (nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}
