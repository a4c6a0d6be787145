// The please-wait dialog as its callers run it: ended by the caller or by Cancel and the
// Escape key, its animation by the screen's scale beside the message, and the message set
// before or after the window exists.
#include "WaitDlg.h"

#include "ControlTestSupport.h"
#include "DpiScale.h"
#include "TestEnv.h"

#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include <functional>
#include <memory>

namespace {

using win32test::UiDriver;

class WaitDlgTest : public telvatest::TelvaTest {
protected:
    // The scale and the DPI outlive a single test, so both go back to 1.0 and 96 here, even after
    // a test that stopped early.
    void TearDown() override {
        TelvaSetDpiScale(1.0);
        win32test::SetDpi(96);
        telvatest::TelvaTest::TearDown();
    }
    // The result is the code the dialog ended with. Each step has to bring that end about itself,
    // by EndDialog, a key or a click.
    static INT_PTR Run(CWaitDlg& dialog, const std::function<void()>& step) {
        return telvatest::RunModal(dialog, step);
    }
    // Looks the control up through m_hWnd, so it is of use only inside a step, while the window
    // exists.
    static HWND Item(CWaitDlg& dialog, int id) { return ::GetDlgItem(dialog.m_hWnd, id); }
};

TEST_F(WaitDlgTest, WithoutCancelOnlyTheCallerOrTheEscapeKeyEndsIt) {
    CWaitDlg dialog(nullptr, nullptr, FALSE);
    dialog.SetMessage(L"Please wait...");
    EXPECT_EQ(Run(dialog,
                  [&] {
                      EXPECT_FALSE(UiDriver::Visible(Item(dialog, IDCANCEL))) << "no visible button";
                      EXPECT_EQ(UiDriver::Text(Item(dialog, IDC_WAIT_TEXT)), L"Please wait...")
                          << "set before the window existed";
                      // IDOK tells this end apart from Cancel and Escape, which both give IDCANCEL
                      // below.
                      dialog.EndDialog(IDOK);
                  }),
              IDOK);

    // The third argument is FALSE again, so Escape must give IDCANCEL even though no Cancel button
    // is visible.
    CWaitDlg escaped(nullptr, nullptr, FALSE);
    EXPECT_EQ(Run(escaped, [&] { UiDriver().PressKey(escaped.m_hWnd, VK_ESCAPE); }), IDCANCEL);

    CWaitDlg cancelled(nullptr, nullptr, TRUE);
    EXPECT_EQ(Run(cancelled,
                  [&] {
                      HWND cancel = Item(cancelled, IDCANCEL);
                      EXPECT_TRUE(UiDriver::Visible(cancel));
                      EXPECT_TRUE(UiDriver::Enabled(cancel));
                      UiDriver().Click(cancel);
                  }),
              IDCANCEL);
}

TEST_F(WaitDlgTest, TheAnimationFollowsTheScaleBesideTheMessageOnWhite) {
    // The expected size is the largest animation no bigger than 16 times the scale. 1.24 gives
    // 19.84 and stays at 16, 1.25 gives exactly 20, 1.99 gives 31.84 and stays at 24, and 2.5
    // gives 40 but stops at 32, the largest there is.
    struct Case {
        double scale;
        int size; // the placeholder animations 186, 283, 284 and 281 are 16, 20, 24 and 32 pixels
    } cases[] = {{1.0, 16}, {1.24, 16}, {1.25, 20}, {1.5, 24}, {1.99, 24}, {2.0, 32}, {2.5, 32}};
    for (const Case& c : cases) {
        // Set before the dialog is built, and with a new dialog for each case, so no size carries
        // over from the scale before.
        TelvaSetDpiScale(c.scale);
        CWaitDlg dialog(nullptr, nullptr, FALSE);
        Run(dialog, [&] {
            HWND picture = Item(dialog, IDC_WAIT_PICTURE);
            EXPECT_TRUE(UiDriver::Visible(picture));
            const RECT r = UiDriver::Rect(picture), text = UiDriver::Rect(Item(dialog, IDC_WAIT_TEXT));
            EXPECT_EQ(r.right - r.left, c.size) << c.scale;
            EXPECT_EQ(r.bottom - r.top, c.size) << c.scale;
            EXPECT_EQ(r.top, text.top) << "level with the message";
            EXPECT_EQ(UiDriver::Text(Item(dialog, IDC_WAIT_TEXT)), L"") << "an empty message";

            HDC dc = ::GetDC(picture);
            // The dialog answers this message with the brush for the control's background, so
            // sending it by hand reads the colour without waiting for a paint.
            const auto brush = reinterpret_cast<HBRUSH>(
                ::SendMessageW(dialog.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                               reinterpret_cast<LPARAM>(Item(dialog, IDC_WAIT_TEXT))));
            ::ReleaseDC(picture, dc);
            LOGBRUSH lb{};
            ASSERT_TRUE(::GetObjectW(brush, sizeof(lb), &lb));
            EXPECT_EQ(lb.lbColor, RGB(255, 255, 255)) << "every child on white";
            dialog.EndDialog(IDOK);
        });
    }
    // The loop leaves the scale at 2.5.
    TelvaSetDpiScale(1.0);
    CWaitDlg dialog(nullptr, nullptr, FALSE);
    Run(dialog, [&] {
        bool stretched = false;
        RECT client{};
        ::GetClientRect(dialog.m_hWnd, &client);
        // Only a blit whose rectangle equals the client area exactly counts; a bitmap drawn at
        // another size or offset does not.
        for (const auto& op : UiDriver().Drawing(dialog.m_hWnd, false))
            if (op.kind == win32::DrawKind::Blit && ::EqualRect(&op.rect, &client))
                stretched = true;
        EXPECT_TRUE(stretched) << "the background bitmap over the whole client area";
        dialog.EndDialog(IDOK);
    });
}

TEST_F(WaitDlgTest, AMessageSetWhileItRunsReplacesTheTextAtOnce) {
    CWaitDlg dialog(nullptr, nullptr, TRUE);
    dialog.SetMessage(L"Connecting...");
    Run(dialog, [&] {
        EXPECT_EQ(UiDriver::Text(Item(dialog, IDC_WAIT_TEXT)), L"Connecting...");
        dialog.SetMessage(L"Saving the settings...");
        // Read straight after the call, so SetMessage itself has to update the control.
        EXPECT_EQ(UiDriver::Text(Item(dialog, IDC_WAIT_TEXT)), L"Saving the settings...");
        // A null message clears the text and leaves the dialog running.
        dialog.SetMessage(nullptr);
        EXPECT_EQ(UiDriver::Text(Item(dialog, IDC_WAIT_TEXT)), L"");
        dialog.EndDialog(IDOK);
    });
}

} // namespace
