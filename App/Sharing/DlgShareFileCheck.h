// CDlgShareFileCheck: "Share Link - File Check", what the mail page's details button shows
// of a share-link request: how many files and folders were picked, how many of them were
// filtered out before the request and how many the link does not hold, and below
// "Details" the list of those items with their path, type and state. It changes nothing.
#pragma once

#include "AddNASDlg.h"
#include "KestButton.h"
#include "PopupDialog.h"
#include "ShareLinkItems.h"

#include "Controls.h"

class CDlgShareFileCheck : public CTelvaPopupDlg {
public:
    explicit CDlgShareFileCheck(CWnd* pParent = nullptr);
    ~CDlgShareFileCheck() override;

    // Set before DoModal.
    CString m_strLocalFolder; // gets its "\" at initialisation
    ShareItemList m_FilteredItems, m_FailedItems;
    int m_nTotalFiles = 0, m_nTotalFolders = 0;
    int m_nFilteredFiles = 0, m_nFilteredFolders = 0;
    int m_nFailedFiles = 0, m_nFailedFolders = 0;

    BOOL IsExpanded() const { return m_bExpanded; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnDetails();
    afx_msg void OnCloseBox();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void PlaceButtons();
    void ToggleDetails();
    void SetDetailsIcon();

    BOOL m_bExpanded = FALSE;
    CAddNasListCtrl m_list;
    CKestButton m_btnClose;
    CKestButton m_btnDetails;
    CMFCButton m_btnCloseBox;
    CStatic m_picture;
    CFont m_fontText, m_fontRows, m_fontHeader;
};

// The count texts: "%d file(s), %d folder(s)" (or the one that is not zero) of the totals,
// empty for none; the same with "%d %s, %d %s" for the filtered and failed counts, which
// read both zeros when there are none.
CString ShareCheckTotalText(int files, int folders);
CString ShareCheckCountText(int files, int folders);
