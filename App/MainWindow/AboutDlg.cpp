#include "AboutDlg.h"

#include "DialogTitleStrip.h"
#include "DpiScale.h"
#include "MainWindowService.h"
#include "ProgramVersion.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"
#include "WinApp.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_WM_NCHITTEST()
ON_BN_CLICKED(IDC_ABOUT_CLOSE, &CAboutDlg::OnCloseButton)
ON_MESSAGE(WM_TELVA_CLOSE_OPEN_DIALOGS, &CAboutDlg::OnCloseOpenDialogs)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* pParent) : CDialog(IDD_ABOUTBOX, pParent) {}

CAboutDlg::~CAboutDlg() {
    m_fontVersion.DeleteObject();
    m_fontNotice.DeleteObject();
    m_fontTitle.DeleteObject();
    m_brWhite.DeleteObject();
}

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ABOUT_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_ABOUT_LINK, m_link);
}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (IMainWindowService* window = TelvaGetMainWindow()) {
        window->RegisterOpenDialog(m_hWnd);
        m_bRegistered = true;
    }
    int dpi = -1;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_ABOUTBOX, dpi);

    const double s = TelvaGetDpiScale();
    LoadBackground(s);
    SetUpCloseButton(s);

    CString version, line;
    GetFileVersionText(version, TRUE);
    line.Format(TelvaLoadString(IDS_ABOUT_VERSION), static_cast<LPCWSTR>(version));
    SetDlgItemText(IDC_ABOUT_VERSION, line);

    m_link.m_clrLink = m_link.m_clrVisited = RGB(100, 100, 100);
    m_link.m_bUnderline = TRUE;
    m_link.Invalidate();
    m_link.m_hLinkCursor = ::LoadCursorW(nullptr, IDC_HAND);
    m_link.m_nLinkKind = TEXT_LINK_WEB_SITE;
    FitLinkToText();

    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    const struct {
        CFont* font;
        double height;
        int id;
    } fonts[] = {{&m_fontVersion, -12, IDC_ABOUT_VERSION},
                 {&m_fontNotice, -10, IDC_ABOUT_NOTICE},
                 {&m_fontTitle, -13, IDC_ABOUT_TITLE}};
    for (const auto& f : fonts) {
        f.font->CreateFont(static_cast<int>(f.height * s), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE,
                           ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0,
                           L"Tahoma");
        CWnd* control = GetDlgItem(f.id);
        if (f.font->GetSafeHandle() && control)
            control->SetFont(f.font, TRUE);
    }

    BITMAP picture{};
    if (m_bmpBack.GetSafeHandle() && m_bmpBack.GetBitmap(&picture))
        SetWindowPos(nullptr, 0, 0, picture.bmWidth, picture.bmHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
    LayoutControls();
    return TRUE;
}

void CAboutDlg::LoadBackground(double s) {
    const auto load = [](HINSTANCE module, UINT id) {
        return static_cast<HBITMAP>(
            ::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    };
    HBITMAP picture = nullptr;
    if (s < 1.25) {
        picture = load(AfxGetResourceHandle(), IDB_ABOUT_BACK_100);
    } else if (s < 1.5) {
        picture = load(AfxGetResourceHandle(), IDB_ABOUT_BACK_125);
    } else if (s == 1.5) {
        picture = load(AfxGetResourceHandle(), IDB_ABOUT_BACK_150);
    } else if (HBITMAP largest = load(AfxGetInstanceHandle(), IDB_ABOUT_BACK_150)) {
        // No picture is drawn for this scale: the largest one is stretched.
        picture = TelvaUtils::ScaleBitmap(largest, static_cast<int>(360 * s), static_cast<int>(414 * s));
        ::DeleteObject(largest);
    }
    if (picture)
        m_bmpBack.Attach(picture);
}

void CAboutDlg::SetUpCloseButton(double s) {
    const int size = static_cast<int>(8 * s);
    const auto icon = [size](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, size,
                                               size, LR_DEFAULTCOLOR));
    };
    m_btnClose.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT),
                        icon(IDI_MESSAGE_BOX_CLOSE));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;
    m_btnClose.m_bDrawFocus = FALSE;
    m_btnClose.SetMouseCursorHand();
}

