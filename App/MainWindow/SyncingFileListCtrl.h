// The controls that show transfers in progress: the tray pop-up's list of files being
// synchronized (one tile per file with a thin bar under its first line), that bar, and the
// copy dialog's remaining-time text, estimated again from what was copied so far.
#pragma once

#include "TransferItem.h"

#include "Afx.h"
#include "CommonControls.h"
#include "ListCtrl.h"

class CSyncingFileProgressCtrl;

// The item data of each row of the syncing list. The tray pop-up allocates, fills and frees
// it; the list makes the row's bar the first time the row is drawn, and the pop-up destroys
// the bar with the record.
struct SyncingFileItem {
    LPARAM nKey = 0;                               // the main window's key of the transfer
    TransferItem transfer;                         // a copy of the main window's record
    CSyncingFileProgressCtrl* pProgress = nullptr; // owned
};

// A flat bar: a sunken frame, a light track and the part done in blue, without visual
// styles.
class CSyncingFileProgressCtrl : public CProgressCtrl {
public:
    CSyncingFileProgressCtrl() = default;
    ~CSyncingFileProgressCtrl() override = default;

    static constexpr COLORREF kTrack = RGB(227, 229, 232);
    static constexpr COLORREF kBar = RGB(41, 121, 255);

protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CSyncingFileListCtrl : public CBCGPListCtrl {
public:
    CSyncingFileListCtrl() = default;
    ~CSyncingFileListCtrl() override = default;

    // The horizontal scroll bar is kept away while set (on once the list is set up).
    BOOL m_bSuppressHScroll = FALSE;

protected:
    void PreSubclassWindow() override;
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp);
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    // Columns, full-row selection and fixed tiles; FALSE when the list does not take them
    // yet (a window still being made, which its WM_CREATE sets up).
    BOOL Init();
    void PlaceBar(int row, HDC dc);
    BOOL m_bInitDone = FALSE;
};

// The remaining time of a copy, "hh:mm:ss", estimated at most once per second of copying
// and only once enough arrived at the last rate. The owner sets the total and the start
// time (seconds since 1970, UTC), sets the amount done to 0 when a copy begins, calls Reset
// and feeds UpdateEstimate with each amount copied.
class CEstimateTimeStatic : public CStatic {
public:
    CEstimateTimeStatic();
    ~CEstimateTimeStatic() override;

    void Reset();
    void UpdateEstimate(double copied);
    // Seconds since 1 January 1970 (UTC) on the platform's clock.
    static LONGLONG NowSeconds();

    CBrush m_brBackground;
    COLORREF m_clrBackground;
    COLORREF m_clrText = RGB(0, 0, 0);
    LONGLONG m_llLastElapsed = 0;
    double m_dTotal = 0;
    CString m_strShown;
    double m_dDone = 0;
    double m_dSinceLast = 0;
    double m_dRate = 1.0;
    LONGLONG m_llStartTime = 0;

protected:
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};
