// CShareFileMainDlg: the share-link dialog for items a user picked in a synchronised
// folder. As it opens it has the NAS make one link for them on a worker, behind the wait
// box; it then shows the mail page (the link, the mail to send) and the settings page
// (host, https, expiry, password, link name, uploads) on two tabs. The main button sends
// the mail through the user's mail program or applies the settings on the NAS. Every
// request goes through the pair's connection's sharing manager.
//
// The request record below is what the pages read and write; the worker threads write it
// and the host lists only while the dialog's own thread waits for them.
#pragma once

#include "KestButton.h"
#include "PopupDialog.h"
#include "ShareLinkItems.h"

#include <atomic>
#include <vector>

class CNewShareLinkPage;
class CShareFileAndEmail;
class CShareSettingsUpdate;
class IConnectionService;
class IPromptDialogService;
class ISessionService;

// The messages of the dialog and its pages.
#define WM_SHARE_CREATE_LINKS (WM_USER + 1803)
#define WM_SHARE_WORK_DONE (WM_USER + 2119)
#define WM_SHARE_MAIN_BUTTON (WM_USER + 1600)

// The kinds of a link's host: the connection's address kinds, 7 for the cloud relay link
// and 9 for other external names.
#define SHARE_HOST_KIND_NONE 0
#define SHARE_HOST_KIND_LAN 1
#define SHARE_HOST_KIND_WAN 2
#define SHARE_HOST_KIND_CLOUD_NAME 3
#define SHARE_HOST_KIND_CLOUD_LINK 7
#define SHARE_HOST_KIND_DEVICE_NAME 8
#define SHARE_HOST_KIND_EXTERNAL 9

// The entry of the host list that stands for a link through the cloud relay service.
extern const wchar_t kCloudLinkHost[];

// The main button's modes.
#define SHARE_MODE_MAIL 0
#define SHARE_MODE_SETTINGS 2

struct ShareLinkRequest {
    CString strSsid;
    CString strLinkUrl;
    CString strHost; // empty for the cloud link
    CString strExpireTime;
    CString strValidityText;
    CString strExpireDateText;
    CString strRecipients;
    CString strPassword;
    CString strLinkName;
    CString strLinkPrefix;
    int nHostKind = 0;
    BOOL bSSL = FALSE;
    BOOL bCloudLink = FALSE;
    BOOL bUploadAllowed = FALSE;
    BOOL bCustomHost = FALSE;
    int nMailKind = 0;
    BOOL bCombinedRequest = FALSE;
    USHORT usPort = 0;
    CString strSubject;
    CString strMessage;
    std::vector<CString> Addresses;
    std::vector<CString> NasPaths;
    LONGLONG llExpiry = 0; // seconds since 1970, 0 until chosen
    BOOL bHasExpiry = FALSE;
    BOOL bSettingsChanged = FALSE;
    BOOL bMailAccepted = FALSE;
    int nMailMode = 2;
};

// The NAS's addresses as the engine reports them: A the cloud host name, B the second
// external name, C the WAN address, D the LAN address, E the address the engine uses
// (without its port), F the LAN addresses, G further external names; the LAN HTTP, LAN
// HTTPS, WAN HTTP and WAN HTTPS ports (0: none reported).
struct ShareLinkAddressInfo {
    CString strCloudName, strExternalName, strWanAddress, strLanAddress, strEngineAddress;
    std::vector<CString> LanAddresses, ExternalNames;
    int nPorts[4] = {0, 0, 0, 0};
};

// The engine's record of the NAS's addresses in that form.
struct NorbAddressInfo;
ShareLinkAddressInfo ShareLinkAddressInfoFrom(const NorbAddressInfo& record);

// The hosts a link may use, their kinds, and the host and kind chosen.
struct ShareLinkHosts {
    std::vector<CString> Hosts;
    std::vector<std::pair<CString, int>> Kinds; // exact-match look-up
    CString strHost;
    int nHostKind = 0;
    BOOL Contains(const CString& host) const; // ignoring case
    int KindOf(const CString& host) const;    // -1 when it has none
};

// The host list of a connection for the address record (BuildLinkHostList's rules).
ShareLinkHosts ChooseLinkHosts(const ShareLinkAddressInfo& info, IConnectionService& connection);

// The port of a link's host: LAN ports for kinds 1 and 8 and for a private IPv4 address of
// kind 0, WAN ports for the rest (https by the flag); the connection's port for the kind
// when the NAS reported none, then the default port.
USHORT ShareLinkPortForHost(const CString& host, BOOL ssl, const int (&ports)[4],
                            IConnectionService& connection);
