#include "DialogTitleStrip.h"

#include "DpiScale.h"

int TelvaTitleStripBottom() {
    return static_cast<int>(28 * TelvaGetDpiScale() + 1);
}

bool TelvaIsInTitleStrip(const CWnd& dialog, CPoint screenPoint) {
    CPoint pt = screenPoint;
    dialog.ScreenToClient(&pt);
    CRect client;
    dialog.GetClientRect(&client);
    return pt.x >= client.left && pt.x < client.right && pt.y >= client.top &&
           pt.y <= TelvaTitleStripBottom();
}
