// The program's borderless dialogs have no caption: each is dragged by the strip along its
// top, 28 pixels at scale 1 (and the line below it).
#pragma once

#include "Wnd.h"

// The bottom of the title strip, in client pixels at the program's scale.
int TelvaTitleStripBottom();
// True when the screen point lies in the dialog's title strip.
bool TelvaIsInTitleStrip(const CWnd& dialog, CPoint screenPoint);
