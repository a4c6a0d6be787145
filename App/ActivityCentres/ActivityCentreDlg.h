// The windows of the smart-delete centre (SmartDeleteDlg) and of the sync-error centre
// (SyncErrorDlg): borderless and modal, a grey title band with the caption and a small close
// box, dragged by the band, and below it the centre's page, made once the window has
// initialised. The window fits itself on its monitor and then ends 35 pixels below the
// page's Close button. It ends with IDOK (the page's Close), IDCANCEL (its close box, Esc,
// the main window's close of its dialogs).
#pragma once

#include "PopupDialog.h"

#include "MFCButton.h"

#include <memory>

class CActivityCentrePage;
class IConnectionService;

// Posted to itself at the end of its initialisation: the page is made then.
#define WM_TELVA_CENTRE_CREATE_PAGE (WM_USER + 300)

class CActivityCentreDlg : public CTelvaPopupDlg {
public:
    ~CActivityCentreDlg() override;

    // The page while the window is there (null before WM_USER+300 and when it could not be
    // made).
    CActivityCentrePage* Page() const { return m_pPage.get(); }
    // The wheel also scrolls the page a line, whatever control has the focus.
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    CActivityCentreDlg(UINT templateId, IConnectionService* connection, CWnd* parent);
    virtual std::unique_ptr<CActivityCentrePage> MakePage() = 0;

    BOOL OnInitDialog() override;
    void OnOK() override { EndDialog(IDOK); }
    void OnCancel() override { EndDialog(IDCANCEL); }

    afx_msg LRESULT OnCreatePage(WPARAM wParam, LPARAM lParam);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnCloseBox();
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

    void PlacePage();
    void FitToScreen();

    IConnectionService* m_pConnection;
    std::unique_ptr<CActivityCentrePage> m_pPage;
    BOOL m_bPageCreated = FALSE;
    BOOL m_bClosing = FALSE;
    CMFCButton m_btnClose;
    CFont m_fontTitle;
};

class SmartDeleteDlg : public CActivityCentreDlg {
public:
    SmartDeleteDlg(IConnectionService* connection, CWnd* parent);

protected:
    std::unique_ptr<CActivityCentrePage> MakePage() override;
};

class SyncErrorDlg : public CActivityCentreDlg {
public:
    SyncErrorDlg(IConnectionService* connection, CWnd* parent);

protected:
    std::unique_ptr<CActivityCentrePage> MakePage() override;
};
