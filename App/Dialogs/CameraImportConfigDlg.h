// CCameraImportConfigDlg: the device import wizard, shown modally by the import worker on
// its own thread. While it starts it walks the USB tree on a detection thread to learn
// whether the drive the import was started for belongs to the maker's portable storage
// device: a camera or memory card gets the intro page alone ("Import"), the device (or a
// start from the tray) the intro page and the device's three pages. "Import" ends it with
// 1387; Cancel, the close button and the worker's IDCANCEL with 2. The worker reads the
// device-found flag, the device id and the last page's values afterwards.
#pragma once

#include "KestButton.h"
#include "NewImportWizDialog.h"
#include "PictureEx.h"
#include "USBEnumerater.h"

#include "DialogFontScaler.h"
#include "MFCButton.h"

#include <memory>

class IMainWindowService;
class ISessionService;
class CCameraImportDlg;
class CMibbleImportSettings1;
class CMibbleImportSettings2;
class CMibbleImportSettings3;

#define WM_IMPORT_PREPARE (WM_USER + 900)
#define WM_IMPORT_START_DETECTION (WM_USER + 901)
#define WM_IMPORT_DETECTION_DONE (WM_USER + 902)

class CCameraImportConfigDlg : public CNewImportWizDialog {
public:
    explicit CCameraImportConfigDlg(CWnd* pParent = nullptr);
    ~CCameraImportConfigDlg() override;

    // Places Cancel 35 x scale from the right edge and "Import" (1) or "Next >" (0) 10 x
    // scale left of it, "< Back" 10 x scale further left.
    void PlaceButtonsForPage(int flag);
    // The device pages the wizard made (null before the detection made them).
    CMibbleImportSettings3* GetSettingsPage() const { return m_pSettings3; }

    CBrush m_brBackground;
    IMainWindowService* m_pMainWindow = nullptr;
    ISessionService* m_pImportSession = nullptr;
    BOOL m_bDeviceFound = FALSE;
    CString m_strDeviceId;
    CString m_strDrive; // with its trailing backslash; empty from the tray
    BOOL m_bDeviceImportRequest = FALSE;
    BOOL m_bRedetect = FALSE;
    USBEnumerater m_usb;
    HANDLE m_hDetectThread = nullptr;

protected:
    BOOL OnInitDialog() override;
    // One walk of the USB tree (the tests play a walk of their own here).
    virtual void WalkDevices() { m_usb.EnumerateUSBHostControllers(); }

    afx_msg void OnDestroy();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnClose();
    afx_msg LRESULT OnPrepareWizard(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStartDetection(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDetectionDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    static unsigned __stdcall DetectDeviceThreadProc(void* context);
    void LayoutButtons();
    void ShowWaiting(BOOL show);

    CKestButton m_btnImport, m_btnBack, m_btnNext, m_btnCancel;
    DialogFontScaler m_fontScaler;
    CPictureEx m_waiting;
    CBCGPButton m_btnClose;
    CFont m_fontTitle;
    CMibbleImportSettings1* m_pSettings1 = nullptr;
    CMibbleImportSettings2* m_pSettings2 = nullptr;
    CMibbleImportSettings3* m_pSettings3 = nullptr;
};
