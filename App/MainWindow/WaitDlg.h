// The small modal please-wait window shown while a worker runs a task the user waits for:
// a busy animation beside a one-line message on a white background, and a Cancel button
// when the caller asks for one. The caller makes it, sets the message, runs it modally and
// ends it with EndDialog(IDOK) when its worker reports (by a posted message) that it is
// done; Cancel and the Escape key end it with IDCANCEL. Workers never touch it.
#pragma once

#include "KestButton.h"
#include "PictureEx.h"
#include "TelvaResource.h"

#include "Dialog.h"

class CWaitDlg : public CDialog {
public:
    // The second value is not used (callers pass null); bShowCancel 1 shows Cancel.
    CWaitDlg(CWnd* pParent, void* pUnused, BOOL bShowCancel);
    ~CWaitDlg() override;

    // Shows the text at once when the window exists, else when it is initialised.
    void SetMessage(LPCWSTR lpszText);

    CPictureEx m_picture;
    CString m_strMessage;
    CKestButton m_btnCancel;
    CBitmap m_bmBackground;
    CBrush m_brWhite;
    BOOL m_bShowCancel = FALSE;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()
};

// Waits for a worker thread the user waits for: half a second alone, then beside the main
// window's please-wait dialog ("Please wait..."), counted as an open box and held in `slot`
// while it runs, until the worker's last message ends it. The thread has ended when this
// returns; the caller closes its handle.
void TelvaWaitForWorker(HANDLE thread, CWnd* owner, CDialog*& slot);
