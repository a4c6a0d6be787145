// CFilterSettingPage: a page of the filter setting dialog, made from its template on its
// first activation inside the dialog, with the hooks through which the dialog asks it
// before and after each change of page. CFilterByType is its page of rules by size,
// modification time and kind of file, which the dialog shows only when it has no name page
// and whose choices are never saved.
#pragma once

#include "KestEditVC.h"
#include "ResizableDialog.h"

class CFilterSettingDlg;

class CFilterSettingPage : public CBkDialogST {
public:
    explicit CFilterSettingPage(UINT nIDTemplate, CWnd* pParent = nullptr)
        : CBkDialogST(nIDTemplate, pParent), m_nTemplateId(nIDTemplate) {}
    ~CFilterSettingPage() override { m_brWhite.DeleteObject(); }

    // Once, right after the page's window was made; FALSE stops its activation.
    virtual BOOL OnCreatePage() { return TRUE; }
    // Before the page's window is destroyed.
    virtual void OnDestroyPage() {}
    // Before the active page is hidden or destroyed; FALSE keeps it.
    virtual BOOL OnKillActive() { return TRUE; }
    // After the page was placed and shown.
    virtual void OnSetActive() {}
    virtual BOOL OnQueryCancel() {
        m_bCancelled = TRUE;
        return TRUE;
    }

    UINT m_nTemplateId;
    BOOL m_bCreated = FALSE;
    CFilterSettingDlg* m_pHost = nullptr;
    BOOL m_bActive = FALSE;
    BOOL m_bCancelled = FALSE;

protected:
    BOOL OnInitDialog() override;
    // Enter and Escape inside a page are the dialog's.
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

    CBrush m_brWhite;
};

class CFilterByType : public CFilterSettingPage {
public:
    explicit CFilterByType(CWnd* pParent = nullptr);
    ~CFilterByType() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void LayoutControls();

    CKestEditVC m_editSize;
    CFont m_fontText, m_fontSmall;
};
