// What the settings pages share beside their protocol: their fonts (title, the active and
// the other tabs, the texts), the OK, Apply and Cancel row at the bottom right, the tab
// underline and separator they paint, and the colours of their labels and check boxes.
#pragma once

#include "TelvaPage.h"

#include <initializer_list>

namespace telvasettings {

struct PageFonts {
    CFont title, tabBold, tab, text;
    ~PageFonts();
};

// Sets the page's tab ids with the page types they show, the fonts (title 20 px, the active
// tab bold 14 px, the other tabs 14 px, the listed controls 13 px) and the page buttons'
// places: Cancel 35 px from the right edge and 25 px from the bottom, Apply 8 px to its
// left, OK 8 px left of Apply.
void SetUpPage(CTelvaBaseSettingPage& page, PageFonts& fonts, std::initializer_list<UINT> tabs,
               std::initializer_list<int> tabTypes, int activeTab, std::initializer_list<int> textIds);
// The width of the control's text on one line in its font.
int TextWidth(CWnd& control);
// The tab underline under the active tab and the grey separator line.
void PaintTabLines(CTelvaBaseSettingPage& page, CDC& dc, int activeTab);
// The colours of a control of a settings page: labels RGB(102,102,102), descriptions
// RGB(119,119,119), check boxes RGB(47,47,47) checked and RGB(119,119,119) not, the rest
// RGB(47,47,47), all on the page's white. Null when the control is none of those.
HBRUSH ControlColour(CTelvaBaseSettingPage& page, CDC* pDC, CWnd* pWnd, std::initializer_list<int> labels,
                     std::initializer_list<int> descriptions);

} // namespace telvasettings
