// SpaceSavingSettingDlg: the preferences' "Free up space" page. It holds the automatic
// free-up of the space-saving pairs (on or off, by free disk space or by frequency), which the
// container reads and the controller stores with Apply or OK; it starts a free-up at once,
// shows whether one runs or what the last one freed and when, and links to the system's
// Storage Sense and to the paired-folder manager. Without cloud files only the links stay.
#pragma once

#include "KestButton.h"
#include "KestComboBox.h"
#include "LineStaticCtrl.h"
#include "PictureEx.h"
#include "SettingsPageSupport.h"
#include "TelvaPage.h"

// Posted by the controller when a free-up starts and when it ends.
#define WM_TELVA_FREE_UP_STATE_CHANGED (WM_USER + 2151)

class SpaceSavingSettingDlg : public CTelvaBaseSettingPage {
public:
    explicit SpaceSavingSettingDlg(CWnd* pParent = nullptr);
    ~SpaceSavingSettingDlg() override;

    // The free-space thresholds offered, in per cent.
    static constexpr int kPercentages[] = {5, 10, 15, 20, 25, 30};
    // Mirrors the automatic free-up check box.
    BOOL m_bAutoFreeUp = FALSE;

    // The busy picture, the status lines and "Free Up Space Now" from the controller's state.
    void RefreshFreeUpStatus();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override { PostOK(); }
    void OnCancel() override { PostCancel(); }
    afx_msg void OnFreeUpSpaceNow();
    afx_msg void OnAutoFreeUpToggled();
    afx_msg void OnByFrequency();
    afx_msg void OnBySpace();
    afx_msg void OnComboChange();
    afx_msg void OnClickIntroLink(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnClickPairedFoldersLink(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnFreeUpStateChanged(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    static void OpenStorageSense();
    void Layout();

    CKestButton m_btnOK, m_btnApply, m_btnCancel, m_btnFreeNow;
    CKestComboBox m_boxPercent, m_boxFrequency;
    CPictureEx m_busy;
    CLineStaticCtrl m_lineSeparator;
    telvasettings::PageFonts m_fonts;
    HWND m_hInfoTip = nullptr;
};
