// CNewShareLinkPage: the base of the share-link dialog's two pages, child dialogs made from
// their templates on first use and placed by their host. It keeps its template, whether it
// was made, its host and whether it shows; it draws the static and button texts black on a
// transparent ground over its white background, and the hooks let the host ask whether it
// may be made or left, tell it that it shows, and have it let go of its background.
#pragma once

#include "AfxGdi.h"
#include "Dialog.h"

class CNewShareLinkPage : public CDialog {
public:
    CNewShareLinkPage(UINT templateId, CWnd* pParent);
    ~CNewShareLinkPage() override;

    UINT GetTemplateId() const { return m_unTemplate; }
    // Makes the page's window as a child of the host (once).
    BOOL CreatePage(CWnd* host);
    BOOL IsCreated() const { return m_bCreated; }
    CWnd* GetHost() const { return m_pHost; }
    BOOL m_bVisible = FALSE;

    virtual BOOL CanCreate() { return TRUE; }
    virtual BOOL CanLeave() { return TRUE; }
    virtual void OnShown() {}
    // Lets go of the background brush before the page's window goes.
    virtual void ReleaseBackground();

protected:
    BOOL OnInitDialog() override;
    // Escape ends no page: the host closes the dialog.
    void OnCancel() override {}
    void OnOK() override {}
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

    UINT m_unTemplate;
    CWnd* m_pHost = nullptr;
    BOOL m_bCreated = FALSE;
    CFont m_fontTitle;
    CBrush m_brBackground;
};
