// Lays out a dialog again from its own template at the screen's real resolution: it reads
// the template (an extended dialog template) once more, makes the template's font for that
// resolution, measures the font's dialog base units and then sizes the dialog and moves and
// sizes each control to the template's coordinates converted with those units. So every
// dialog of the program keeps its 9-point Tahoma geometry at any DPI, whatever the system
// made of the template. It changes places and sizes only, never a font.
//
// Dialogs hold one as a member, attach it at the end of their initialisation (after their
// controls are subclassed) and let the destructor detach it.
#pragma once

#include "Afx.h"

#include <cstddef>

class DialogFontScaler {
public:
    DialogFontScaler() = default;
    DialogFontScaler(const DialogFontScaler&) = delete;
    DialogFontScaler& operator=(const DialogFontScaler&) = delete;
    ~DialogFontScaler();

    // hInstance: the module whose resources hold the template (the language file when one
    // is loaded); dDpi: the screen's LOGPIXELSX. Attaching again lays the dialog out again.
    void Attach(HINSTANCE hInstance, HWND hDlg, int nTemplateId, double dDpi);
    void Detach();

    // The template readers, over the template's bytes (`size` of them). A template that
    // ends early, or is no extended template, gives 0 items and no first item.
    static WORD GetItemCount(const BYTE* pTemplate, size_t size);
    // The offset of the first item, 0 when there is none.
    static size_t GetFirstItem(const BYTE* pTemplate, size_t size);
    // The template's font; without DS_SETFONT, 8-point "Tahoma" of weight 400. FALSE for a
    // template that ends before its font does.
    static BOOL GetTemplateFont(const BYTE* pTemplate, size_t size, WORD& wPointSize, BOOL& bHasMenu,
                                WORD& wWeight, BYTE& bItalic, CString& strFaceName);
    // The dialog base units of the font on the device context: horizontal (from the width
    // of the 52 letters) and vertical (the text height).
    static void MeasureBaseUnits(HDC hDC, HFONT hFont, int& nBaseX, int& nBaseY);

private:
    int m_nTemplateId = 0;
    HINSTANCE m_hInstance = nullptr;
    HWND m_hDlg = nullptr;
    HFONT m_hFont = nullptr; // only while Attach measures
};
