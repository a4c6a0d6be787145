// CLogoutDlg: the confirmation asked before a NAS is removed from the program (any kind but
// 0, with the NAS's name in the question) or before a folder pair's sync tasks are deleted
// (kind 0). It only asks: OK ends it with IDOK, Cancel, Escape, its close button and the
// main window's close of its dialogs with IDCANCEL; the caller removes nothing but on IDOK.
#pragma once

#include "KestButton.h"
#include "PopupDialog.h"
#include "TransparentStatic.h"

class CLogoutDlg : public CTelvaPopupDlg {
public:
    CLogoutDlg(int kind, const CString& name, CWnd* pParent = nullptr);
    ~CLogoutDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnClose();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();

    int m_nKind;
    CString m_strName;
    CKestButton m_btnOK, m_btnCancel;
    CBCGPButton m_btnClose;
    CTransparentPic m_icon;
    CFont m_fontCaption, m_fontText;
};
