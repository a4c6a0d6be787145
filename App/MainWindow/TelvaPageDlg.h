// CTelvaPageDlg: the window in which every full-size page of the program is shown, one at
// a time below its title strip: the main page, the setup wizard's pages, the preference
// pages and the NAS-setting pages, each kept in a map of its own by page type. Before
// every change of page it asks the page shown whether it may be left, and it titles the
// main window after the mode it is in. The tray window and the main window derive from it,
// so in the program the three are one window.
//
// The main page is added to the main map by the program's start-up, which owns it; the
// other pages come from the page factory (PageFactoryService.h), and the container owns
// and deletes them.
#pragma once

#include "DialogFontScaler.h"
#include "DualPtrArray.h"
#include "KestButton.h"
#include "ResizableDialog.h"
#include "TelvaPage.h"

class IConnectionService;
class IPromptDialogService;
class ISetupConfigPage;
class ISetupSignInPage;

// Posted by the settings pages' tabs with the page type to show: a preference page, a
// NAS-setting page.
#define WM_TELVA_SWITCH_NAS_SETTING_PAGE (WM_USER + 1526)
#define WM_TELVA_SWITCH_PREFERENCE_PAGE (WM_USER + 1527)
// Posted to the main window when the setup wizard ends while the LAN NAS enumeration
// waits to be started again.
#define WM_TELVA_START_NAS_ENUMERATION (WM_USER + 1523)
// Posted to the container when the NAS settings' worker ended: ends its wait dialog.
#define WM_TELVA_SETTINGS_SAVED (WM_USER + 2119)
// Posted to the main page each time it is shown.
#define WM_TELVA_MAIN_PAGE_SHOWN (WM_USER + 2139)

struct NasSettingInfo;

// Saves the masked items of the record for the connection on a worker thread
// (IConnectionService::SaveNasSettings with the sharing policy and the management
// password), which posts WM_TELVA_SETTINGS_SAVED to `notify` at its end; the thread's
// handle, or null when it could not start.
HANDLE TelvaStartNasSettingsWorker(IConnectionService* connection, const NasSettingInfo& record, DWORD mask,
                                   int sharingPolicy, const CString& password, HWND notify);

class CTelvaPageDlg : public CResizableDialog {
public:
    CTelvaPageDlg(UINT nIDTemplate, CWnd* pParentWnd);
    ~CTelvaPageDlg() override;

    BOOL OnInitDialog() override;
    // Binds the five buttons of the button row.
    void DoDataExchange(CDataExchange* pDX) override;

    // Creates the page's window when it has none, leaves the page shown, and shows and
    // fits this one; FALSE when a step fails or the page shown refuses to be left.
    BOOL ActivatePage(CTelvaPage* page);
    // Hides the page shown; FALSE when it refuses to be left, TRUE also when none is shown.
    BOOL DeactivateActivePage();
    CTelvaPage* GetActivePage() const;
    // Fits every created page into the page area below the anchor control.
    void LayoutActivePage();
    void LayoutButtons();
    void SetMainPage();
    CTelvaPage* GetMainPage() const;
    // The setup wizard's first page, which holds the login the wizard builds.
    CTelvaPage* GetSetupConfigPage() const;
    CTelvaPage* GetPage(int pageType) const;
    // The first page of that dialog id among the main, setup and NAS-setting pages (the
    // preference pages are not searched).
    CTelvaPage* GetPageByResourceID(UINT nDialogId) const;

    void CreateSetupPages();
    BOOL StartSetupWizard();
    // pageType: the preference page to show (15 to 18), or -1 for the one remembered.
    void CreatePreferencePages(int pageType);
    // position: 0 to 3, or -1 for the one remembered; another position shows the first.
    BOOL ShowPreferencePage(int position);
    void CreateNASSettingPages(IConnectionService* connection);
    void DestroySetupPages();
    void DestroyPreferencePages();
    void DestroyNASSettingPages();

    // The setup wizard's next page by the active page's answer; TRUE when it was shown.
    BOOL DoWizardNext();
    // Back (12323): the previous setup page by the active page's answer.
    afx_msg void DoBack();
    // Finish (12325): every made setup page agrees, then the main page, or the wizard
    // again when the user wants to add more of the account's devices.
    afx_msg void DoFinish();
    // Cancel (1469): leaves the preferences, the setup wizard (after a question) or the NAS
    // settings.
    void OnCancel() override;