// The port of a host that is not in the list: a DNS name or anything but a private IPv4
// address takes the WAN port, a private IPv4 address the LAN port; the connection's port
// of that side when the NAS reported none.
USHORT ShareLinkCustomHostPort(const CString& host, BOOL ssl, const int (&ports)[4],
                               IConnectionService& connection);

// The mail's texts: the time zone ("UTC/GMT+5.5" for a bias of -330 minutes), the
// validity line and expiry date text of an expiry, the body of a request, and the
// "mailto:" address with every part encoded.
CString ShareLinkTimeZoneText(LONG biasMinutes);
void FormatShareExpiry(ShareLinkRequest& record, BOOL firstTexts, LONG biasMinutes);
CString BuildShareMailBody(const ShareLinkRequest& record, BOOL firstTexts, const CString& nasAddress);
CString BuildShareMailUrl(const CString& recipients, const CString& subject, const CString& body);
// A month on from the time, the day not clamped (31 January gives 3 March, 2 March in a
// leap year), the time of day kept; local time.
LONGLONG ShareLinkMonthAhead(LONGLONG when);

class CShareFileMainDlg : public CTelvaPopupDlg {
public:
    explicit CShareFileMainDlg(CWnd* pParent = nullptr);
    ~CShareFileMainDlg() override;

    // ---- set by the share thread before DoModal
    ShareItemList m_Items, m_FilteredItems, m_FailedItems;
    int m_nFolders = 0, m_nFiles = 0, m_nFilteredFolders = 0, m_nFilteredFiles = 0, m_nFailedFolders = 0,
        m_nFailedFiles = 0;
    CString m_strBaseFolder; // ends in '\'
    ISessionService* m_pSession = nullptr;
    // Runs the address picker of the mail page.
    IPromptDialogService* m_pDialogs = nullptr;
    std::vector<CNewShareLinkPage*> m_Pages; // the mail page, then the settings page

    // ---- what the pages read and write
    ShareLinkRequest m_Record;
    ShareLinkAddressInfo m_AddressInfo;
    std::vector<CString> m_HostList;
    std::vector<std::pair<CString, int>> m_KindMap;
    int m_nMode = SHARE_MODE_MAIL;
    BOOL m_bMailTabSelected = FALSE;
    LONG m_lClosing = 0; // the cancel flag of the dialog's requests

    IConnectionService* Connection() const;
    // Of each pair of the link texts the first is used with a main window and the
    // connection's mail mode 2, else the second.
    UINT PairText(UINT first, UINT second) const;
    CShareFileAndEmail* MailPage() const;
    CShareSettingsUpdate* SettingsPage() const;
    void SetMainButton(int mode, BOOL enable);
    USHORT GetLinkPortForHost(const CString& host, BOOL ssl);
    void SyncLinkNameToMailPage(const CString& linkName);
    BOOL CreateLinks();
    BOOL ApplyAndMail();
    void FormatExpiryText();
    void BuildMailBody();
    const CString& MailText() const { return m_strMailText; }
    void OnMainButton();
    void OnMailTab();
    void OnSettingsTab();
    // The time-zone bias the texts are formatted with (the system's unless a test set one).
    static void SetTimeZoneBiasForTests(const LONG* bias);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override {}

    afx_msg LRESULT OnCreateLinks(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMainButtonMessage(WPARAM wParam, LPARAM lParam);
    afx_msg void OnMainButtonClicked();
    afx_msg void OnMailTabClicked();
    afx_msg void OnSettingsTabClicked();
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    static unsigned __stdcall CreateandShareLinkProc(void* param);
    static unsigned __stdcall UpdateSettingsandCreateMailThreadProc(void* param);
    // Runs the worker and waits for it as the user does: half a second, then the wait box.
    void RunWorker(unsigned(__stdcall* proc)(void*));
    int CreateLink();
    int UpdateAndMail();
    BOOL BuildLinkHostList();
    void ShowPage(CNewShareLinkPage* page);
    void PlaceTabBar(int tabId);
    void LayoutButtons();

    CString m_strMailText;
    int m_nWorkerResult = -1;
    CDialog* m_pWaitDlg = nullptr;
    CKestButton m_btnMain, m_btnClose;
    CMFCButton m_btnCloseBox;
    CFont m_fontCaption, m_fontTab, m_fontTabBold, m_fontHeading;
};
