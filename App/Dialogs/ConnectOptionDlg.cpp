/*
 * Edits a login's connection options in the dialog's own members, which the opener presets and
 * reads back. OnInitDialog fills the controls from the members, and OnOK copies them back, so a
 * cancelled dialog leaves the members as they were. The two port boxes follow the "specify" check
 * box: they are enabled with it, and their contents count only while it is checked. LayoutControls
 * stacks the rows by the height of the wrapped texts.
 */
#include "ConnectOptionDlg.h"

#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "WinApp.h"

#include <cwchar>

using namespace telvaprompt;

namespace {

constexpr COLORREF kText = RGB(47, 47, 47);
constexpr COLORREF kGrey = RGB(119, 119, 119);
constexpr COLORREF kCaption = RGB(51, 51, 51);

// Takes a long so that the result of wcstol is tested before it is narrowed to int.
bool IsPort(long value) {
    return value >= 1 && value <= 65535;
}

} // namespace

BEGIN_MESSAGE_MAP(CConnectOptionDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_CONNOPT_SPECIFY, &CConnectOptionDlg::OnSpecifyPortClicked)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CConnectOptionDlg::CConnectOptionDlg(BOOL bSecure, CWnd* pParent)
    : CTelvaPopupDlg(IDD_CONNECT_OPTION, pParent), m_bSecure(bSecure), m_nLanPort(DefaultPort(bSecure)),
      m_nWanPort(DefaultPort(bSecure)) {}

CConnectOptionDlg::~CConnectOptionDlg() {
    // The handles start as null, so a dialog that was never opened has nothing to destroy here.
    for (HWND tip : m_hToolTip)
        if (tip)
            ::DestroyWindow(tip);
    m_fontCaption.DeleteObject();
    m_fontHeading.DeleteObject();
    m_fontText.DeleteObject();
}

int CConnectOptionDlg::DefaultPort(BOOL bSecure) {
    if (TelvaUtils::GetNasKind() == 2)
        return bSecure ? 5001 : 5000;
    return bSecure ? 443 : 8080;
}

BOOL CConnectOptionDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    CString caption;
    GetDlgItemText(IDC_CONNOPT_CAPTION, caption);
    SetWindowText(caption);
    SetDlgItemText(IDC_CONNOPT_SPECIFY_TEXT, TelvaLoadString(IDS_CONNOPT_SPECIFY_TEXT));
    SetDlgItemText(IDC_CONNOPT_AUTO_TEXT, TelvaLoadString(IDS_CONNOPT_AUTO_TEXT));
    const struct {
        int id;
        UINT tip;
    } marks[] = {{IDC_CONNOPT_LAN_INFO, IDS_CONNOPT_LAN_TIP}, {IDC_CONNOPT_WAN_INFO, IDS_CONNOPT_WAN_TIP}};
    for (int i = 0; i < 2; ++i) {
        CRect rc = RectOf(*this, marks[i].id);
        m_hToolTip[i] = TelvaUtils::CreateToolTip(m_hWnd, Scaled(350), TelvaLoadString(marks[i].tip), nullptr, rc);
    }

    CheckDlgButton(IDC_CONNOPT_AUTO, m_bAutoConnect ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_CONNOPT_SPECIFY, m_bSpecifyPort ? BST_CHECKED : BST_UNCHECKED);
    EnablePortBoxes(m_bSpecifyPort);
    CString text;
    // Only the display falls back to the default; the member keeps its value. A LAN port of 0 with
    // HTTPS shows 443 unless the NAS is of kind 2, and OnOK stores that 443 if fixed ports are
    // chosen.
    text.Format(L"%d", IsPort(m_nLanPort) ? m_nLanPort : DefaultPort(m_bSecure));
    SetDlgItemText(IDC_CONNOPT_LAN_PORT, text);
    text.Format(L"%d", IsPort(m_nWanPort) ? m_nWanPort : DefaultPort(m_bSecure));
    SetDlgItemText(IDC_CONNOPT_WAN_PORT, text);

    MakeTahoma(m_fontCaption, 13);
    MakeTahoma(m_fontHeading, 18);
    MakeTahoma(m_fontText, 13);
    if (CWnd* w = GetDlgItem(IDC_CONNOPT_CAPTION))
        w->SetFont(&m_fontCaption, TRUE);
    if (CWnd* w = GetDlgItem(IDC_CONNOPT_HEADING))
        w->SetFont(&m_fontHeading, TRUE);
    for (int id : {IDC_CONNOPT_AUTO, IDC_CONNOPT_SPECIFY, IDC_CONNOPT_LAN_LABEL, IDC_CONNOPT_WAN_LABEL,
                   IDC_CONNOPT_LAN_PORT, IDC_CONNOPT_WAN_PORT, IDC_CONNOPT_AUTO_TEXT, IDC_CONNOPT_SPECIFY_TEXT})
        if (CWnd* w = GetDlgItem(id))
            w->SetFont(&m_fontText, TRUE);
    // Comes after the texts and fonts, because the heights of the wrapped texts decide where the
    // rows go.
    LayoutControls();
    TelvaUtils::ForceForegroundWindow(m_hWnd);
    return TRUE;
}

void CConnectOptionDlg::EnablePortBoxes(BOOL enable) {
    for (int id : {IDC_CONNOPT_LAN_PORT, IDC_CONNOPT_WAN_PORT})
        if (CWnd* box = GetDlgItem(id))
            box->EnableWindow(enable);
}