    // Apply or Next (12324): saves the preferences or the NAS settings shown, or takes the
    // setup wizard's next step.
    afx_msg void DoNext();
    // The setup wizard's Next: the next step of the sign-in the active page stands for, or
    // the wizard's next page once it is done.
    void DoSetupNext();
    // OK (12326): saves the preferences or the NAS settings and closes them.
    afx_msg void DoOK();
    // The preference pages' values that differ from the settings in force go to the main
    // window; FALSE, with nothing saved, when a check failed.
    BOOL SavePreferenceSettings();
    // The NAS-setting pages' changes go to their connection through a worker, with the
    // wait dialog when it takes longer than half a second; FALSE, with nothing saved, when
    // the NAS wants its management password and none is known.
    BOOL SaveNASSettingInfo();
    // Ends the wait dialog of a save that runs (the main window's WM_USER+2119).
    void EndWaitDialog();

    // Handlers of WM_TELVA_SWITCH_PREFERENCE_PAGE and WM_TELVA_SWITCH_NAS_SETTING_PAGE
    // (lParam: the page type), which the main window routes here. Both answer 0.
    afx_msg LRESULT SwitchPreferencePage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT SwitchNASSettingPage(WPARAM wParam, LPARAM lParam);

    // ---- members

    CDualPtrArray<CTelvaPage> m_MainPages;
    CDualPtrArray<CTelvaPage> m_SetupPages;
    CDualPtrArray<CTelvaPage> m_NASSettingPages;
    CDualPtrArray<CTelvaPage> m_PreferencePages;
    // The control pages are placed below (0: none, so no page is placed).
    UINT m_nAnchorId = 0;
    CKestButton m_btnCancel;
    CKestButton m_btnApply;
    CKestButton m_btnBack;
    CKestButton m_btnOK;
    CKestButton m_btnFinish;
    BOOL m_bSetupWizardOpen = FALSE;
    BOOL m_bNASSettingOpen = FALSE;
    BOOL m_bPreferenceOpen = FALSE;
    // The position of the preference page shown last, -1 when none.
    int m_nPreferenceIndex = -1;
    // The setup page to show again when the preferences close.
    CTelvaPage* m_pReturnPage = nullptr;
    DialogFontScaler m_FontScaler;
    // Set by the settings pages when the user changes a value.
    BOOL m_bSettingsChanged = FALSE;
    // The management password the user gave for the NAS settings shown, and its number,
    // kept until those pages go.
    CString m_strConfigPassword;
    int m_nConfigPasswordValue = 0;
    // The wait dialog of a save while it runs.
    CDialog* m_pWaitDlg = nullptr;
    // Runs the management-password dialog (none: the dialog counts as cancelled).
    IPromptDialogService* m_pDialogs = nullptr;

protected:
    afx_msg void OnDestroy();
    afx_msg LRESULT OnSettingsSaved(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // Makes the map's pages in their order, each given the connection when there is one;
    // FALSE when one could not be made (those made stay in the map).
    BOOL MakePages(CDualPtrArray<CTelvaPage>& map, IConnectionService* connection);
    // Deletes every page of the map, its window destroyed first.
    void DestroyPages(CDualPtrArray<CTelvaPage>& map);
    // Hides the page shown unless it refuses to be left: FALSE then.
    BOOL LeaveActivePage();
    // The position of the page among the setup pages, -1 when it is not one.
    int SetupPosition(const CTelvaPage* page) const;
    void SetWizardTitle();
    // The first setup page's login, or null.
    ISetupConfigPage* SetupConfigPage() const;
    // The steps of DoSetupNext that the QR-code page (login type 16) and the approval page
    // (32) share.
    void PasswordlessNext(CTelvaPage* page, ISetupSignInPage& signIn, ISetupConfigPage& login, BOOL linked,
                          int loginType);
    void PostNasEnumerationIfPending();
    // The preference pages go (the NAS-setting pages with them when open); the page they
    // were opened over is shown again, or the main page.
    void ClosePreferencePages();
    // The window of the page of that type, or null while it has none.
    HWND PageWindow(int pageType) const;
    // The settings page of that type, or null.
    CTelvaBaseSettingPage* SettingPage(int pageType) const;
    // The rectangle of the anchor control in client coordinates; FALSE without one.
    BOOL AnchorRect(CRect& rc) const;
};
