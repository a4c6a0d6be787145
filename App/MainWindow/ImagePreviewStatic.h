// A picture of a file in a static control: the photo itself, scaled to fill the control
// (centred, its overflow cut at the edges), when the application counts the file's
// extension as a photo type, or the placeholder picture otherwise. It draws with GDI+
// straight onto its window.
#pragma once

#include "Controls.h"
#include "GdiPlus.h"

class GpGraphics;

class CImagePreviewStatic : public CStatic {
    DECLARE_DYNAMIC(CImagePreviewStatic)
public:
    CImagePreviewStatic() = default;
    ~CImagePreviewStatic() override;

    // Draws the picture of m_strImagePath; the drawing-item structure is not read.
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    // The GDI+ drawing surface on the control's window, made once after subclassing: FALSE
    // without a window. TRUE also when GDI+ refused one; nothing can be drawn then.
    virtual BOOL InitGraphics();
    // Keeps the path and draws at once; an empty path keeps the picture there is.
    void SetImagePath(CString strPath);

    CString m_strImagePath;
    GpGraphics* m_pGraphics = nullptr;   // owned
    GpStatus m_lastStatus = Gdiplus::Ok; // of the last GDI+ call that failed, Ok when none did

private:
    void DrawPlaceholder(const CRect& client);
};
