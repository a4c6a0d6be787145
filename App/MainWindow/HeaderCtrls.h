// The flat column headers of the program's lists: a light grey band, thin grey dividers and
// a grey bottom line, the titles left-aligned in the header's font. A list puts one in place
// of its list view's own header by subclassing the header window.
//
// The headers read each item's image field (HDI_IMAGE) as a code, not as an index into an
// image list: in the first column of a check header 2 is checked and anything else
// unchecked; elsewhere the down chevron's index + 1 shows the down chevron and the up
// chevron's index + 1 the up one (1 and 2 when both icons loaded), anything else nothing.
#pragma once

#include "AfxGdi.h"
#include "ImageList.h"
#include "ListCtrl.h"

// Posted by a check header to its notify window when its box is clicked: wParam 0, lParam 1
// when the box is now checked, 0 when it is now clear.
#define WM_TELVA_HEADER_CHECK (WM_USER + 3500)

// The plain header: titles only.
class CCustomHeadCtrl : public CHeaderCtrl {
    DECLARE_DYNAMIC(CCustomHeadCtrl)
public:
    CCustomHeadCtrl() = default;
    ~CCustomHeadCtrl() override = default;

protected:
    afx_msg void OnPaint();
    afx_msg LRESULT OnLayout(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

// What the check header and the list header share: the two chevrons, loaded from the
// program's icons 809 (down) and 810 (up).
class CChevronHeadCtrl : public CHeaderCtrl {
    DECLARE_DYNAMIC(CChevronHeadCtrl)
public:
    CChevronHeadCtrl();
    ~CChevronHeadCtrl() override;

    int m_nDownImage = -1; // -1 when the icon could not be loaded
    int m_nUpImage = -1;
    CImageList m_sortImages;
};

// A check box in place of the first column's title, which checks or clears every row.
class CCheckHeadCtrl : public CChevronHeadCtrl {
    DECLARE_DYNAMIC(CCheckHeadCtrl)
public:
    CCheckHeadCtrl() = default;
    ~CCheckHeadCtrl() override = default;

    // From the owning list's LVN_COLUMNCLICK: a click on column 0 toggles the box and tells
    // the notify window; any other column changes nothing.
    void OnColumnClick(NMLISTVIEW* pNotify, LRESULT* pResult);
    // Only 1 checks the box; every other value clears it. Posts nothing.
    void SetCheckState(int bChecked);
    // Whether the box is checked now.
    BOOL GetCheckState() const;

    CWnd* m_pNotifyWnd = nullptr; // not owned; written by the owning list or dialog

protected:
    afx_msg void OnPaint();
    afx_msg LRESULT OnLayout(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

// Titles with an optional sort chevron in any column, set by the owner.
class CListHeaderCtrl : public CChevronHeadCtrl {
    DECLARE_DYNAMIC(CListHeaderCtrl)
public:
    CListHeaderCtrl() = default;
    ~CListHeaderCtrl() override = default;

    // Kind 1 shows the down chevron, 2 the up one; a column past the last (or negative) and
    // any other kind change nothing. Other columns keep their chevrons.
    void SetColumnImage(int nColumn, int nKind);
    // The lists call it on a column click; the chevrons are the owner's to set.
    void SetSortImage(NMLISTVIEW* pNotify, LRESULT* pResult);

protected:
    afx_msg void OnPaint();
    afx_msg LRESULT OnLayout(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

// The check mark of the program's drawn check boxes: a long arm of vertical strokes falling
// to the right's lower middle, then a short arm rising to the left, each stroke
// `strokeHeight` pixels tall, starting at (x, y). The arms have one stroke for each whole
// number below 4 x scale and 3 x scale.
void TelvaDrawCheckTick(CDC& dc, int x, int y, double scale, int strokeHeight);
