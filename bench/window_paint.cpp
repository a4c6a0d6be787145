// What a full repaint of the main page costs on a display, against the renderer's own PNG
// drawing of the same window, at 96 and 192 dpi, on an X server of its own (Xvfb).
//
//   window_paint [frames]      (default 200 frames of each kind per resolution)
//
// A frame of the display: the page is invalidated whole and painted (its WM_PAINT records
// its drawing), the display is handed the frame and has it on the X server (rendered into
// the window's back buffer and copied to the window, a round trip to the server done). A
// frame of the PNG drawing: the same repaint, then the renderer draws the window into an
// image and writes it as a PNG file, as tools/snapshot does. The two kinds alternate, so
// both see the same machine. The parts are timed on their own as well: the repaint alone,
// the rendering alone, the PNG writing alone. The last line gives the ratio of the display's
// median frame to the PNG drawing's, at each resolution.
#include "SnapshotWindows.h"

#include "DpiScale.h"
#include "Render.h"
#include "UserDisplay.h"
#include "XServer.h"

#include "TestHooks.h"
#include "UserTestHooks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Repaint(HWND window) {
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

struct Result {
    int dpi = 0;
    int width = 0, height = 0;
    double display = 0, png = 0, paint = 0, render = 0, write = 0;
};

bool Measure(int dpi, int frames, const std::string& scratch, Result& out) {
    telvatest::XServer server(3200, 2400);
    if (!server.Running()) {
        std::fprintf(stderr, "window_paint: %s\n", server.Error().c_str());
        return false;
    }
    server.SetResources("Xft.dpi:\t" + std::to_string(dpi) + "\n");
    std::string error;
    if (!win32::display::Open(server.Name(), error)) {
        std::fprintf(stderr, "window_paint: %s\n", error.c_str());
        return false;
    }
    TelvaSetDpiScale(dpi / 96.0);
    out.dpi = dpi;
    bool measured = false;
    snapshot::ShootWindows([&](const std::string& name, HWND window) {
        if (name != "main-page")
            return true;
        RECT r{};
        GetWindowRect(window, &r);
        out.width = r.right - r.left;
        out.height = r.bottom - r.top;
        const std::string png = scratch + "/main-page.png";
        std::vector<double> display, drawing, paint, render, write;
        // A few frames of each first, so that caches and the server's buffers are warm.
        for (int i = -5; i < frames; ++i) {
            auto t0 = Clock::now();
            Repaint(window);
            if (!win32test::FlushDisplay())
                return false;
            auto t1 = Clock::now();
            Repaint(window);
            auto t2 = Clock::now();
            const render::Image image = render::RenderWindow(window);
            auto t3 = Clock::now();
            if (!render::WritePng(image, png, error))
                return false;
            auto t4 = Clock::now();
            if (i < 0)
                continue;
            display.push_back(Ms(t1 - t0));
            drawing.push_back(Ms(t4 - t1));
            paint.push_back(Ms(t2 - t1));
            render.push_back(Ms(t3 - t2));
            write.push_back(Ms(t4 - t3));
        }
        out.display = Median(display);
        out.png = Median(drawing);
        out.paint = Median(paint);
        out.render = Median(render);
        out.write = Median(write);
        measured = true;
        return true;
    });
    win32::display::Close();
    win32::SetTextMetricsProvider(nullptr);
    TelvaSetDpiScale(1.0);
    return measured;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    if (!telvatest::XServer::Available()) {
        std::fprintf(stderr, "window_paint: Xvfb is not installed (tools/setup installs it)\n");
        return 1;
    }
    char home[] = "/tmp/telva-window-paint-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("window_paint: mkdtemp");
        return 1;
    }
    setenv("TELVA_HOME", home, 1);
    unsetenv("TELVA_HEADLESS");
    win32test::ResetPlatform();
    std::vector<Result> results;
    bool ok = true;
    for (int dpi : {96, 192}) {
        Result r;
        if (!Measure(dpi, frames, home, r)) {
            ok = false;
            break;
        }
        results.push_back(r);
        std::printf("%d dpi, main page %dx%d, median of %d frames: display %.2f ms/frame (%.0f frames/s); "
                    "PNG drawing %.2f ms/frame = repaint %.2f + rendering %.2f + PNG writing %.2f\n",
                    r.dpi, r.width, r.height, frames, r.display, r.display > 0 ? 1000.0 / r.display : 0.0,
                    r.png, r.paint, r.render, r.write);
    }
    win32test::ResetPlatform();
    const std::string rm = std::string("rm -rf '") + home + "'";
    if (std::system(rm.c_str()) != 0)
        std::fprintf(stderr, "window_paint: %s was left behind\n", home);
    if (!ok || results.size() != 2)
        return 1;
    std::printf("display / PNG drawing of the same repaint: %.2f at 96 dpi, %.2f at 192 dpi "
                "(display / repaint and rendering alone: %.2f, %.2f)\n",
                results[0].display / results[0].png, results[1].display / results[1].png,
                results[0].display / (results[0].paint + results[0].render),
                results[1].display / (results[1].paint + results[1].render));
    return 0;
}
