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
class CTelvaPage;
class IConnectionService;

// Posted to itself at the end of its initialisation: the page is made then.
#define WM_TELVA_CENTRE_CREATE_PAGE (WM_USER + 300)

class CActivityCentreDlg : public CTelvaPopupDlg {
public:
    ~CActivityCentreDlg() override;

    // The page while the window is there (null before WM_USER+300 and when it could not be
    // made); the smart-delete and sync-error centres' page.
    CTelvaPage* PageWindow() const { return m_pPage.get(); }
    CActivityCentrePage* Page() const;
    // The wheel also scrolls the page a line, whatever control has the focus.
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    CActivityCentreDlg(UINT templateId, IConnectionService* connection, CWnd* parent);
    virtual std::unique_ptr<CTelvaPage> MakePage() = 0;
    // The window ends 35 pixels below its page's Close button (the log centre keeps its
    // template's height).
    virtual bool EndsBelowClose() const { return true; }

    BOOL OnInitDialog() override;
    void OnOK() override { EndCentre(IDOK); }
    void OnCancel() override { EndCentre(IDCANCEL); }
    void EndPopup(INT_PTR result) override { EndCentre(static_cast<int>(result)); }
    // Every way the window ends: the page hears of it first.
    void EndCentre(int result) {
        BeforeEnd();
        EndDialog(result);
    }
    virtual void BeforeEnd() {}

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
    std::unique_ptr<CTelvaPage> m_pPage;
    BOOL m_bPageCreated = FALSE;
    BOOL m_bClosing = FALSE;
    CMFCButton m_btnClose;
    CFont m_fontTitle;
};

class SmartDeleteDlg : public CActivityCentreDlg {
public:
    SmartDeleteDlg(IConnectionService* connection, CWnd* parent);

protected:
    std::unique_ptr<CTelvaPage> MakePage() override;
};

class SyncErrorDlg : public CActivityCentreDlg {
public:
    SyncErrorDlg(IConnectionService* connection, CWnd* parent);

protected:
    std::unique_ptr<CTelvaPage> MakePage() override;
};
