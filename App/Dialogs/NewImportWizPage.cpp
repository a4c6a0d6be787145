#include "NewImportWizPage.h"

#include "DpiScale.h"

#include "WinApp.h"

namespace {

constexpr UINT kPageIcon = 128;
constexpr UINT kPageBitmap = 706;

} // namespace

BEGIN_MESSAGE_MAP(CNewImportWizPage, CDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CNewImportWizPage::CNewImportWizPage(UINT nResourceID, CWnd* pParent)
    : CDialog(nResourceID, pParent), m_nResourceID(nResourceID) {
    m_hIcon = static_cast<HICON>(
        ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kPageIcon), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    m_hBitmap = static_cast<HBITMAP>(
        ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kPageBitmap), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

CNewImportWizPage::~CNewImportWizPage() {
    if (m_hBitmap)
        ::DeleteObject(m_hBitmap);
    if (m_hIcon)
        ::DestroyIcon(m_hIcon);
    m_fontTitle.DeleteObject();
    m_brWhite.DeleteObject();
}

void CNewImportWizPage::OnDestroyPage() {
    m_fontTitle.DeleteObject();
}

BOOL CNewImportWizPage::OnInitDialog() {
    CDialog::OnInitDialog();
    m_fontTitle.DeleteObject();
    m_fontTitle.CreateFont(TelvaScaled(16), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                           L"MS Sans Serif");
    if (m_hIcon) {
        SetIcon(m_hIcon, TRUE);
        SetIcon(m_hIcon, FALSE);
    }
    m_brWhite.DeleteObject();
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    return TRUE;
}

void CNewImportWizPage::RedrawControl(UINT nID) {
    if (CWnd* control = GetDlgItem(nID)) {
        control->Invalidate();
        control->UpdateWindow();
    }
}

HBRUSH CNewImportWizPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    const HBRUSH white = static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    switch (nCtlColor) {
    case CTLCOLOR_EDIT:
    case CTLCOLOR_LISTBOX:
    case CTLCOLOR_BTN:
    case CTLCOLOR_SCROLLBAR:
        pDC->SetTextColor(RGB(0, 0, 0));
        pDC->SetBkColor(RGB(255, 255, 255));
        return white;
    case CTLCOLOR_STATIC:
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    default:
        return white;
    }
}
