// CConflictFileCheckDlg: "File Content Conflict", the question for one file changed both on
// this computer and on the NAS: the file, the time and size of each copy, and four actions.
// Only OK ends it (Esc and Cancel leave it open), or the main window's close of its dialogs.
// With "Don't ask me again" the chosen action also becomes the connection's conflict policy,
// saved by a worker behind the please-wait dialog (after the management password where the
// NAS wants it). An online-only file of a space-saving pair needs no question: the dialog
// closes at once with "Replace the files on the computer".
#pragma once

#include "KestButton.h"
#include "PopupDialog.h"
#include "SysLinkCtrl.h"
#include "ToolTipStatic.h"

#include "MFCButton.h"

struct NorbFileInfo;
class IConnectionService;
class IPromptDialogService;
class ISessionService;

// Moves a child of the window down by `pixels` (its window rectangle in the parent's client
// coordinates) and repaints it; nothing for a missing child or 0 pixels.
void MoveControlDown(CWnd* parent, CWnd* child, int pixels);

class CConflictFileCheckDlg : public CTelvaPopupDlg {
public:
    explicit CConflictFileCheckDlg(CWnd* parent = nullptr);
    ~CConflictFileCheckDlg() override;

    // Set before DoModal.
    int m_bFirstNotice = 0;
    CString m_strFileName;
    CString m_strLocalFolder;
    LONG* m_pStopFlag = nullptr;
    const NorbFileInfo* m_pLocalInfo = nullptr;
    const NorbFileInfo* m_pNasInfo = nullptr;
    ISessionService* m_pSession = nullptr;
    IConnectionService* m_pConnection = nullptr;
    // Runs the management-password prompt (none: the policy is sent without a password).
    IPromptDialogService* m_pDialogs = nullptr;
    // Read after IDOK: 1 rename the file on the computer, 2 rename it on the NAS, 3 replace
    // the NAS's copy, 4 replace the computer's copy.
    int m_nConflictAction = 0;

    // The full path the dialog shows.
    CString FullPath() const { return m_strFullPath; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override {} // only OK answers

    afx_msg LRESULT OnSettingsUpdated(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLinkClicked(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    void AdjustLayout();
    // The NAS keeps the conflict policy for itself: manager mode, use of the management
    // password as given.
    bool PolicyKeptByNas(int usePassword) const;
    void SaveAsPolicy();

    CString m_strFullPath;
    CDialog* m_pWaitDlg = nullptr;
    CSysLinkCtrl m_linkPath;
    CMFCButton m_btnLocal, m_btnNas;
    CButton m_checkDontAsk;
    CButton m_radios[4];
    CKestButton m_btnOK;
    CToolTipStatic m_infos[4];
    CFont m_fontTitle, m_fontText;
    CBrush m_brOptions;
};
