// CShareFileAndEmail: the share-link dialog's mail page. It shows what was shared (the
// counts, with a details button when items were filtered out or failed), the link with a
// copy button, the link name, and the mail that announces the link: recipients (completed
// from the contact list, or picked in the address picker), subject and message. It writes
// the mail into the host's request record when the host sends it.
#pragma once

#include "KestButton.h"
#include "KestEditVC.h"
#include "NewShareLinkPage.h"
#include "TextHyperlink.h"

#include "CommonControls.h"

#include <vector>

class CShareFileMainDlg;
struct ShareLinkRequest;

// The longest link shown whole, in bytes of the ANSI code page; a longer one is cut there
// and gets "...".
#define SHARE_LINK_SHOWN_BYTES 60

class CShareFileAndEmail : public CNewShareLinkPage {
public:
    explicit CShareFileAndEmail(CWnd* pParent = nullptr);
    ~CShareFileAndEmail() override;

    // 1 when the record took the mail, 0 when an address was refused (the record unchanged).
    int CollectMailFields();
    // Shows a new link.
    void FormatLinkText(const CString& link);
    const CString& GetLink() const { return m_strLink; }
    // The link as the control shows it (without the markup).
    const CString& GetShownLink() const { return m_strShownLink; }
    BOOL RecipientsHoldText() const { return m_bRealText; }
    // The text in the program's code page as the clipboard's CF_TEXT (an empty text leaves
    // the clipboard as it was).
    static void CopyTextToClipboard(HWND owner, const CString& text);
    void CopyLinkToClipboard();
    void OpenLink();

    // The link's display form: every "&" doubled, cut after 60 bytes of the ANSI form.
    static CString ShownLinkText(const CString& link);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    afx_msg LRESULT OnPickAddresses(WPARAM wParam, LPARAM lParam);
    afx_msg void OnRecipientsChanged();
    afx_msg void OnRecipientsFocus();
    afx_msg void OnRecipientsBlur();
    afx_msg void OnLinkClicked(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnCopy();
    afx_msg void OnDetails();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    CShareFileMainDlg* Host() const;
    void ShowCounts();

    ShareLinkRequest* m_pRecord = nullptr;
    CString m_strMessage;
    CString m_strRecipients;
    CString m_strLink, m_strShownLink;
    CString m_strSubject;
    CRect m_rcLink;
    std::vector<CString> m_Addresses;
    BOOL m_bRealText = FALSE;
    int m_nMailKind = 0;
    BOOL m_bCompletionArmed = TRUE;
    int m_nPendingCompletion = -1;
    int m_nFolders = 0, m_nFiles = 0;
    int m_nPickedFolders = 0, m_nPickedFiles = 0, m_nFilteredFolders = 0, m_nFilteredFiles = 0,
        m_nFailedFolders = 0, m_nFailedFiles = 0;

    CKestEditVC m_editTo, m_editSubject, m_editLinkName;
    CEdit m_editMessage;
    CLinkCtrl m_link;
    CBCGPButton m_btnCopy, m_btnNote, m_btnDetails;
    TextHyperlink m_linkTo;
    CFont m_fontText;
};
