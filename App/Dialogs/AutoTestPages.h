// The self-test wizard's pages. CAutoTestPage1 (846) picks the test and builds the rest of
// the wizard for it. The login test: CAutoTestPage2 (847) takes the number of runs and the
// connected and disconnected waits, CAutoTestPage3 (848) runs it: the engine drops the
// connection's link, the connection checks itself, and after the wait it reconnects; each
// reconnect is timed with the performance counter from the request to the keep-alive
// thread's report. The adding-paired-folder test: CAutoTestAddSyncPairPage2 (858) takes its
// values, makes the local root folder and picks the NAS folders named with the prefix that
// no pair covers yet; CAutoTestAddSyncPairPage3 (859) adds one pair after another at the
// interval and shows the memory, the connection's state and its pairs' health.
#pragma once

#include "DialogFontScaler.h"
#include "KestButton.h"
#include "KestComboBox.h"
#include "KestEditVC.h"
#include "NewImportWizPage.h"
#include "ShareManagerService.h"
#include "SysLinkCtrl.h"

#include "AfxGdi.h"
#include "CommonControls.h"

#include <vector>

class CAutoTestDlg;
class ISessionService;

namespace autotest {

// The number a field's text begins with (its leading digits; 0 for none), at most INT_MAX.
int LeadingNumber(const CString& text);
// Now, in local time, as "%04d/%02d/%02d %02d:%02d:%02d".
CString LocalTimeText();
// "%d/%d".
CString CountText(int count, int total);
// A timer's period for a wait of that many seconds: at most the longest a timer waits (the
// milliseconds of a large field would wrap round 32 bits into a short wait).
UINT TimerPeriod(int seconds);

} // namespace autotest

// The base of the five pages: their host, their fonts and the white brush.
class CAutoTestPageBase : public CNewImportWizPage {
public:
    CAutoTestPageBase(UINT nResourceID, CAutoTestDlg* host);
    ~CAutoTestPageBase() override;

protected:
    CAutoTestDlg* Host() const { return m_pAutoTest; }
    // Sets a control's text and repaints it at once.
    void ShowText(UINT id, const CString& text);
    void ShowHostButton(int id, BOOL show);
    void SetHostButtonText(int id, UINT textId);
    void EnableHostButton(int id, BOOL enable);
    // The template's fonts for the screen's DPI, the -13 x scale Tahoma and its bold form.
    void SetUpFonts();
    // Both fonts on the controls of the page: the normal one on every child, the bold one
    // on the listed ones.
    void ApplyFonts(std::initializer_list<int> boldIds);
    // Lines in RGB(221,221,221) along the bottom edges of the listed etched lines.
    void DrawLinesUnder(CDC& dc, std::initializer_list<int> lineIds);
    // The look the self-test pages share: edit-like controls black on a light blue, statics
    // transparent in RGB(47,47,47), the page white.
    HBRUSH PageColour(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    // The same for a page of values, whose edit boxes are blue on white.
    HBRUSH ValuesPageColour(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    // A page of values coming into view: Back and "Start" shown, Cancel named, the first value
    // focused.
    void ShowValuesPage(CWnd& firstValue);

    CAutoTestDlg* m_pAutoTest;
    DialogFontScaler m_fontScaler;
    CFont m_fontNormal, m_fontBold;
};

class CAutoTestPage1 : public CAutoTestPageBase {
public:
    explicit CAutoTestPage1(CAutoTestDlg* host);
    int OnWizardNext() override;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    CKestComboBox m_cbKind;
};

class CAutoTestPage2 : public CAutoTestPageBase {
public:
    explicit CAutoTestPage2(CAutoTestDlg* host);
    int OnWizardNext() override;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnValueChanged();
    DECLARE_MESSAGE_MAP()

private:
    // Next ("Start") is enabled exactly when every value is a number above 0.
    void Validate();
    CKestEditVC m_edRuns, m_edDisconnect, m_edReconnect;
};

class CAutoTestPage3 : public CAutoTestPageBase {
public:
    explicit CAutoTestPage3(CAutoTestDlg* host);
    ~CAutoTestPage3() override;
    int OnWizardNext() override;
    BOOL OnQueryCancel() override;

    // One step of the cycle: the disconnect (phase 1) or the timed reconnect (phase 2).
    void UpdateConnectStatus();
    void Stop();

    CString m_strConnectionName;
    int m_nPhase = 0;
    BOOL m_bStopRequested = FALSE;
    int m_nRuns = 0, m_nSuccessRuns = 0, m_nFailedRuns = 0;
    LONGLONG m_llTotalMs = 0, m_llMinMs = 0, m_llMaxMs = 0, m_llLastMs = 0;
    CString m_strRunStart;
    BOOL m_bRunning = FALSE;
    LONGLONG m_llFrequency = 0, m_llCounterStart = 0;
    // A reconnect is timed (its result is a run); the wait for the next step is armed. The
    // keep-alive thread also reports checks that others wake it for: such a report is no run
    // and does not start the wait again.
    BOOL m_bTiming = FALSE;
    BOOL m_bStepArmed = FALSE;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg LRESULT OnShowStep(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnUpdateAutoTestConnectStatus(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void RequestCheck(BOOL reconnect);
    void ShowStep(UINT textId);
    static CString TimeText(LONGLONG ms);
};

class CAutoTestAddSyncPairPage2 : public CAutoTestPageBase {
public:
    explicit CAutoTestAddSyncPairPage2(CAutoTestDlg* host);
    int OnWizardNext() override;

    // The folders a search of the local root tries before it gives up.
    static constexpr int kMaxRootCandidates = 1000;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnValueChanged();
    DECLARE_MESSAGE_MAP()

private:
    // The first of "%userprofile%\TelvaAutoTest", "...TelvaAutoTest(1)"... that is missing
    // (then made) or empty; empty when none is.
    static CString ChooseRootFolder();
    void Validate();
    CKestEditVC m_edRoot, m_edPrefix, m_edTotal, m_edInterval, m_edMemoryInterval;
};

class CAutoTestAddSyncPairPage3 : public CAutoTestPageBase {
public:
    explicit CAutoTestAddSyncPairPage3(CAutoTestDlg* host);
    ~CAutoTestAddSyncPairPage3() override;
    int OnWizardNext() override;
    BOOL OnQueryCancel() override;

    void AddFolderPair();
    // The next free numbered folder under the root, made; empty when none could be.
    CString GetLocalPath();
    void Stop();
    // The failures' list as 1767's tooltip holds it.
    CString GetFailureTip() const;

    // The numbered local folders a search tries before it gives up.
    static constexpr int kMaxLocalCandidates = 1000;

    CString m_strConnectionName;
    BOOL m_bLowMemory = FALSE;
    BOOL m_bStopRequested = FALSE;
    int m_nAttempted = 0, m_nSucceeded = 0, m_nFailed = 0;
    BOOL m_bRunning = FALSE;
    BOOL m_bBusy = FALSE;
    CString m_strCurrentNasFolder, m_strCurrentLocalFolder;
    std::vector<CString> m_failedFolders;
    int m_nLocalFolderCounter = 1;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg LRESULT OnLinkClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStatusChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLowMemory(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // Registers and starts one pair of the NAS folder in the local folder: TRUE when its
    // record and session were made; waits (pumping) for it to be in step.
    BOOL AddOnePair(const SyncingFolderEntry& entry, const CString& localFolder);
    void ShowMemory();
    void ShowConnectionStatus();
    void ShowPairHealth();
    void ShowFailures();

    CKestButton m_chkSpaceSaving;
    CSysLinkCtrl m_linkPairs;
    CToolTipCtrl m_tipFailures;
};
