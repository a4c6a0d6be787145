// The tray icon's two pieces of arithmetic: a balloon's title and text cut to what the
// notification area holds, and the place of the tray pop-up beside the clicked point.
#pragma once

#include "Afx.h"

#include <cstddef>

// The text whole when it is shorter than `limit` characters, else its first 8 characters,
// "..." and its last characters, limit - 1 in all; empty for a null or empty text.
CString TrayCutBalloonText(LPCWSTR text, size_t limit);

// The pop-up's rectangle (W x H) for a click at (x, y): beside the point on the side where
// it fits within the work area; a taskbar off the top or left edge narrows the usable area.
// `taskbar` is null when the taskbar window is not found.
CRect TrayPopupRect(int x, int y, int W, int H, const RECT& workArea, const RECT* taskbar);
