// CNewImportWizPage: the base of a page of a stand-alone wizard (the edit-connection pages,
// the import and self-test pages). The host makes the page's window on first use, shows one
// page at a time and asks the page through the hooks below before and after each change;
// the page answers Next and Back with the page to show, and says whether it may be left,
// cancelled or finished. Pages never call the host's navigation: they post the command to
// it as its own button would.
#pragma once

#include "AfxGdi.h"
#include "Dialog.h"

class CNewImportWizDialog;

class CNewImportWizPage : public CDialog {
public:
    CNewImportWizPage(UINT nResourceID, CWnd* pParent = nullptr);
    ~CNewImportWizPage() override;

    // ---- the host's hooks, with the base answers

    // Once, right after the window was made; FALSE aborts the activation.
    virtual BOOL OnCreatePage() { return TRUE; }
    // Before the window goes.
    virtual void OnDestroyPage();
    // Before the page is hidden or destroyed; FALSE keeps it where it is.
    virtual BOOL OnKillActive() { return TRUE; }
    // After the page was placed and shown.
    virtual void OnSetActive() {}
    // On Cancel, for every made page; FALSE keeps the wizard open.
    virtual BOOL OnQueryCancel() {
        m_bCancelled = TRUE;
        return TRUE;
    }
    // The page Back (Next) shows: -1 stay, 0 the previous (next) page, else its dialog id.
    virtual int OnWizardBack() { return 0; }
    virtual int OnWizardNext() { return 0; }
    // On Import, for every made page; FALSE keeps the wizard open.
    virtual BOOL OnWizardFinish() { return TRUE; }
    // The login page: returns once its sign-in thread has ended (bounded). Other pages have
    // none.
    virtual void WaitForConnectThread() {}

    // Makes the page's window as a child of the host from its template.
    virtual BOOL CreatePage(CWnd* host) { return Create(m_nResourceID, host); }
    // Redraws one control of the page at once.
    void RedrawControl(UINT nID);

    CFont m_fontTitle;
    BOOL m_bCancelled = FALSE;
    CBrush m_brWhite;
    CNewImportWizDialog* m_pHost = nullptr;
    HICON m_hIcon = nullptr;
    HBITMAP m_hBitmap = nullptr;
    BOOL m_bCreated = FALSE;
    BOOL m_bActive = FALSE;
    UINT m_nResourceID;

protected:
    BOOL OnInitDialog() override;
    // Escape on a page only notes it: the host decides what Cancel does.
    void OnCancel() override { m_bCancelled = TRUE; }
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};
