// CDownloadTelvaDlg: the download of a newer client's installer once the user accepted the
// update notice. It asks every installer address's host for an echo at once and takes the
// first that answers (the last address when none does within the echo's time-out), streams
// the installer into the user's Downloads folder (the temporary folder when there is none)
// with the proxy of the client's settings, moves its bar with the progress and ends with the
// written file's path: IDOK with the path, -1 with the error text (652 for a TLS failure,
// else 599), IDCANCEL when the user stopped it (the partial file removed).
//
// The installer's name is the address's last "/" part, and it must be one plain file name:
// an address whose name would lead elsewhere, or that names a folder there, fails with 599
// and touches nothing. A file or link of that name stays as it is: the installer is made
// anew under the first free "name (n).ext". Only the file this download made is removed
// again.
#pragma once

#include "KestButton.h"
#include "PopupDialog.h"
#include "WinHttpRequest.h"

#include "CommonControls.h"

#include <atomic>
#include <mutex>
#include <vector>

class CDownloadTelvaDlg : public CTelvaPopupDlg {
public:
    explicit CDownloadTelvaDlg(CWnd* pParent = nullptr);
    ~CDownloadTelvaDlg() override;

    // Filled by the opener before the dialog runs.
    std::vector<CString> m_arrDownloadURLs;
    // The results.
    CString m_strDownloadedFile;
    int m_nErrorString = 0;

    // The proxy as the dialog read it (at its start).
    int m_nProxyMode = 1;
    CString m_strProxyServer;
    int m_nProxyPort = 8080;
    int m_nProxyAuth = 0;
    CString m_strProxyUserName, m_strProxyPassword;
    CString m_strProxy; // "server:port" of the manual proxy, else empty
    // The address the echoes chose.
    CString GetChosenURL();

    // The dialog's steps, as the worker runs them.
    void LoadProxySettings();
    CString ChooseDownloadFolder();
    // 0, or an error code (87 for no address or file, 12175 for a TLS failure, the
    // download's result, else -1).
    int DownloadFile(const CString& url, HANDLE file, WinHttpProgressCallback callback, void* context);
    static int DownloadProgressCallback(LONGLONG total, LONGLONG received, LONGLONG total2, LONGLONG written,
                                        int one, int start, int zero1, int zero2, void* context);
    // The installer's file name of an address, or empty when it is not one plain file name.
    static CString InstallerName(const CString& url);
    // "name (n).ext": the name tried when a file of the user's has the installer's.
    static CString NumberedName(const CString& name, int n);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnStartDownload(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDownloadDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnProgress(WPARAM wParam, LPARAM lParam);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    struct Probe {
        CDownloadTelvaDlg* pDialog = nullptr;
        CString strURL;
        HANDLE hThread = nullptr;
    };

    static unsigned __stdcall DownloadThreadProc(void* context);
    static unsigned __stdcall ProbeThreadProc(void* context);
    void _GetDownloadURL();
    void StartProbeThread(const CString& url);
    int RunningProbes();
    // The worker's run: the error text number (0 on success).
    int Download();

    std::atomic<int> m_nCancel{0};
    HANDLE m_hDownloadThread = nullptr;
    std::atomic<double> m_dPercent{0};
    HWND m_hSelf = nullptr;

    std::mutex m_lock; // the chosen address and the probes
    CString m_strChosenURL;
    std::vector<Probe*> m_arrProbes;
    std::vector<HANDLE> m_arrProbeThreads; // every probe started, closed at the end

    CKestButton m_btnCancel;
    CBCGPButton m_btnClose;
    CProgressCtrl m_progress;
    CFont m_fontLabel;
};