void CAboutDlg::FitLinkToText() {
    CRect place;
    m_link.GetWindowRect(&place);
    ScreenToClient(&place);
    CString text;
    m_link.GetWindowText(text);
    CClientDC dc(&m_link);
    CFont* old = dc.SelectObject(m_link.GetFont());
    dc.DrawText(text, &place, DT_CALCRECT | DT_WORDBREAK);
    dc.SelectObject(old);
    m_link.MoveWindow(&place);
}

void CAboutDlg::LayoutControls() {
    const double s = TelvaGetDpiScale();
    CRect w;
    GetWindowRect(&w);
    ScreenToClient(&w);
    const auto placeOf = [this](int id, CRect& r) {
        CWnd* control = GetDlgItem(id);
        if (!control)
            return static_cast<CWnd*>(nullptr);
        control->GetWindowRect(&r);
        ScreenToClient(&r);
        return control;
    };
    const auto move = [](CWnd* control, int left, int top, int right, int bottom) {
        control->SetWindowPos(nullptr, left, top, right - left, bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    CRect r;
    if (CWnd* close = placeOf(IDC_ABOUT_CLOSE, r)) {
        const int size = static_cast<int>(10 * s);
        const int right = static_cast<int>(w.right - 12 * s);
        const int top = static_cast<int>((28 * s + 2 - 10) * 0.5);
        move(close, right - size, top, right, top + size);
    }
    if (CWnd* link = placeOf(IDC_ABOUT_LINK, r)) {
        const int bottom = static_cast<int>(w.bottom - 40 * s);
        move(link, r.left, bottom - r.Height(), r.right, bottom);
    }
    if (CWnd* notice = placeOf(IDC_ABOUT_NOTICE, r)) {
        const int bottom = w.bottom - 20;
        move(notice, static_cast<int>(16 * s), bottom - r.Height(), static_cast<int>(w.right - 2 * s),
             bottom);
    }
    if (CWnd* version = placeOf(IDC_ABOUT_VERSION, r)) {
        const int top = static_cast<int>(216 * s);
        move(version, static_cast<int>(w.left + 2 * s), top, static_cast<int>(w.right - 2 * s),
             top + r.Height());
    }
    if (CWnd* title = placeOf(IDC_ABOUT_TITLE, r))
        move(title, static_cast<int>(s), r.top, static_cast<int>(w.right - w.left - 2 * s), r.bottom);
}

BOOL CAboutDlg::OnEraseBkgnd(CDC* pDC) {
    CDialog::OnEraseBkgnd(pDC);
    if (m_bmpBack.GetSafeHandle()) {
        CRect client;
        GetClientRect(&client);
        CDC memory;
        memory.CreateCompatibleDC(pDC);
        CBitmap* old = memory.SelectObject(&m_bmpBack);
        pDC->BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
        memory.SelectObject(old);
    }
    return TRUE;
}

HBRUSH CAboutDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    const auto white = static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    switch (pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0) {
    case IDC_ABOUT_TITLE:
        pDC->SetTextColor(RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        return base;
    case IDC_ABOUT_VERSION:
        pDC->SetTextColor(RGB(100, 100, 100));
        pDC->SetBkMode(TRANSPARENT);
        return white;
    case IDC_ABOUT_NOTICE:
        pDC->SetTextColor(RGB(177, 177, 177));
        pDC->SetBkMode(TRANSPARENT);
        return white;
    case IDC_ABOUT_LINK:
        return base; // the link colours itself
    default:
        break;
    }
    switch (nCtlColor) {
    case CTLCOLOR_EDIT:
    case CTLCOLOR_BTN:
    case CTLCOLOR_SCROLLBAR:
    case CTLCOLOR_STATIC:
        pDC->SetTextColor(RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        break;
    default:
        break;
    }
    return base;
}

LRESULT CAboutDlg::OnNcHitTest(CPoint point) {
    if (TelvaIsInTitleStrip(*this, point))
        return HTCAPTION;
    return CDialog::OnNcHitTest(point);
}

void CAboutDlg::OnCloseButton() {
    EndDialog(IDCANCEL);
}

LRESULT CAboutDlg::OnCloseOpenDialogs(WPARAM, LPARAM) {
    EndDialog(IDCANCEL);
    return 0;
}

void CAboutDlg::OnDestroy() {
    if (m_bRegistered) {
        if (IMainWindowService* window = TelvaGetMainWindow())
            window->UnregisterOpenDialog(m_hWnd);
        m_bRegistered = false;
    }
    CDialog::OnDestroy();
}
