// CAcceptTeamFolderDlg: "Accept Team Folder", the name a team folder shared with the user
// gets inside the pair that receives team folders. The name is checked as it is typed (the
// characters the NAS and a folder refuse at once, a folder of that name on the NAS one
// second after the last change, on a thread of its own) and the local path it will have is
// shown. Accept accepts the invitation on the NAS on a worker behind the wait box, marks the
// folder in the pair's cache tree and locally, waits a little for the NAS to show it and
// announces it. It ends with IDOK (m_bAccepted 1 on success, 0 when the accept failed) or
// IDCANCEL.
#pragma once

#include "KestButton.h"
#include "KestEditVC.h"
#include "LineStaticCtrl.h"
#include "PopupDialog.h"
#include "ToolTipStatic.h"

#include "MFCButton.h"

#include <atomic>
#include <functional>

class CDialog;
class CSharingCenterPage;
class ISessionService;

#define WM_ACCEPT_NAME_CHECKED (WM_USER + 2640)
#define WM_ACCEPT_CLOSE_WAIT (WM_USER + 2119)
#define ACCEPT_TIMER_NAME_CHECK 1

class CAcceptTeamFolderDlg : public CTelvaPopupDlg {
public:
    explicit CAcceptTeamFolderDlg(CWnd* pParent = nullptr);
    ~CAcceptTeamFolderDlg() override;

    // Set by the opener.
    CString m_strName;
    CString m_strNasID, m_strShareID;
    ISessionService* m_pSession = nullptr;
    int m_nEventID = 0;
    CSharingCenterPage* m_pCenterPage = nullptr;

    // Read by the opener.
    int m_bAccepted = 0;
    CString m_strLocalPathText;

    // What the tests read: the warning standing (0 none), whether a check thread runs.
    UINT Warning() const { return m_unWarning; }
    BOOL Checking() const;
    int ChecksPosted() const { return m_nChecksPosted.load(); }
    BOOL IsAccepting() const { return m_pWaitDlg != nullptr; }

    static UINT NameCheckThreadProc(LPVOID dialog);
    static UINT AcceptTeamFolderThread(LPVOID param);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

    void ShowWarning(UINT textId);
    void StopCheckThread();
    void UpdateLocalPathLabel();
    static CString CheckBase(ISessionService* session);
    // Runs `use` with the dialog's pair while the connection that lists it and the pair are
    // kept from deletion; false (nothing run) once no listed connection holds the pair, as
    // after the connection was removed while the dialog was open.
    bool WithSession(const std::function<void(ISessionService*)>& use) const;
    BOOL SpecialCharsSupported() const;

    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnNameChange();
    afx_msg LRESULT OnNameCheckResult(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloseWaitBox(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCloseBox();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    CKestEditVC m_editName;
    CToolTipStatic m_labelPath;
    CMFCButton m_btnWarning, m_btnClose;
    CKestButton m_btnAccept, m_btnCancel;
    CLineStaticCtrl m_line;
    CFont m_fontTitle;
    CBrush m_brWhite2;

    UINT m_unWarning = 0;
    LONG m_bCheckAbort = 0;
    HANDLE m_hCheckThread = nullptr;
    CDialog* m_pWaitDlg = nullptr;
    std::atomic<int> m_nChecksPosted{0};
    CString m_strCheckName; // the text the running check looks for
};
