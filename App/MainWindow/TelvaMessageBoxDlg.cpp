#include "TelvaMessageBoxDlg.h"

#include "MainWindowService.h"
#include "TelvaStringTable.h"

#include "Text.h"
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
ON_NOTIFY(NM_CLICK, IDC_MESSAGE_BOX_TEXT, &CTelvaMessageBoxDlg::OnTextLinkClicked)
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

BOOL CTelvaMessageBoxDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (IMainWindowService* window = TelvaGetMainWindow()) {
        window->RegisterOpenDialog(m_hWnd);
        m_bRegistered = true;
    }
    if (HDC screen = ::GetDC(nullptr)) {
        m_dScale = ::GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
        ::ReleaseDC(nullptr, screen);
    }

    CString caption;
    caption.Format(L"%s - %s", L"Telva", m_strTitle);
    SetWindowText(caption);
    SetDlgItemText(IDC_MESSAGE_BOX_TITLE, m_strTitle);
    SetDlgItemText(IDC_MESSAGE_BOX_TEXT, m_strText);

    for (int id : {IDYES, IDNO, IDOK, IDCANCEL})
        GetDlgItem(id)->ShowWindow(SW_HIDE);
    switch (m_nType & MB_TYPEMASK) {
    case MB_YESNO:
        GetDlgItem(IDYES)->ShowWindow(SW_SHOW);
        GetDlgItem(IDNO)->ShowWindow(SW_SHOW);
        break;
    case MB_OKCANCEL:
        GetDlgItem(IDOK)->ShowWindow(SW_SHOW);
        GetDlgItem(IDCANCEL)->ShowWindow(SW_SHOW);
        break;
    default:
        GetDlgItem(IDOK)->ShowWindow(SW_SHOW);
        break;
    }
    LayoutButtons();
    CenterWindow();
    SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    GetDlgItemText(IDOK, m_strOkBase);
    if (m_nCountdown > 0)
        SetTimer(kCountdownTimer, 1000, nullptr);
    return TRUE;
}

void CTelvaMessageBoxDlg::LayoutButtons() {
    CRect client;
    GetClientRect(&client);
    const double s = m_dScale;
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
    CWnd* ok = GetDlgItem(IDOK);
    ok->SetWindowText(caption);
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

void CTelvaMessageBoxDlg::OnTextLinkClicked(NMHDR*, LRESULT* pResult) {
    PostMessage(WM_TELVA_LINK_CLICKED);
    if (pResult)
        *pResult = 0;
}

LRESULT CTelvaMessageBoxDlg::OnCloseOpenDialogs(WPARAM, LPARAM) {
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CTelvaMessageBoxDlg::OnLinkClicked(WPARAM, LPARAM) {
    if (!m_strLink.IsEmpty())
        ::ShellExecuteW(m_hWnd, L"open", m_strLink, nullptr, nullptr, SW_SHOWNORMAL);
    return 0;
}

BOOL CTelvaMessageBoxDlg::DestroyWindow() {
    if (m_hWnd)
        KillTimer(kCountdownTimer);
    if (m_bRegistered) {
        if (IMainWindowService* window = TelvaGetMainWindow())
            window->UnregisterOpenDialog(m_hWnd);
        m_bRegistered = false;
    }
    return CDialog::DestroyWindow();
}
