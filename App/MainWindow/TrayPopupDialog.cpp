#include "TrayPopupDialog.h"

#include "TelvaResource.h"
#include "TrayDialog.h"

CTrayPopupDialog::CTrayPopupDialog(CTrayDialog* owner) : CDialog(IDD_TRAY_POPUP, nullptr), m_pOwner(owner) {}

CTrayPopupDialog::~CTrayPopupDialog() = default;

BOOL CTrayPopupDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
    return TRUE;
}

void CTrayPopupDialog::PostNcDestroy() {
    if (m_pOwner && m_pOwner->m_pTrayPopup == this)
        m_pOwner->m_pTrayPopup = nullptr;
    if (m_bAutoDelete)
        delete this;
}
