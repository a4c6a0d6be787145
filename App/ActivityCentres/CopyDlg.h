// The copy progress window (dialog 189) of one copy the device import hands it: it starts a
// counting pass (CalcThread) and the copy job side by side, shows the copy's progress
// against the counted totals (status, current file with its picture, files and bytes done
// of total, a bar), may be hidden and shown again while the copy goes on, cancels both, and
// at the end posts the completion notification to the main window and tells the worker
// its result (WM_USER+501). CCopyModelessDlg is the modeless kind the main window makes.
#pragma once

#include "BackJob.h"
#include "CalcFileDlg.h"
#include "ImagePreviewStatic.h"
#include "KestButton.h"
#include "LineStaticCtrl.h"
#include "SyncingFileListCtrl.h"
#include "ToolTipStatic.h"

#include "DialogFontScaler.h"

#include "AfxGdi.h"
#include "CommonControls.h"
#include "Dialog.h"
#include "MFCButton.h"
#include "Norb.h"

class CBackJob;
class ISessionService;

#include "CopyResource.h"

// To the copy window: start the copy; start counting; show again.
#define WM_COPY_START (WM_USER + 1941)
#define WM_COPY_START_COUNTING (WM_USER + 1942)
#define WM_COPY_SHOW_AGAIN (WM_USER + 1930)
// To the main window: the active copy window (wParam 1 with it, 0 none); a notification
// (lParam a heap NoticeRecord, wParam 1 opens its path).
#define WM_COPY_ACTIVE_WINDOW (WM_USER + 1504)
#define WM_COPY_NOTIFICATION (WM_USER + 1505)
// To the worker's thread: a copy window has gone (lParam its result).
#define WM_COPY_WINDOW_CLOSED (WM_USER + 501)

// The result of a copy window.
#define COPY_RESULT_FINISHED 1
#define COPY_RESULT_CANCELLED 2
#define COPY_RESULT_STOPPED 3

class CCopyModelessDlg;

// Who hands out copy windows and keeps them by their address: told on the window's thread,
// before the window object is deleted, that the window has gone, so that it no longer
// reaches it. Asked as the window starts whether the work was cancelled meanwhile (a cancel
// that came while the window waited to be made could not reach it).
class ICopyWindowOwner {
public:
    virtual void CopyWindowGone(CCopyModelessDlg* window) = 0;
    virtual BOOL CopyCancelled() = 0;

protected:
    ~ICopyWindowOwner() = default;
};

// The figures of the copy against the counted totals.
struct CopyCombinedProgress {
    DWORD dwFileTotal = 0;
    LONGLONG llByteTotal = 0;
    DWORD dwFilesDone = 0;
    LONGLONG llBytesDone = 0;
    int nLastResult = 0;
};

class CCopyDlg : public CDialog {
public:
    explicit CCopyDlg(CWnd* pParent = nullptr);
    ~CCopyDlg() override;

    // ---- inputs, set by the creator before the window is made
    ISessionService* m_pSession = nullptr;
    CWinThread* m_pJobContext = nullptr; // the worker: both jobs' context, told the result
    ICopyWindowOwner* m_pWindowOwner = nullptr; // told when the window goes
    BOOL m_bCameraFlag = FALSE;
    BOOL m_bNotify = FALSE;
    BOOL m_bShowPreview = FALSE;
    const SyncPathInfo* m_pSource = nullptr;
    const SyncPathInfo* m_pTarget = nullptr;
    CString m_strCompletionTitle, m_strProgressTitle, m_strNothingNewTitle, m_strStatusText;
    NorbProgressProc m_pfnProgress = nullptr;

    // ---- state
    CBackJob* m_pCopyJob = nullptr;
    BOOL m_bCancelled = FALSE;
    BOOL m_bStop = FALSE;
    BOOL m_bCountDone = FALSE;
    int m_nResult = COPY_RESULT_FINISHED;
    CalcThread* m_pCalcThread = nullptr;
    CalcThread** m_ppCountRunning = nullptr;
    BOOL m_bCountStarted = FALSE;
    CalcCountResult m_CountResult;
    CopyCombinedProgress* m_pCombined = nullptr;
    DWORD m_dwSkippedFiles = 0;
    // Files the job tried and could not copy: they are neither copied nor identical.
    DWORD m_dwFailedFiles = 0;
    LONGLONG m_llSkippedBytes = 0;
    BOOL m_bNoticePending = TRUE;
    CRect m_rcSaved;

    // The size text of a byte count: "number unit" as the window shows it (0 KB for 0, 1 KB up to 999).
    static void SizeText(LONGLONG bytes, CString& number, CString& unit);
    // Done of total in whole percent, 100 for a total of 0 or less, never above 100.
    static int Percent(LONGLONG done, LONGLONG total);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    afx_msg LRESULT OnStartCopy(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStartCounting(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCountEnded(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCountThreadExit(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnJobProgress(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEnd(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowAgain(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCloseButton();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void FitLabel(int labelId, int valueId);
    void LayoutButtons();
    void ShowFileCount(DWORD done, DWORD total);
    void ShowProgress(const BackJobProgressRecord& record);
    void ShowSizeText(LONGLONG done, LONGLONG total, const CString& percentText);
    void Finish(const BackJobProgressRecord& record);
    void StopCounting();
    void PostRemainingTimeNotice();
    BOOL CountingWindowRuns() const;
    CString TargetPath() const;

    CBrush m_brWhite;
    CFont m_fontText;
    DialogFontScaler m_fontScaler;
    CToolTipStatic m_status, m_fileName;
    CImagePreviewStatic m_picture;
    CLineStaticCtrl m_line;
    CProgressCtrl m_bar;
    CEstimateTimeStatic m_estimate;
    CKestButton m_btnHide, m_btnCancel;
    CBCGPButton m_btnClose;
    BOOL m_bMarquee = FALSE;
    // The copy's finish report while it waits for the counted totals.
    BOOL m_bFinishPending = FALSE;
    BOOL m_bFinished = FALSE;
    BackJobProgressRecord m_FinishRecord;
    LONGLONG m_llLastBytesDone = 0;
};

class CCopyModelessDlg : public CCopyDlg {
public:
    using CCopyDlg::CCopyDlg;

protected:
    void PostNcDestroy() override;
};
