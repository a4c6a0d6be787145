// What the tests of the program's controls share: a test with a host window to put
// controls on, text metrics of a fixed width (every character 10 pixels, a line the
// font's height) so that sizes are easy to state, the DPI scale set for one test, and
// readers of the recorded drawing.
#pragma once

#include "DpiScale.h"
#include "TestEnv.h"

#include "Afx.h"
#include "GdiRecord.h"
#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace telvatest {

class TenPixelMetrics : public win32::TextMetricsProvider {
public:
    void Metrics(const LOGFONTW& font, TEXTMETRICW& tm) override {
        const int h = font.lfHeight ? std::abs(static_cast<int>(font.lfHeight)) : 12;
        tm = TEXTMETRICW{};
        tm.tmHeight = h;
        tm.tmAscent = h * 4 / 5;
        tm.tmDescent = h - tm.tmAscent;
        tm.tmAveCharWidth = 10;
        tm.tmMaxCharWidth = 10;
        tm.tmWeight = font.lfWeight;
    }
    int Advance(const LOGFONTW&, wchar_t) override { return 10; }
};

// The parent of the controls under test: it notes the user messages and commands it gets.
class RecordingHost : public CWnd {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Message> messages;
    std::vector<UINT> Of(UINT first, UINT last) const {
        std::vector<UINT> out;
        for (const Message& m : messages)
            if (m.message >= first && m.message <= last)
                out.push_back(m.message);
        return out;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message >= WM_USER || message == WM_COMMAND)
            messages.push_back(Message{message, wParam, lParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Runs a modal dialog with `step` at its first idle; a dialog the step leaves open ends
// with -2, so a fault fails the test instead of hanging it.
template <class Dialog, class Step> INT_PTR RunModal(Dialog& dialog, const Step& step) {
    auto alive = std::make_shared<bool>(true);
    win32test::WhenIdle(GetCurrentThreadId(), [&dialog, step, alive] {
        if (!*alive || !dialog.m_hWnd)
            return;
        step();
        if (dialog.m_hWnd && (dialog.m_nFlags & WF_CONTINUEMODAL))
            dialog.EndDialog(-2);
    });
    const INT_PTR result = dialog.DoModal();
    *alive = false;
    return result;
}

class ControlTest : public TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32::SetTextMetricsProvider(std::make_shared<TenPixelMetrics>());
        ASSERT_TRUE(m_host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400,
                                    nullptr, nullptr));
    }
    void TearDown() override {
        if (m_host.m_hWnd)
            m_host.DestroyWindow();
        AfxDeleteTempObjects();
        win32::SetTextMetricsProvider(nullptr);
        TelvaSetDpiScale(1.0);
        TelvaTest::TearDown();
    }
    // The scale of the program and of the screen (so images are drawn at it too).
    static void Scale(double scale) {
        TelvaSetDpiScale(scale);
        win32test::SetDpi(static_cast<int>(96 * scale));
    }
    // A standard control on the host, subclassed by `control`.
    template <class T>
    void Put(T& control, const wchar_t* cls, const wchar_t* text, DWORD style, RECT r, int id) {
        HWND h = ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                   r.right - r.left, r.bottom - r.top, m_host.m_hWnd,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        ASSERT_TRUE(h);
        ASSERT_TRUE(control.SubclassWindow(h));
    }
    static win32::Drawing Drawn(HWND h) { return win32test::UiDriver().Drawing(h, false); }
    static std::vector<win32::DrawOp> OfKind(const win32::Drawing& d, win32::DrawKind kind) {
        std::vector<win32::DrawOp> out;
        for (const auto& op : d)
            if (op.kind == kind)
                out.push_back(op);
        return out;
    }
    static const win32::DrawOp* TextOp(const win32::Drawing& d, const std::wstring& text) {
        for (const auto& op : d)
            if (op.kind == win32::DrawKind::Text && op.text == text)
                return &op;
        return nullptr;
    }

    RecordingHost m_host;
};

} // namespace telvatest
