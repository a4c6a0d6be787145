#include "DpiScale.h"

#include "Gdi.h"
#include "User.h"

#include <atomic>

namespace {

// Read by the animation threads too, so it is kept whole.
std::atomic<double> g_scale{1.0};

} // namespace

double TelvaGetDpiScale() {
    return g_scale.load(std::memory_order_relaxed);
}

void TelvaSetDpiScale(double scale) {
    g_scale.store(scale > 0 ? scale : 1.0, std::memory_order_relaxed);
}

double TelvaReadScreenDpiScale() {
    const double dpi = TelvaReadScreenDpi();
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

double TelvaReadScreenDpi() {
    HDC screen = ::GetDC(nullptr);
    if (!screen)
        return -1;
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi;
}

int TelvaScaled(double value, double scale) {
    return static_cast<int>(value * scale);
}
