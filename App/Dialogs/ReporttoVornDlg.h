// CReporttoVornDlg: the problem report. "Save && View" packs every debug log of the system
// into one archive in the log folder on a worker (the please-wait dialog after half a
// second), starts the logs afresh and shows the archive selected in its folder; "Open folder"
// opens the log folder; the link opens the maker's helpdesk ticket page. The logs are emptied
// only once the archive is written.
#pragma once

#include "KestButton.h"
#include "PopupDialog.h"
#include "SysLinkCtrl.h"

#include "MFCButton.h"

#include <functional>

// Posted by the packing worker when it has ended.
#define WM_TELVA_SEND_LOGS_DONE (WM_USER + 2119)

class CReporttoVornDlg : public CTelvaPopupDlg {
public:
    explicit CReporttoVornDlg(CWnd* pParent = nullptr);
    ~CReporttoVornDlg() override;

    // The archive of the last save (empty when it failed).
    const CString& ArchivePath() const { return m_strArchivePath; }
    // Packs the logs into an archive: TRUE with its path when it was written. The log
    // collector unless a test sets another.
    std::function<bool(CString&)> m_collect;

    // The helpdesk's ticket page ("<HelpdeskSite>/index.php?/Tickets/Submit" of the
    // installation's settings); empty when the setting names no web site.
    static CString HelpdeskTicketPage();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override { EndDialog(IDOK); }
    void OnCancel() override { EndDialog(IDCANCEL); }

    afx_msg void OnSaveAndView();
    afx_msg void OnOpenFolder();
    afx_msg void OnCloseBox();
    afx_msg LRESULT OnHelpdesk(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    struct ZipLogParam {
        bool bResult = false;
        CString strArchivePath;
        HWND hDialog = nullptr;
        std::function<bool(CString&)> collect;
    };
    static DWORD WINAPI ZipLogThreadProc(LPVOID parameter);
    void Layout();
    void ShowArchive();

    CString m_strArchivePath;
    CString m_strLogFolder;
    CDialog* m_pWaitDlg = nullptr;
    CMFCButton m_btnCloseBox;
    CKestButton m_btnSave, m_btnOpenFolder, m_btnClose;
    CSysLinkCtrl m_linkHelpdesk;
    CFont m_fontIntro, m_fontText;
};
