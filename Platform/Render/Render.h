// The renderer of the window layer: it replays a window's recorded drawing (and that of
// its visible children) onto a cairo image, so a window can be looked at as a PNG file
// without any display, and onto the display's windows. Text is drawn in DejaVu Sans,
// standing in for the UI fonts the program asks for by name; `RendererMetrics` measures
// that face, and once installed as the layer's text-metrics provider the controls lay their
// text out with the widths it is drawn with. Linked by tests and tools, and by the display
// library: the program draws through it only with a display.
#pragma once

#include "GdiRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace render {

// Measures text in the face the renderer draws; safe to call from any thread.
class RendererMetrics final : public win32::TextMetricsProvider {
public:
    RendererMetrics();
    ~RendererMetrics() override;
    void Metrics(const LOGFONTW& font, TEXTMETRICW& metrics) override;
    int Advance(const LOGFONTW& font, wchar_t ch) override;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Installs `RendererMetrics` as the window layer's text-metrics provider (before the windows
// to be drawn are created, so that their layout uses it).
void UseRendererMetrics();

// An image: 32-bit pixels 0xAARRGGBB, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    uint32_t Pixel(int x, int y) const {
        return argb[static_cast<size_t>(y) * static_cast<size_t>(width) + x];
    }
};

// A window with its visible children, at its window size: the client drawing placed where
// the client area lies in the window, the frame drawing around it. Empty for a window that
// is none.
Image RenderWindow(HWND hwnd);
// One recorded drawing onto an image of the given size (the drawing's origin at 0, 0).
Image RenderDrawing(const win32::Drawing& drawing, int width, int height);
// What RenderWindow draws, onto any cairo context of the window's size: the background,
// then the drawing (in client coordinates) with the client area at `client`.
void DrawWindowFrame(cairo_t* cr, const win32::Drawing& drawing, int width, int height, POINT client);
// Writes the image as a PNG file; false with `error` telling why.
bool WritePng(const Image& image, const std::string& path, std::string& error);

} // namespace render
