// A large choice button: an icon at the left, a title and below it a grey description of
// one or more lines, in a thin light-grey frame (rounded when asked) that turns blue under
// the mouse. Without description style it is a frameless button with its content centred.
// Owners set the members below, give the base an image (with hot and disabled variants),
// switch its focus rectangle off and turn on the hand cursor.
#pragma once

#include "MFCButton.h"

class CDescriptionButton : public CBCGPButton {
    DECLARE_DYNAMIC(CDescriptionButton)
public:
    CDescriptionButton();
    ~CDescriptionButton() override;

    BOOL m_bRoundCorners = FALSE;
    BOOL m_bDescriptionStyle = FALSE;
    CString m_strDescription;
    // Tahoma of -13 pixels at the screen's scale, made at the first drawing that needs them.
    CFont* m_pTitleFont = nullptr;
    CFont* m_pDescriptionFont = nullptr;

protected:
    // The background is the base's: the face colour (or the parent's background when
    // transparent), and the highlight of a checked button.
    void OnDrawBorder(CDC* pDC, CRect& rectClient, UINT uiState) override;
    void OnDraw(CDC* pDC, const CRect& rect, UINT uiState) override;
};
