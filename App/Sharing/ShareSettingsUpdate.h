// CShareSettingsUpdate: the share-link dialog's settings page: the host the link uses (or
// the cloud relay link), https, uploads into a shared folder, the link name, an expiry day
// and a password with its "Random" generator. Every change marks it modified, so the host
// offers "Apply"; the host collects the settings, applies them on the NAS and then has the
// page build the link's new address. The page itself sends nothing.
#pragma once

#include "KestButton.h"
#include "KestComboBox.h"
#include "KestEditVC.h"
#include "LineStaticCtrl.h"
#include "NewShareLinkPage.h"

#include "CommonControls.h"

#include <vector>

class CShareFileMainDlg;
class ISessionService;
struct ShareLinkRequest;

// The upload box's place is given to the controls below it when it is hidden.
#define SHARE_UPLOAD_ROW_PIXELS 25
// Random passwords: their length and alphabet.
#define SHARE_RANDOM_PASSWORD_CHARS 12
extern const wchar_t kSharePasswordAlphabet[];

class CShareSettingsUpdate : public CNewShareLinkPage {
public:
    explicit CShareSettingsUpdate(CWnd* pParent = nullptr);
    ~CShareSettingsUpdate() override;

    ISessionService* m_pSession = nullptr;
    BOOL m_bModified = FALSE;

    void FillHostList(const std::vector<CString>& hosts);
    // Reads the controls into the members; the modified flag.
    BOOL CollectSettings();
    CString BuildLinkUrl();
    USHORT GetLinkPort(const CString& host, BOOL ssl);
    // Puts the members back into the controls (the user left the page without applying).
    void RestoreControls();
    void OnRandomPassword();

    // The members, after CollectSettings.
    BOOL m_bSSL = FALSE, m_bUpload = FALSE, m_bHasExpiry = FALSE;
    CString m_strPassword, m_strLinkName, m_strChosenHost, m_strLinkUrl;
    LONGLONG m_llExpiry = 0;      // local midnight of the chosen day; 0 for none
    LONGLONG m_llDefaultDate = 0; // the picker's value after initialisation
    std::vector<CString> m_HostList;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    afx_msg void OnHostChanged();
    afx_msg void OnLinkNameChanged();
    afx_msg void OnCheckChanged();
    afx_msg void OnPasswordChanged();
    afx_msg void OnValidUntil();
    afx_msg void OnAlwaysValid();
    afx_msg void OnMore();
    afx_msg void OnRandom();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    CShareFileMainDlg* Host() const;
    void MarkModified();
    void SetPickerTime(LONGLONG when);

    ShareLinkRequest* m_pRecord = nullptr;
    CKestComboBox m_comboHost;
    CKestEditVC m_editLinkName, m_editPassword;
    CDateTimeCtrl m_picker;
    CKestButton m_btnRandom;
    CBCGPButton m_btnMore;
    CLineStaticCtrl m_line;
    CFont m_fontText;
};
