// The two picture guides: the quick start (six steps) and the space-saving guide (three
// steps). One dialog with a step counter, Back and Next, a title, a text and a picture per
// step chosen by the screen's scale; they differ in their steps, the Skip and close buttons,
// how WM_USER+2112 ends them, the picture rules, the space-saving guide's step dots and its
// text link. Each runs modally on a guide thread of its own (QuickStartThread.h).
#pragma once

#include "PopupDialog.h"
#include "SysLinkCtrl.h"

#include <vector>

// The pictures of one step at 100, 125, 150 and 200 per cent.
struct GuideStep {
    UINT unTitle;
    UINT unText;
    UINT unPictures[4];
};

class CGuideDlg : public CTelvaPopupDlg {
public:
    // The step shown, from 1.
    int m_nStep = 1;
    // The picture resource of the step shown and the size it was put in (0 when none).
    UINT m_unPictureId = 0;
    SIZE m_szPicture{0, 0};

    int GetLastStep() const { return static_cast<int>(m_Steps.size()); }

protected:
    CGuideDlg(UINT templateId, std::vector<GuideStep> steps, CWnd* pParent);
    ~CGuideDlg() override;

    BOOL OnInitDialog() override;
    // Shows the buttons, texts and picture of m_nStep.
    virtual void ShowStep(bool first) = 0;

    // The step's title and text; the picture (scaled to `size` unless it is zero) into the
    // picture control.
    void ShowStepTexts();
    void SetPicture(UINT pictureId, SIZE size);
    void PlaceButton(int id, int left, int top, int width = 0);
    CRect ControlRect(int id);

    afx_msg void OnBack();
    afx_msg void OnNext();
    afx_msg void OnFinish();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

    std::vector<GuideStep> m_Steps;
    CFont m_fontTitle, m_fontText, m_fontCaption;
    HBITMAP m_hPicture = nullptr;
};

// The quick start: dialog 534, Skip jumps to the last step, the close button and
// WM_USER+2112 end it with IDOK.
class CQuickStartDlg : public CGuideDlg {
public:
    explicit CQuickStartDlg(CWnd* pParent = nullptr);

    // The picture of a step at scale s: the exact-scale pictures as they are, the others
    // stretched to 762 x 300 times s (size zero: not stretched).
    static void PickPicture(const GuideStep& step, double s, UINT& pictureId, SIZE& size);

protected:
    BOOL OnInitDialog() override;
    void ShowStep(bool first) override;
    INT_PTR CloseResult() const override { return IDOK; }
    afx_msg void OnSkip();
    DECLARE_MESSAGE_MAP()
};

// The space-saving guide: dialog 1670, the picture in a left panel, three step dots, the
// text a link to the maker's tutorial; WM_USER+2112 ends it with IDCANCEL.
class CCloudQuickStartDlg : public CGuideDlg {
public:
    explicit CCloudQuickStartDlg(CWnd* pParent = nullptr);

    // The picture of a step at scale s for a panel of `panel`: 100 per cent as it is, the
    // others stretched to the panel, none above 200 per cent (id 0).
    static void PickPicture(const GuideStep& step, double s, SIZE panel, UINT& pictureId, SIZE& size);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void ShowStep(bool first) override;
    INT_PTR CloseResult() const override { return IDCANCEL; }
    CSysLinkCtrl m_linkText;
    afx_msg LRESULT OnLinkClick(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};
