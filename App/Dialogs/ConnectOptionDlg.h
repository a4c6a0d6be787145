// CConnectOptionDlg: the connection options a login uses, edited for its opener (the setup
// wizard's first page, the edit page): whether the program chooses the best way to the NAS
// itself, and whether fixed ports are used for the NAS's LAN address and for its Internet
// address. The opener presets the values and reads them back after IDOK; the dialog stores
// nothing itself.
#pragma once

#include "PopupDialog.h"
#include "SetupResource.h"

class CConnectOptionDlg : public CTelvaPopupDlg {
public:
    // bSecure: the login is made over HTTPS, which picks the default ports.
    explicit CConnectOptionDlg(BOOL bSecure, CWnd* pParent = nullptr);
    ~CConnectOptionDlg() override;

    BOOL m_bSecure;
    BOOL m_bAutoConnect = TRUE;
    BOOL m_bSpecifyPort = FALSE;
    int m_nLanPort;
    int m_nWanPort;

    // The port a box shows for a port outside 1 to 65535: 5001 (HTTPS) or 5000 on a NAS of
    // kind 2, else 443 or 8080.
    static int DefaultPort(BOOL bSecure);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnSpecifyPortClicked();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void EnablePortBoxes(BOOL enable);
    // Places the rows below the two texts by the height their wrapped texts take.
    void LayoutControls();

    CFont m_fontCaption, m_fontHeading, m_fontText;
    HWND m_hToolTip[2] = {};
};
