/*
 * Makes a white child page on demand and paints its controls to match. CreatePage leads through
 * Create to OnInitDialog, which makes the title font and the brush that OnCtlColor later hands to
 * the controls. ReleaseBackground may drop that brush early, so painting must also work without
 * it.
 */
#include "NewShareLinkPage.h"

#include "TelvaResource.h"

#include "WinApp.h"

BEGIN_MESSAGE_MAP(CNewShareLinkPage, CDialog)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CNewShareLinkPage::CNewShareLinkPage(UINT templateId, CWnd* pParent)
    : CDialog(templateId, pParent), m_unTemplate(templateId), m_pHost(pParent) {}

CNewShareLinkPage::~CNewShareLinkPage() {
    ReleaseBackground();
    m_fontTitle.DeleteObject();
}

BOOL CNewShareLinkPage::CreatePage(CWnd* host) {
    // A live window is kept, so a second call changes nothing, and CanCreate is asked just before
    // a window is really made.
    if (m_bCreated && m_hWnd)
        return TRUE;
    if (!CanCreate())
        return FALSE;
    m_pHost = host;
    m_bCreated = Create(m_unTemplate, host) ? TRUE : FALSE;
    return m_bCreated;
}

void CNewShareLinkPage::ReleaseBackground() {
    m_brBackground.DeleteObject();
}

BOOL CNewShareLinkPage::OnInitDialog() {
    CDialog::OnInitDialog();
    const auto icon = [](int size) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_TELVA_PROGRAM),
                                               IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    };
    SetIcon(icon(32), TRUE);
    SetIcon(icon(16), FALSE);
    m_fontTitle.CreateFont(-16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"MS Sans Serif");
    m_brBackground.CreateSolidBrush(RGB(255, 255, 255));
    return TRUE;
}

HBRUSH CNewShareLinkPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    (void)pWnd;
    if (nCtlColor == CTLCOLOR_STATIC || nCtlColor == CTLCOLOR_BTN) {
        pDC->SetTextColor(RGB(0, 0, 0));
        pDC->SetBkMode(TRANSPARENT);
    }
    // After ReleaseBackground the member holds no handle, so the stock white brush takes over; the
    // system owns that one and it needs no deletion.
    return static_cast<HBRUSH>(m_brBackground.GetSafeHandle() ? m_brBackground.GetSafeHandle()
                                                              : ::GetStockObject(WHITE_BRUSH));
}

BOOL CNewShareLinkPage::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(255, 255, 255));
    return TRUE;
}
