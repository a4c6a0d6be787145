// CTelvaPage: a white page shown inside the page container, with the hooks through which
// the container asks it before and after each change of page. CTelvaBaseSettingPage adds
// the settings pages' header (title, separator, "Settings" label) and tab row.
#pragma once

#include "GlobalSettingInfo.h"
#include "ResizableDialog.h"

#include <vector>

class CTelvaPageDlg;
class IConnectionService;

class CTelvaPage : public CBkDialogST {
public:
    CTelvaPage(UINT nIDTemplate, CWnd* pParentWnd)
        : CBkDialogST(nIDTemplate, pParentWnd), m_nDialogId(nIDTemplate) {}
    ~CTelvaPage() override = default;

    // Hooks of the container, in the order of their slots.
    virtual BOOL OnPageCreate() { return TRUE; }
    virtual void OnPageDestroy() {}
    virtual void HidePopupWindows() {}
    virtual BOOL CanLeavePage() { return TRUE; }
    virtual void OnPageActivated() {}
    virtual BOOL OnWizardCancel() {
        m_bCancelled = TRUE;
        return TRUE;
    }
    virtual BOOL OnWizardFinish() { return TRUE; }
    // The dialog id of the page Back (Next) shows; 0 = the wizard's previous (next) page, -1 = stay.
    virtual int GetBackPageId() { return 0; }
    virtual int GetNextPageId() { return 0; }

    // Switches both scroll bars on and scrolls back to the origin.
    void ResetScrollPosition();

    BOOL OnInitDialog() override;
    // Esc inside a page only notes it; the container decides what happens.
    void OnCancel() override { m_bCancelled = TRUE; }

    BOOL m_bCancelled = FALSE;
    RECT m_rcPage{};
    BOOL m_bCreated = FALSE;
    BOOL m_bActive = FALSE;
    UINT m_nDialogId = 0;
    CBrush m_brBackground;
    CTelvaPageDlg* m_pContainer = nullptr;

protected:
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    DECLARE_MESSAGE_MAP()
};

class CTelvaBaseSettingPage : public CTelvaPage {
public:
    using CTelvaPage::CTelvaPage;

    static constexpr UINT kTitleId = 1542;
    static constexpr UINT kSeparatorId = 1509;
    static constexpr UINT kSettingsLabelId = 1515;
    static constexpr UINT kUnderlineId = 1511;

    void LayoutSectionTitle(int nSelected);
    void LayoutTabButton(UINT nID, int& x, BOOL bSelected);
    // Moves a control down by nOffset (up when negative), keeping its size.
    void MoveControlBy(UINT nID, int nUnused, int nOffset);

    std::vector<UINT> m_tabIds; // the tab buttons in display order

    // ---- the settings pages' protocol with their container

    // The page type each tab shows (0: the tab does nothing), posted with m_unTabMessage
    // to the container.
    std::vector<int> m_tabPageTypes;
    UINT m_unTabMessage = WM_USER + 1527;
    // A setting control was edited: Apply is enabled and the container's changed flag set.
    void MarkDirty();
    // Apply: the main window's Apply runs before this returns; the page's Apply then
    // mirrors the changed flag, greyed after a save and left enabled after a refusal.
    void OnApply();
    // OK and Cancel go to the main window, which saves or leaves the settings.
    void PostOK();
    void PostCancel();
    // The back arrow: the container leaves the settings.
    void OnBack();

    // ---- what the container's save reads beside the pages' controls

    // The proxy page: checks its fields and shows what is wrong; FALSE stops the save.
    virtual BOOL ValidateInput() { return TRUE; }
    // The proxy page: its mode and both sets of proxy fields, into those of the record.
    virtual void GetProxyValues(GlobalSettingInfo& values) const { (void)values; }
    // The advanced page: the cloud-link choice, -1 while none is chosen.
    virtual int GetCloudLinkChoice() const { return -1; }
    // The NAS-setting pages: the connection the page edits.
    virtual IConnectionService* GetPageConnection() const { return nullptr; }
    // The policy page: its chosen conflict policy, whether it shows the sharing-policy combo
    // box, and the combo box's items that stand for the sharing policies 16, 64 and 32.
    virtual int GetChosenConflictPolicy() const { return 0; }
    virtual BOOL IsSharingPolicyShown() const { return FALSE; }
    virtual void GetSharingPolicyItems(int& item16, int& item64, int& item32) const {
        item16 = item64 = item32 = -1;
    }
    // The advanced page: the connection id of its LAN-sync choice (-1 none); FALSE when the
    // page keeps no choice of its own and its box's selection is the choice.
    virtual BOOL GetLanSyncChoice(int& connectionId) const {
        (void)connectionId;
        return FALSE;
    }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    DECLARE_MESSAGE_MAP()
};
