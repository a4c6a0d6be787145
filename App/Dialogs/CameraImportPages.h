// The pages of the device import wizard: the intro page every import shows, and the three
// pages of the maker's portable storage device (the steps with the detection, the detected
// device with its capacities, and the source, method and conflict policy the import uses).
// Nothing of the choices is stored: each import starts from the defaults.
#pragma once

#include "KestComboBox.h"
#include "NewImportWizPage.h"

#include "DialogFontScaler.h"

class CCameraImportConfigDlg;
class MibbleDeviceInfo;

class CCameraImportDlg : public CNewImportWizPage {
public:
    explicit CCameraImportDlg(CWnd* pParent = nullptr);

    // Sets the title and the description and lays them out again.
    void SetTexts(const CString& title, const CString& description);
    // The title as tall as its wrapped text, the description 30 pixels below it.
    void LayoutTexts();

protected:
    BOOL OnInitDialog() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    DECLARE_MESSAGE_MAP()

private:
    DialogFontScaler m_fontScaler;
    CFont m_fontBoldTitle, m_fontBoldText;
};

// What the three device pages share: the host, the fonts, the painting and the colours.
class CMibbleImportPage : public CNewImportWizPage {
public:
    CMibbleImportPage(UINT nResourceID, CWnd* pParent) : CNewImportWizPage(nResourceID, pParent) {}

protected:
    CCameraImportConfigDlg* Host() const;
    void InitPage(int titleId);
    // "%0.2f GB /%0.2f GB" of the used and total MiB.
    static CString CapacityText(ULONGLONG usedMiB, ULONGLONG totalMiB);
    // The text cut to 60 characters and "..." when it is longer.
    static CString Shortened(const CString& text);
    // The colour of a static text (the title's white aside).
    virtual COLORREF StaticTextColour(int id) const;
    // Pages 427 and 428 fill the steps' box.
    void FillStepsBox(CDC* pDC);

    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

    DialogFontScaler m_fontScaler;
    CFont m_fontPageTitle, m_fontText;
    int m_nTitleId = 0;
};

// Page 427: the three steps; "Next >" asks the host to detect the device again.
class CMibbleImportSettings1 : public CMibbleImportPage {
public:
    explicit CMibbleImportSettings1(CWnd* pParent = nullptr);
    int OnWizardNext() override;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    DECLARE_MESSAGE_MAP()
};

// Page 428: the detected devices, the chosen one's capacities.
class CMibbleImportSettings2 : public CMibbleImportPage {
public:
    explicit CMibbleImportSettings2(CWnd* pParent = nullptr);
    int OnWizardNext() override;
    void ShowCapacity(const CString& deviceId);

    CString m_strSelectedId;
    CKestComboBox m_cbDevice;

protected:
    BOOL OnInitDialog() override;
    COLORREF StaticTextColour(int id) const override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnSelchangeDevice();
    DECLARE_MESSAGE_MAP()

private:
    void ShowDeviceRows(BOOL show);
};

// Page 426: the source, the method and the conflict policy; the worker reads them.
class CMibbleImportSettings3 : public CMibbleImportPage {
public:
    explicit CMibbleImportSettings3(CWnd* pParent = nullptr);
    void ShowSourceCapacity(const CString& deviceId);

    BOOL m_bDirectToNAS = TRUE;
    BOOL m_bInternalStorage = TRUE;
    BOOL m_bSDCard = FALSE;
    int m_nConflictPolicy = 0;
    CKestComboBox m_cbPolicy;

protected:
    BOOL OnInitDialog() override;
    COLORREF StaticTextColour(int id) const override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnDirect();
    afx_msg void OnViaPC();
    afx_msg void OnInternal();
    afx_msg void OnSDCard();
    afx_msg void OnSelchangePolicy();
    DECLARE_MESSAGE_MAP()

private:
    // The radio button as wide as its text plus 20 x DPI / 96, its help button 10 x DPI / 96
    // right of it.
    void LayoutRadioHelp(int radioId, int helpId);
};
