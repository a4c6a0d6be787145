#include "WaitDlg.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "TelvaStringTable.h"

#include "DataExchange.h"
#include "WinApp.h"

BEGIN_MESSAGE_MAP(CWaitDlg, CDialog)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CWaitDlg::CWaitDlg(CWnd* pParent, void*, BOOL bShowCancel)
    : CDialog(IDD_WAIT, pParent), m_bShowCancel(bShowCancel) {}

CWaitDlg::~CWaitDlg() {
    m_bmBackground.DeleteObject();
    m_brWhite.DeleteObject();
}

void CWaitDlg::SetMessage(LPCWSTR lpszText) {
    m_strMessage = lpszText ? lpszText : L"";
    if (GetSafeHwnd())
        SetDlgItemText(IDC_WAIT_TEXT, m_strMessage);
}

void CWaitDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_WAIT_PICTURE, m_picture);
}

BOOL CWaitDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_btnCancel.ShowWindow(m_bShowCancel ? SW_SHOW : SW_HIDE);
    m_btnCancel.EnableWindow(TRUE);

    m_picture.ShowWindow(SW_SHOW);
    const int animation =
        TelvaPickByDpi(IDR_GIF_SPINNER_100, IDR_GIF_SPINNER_125, IDR_GIF_SPINNER_150, IDR_GIF_SPINNER_200);
    if (m_picture.LoadFromResource(AfxGetResourceHandle(), MAKEINTRESOURCEW(animation))) {
        m_picture.Draw();
        m_picture.SetBkColor();
    }
    SetDlgItemText(IDC_WAIT_TEXT, m_strMessage);

    // The picture's top level with the message's.
    CRect text, picture;
    GetDlgItem(IDC_WAIT_TEXT)->GetWindowRect(&text);
    ScreenToClient(&text);
    m_picture.GetWindowRect(&picture);
    ScreenToClient(&picture);
    m_picture.SetWindowPos(nullptr, picture.left, text.top, picture.Width(), picture.Height(),
                           SWP_NOZORDER | SWP_NOACTIVATE);

    m_bmBackground.LoadBitmap(IDB_WAIT_BACKGROUND);
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));

    SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return TRUE;
}

BOOL CWaitDlg::OnEraseBkgnd(CDC* pDC) {
    CDialog::OnEraseBkgnd(pDC);
    if (!m_bmBackground.GetSafeHandle())
        return TRUE;
    BITMAP info{};
    m_bmBackground.GetBitmap(&info);
    CDC memory;
    if (!memory.CreateCompatibleDC(pDC))
        return TRUE;
    CBitmap* old = memory.SelectObject(&m_bmBackground);
    CRect client;
    GetClientRect(&client);
    pDC->StretchBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, info.bmWidth, info.bmHeight,
                    SRCCOPY);
    memory.SelectObject(old);
    return TRUE;
}

HBRUSH CWaitDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (nCtlColor == CTLCOLOR_DLG || !m_brWhite.GetSafeHandle())
        return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}

void CWaitDlg::OnDestroy() {
    CDialog::OnDestroy();
    m_brWhite.DeleteObject();
}

void TelvaWaitForWorker(HANDLE thread, CWnd* owner, CDialog*& slot) {
    if (::WaitForSingleObject(thread, 500) != WAIT_TIMEOUT)
        return;
    IMainWindowService* window = TelvaGetMainWindow();
    if (CDialog* wait = window ? window->NewWaitDialog(owner, TelvaLoadString(IDS_PLEASE_WAIT)) : nullptr) {
        slot = wait;
        window->IncreaseOpenBoxCount();
        wait->DoModal();
        window->DecreaseOpenBoxCount();
        slot = nullptr;
        delete wait;
    }
    ::WaitForSingleObject(thread, INFINITE);
}
