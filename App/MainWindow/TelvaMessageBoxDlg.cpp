#include "TelvaMessageBoxDlg.h"

#include "DialogTitleStrip.h"
#include "DpiScale.h"
#include "MainWindowService.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"

#include "DataExchange.h"
#include "Text.h"
#include "WinApp.h"
#include "UserControls.h"
#include "UserShell.h"

#include <cstring>

namespace {

constexpr UINT_PTR kCountdownTimer = 1;

// The box's template: 288 x 125 dialog units, borderless, the controls at their places.
// It is built here rather than taken from a resource file, so the box runs in every
// program that links it.
class TemplateWriter {
public:
    std::vector<BYTE> bytes;

    void Word(WORD v) { Append(&v, 2); }
    void Dword(DWORD v) { Append(&v, 4); }
    void Short(short v) { Append(&v, 2); }
    void Text(const wchar_t* text) {
        for (char16_t c : win32::WideToUtf16(text))
            Word(static_cast<WORD>(c));
        Word(0);
    }
    void Align4() {
        while (bytes.size() % 4)
            bytes.push_back(0);
    }

    void Dialog(DWORD style, WORD items, short cx, short cy) {
        Word(1);      // version
        Word(0xFFFF); // extended template
        Dword(0);     // help id
        Dword(0);     // extended style
        Dword(style);
        Word(items);
        Short(0);
        Short(0);
        Short(cx);
        Short(cy);
        Word(0); // no menu
        Word(0); // the dialog class
        Text(L"");
        Word(9); // point size
        Word(FW_NORMAL);
        bytes.push_back(0); // italic
        bytes.push_back(1); // character set
        Text(L"Tahoma");
    }
    void Item(const wchar_t* className, const wchar_t* text, DWORD id, DWORD style, short x, short y,
              short cx, short cy) {
        Align4();
        Dword(0); // help id
        Dword(0); // extended style
        Dword(WS_CHILD | style);
        Short(x);
        Short(y);
        Short(cx);
        Short(cy);
        Dword(id);
        Text(className);
        Text(text);
        Word(0); // no creation data
    }

private:
    void Append(const void* p, size_t n) {
        const auto* b = static_cast<const BYTE*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

std::vector<BYTE> BuildTemplate() {
    TemplateWriter w;
    w.Dialog(WS_POPUP | DS_SETFONT | DS_MODALFRAME, 8, 288, 125);
    w.Item(L"Button", L"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 207, 96, 50, 14);
    w.Item(L"Button", L"Yes", IDYES, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 144, 96, 50, 14);
    w.Item(L"Button", L"No", IDNO, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 207, 96, 50, 14);
    w.Item(L"Button", L"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 206, 96, 50, 14);
    w.Item(WC_LINK, L"", IDC_MESSAGE_BOX_TEXT, WS_VISIBLE, 47, 36, 220, 44);
    w.Item(L"Static", L"", IDC_MESSAGE_BOX_ICON, WS_VISIBLE | SS_ICON, 20, 31, 21, 20);
    w.Item(L"Static", L"", IDC_MESSAGE_BOX_TITLE, WS_VISIBLE | SS_LEFT, 2, 4, 283, 11);
    w.Item(L"Button", L"", IDC_MESSAGE_BOX_CLOSE, WS_VISIBLE | BS_PUSHBUTTON, 275, 4, 9, 9);
    return w.bytes;
}

} // namespace

BEGIN_MESSAGE_MAP(CTelvaMessageBoxDlg, CDialog)
ON_BN_CLICKED(IDYES, &CTelvaMessageBoxDlg::OnYes)
ON_BN_CLICKED(IDNO, &CTelvaMessageBoxDlg::OnNo)
ON_BN_CLICKED(IDC_MESSAGE_BOX_CLOSE, &CTelvaMessageBoxDlg::OnCloseBox)
ON_WM_TIMER()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_NCHITTEST()
ON_MESSAGE(WM_TELVA_CLOSE_OPEN_DIALOGS, &CTelvaMessageBoxDlg::OnCloseOpenDialogs)
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CTelvaMessageBoxDlg::OnLinkClicked)
END_MESSAGE_MAP()

CTelvaMessageBoxDlg::CTelvaMessageBoxDlg(UINT nTitleID, LPCWSTR lpszText, UINT nType, CWnd* pParent,
                                         int nCountdown, const CString* pLink)
    : m_strTitle(TelvaLoadString(nTitleID)), m_strText(lpszText ? lpszText : L""), m_nType(nType),
      m_hOwner(pParent ? pParent->GetSafeHwnd() : nullptr), m_nCountdown(nCountdown) {
    m_pParentWnd = pParent;
    if (pLink)
        m_strLink = *pLink;
}

CTelvaMessageBoxDlg::CTelvaMessageBoxDlg(UINT nTitleID, UINT nTextID, UINT nType, int, int nCountdown,
                                         const CString* pLink)
    : m_strTitle(TelvaLoadString(nTitleID)), m_strText(TelvaLoadString(nTextID)), m_nType(nType),
      m_nCountdown(nCountdown) {
    if (pLink)
        m_strLink = *pLink;
}

INT_PTR CTelvaMessageBoxDlg::DoModal() {
    m_template = BuildTemplate();
    m_lpDialogTemplate = reinterpret_cast<LPCDLGTEMPLATE>(m_template.data());
    return CDialog::DoModal();
}

void CTelvaMessageBoxDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDYES, m_btnYes);
    DDX_Control(pDX, IDNO, m_btnNo);
    DDX_Control(pDX, IDOK, m_btnOk);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_MESSAGE_BOX_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_MESSAGE_BOX_ICON, m_icon);
    DDX_Control(pDX, IDC_MESSAGE_BOX_TEXT, m_text);
}