void CConnectOptionDlg::OnSpecifyPortClicked() {
    EnablePortBoxes(IsDlgButtonChecked(IDC_CONNOPT_SPECIFY) == BST_CHECKED);
}

void CConnectOptionDlg::LayoutControls() {
    // Each wrapped text pushes the rows below it down; the buttons keep their place at the
    // dialog's bottom right and the dialog ends below them.
    const auto fitText = [&](int id, int top) {
        CWnd* text = GetDlgItem(id);
        if (!text)
            return top;
        // The control keeps its left edge and width; its top and height change. The returned
        // bottom is where the next row starts counting, and a missing control returns the given
        // top, so the rows below close up.
        CRect rc = RectOf(*this, id);
        rc.MoveToY(top);
        rc.bottom = rc.top + WrappedHeight(*text);
        Place(*this, id, rc);
        return static_cast<int>(rc.bottom);
    };
    const auto moveRow = [&](std::initializer_list<int> ids, int top) {
        // The first id is the row's anchor, read once before anything moves. The others keep their
        // offset to it: with the box at 200 and its label at 203, a new top of 220 puts the label
        // at 223.
        const CRect box = RectOf(*this, *ids.begin());
        for (int id : ids) {
            const CRect rc = RectOf(*this, id);
            MoveTo(*this, id, rc.left, top + (rc.top - box.top));
        }
        return top + box.Height();
    };
    // The first check box stays where it is and y runs down from it. Unscaled, a check box ending
    // at 80 puts its text at 85; a text 30 high ends at 115, and the next check box starts at 130.
    int y = RectOf(*this, IDC_CONNOPT_AUTO).bottom + Scaled(5);
    y = fitText(IDC_CONNOPT_AUTO_TEXT, y) + Scaled(15);
    y = moveRow({IDC_CONNOPT_SPECIFY}, y) + Scaled(5);
    y = fitText(IDC_CONNOPT_SPECIFY_TEXT, y) + Scaled(10);
    y = moveRow({IDC_CONNOPT_LAN_PORT, IDC_CONNOPT_LAN_LABEL, IDC_CONNOPT_LAN_INFO}, y) + Scaled(10);
    moveRow({IDC_CONNOPT_WAN_PORT, IDC_CONNOPT_WAN_LABEL, IDC_CONNOPT_WAN_INFO}, y);

    CRect client;
    GetClientRect(&client);
    const CRect cancel = RectOf(*this, IDCANCEL);
    const CRect ok = RectOf(*this, IDOK);
    const int bottom = client.bottom - Scaled(25);
    const int cancelLeft = client.right - Scaled(35) - cancel.Width();
    MoveTo(*this, IDCANCEL, cancelLeft, bottom - cancel.Height());
    MoveTo(*this, IDOK, cancelLeft - Scaled(8) - ok.Width(), bottom - ok.Height());
    SetClientBottom(*this, bottom + 35);
}

// With the "specify" box unchecked, the ports keep the values they came with, whatever stands in
// the disabled boxes.
void CConnectOptionDlg::OnOK() {
    m_bAutoConnect = IsDlgButtonChecked(IDC_CONNOPT_AUTO) == BST_CHECKED;
    m_bSpecifyPort = IsDlgButtonChecked(IDC_CONNOPT_SPECIFY) == BST_CHECKED;
    if (m_bSpecifyPort) {
        // An empty box, 0 or a number above 65535 keeps the port the box was opened with.
        const auto read = [&](int id, int& port) {
            CString text;
            GetDlgItemText(id, text);
            if (text.IsEmpty())
                return;
            // wcstol reads up to the first character that is no digit: "80a" gives 80, "abc" gives
            // 0 and is refused. A number too large for a long comes back as the largest long,
            // which IsPort refuses too.
            const long value = std::wcstol(text.GetString(), nullptr, 10);
            if (IsPort(value))
                port = static_cast<int>(value);
        };
        // Each box is judged alone, so a bad LAN port does not discard a good WAN port.
        read(IDC_CONNOPT_LAN_PORT, m_nLanPort);
        read(IDC_CONNOPT_WAN_PORT, m_nWanPort);
    }
    EndDialog(IDOK);
}

BOOL CConnectOptionDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    return TRUE;
}

// The port boxes keep the base class's colours and brush. The texts and check boxes get a null
// brush, which lets the background from DrawFrame show behind them, and a check box turns grey
// when it is unchecked.
HBRUSH CConnectOptionDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    switch (id) {
    case IDC_CONNOPT_CAPTION:
        pDC->SetTextColor(kCaption);
        break;
    case IDC_CONNOPT_AUTO_TEXT:
    case IDC_CONNOPT_SPECIFY_TEXT:
        pDC->SetTextColor(kGrey);
        break;
    case IDC_CONNOPT_AUTO:
    case IDC_CONNOPT_SPECIFY:
        pDC->SetTextColor(IsDlgButtonChecked(id) == BST_CHECKED ? kText : kGrey);
        break;
    case IDC_CONNOPT_LAN_PORT:
    case IDC_CONNOPT_WAN_PORT:
        return base;
    default:
        return OtherControlColor(pDC, nCtlColor, base);
    }
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}
