// The small steps the prompts share: their Tahoma fonts at the screen's scale, a control's
// place in the dialog, the height of a control's text wrapped at its width, and the frame
// drawn behind them (border, title band and the line under it).
#pragma once

#include "AfxGdi.h"
#include "Wnd.h"

class CBCGPButton;

namespace telvaprompt {

// Pixels at the screen's scale.
int Scaled(double pixels);
// Tahoma of the height (pixels at scale 1, times the scale).
void MakeTahoma(CFont& font, int pixels);
// The control's rectangle in the dialog's client coordinates (empty when it is missing).
CRect RectOf(const CWnd& dialog, int id);
// The height the control's text takes wrapped at the control's width, in its font.
int WrappedHeight(CWnd& control);
// Moves a control to (x, y), keeping its size, or to the rectangle.
void MoveTo(CWnd& dialog, int id, int x, int y);
void Place(CWnd& dialog, int id, const CRect& rect);
// Makes the dialog's client area end at `bottom`.
void SetClientBottom(CWnd& dialog, int bottom);
// The close mark of the title band: the message box's close icons at 8 px, flat and
// transparent, placed as a 10-px square 12 px from the right edge, centred in the 28-px band.
void SetUpCloseButton(CWnd& dialog, CBCGPButton& button, int id);
// OK (or Apply) 8 px left of Cancel, Cancel 35 px from the right edge and 25 px above the
// bottom of the client area.
void PlaceOkCancel(CWnd& dialog, int okId, int cancelId);
// The 1-pixel border in RGB(176,176,176), the title band in RGB(240,240,240) and the line in
// RGB(221,221,221) under it, on white.
void DrawFrame(CWnd& dialog, CDC& dc);

} // namespace telvaprompt
