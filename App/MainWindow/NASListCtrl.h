// The main page's list of linked NAS devices: one tile per connection with a large state
// icon, the NAS's name in bold, its address and user name. A connection with share
// invitations waiting shows an amber badge with their number beside its name; a click on
// the badge asks the main page to open the sharing centre. The page's current row stays
// highlighted in the list's own colours, and a click on empty space never clears it. The
// main page fills the rows, picks each row's icon and keeps the current row; the list
// draws them and handles the mouse.
#pragma once

#include "Afx.h"
#include "ImageList.h"
#include "ListCtrl.h"

class IConnectionService;

// To the parent: a right click on a row (sent, lParam the click's NMITEMACTIVATE), and a
// click on a badge (posted, wParam 0, lParam 1).
#define WM_TELVA_NAS_LIST_RIGHT_CLICK (WM_USER + 790)
#define WM_TELVA_NAS_LIST_BADGE_CLICK (WM_USER + 2137)

// The item data of each row. The main page allocates it with the row's connection and
// frees it when the list reports the row's deletion, destroying its tooltip first; the
// list writes the badge fields.
struct NASListItemData {
    IConnectionService* pConnection = nullptr;
    // The badge in client coordinates; all zero while none is shown.
    LONG nBadgeLeft = 0, nBadgeTop = 0, nBadgeRight = 0, nBadgeBottom = 0;
    HWND hToolTip = nullptr;
};

// The state icons, in the order they join the normal image list.
enum NASListIcon {
    kNasIconIdle,
    kNasIconBusy,
    kNasIconError,
    kNasIconMaxFiles,
    kNasIconPaused,
    kNasIconNotEnabled,
    kNasIconDisconnected,
    kNasIconMaintenance,
    kNasIconCount
};

class CNASListCtrl : public CBCGPListCtrl {
public:
    CNASListCtrl() = default;
    ~CNASListCtrl() override;

    // The image-list index of a state icon; -1 until the list is set up.
    int IconIndex(NASListIcon icon) const { return m_nIconIndex[icon]; }

    CImageList m_imgNormal, m_imgSmall;
    int m_nIconIndex[kNasIconCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // The row the main page treats as selected; written by the page alone.
    int m_nCurrentRow = -1;
    BOOL m_bSuppressHScroll = FALSE;
    // Made only when the list is created as a window of its own.
    CFont* m_pBoldFont = nullptr;
    HFONT m_hSavedFont = nullptr;
    HICON m_hBadgeIcon = nullptr;
    CFont* m_pBadgeFont = nullptr;
    BOOL m_bHandCursor = FALSE;

protected:
    void PreSubclassWindow() override;
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDblClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnRightClick(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    BOOL Init();
    void DrawBadge(int row, HDC dc);
    void ReselectCurrentRow();
    // The record of the row under the cursor, when the cursor is on its badge.
    NASListItemData* BadgeUnderCursor();
    NASListItemData* Record(int row) const;
    BOOL m_bInitDone = FALSE;
};
