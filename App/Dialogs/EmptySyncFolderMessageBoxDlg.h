// CEmptySyncFolderMessageBoxDlg: asked when one side of a folder pair lost all its files.
// Copy, Delete, Pause and Check again end it with their results (0x10000000 to 0x40000000),
// Escape and the main window's close of its dialogs with IDCANCEL, which the pair takes as
// Pause. The opener sets the side that was emptied, the message and the two paths.
#pragma once

#include "KestButton.h"
#include "PopupDialog.h"
#include "ToolTipStatic.h"
#include "TransparentStatic.h"

#define EMPTY_FOLDER_COPY 0x10000000
#define EMPTY_FOLDER_DELETE 0x20000000
#define EMPTY_FOLDER_PAUSE 0x30000000
#define EMPTY_FOLDER_CHECK_AGAIN 0x40000000

class CEmptySyncFolderMessageBoxDlg : public CTelvaPopupDlg {
public:
    explicit CEmptySyncFolderMessageBoxDlg(CWnd* pParent = nullptr);
    ~CEmptySyncFolderMessageBoxDlg() override;

    // The message of the string id (when it has one) under the heading "Warning".
    void SetMessage(UINT textId);

    CString m_strTitle, m_strMessage, m_strShareFolder, m_strDataPath;
    int m_bLocalEmpty = 0;
    int m_bNasEmpty = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnCopy();
    afx_msg void OnDelete();
    afx_msg void OnPause();
    afx_msg void OnCheckAgain();
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void LayoutButtons();

    CToolTipStatic m_shareFolder, m_dataPath;
    CTransparentPic m_icon;
    CKestButton m_btnCopy, m_btnDelete, m_btnPause, m_btnCheckAgain;
    CFont m_fontText;
};