BOOL CTelvaMessageBoxDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (IMainWindowService* window = TelvaGetMainWindow()) {
        window->RegisterOpenDialog(m_hWnd);
        m_bRegistered = true;
    }
    const double s = TelvaGetDpiScale();
    int dpi = -1;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_TELVA_MESSAGE_BOX, dpi);

    CString caption;
    caption.Format(L"%s - %s", L"Telva", m_strTitle);
    SetWindowText(caption);
    SetDlgItemText(IDC_MESSAGE_BOX_TITLE, m_strTitle);
    SetDlgItemText(IDC_MESSAGE_BOX_TEXT, m_strText);

    UINT icon = IDI_MESSAGE_BOX_INFORMATION;
    switch (m_nType & MB_ICONMASK) {
    case MB_ICONHAND:
        icon = IDI_MESSAGE_BOX_ERROR;
        break;
    case MB_ICONQUESTION:
        icon = IDI_MESSAGE_BOX_QUESTION;
        break;
    case MB_ICONEXCLAMATION:
        icon = IDI_MESSAGE_BOX_WARNING;
        break;
    default:
        break;
    }
    m_icon.SetIcon(icon, TelvaScaled(32, s), TelvaScaled(32, s));

    for (CKestButton* button : {&m_btnYes, &m_btnNo, &m_btnOk, &m_btnCancel}) {
        button->SizeToText();
        button->ShowWindow(SW_HIDE);
    }

    const int closeSize = TelvaScaled(8, s);
    auto loadIcon = [closeSize](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                               closeSize, closeSize, LR_DEFAULTCOLOR));
    };
    m_btnClose.SetImage(loadIcon(IDI_MESSAGE_BOX_CLOSE), TRUE, loadIcon(IDI_MESSAGE_BOX_CLOSE_HOT));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;

    switch (m_nType & MB_TYPEMASK) {
    case MB_YESNO:
        m_btnYes.ShowWindow(SW_SHOW);
        m_btnNo.ShowWindow(SW_SHOW);
        break;
    case MB_OKCANCEL:
        m_btnOk.ShowWindow(SW_SHOW);
        m_btnCancel.ShowWindow(SW_SHOW);
        break;
    default:
        m_btnOk.ShowWindow(SW_SHOW);
        break;
    }
    LayoutButtons();
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    CenterWindow();
    SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // A box that asks for it stays above the other windows, and takes the foreground.
    if (m_nType & MB_TOPMOST)
        SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (m_nType & MB_SETFOREGROUND)
        SetForegroundWindow();

    const int height = TelvaScaled(-13, s);
    for (CFont* font : {&m_fontTitle, &m_fontText})
        font->CreateFont(height, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
    GetDlgItem(IDC_MESSAGE_BOX_TITLE)->SetFont(&m_fontText);

    GetDlgItemText(IDOK, m_strOkBase);
    if (m_nCountdown > 0)
        SetTimer(kCountdownTimer, 1000, nullptr);
    return TRUE;
}

