// Writes the program's windows as PNG files for a person to look at, at one resolution:
//   telva_snapshot [--dpi N] --out DIR
// The drawing each window records is replayed by the renderer, whose face also measures
// the text, so what the layout reserved is what the picture shows.
#include "SnapshotWindows.h"

#include "DpiScale.h"
#include "Render.h"

#include "TestHooks.h"
#include "UserTestHooks.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: telva_snapshot [--dpi N] --out DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int dpi = 96;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dpi" && i + 1 < argc)
            dpi = std::atoi(argv[++i]);
        else if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else
            return Usage();
    }
    if (out.empty() || dpi < 48 || dpi > 480)
        return Usage();
    mkdir(out.c_str(), 0755);
    struct stat st {};
    if (stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "telva_snapshot: %s is not a folder\n", out.c_str());
        return 1;
    }
    // The program's settings live in a home of this run only.
    char home[] = "/tmp/telva-snapshot-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("telva_snapshot: mkdtemp");
        return 1;
    }
    setenv("TELVA_HOME", home, 1);
    win32test::ResetPlatform();
    render::UseRendererMetrics();
    TelvaSetDpiScale(dpi / 96.0);
    // A screen of that density: as many more pixels, so that a window fits on it as it does
    // at 96 dpi on a full-HD screen.
    const double scale = dpi / 96.0;
    win32test::ScreenConfig screen;
    const int width = static_cast<int>(1920 * scale), height = static_cast<int>(1080 * scale);
    const int taskbar = static_cast<int>(40 * scale);
    screen.bounds = RECT{0, 0, width, height};
    screen.workArea = RECT{0, 0, width, height - taskbar};
    screen.taskbar = RECT{0, height - taskbar, width, height};
    win32test::SetScreen(screen);
    win32test::SetDpi(dpi);

    bool ok = snapshot::ShootWindows([&](const std::string& name, HWND window) {
        const std::string path = out + "/" + name + ".png";
        std::string error;
        if (!render::WritePng(render::RenderWindow(window), path, error)) {
            std::fprintf(stderr, "telva_snapshot: %s\n", error.c_str());
            return false;
        }
        std::printf("%s\n", path.c_str());
        return true;
    });
    win32test::ResetPlatform();
    const std::string rm = std::string("rm -rf '") + home + "'";
    if (std::system(rm.c_str()) != 0)
        std::fprintf(stderr, "telva_snapshot: %s was left behind\n", home);
    return ok ? 0 : 1;
}
