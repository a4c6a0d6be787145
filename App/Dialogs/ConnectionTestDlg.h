// CConnectionTestDlg: the test of one linked NAS that the main page opens. It tells whether
// this computer has a network at all, then whether the NAS connection works (the login valid,
// the NAS ready for this user), and on "Start" how fast a 100 MiB test file travels to the
// NAS and back, drawn on the gauge (its first half while uploading, its second while
// downloading). The checks run on worker threads, one at a time, that report by posted
// messages; closing the dialog stops them, and the test files never outlive it.
#pragma once

#include "KestButton.h"
#include "LineStaticCtrl.h"
#include "PictureEx.h"
#include "PopupDialog.h"
#include "TestConnectionStatic.h"
#include "TransferProgressInfo.h"
#include "ConnectionTestResource.h"

#include "WinApp.h"

#include <atomic>

class IConnectionService;
class IMainWindowService;

#define WM_TELVA_CONNTEST_CONTINUE (WM_USER + 900)
#define WM_TELVA_CONNTEST_CHECK_DONE (WM_USER + 901)
#define WM_TELVA_CONNTEST_SPEED_DONE (WM_USER + 902)
#define WM_TELVA_CONNTEST_SHOW_SPEED (WM_USER + 903) // wParam KB/s, lParam the direction
#define WM_TELVA_CONNTEST_PROGRESS (WM_USER + 904)

class CConnectionTestDlg : public CTelvaPopupDlg {
public:
    explicit CConnectionTestDlg(CWnd* pParent = nullptr);
    ~CConnectionTestDlg() override;

    // Set before DoModal: the connection under test.
    IConnectionService* m_pConnection = nullptr;
    // The size of the test file; only tests change it.
    LONGLONG m_llTestFileSize = 104857600;

    // Where a copy stands, shared by the engine's progress routine and the dialog: the
    // direction (0 upload, 1 download), the size, the bytes done, the performance counter at
    // its start, and (the dialog's own) when the speed was last shown, in seconds (0: not yet).
    // Each direction has its own, so a message of the upload read after the download began
    // still tells the upload's figures.
    struct CopyContext {
        std::atomic<int> nDirection{0};
        std::atomic<LONGLONG> llTotal{0};
        std::atomic<LONGLONG> llDone{0};
        std::atomic<LONGLONG> llStart{0};
        std::atomic<bool> bPosted{false}; // a progress message waits for the dialog
        double dLastShown = 0;
        CConnectionTestDlg* pDialog = nullptr;
        void Reset(LONGLONG total, int direction);
    };
    CopyContext m_copy[2];
    TransferProgressInfo m_UploadProgress, m_DownloadProgress;

    // The outcome of the last connection check.
    BOOL NasOk() const { return m_bNasOk.load(); }
    int ErrorId() const { return m_nErrorId.load(); }
    CTestConnectionStatic& Gauge() { return m_gauge; }
    // The picture a step's result shows (IDI_CONNTEST_PASSED or IDI_CONNTEST_FAILED), 0 before
    // its verdict: the network's (IDC_CONNTEST_NETWORK_RESULT) or the NAS's.
    int ResultIcon(int id) const { return m_nIconShown[id == IDC_CONNTEST_NETWORK_RESULT ? 0 : 1]; }
    // The dialog is ending: its workers' and the engine's cancel flag is set.
    bool Stopping() const { return __atomic_load_n(&m_bStop, __ATOMIC_ACQUIRE) != 0; }

    // The message of a connection's last error code, 0 for a code without one.
    static int ErrorMessageOf(int lastError);
    // The message of a NAS status code, 0 for a code without one.
    static int NasStatusMessageOf(int status);

    // The engine's progress routine of the speed test's copies.
    static DWORD CALLBACK CopyProgress(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER,
                                       DWORD stream, DWORD reason, HANDLE, HANDLE, LPVOID data);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg LRESULT OnInitContinue(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCheckDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSpeedTestDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT ShowSpeed(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCopyProgress(WPARAM wParam, LPARAM lParam);
    afx_msg void OnStartSpeedTest();
    afx_msg void OnCloseButton();
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    static UINT CheckNASStatusThreadProc(LPVOID param);
    static UINT SpeedTestThreadProc(LPVOID param);
    void CheckNASStatus();
    void SpeedTest();
    // Starts a worker, kept in m_pWorker until the dialog ends; FALSE when it did not start.
    BOOL StartWorker(AFX_THREADPROC proc);
    // Waits for the worker started last (at most `ms`); TRUE when none runs.
    BOOL WaitWorker(DWORD ms);
    void ShowResultIcon(int id, int icon);
    void ShowBusy(CPictureEx& busy, bool show);
    void PlaceAfterText(int textId, int busyId, int iconId);
    void ShowResultText();
    // Waits up to `ms` for the dialog's stop; TRUE when it stopped.
    bool WaitStop(DWORD ms);

    IMainWindowService* m_pMainWnd = nullptr;
    LONG m_bStop = 0;              // the workers' and the engine's cancel flag
    HANDLE m_hStopEvent = nullptr; // set with it, so a waiting worker wakes at once
    std::atomic<BOOL> m_bNasOk{FALSE};
    std::atomic<int> m_nErrorId{0};
    std::atomic<BOOL> m_bUploadDone{FALSE};
    std::atomic<BOOL> m_bDownloadDone{FALSE};
    CWinThread* m_pWorker = nullptr;

    CTestConnectionStatic m_gauge;
    CPictureEx m_busyNetwork, m_busyNas;
    CStatic m_iconNetwork, m_iconNas;
    CKestButton m_btnStart, m_btnOK;
    CMFCButton m_btnClose;
    CLineStaticCtrl m_line;
    CFont m_fontHeading, m_fontText;
    HICON m_hIcons[2] = {};   // passed, failed
    int m_nIconShown[2] = {}; // the network's and the NAS's
};