void CTelvaMessageBoxDlg::LayoutButtons() {
    CRect client;
    GetClientRect(&client);
    const double s = TelvaGetDpiScale();
    const int type = static_cast<int>(m_nType & MB_TYPEMASK);
    const int rightId = type == MB_YESNO ? IDNO : type == MB_OKCANCEL ? IDCANCEL : IDOK;
    const int pairId = type == MB_YESNO ? IDYES : type == MB_OKCANCEL ? IDOK : 0;

    auto place = [this](int id, int right, int bottom) {
        CWnd* button = GetDlgItem(id);
        CRect r;
        button->GetWindowRect(&r);
        const int width = r.Width(), height = r.Height();
        button->SetWindowPos(nullptr, right - width, bottom - height, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return right - width;
    };
    const int bottom = client.Height() - static_cast<int>(25 * s);
    const int left = place(rightId, client.Width() - static_cast<int>(35 * s), bottom);
    if (pairId)
        place(pairId, left - static_cast<int>(8 * s), bottom);

    const int box = static_cast<int>(10 * s);
    GetDlgItem(IDC_MESSAGE_BOX_CLOSE)
        ->SetWindowPos(nullptr, client.Width() - static_cast<int>(12 * s) - box,
                       static_cast<int>((28 * s + 2 - 10) / 2), box, box, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTelvaMessageBoxDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kCountdownTimer) {
        CDialog::OnTimer(nIDEvent);
        return;
    }
    if (m_strOkBase.IsEmpty()) {
        KillTimer(kCountdownTimer);
        return;
    }
    if (m_nCountdown-- <= 0) {
        KillTimer(kCountdownTimer);
        EndDialog(IDOK);
        return;
    }
    CString caption;
    caption.Format(L"%s (%d)", m_strOkBase, m_nCountdown);
    CKestButton* ok = &m_btnOk;
    ok->SetWindowText(caption);
    // Sizing shows the button; a box whose OK is hidden keeps it hidden.
    const BOOL shown = ok->IsWindowVisible();
    ok->SizeToText();
    if (!shown)
        ok->ShowWindow(SW_HIDE);
    // The counting button stands left of where Cancel is, whether Cancel shows or not.
    CRect okRect, cancelRect;
    ok->GetWindowRect(&okRect);
    GetDlgItem(IDCANCEL)->GetWindowRect(&cancelRect);
    ScreenToClient(&okRect);
    ScreenToClient(&cancelRect);
    ok->SetWindowPos(nullptr, cancelRect.left - 8 - okRect.Width(), okRect.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTelvaMessageBoxDlg::OnYes() {
    EndDialog(IDYES);
}

void CTelvaMessageBoxDlg::OnNo() {
    EndDialog(IDNO);
}

void CTelvaMessageBoxDlg::OnCloseBox() {
    const int type = static_cast<int>(m_nType & MB_TYPEMASK);
    EndDialog(type == MB_YESNO ? IDNO : type == MB_OKCANCEL ? IDCANCEL : IDOK);
}

LRESULT CTelvaMessageBoxDlg::OnCloseOpenDialogs(WPARAM, LPARAM) {
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CTelvaMessageBoxDlg::OnLinkClicked(WPARAM, LPARAM) {
    if (!m_strLink.IsEmpty())
        ::ShellExecuteW(m_hWnd, L"open", m_strLink, nullptr, nullptr, SW_SHOWNORMAL);
    else if (m_hOwner)
        ::SendMessageW(m_hOwner, WM_TELVA_MESSAGE_BOX_LINK, 0, reinterpret_cast<LPARAM>(m_hWnd));
    return 0;
}

void CTelvaMessageBoxDlg::FitText() {
    if (!m_text.GetSafeHwnd())
        return;
    CRect place;
    m_text.GetWindowRect(&place);
    ScreenToClient(&place);
    CString text;
    m_text.GetWindowText(text);
    CRect measured(0, 0, place.Width(), 0);
    {
        CClientDC dc(&m_text);
        CFont* old = dc.SelectObject(m_fontText.GetSafeHandle() ? &m_fontText : m_text.GetFont());
        dc.DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK);
        dc.SelectObject(old);
    }
    const int grow = measured.Height() - place.Height();
    if (grow <= 0)
        return;
    m_text.SetWindowPos(nullptr, 0, 0, place.Width(), measured.Height(),
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width(), window.Height() + grow,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (CKestButton* button : {&m_btnYes, &m_btnNo, &m_btnOk, &m_btnCancel}) {
        CRect r;
        button->GetWindowRect(&r);
        ScreenToClient(&r);
        button->SetWindowPos(nullptr, r.left, r.top + grow, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

BOOL CTelvaMessageBoxDlg::OnEraseBkgnd(CDC* pDC) {
    CDialog::OnEraseBkgnd(pDC);
    FitText();
    CRect client;
    GetClientRect(&client);
    const int strip = TelvaTitleStripBottom();

    CPen frame(PS_SOLID, 1, RGB(176, 176, 176));
    CPen* oldPen = pDC->SelectObject(&frame);
    CGdiObject* oldBrush = pDC->SelectStockObject(NULL_BRUSH);
    pDC->Rectangle(&client);
    CPen line(PS_SOLID, 1, RGB(221, 221, 221));
    pDC->SelectObject(&line);
    pDC->MoveTo(0, strip);
    pDC->LineTo(client.right, strip);
    pDC->SelectObject(oldPen);
    pDC->SelectObject(oldBrush);
    pDC->FillSolidRect(CRect(1, 1, client.right - 1, strip), RGB(240, 240, 240));
    return TRUE;
}

HBRUSH CTelvaMessageBoxDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const auto white = static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    const auto none = static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_MESSAGE_BOX_TEXT) {
        pDC->SetBkColor(RGB(255, 255, 255));
        return white;
    }
    if (id == IDC_MESSAGE_BOX_TITLE) {
        pDC->SetTextColor(RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        return none;
    }
    switch (nCtlColor) {
    case CTLCOLOR_EDIT:
    case CTLCOLOR_LISTBOX:
    case CTLCOLOR_BTN:
    case CTLCOLOR_SCROLLBAR:
        pDC->SetTextColor(RGB(0, 0, 0));
        pDC->SetBkColor(RGB(206, 206, 195));
        return white;
    case CTLCOLOR_STATIC:
        pDC->SetBkMode(TRANSPARENT);
        if (id == 1108)
            pDC->SetTextColor(RGB(255, 255, 255));
        return none;
    default:
        return white;
    }
}

LRESULT CTelvaMessageBoxDlg::OnNcHitTest(CPoint point) {
    // The box has no caption of its own: it is dragged by its title strip.
    if (TelvaIsInTitleStrip(*this, point))
        return HTCAPTION;
    return CDialog::OnNcHitTest(point);
}

BOOL CTelvaMessageBoxDlg::DestroyWindow() {
    if (m_hWnd)
        KillTimer(kCountdownTimer);
    m_fontTitle.DeleteObject();
    if (m_bRegistered) {
        if (IMainWindowService* window = TelvaGetMainWindow())
            window->UnregisterOpenDialog(m_hWnd);
        m_bRegistered = false;
    }
    return CDialog::DestroyWindow();
}
