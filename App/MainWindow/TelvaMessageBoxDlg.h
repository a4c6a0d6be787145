// The program's own modal message box, used in place of the system's: a title strip with
// the title and a close box, the message in a link-capable text control, and the buttons
// of one of three sets (Yes and No, OK and Cancel, or OK alone). It can count down on its
// OK button and end itself with IDOK, and open a link target when its link is clicked.
//
// It is drawn flat: a grey frame, a light grey title strip it is dragged by, the icon of
// its kind, the program's buttons sized to their captions, and a text control that grows
// (with the box) when the message needs more lines than the template gives it.
#pragma once

#include "DialogFontScaler.h"
#include "KestButton.h"
#include "SysLinkCtrl.h"
#include "TransparentStatic.h"

#include "Controls.h"
#include "Dialog.h"

#include <vector>

#define IDD_TELVA_MESSAGE_BOX 356
#define IDC_MESSAGE_BOX_TEXT 1136
#define IDC_MESSAGE_BOX_ICON 1137
#define IDC_MESSAGE_BOX_TITLE 1138
#define IDC_MESSAGE_BOX_CLOSE 1048

// Sent to the box's owner when the link of a box without a link target is clicked (lParam:
// the box): the owner decides what the link does.
#define WM_TELVA_MESSAGE_BOX_LINK (WM_USER + 2155)

// The main window ends its open boxes with this message (they answer IDCANCEL).
#define WM_TELVA_CLOSE_OPEN_DIALOGS (WM_USER + 2112)

class CTelvaMessageBoxDlg : public CDialog {
public:
    // The title's string id, the message, the MB_* style (its button set and icon), the
    // owner, a countdown in seconds (0 or less: none) and the link target (null: none).
    CTelvaMessageBoxDlg(UINT nTitleID, LPCWSTR lpszText, UINT nType, CWnd* pParent, int nCountdown,
                        const CString* pLink = nullptr);
    // The same with the message by string id, and no owner; the fourth value is not used.
    CTelvaMessageBoxDlg(UINT nTitleID, UINT nTextID, UINT nType, int nUnused, int nCountdown,
                        const CString* pLink = nullptr);

    // IDOK, IDCANCEL, IDYES or IDNO.
    INT_PTR DoModal() override;
    BOOL DestroyWindow() override;
    // The MB_* style it was made with.
    UINT GetType() const { return m_nType; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnYes();
    afx_msg void OnNo();
    afx_msg void OnCloseBox();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg LRESULT OnCloseOpenDialogs(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLinkClicked(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void LayoutButtons();
    // Grows the text control, the box and the buttons' places when the message needs more
    // height than the text control has.
    void FitText();

    CBrush m_brWhite;
    CString m_strTitle;
    CString m_strText;
    DialogFontScaler m_fontScaler;
    CFont m_fontTitle;
    CTransparentPic m_icon;
    CKestButton m_btnYes;
    CKestButton m_btnNo;
    CKestButton m_btnOk;
    CKestButton m_btnCancel;
    CBCGPButton m_btnClose;
    UINT m_nType = 0;
    HWND m_hOwner = nullptr;
    int m_nCountdown = 0;
    CString m_strLink;
    CString m_strOkBase; // the OK button's caption before the countdown is added
    CFont m_fontText;
    CSysLinkCtrl m_text;
    bool m_bRegistered = false;
    std::vector<BYTE> m_template;
};
