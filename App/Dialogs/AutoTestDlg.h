// CAutoTestDlg: the self-test wizard for the people who test the program (dialog 845). It
// runs one of two long tests against the first connection: the login test (the connection
// drops its link and reconnects a chosen number of times, each reconnect timed) or the
// adding-paired-folder test (test pairs added one at a time between numbered local folders
// and the NAS folders named with a prefix). It holds the values the pages fill in, passes
// the connection's checks and state changes and the main window's memory alarm on to the
// page that runs the test, and switches the self-test log on. The wizard owns its pages:
// a page taken out of the list is deleted with it, and every page goes with the wizard.
#pragma once

#include "DialogFontScaler.h"
#include "KestButton.h"
#include "NewImportWizDialog.h"

#include "AfxGdi.h"

#include <functional>
#include <memory>
#include <vector>

class IConnectionService;
class IMainWindowService;

#define AUTOTEST_TYPE_LOGIN 1
#define AUTOTEST_TYPE_ADD_PAIR 2

// The keep-alive thread's result of a check (lParam 1 usable); the tray state of the first
// connection or of one of its pairs went between normal and not normal; the main window
// found too little memory.
#define WM_AUTOTEST_CONNECT_STATUS (WM_USER + 2154)
#define WM_AUTOTEST_STATUS_CHANGED (WM_USER + 2157)
#define WM_AUTOTEST_LOW_MEMORY (WM_USER + 2158)
#define WM_AUTOTEST_INIT_BUTTONS (WM_USER + 900)

class CAutoTestDlg : public CNewImportWizDialog {
public:
    explicit CAutoTestDlg(CWnd* pParent = nullptr);
    ~CAutoTestDlg() override;

    // Appends a page the wizard then owns, under its template number.
    void AppendPage(std::unique_ptr<CNewImportWizPage> page);
    // Takes the page of that template out of the list and deletes it (nothing when absent).
    void DropPage(UINT nResourceID);
    // The page of that template when it is the one shown, else null.
    CNewImportWizPage* ActiveTestPage(UINT nResourceID) const;

    // The connection under test while the main window still lists it, else null. A log-out
    // or a remote wipe handled while a page serves its messages deletes the connection: the
    // pages ask for it here, by its number, each time they use it.
    IConnectionService* GetConnection();

    IMainWindowService* m_pMainDlg = nullptr;
    IConnectionService* m_pConnection = nullptr;
    int m_nTestType = 0;
    int m_nTestCount = 0;
    int m_nDisconnectSeconds = 0;
    int m_nReconnectSeconds = 0;
    CString m_strLocalRootPath;
    CString m_strNasFolderPrefix;
    int m_nTotalPairs = 0;
    int m_nAddIntervalSeconds = 0;
    int m_nMemoryIntervalSeconds = 0;
    int m_bSpaceSaving = 1;
    std::vector<CString> m_vecNasFolders;

    // Told the wizard's window once it is made, and null when it goes (the opener names it
    // to the main window for the modal run, the dialog service records it).
    std::function<void(HWND)> m_onWindow;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnDestroy();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg LRESULT OnInitButtons(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnUpdateAutoTestConnectStatus(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnAutoTestStatusChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloseRequest(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnAutoTestLowMemory(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void LayoutButtons();
    // Passes the message on to the page of that template while it is shown.
    void PostToActivePage(UINT nResourceID, UINT message, WPARAM wParam, LPARAM lParam);

    std::vector<std::unique_ptr<CNewImportWizPage>> m_ownedPages;
    UINT m_unConnectionID = 0;
    CString m_strLogPath;
    BOOL m_bRegistered = FALSE;
    DialogFontScaler m_fontScaler;
    CKestButton m_btnBack, m_btnNext, m_btnCancel;
    CBrush m_brWhite;
    CFont m_fontHeading, m_fontTitle;
    HICON m_hIcon = nullptr;
};
