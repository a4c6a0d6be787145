// The program's drop-down list, painted entirely by itself: a white box with a grey frame,
// the selected text and a small filled triangle, and a list of items m_nItemHeight pixels
// high at the screen's scale with a light-blue focus band. AdjustComboDropWidth widens the
// open list of any combo box to its longest item.
#pragma once

#include "AfxGdi.h"
#include "Controls.h"

class CKestComboBox : public CComboBox {
    DECLARE_DYNAMIC(CKestComboBox)
public:
    CKestComboBox();
    ~CKestComboBox() override;

    // The item heights and the box's height for the screen's scale; dialogs call it after
    // filling the box.
    void AdjustItemHeights();
    // The open list shows n items (nothing changes unless the box holds more than n).
    void SetDropDownItemCount(int n);
    // Deletes the items one by one.
    void ResetContent();

    CBrush m_brBack; // face of the closed box
    CFont m_font;    // font of the closed box
    BOOL m_bFocused = FALSE;
    // Unscaled item height; owners may write another before AdjustItemHeights.
    int m_nItemHeight = 30;

protected:
    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) override;

    afx_msg void OnPaint();
    afx_msg BOOL OnReflectSetFocus();
    afx_msg BOOL OnReflectKillFocus();
    DECLARE_MESSAGE_MAP()
};

// Widens the drop-down list of a combo box to its longest item (with a margin of 10 pixels
// at the scale on both sides); a list already wide enough keeps the box's width.
void AdjustComboDropWidth(CComboBox* pCombo);
