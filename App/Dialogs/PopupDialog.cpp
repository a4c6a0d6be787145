#include "PopupDialog.h"

#include "DialogTitleStrip.h"
#include "DpiScale.h"
#include "MainWindowService.h"
#include "TelvaMessageBoxDlg.h"

#include "WinApp.h"

BEGIN_MESSAGE_MAP(CTelvaPopupDlg, CDialog)
ON_MESSAGE(WM_TELVA_CLOSE_OPEN_DIALOGS, &CTelvaPopupDlg::OnCloseOpenDialogs)
ON_WM_NCHITTEST()
ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CTelvaPopupDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (IMainWindowService* window = TelvaGetMainWindow()) {
        window->RegisterOpenDialog(m_hWnd);
        m_bRegistered = true;
    }
    int dpi = 96;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, static_cast<int>(m_unTemplate), dpi);
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    if (m_onWindow)
        m_onWindow(m_hWnd);
    return TRUE;
}

HBRUSH CTelvaPopupDlg::OtherControlColor(CDC* pDC, UINT nCtlColor, HBRUSH base) {
    if (nCtlColor == CTLCOLOR_STATIC || nCtlColor == CTLCOLOR_BTN) {
        pDC->SetTextColor(RGB(47, 47, 47));
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    return base;
}

LRESULT CTelvaPopupDlg::OnCloseOpenDialogs(WPARAM, LPARAM) {
    EndPopup(CloseResult());
    return 0;
}

LRESULT CTelvaPopupDlg::OnNcHitTest(CPoint point) {
    if (TelvaIsInTitleStrip(*this, point))
        return HTCAPTION;
    return CDialog::OnNcHitTest(point);
}

void CTelvaPopupDlg::OnDestroy() {
    if (m_onWindow)
        m_onWindow(nullptr);
    if (m_bRegistered) {
        if (IMainWindowService* window = TelvaGetMainWindow())
            window->UnregisterOpenDialog(m_hWnd);
        m_bRegistered = false;
    }
    CDialog::OnDestroy();
}

void TelvaPaintPopupFrame(CDC* pDC, const CRect& client) {
    pDC->FillSolidRect(&client, RGB(255, 255, 255));
    const int band = TelvaScaled(28) + 1;
    pDC->FillSolidRect(CRect(1, 1, client.right - 1, band), RGB(240, 240, 240));
    pDC->FillSolidRect(CRect(0, band, client.right, band + 1), RGB(221, 221, 221));
    CBrush border(RGB(176, 176, 176));
    pDC->FrameRect(&client, &border);
}
