// The dialog font scaler on the program's templates: the font it makes at each resolution,
// the dialog's client size and each control's place from the template, the controls it
// cannot match (a removed one ends the pass), controls without an id, the combo box's list
// height, pages inside a container, attaching again, and the template readers themselves.
#include "DialogFontScaler.h"

#include "DpiScale.h"
#include "MainWindowTestResource.h"
#include "TelvaResource.h"
#include "TestEnv.h"

#include "GdiRecord.h"
#include "UserResources.h"
#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using win32test::UiDriver;

// The built-in metrics, noting the height of every font measured.
class RecordingMetrics : public win32::TextMetricsProvider {
public:
    explicit RecordingMetrics(std::shared_ptr<win32::TextMetricsProvider> inner)
        : m_inner(std::move(inner)) {}
    void Metrics(const LOGFONTW& font, TEXTMETRICW& metrics) override {
        heights.push_back(font.lfHeight);
        m_inner->Metrics(font, metrics);
    }
    int Advance(const LOGFONTW& font, wchar_t ch) override { return m_inner->Advance(font, ch); }
    std::vector<LONG> heights;

private:
    std::shared_ptr<win32::TextMetricsProvider> m_inner;
};

class ScalerTest : public telvatest::TelvaTest {
protected:
    void TearDown() override {
        win32::SetTextMetricsProvider(nullptr);
        for (auto& d : m_dialogs)
            if (d->m_hWnd)
                d->DestroyWindow();
        m_dialogs.clear();
        AfxDeleteTempObjects();
        TelvaTest::TearDown();
    }
    CDialog& Open(UINT id, CWnd* parent = nullptr) {
        m_dialogs.push_back(std::make_unique<CDialog>());
        CDialog& d = *m_dialogs.back();
        EXPECT_TRUE(d.Create(id, parent)) << id;
        return d;
    }
    static HINSTANCE Module() { return ::GetModuleHandleW(nullptr); }
    // Every control somewhere else, so only the scaler can put them back.
    static void Scatter(CDialog& d) {
        for (HWND c = ::GetWindow(d.m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
            ::MoveWindow(c, 1, 1, 3, 3, FALSE);
        ::SetWindowPos(d.m_hWnd, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
    }
    static RECT Place(CDialog& d, int id) { return UiDriver::Rect(d.GetDlgItem(id)->m_hWnd); }
    // A template rectangle in dialog units converted with the base units.
    static RECT Converted(int x, int y, int cx, int cy, int bx, int by) {
        auto h = [bx](int v) { return static_cast<int>(v * bx * 0.25 + 0.5); };
        auto v = [by](int u) { return static_cast<int>(u * by * 0.125 + 0.5); };
        return RECT{h(x), v(y), h(x) + h(cx), v(y) + v(cy)};
    }

    std::vector<std::unique_ptr<CDialog>> m_dialogs;
};

MATCHER_P(IsRect, r, "") {
    return arg.left == r.left && arg.top == r.top && arg.right == r.right && arg.bottom == r.bottom;
}

std::string Show(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) +
           "," + std::to_string(r.bottom) + ")";
}

TEST_F(ScalerTest, TheMessageBoxTemplateIsLaidOutFromItsDialogUnitsAtEachResolution) {
    struct Case {
        double dpi;
        LONG fontHeight;
        int bx, by;
    } cases[] = {{96, -12, 6, 12}, {120, -15, 8, 15}, {144, -18, 9, 18}};
    struct Control {
        int id, x, y, cx, cy;
    } controls[] = {{IDOK, 207, 96, 50, 14},     {IDYES, 144, 96, 50, 14}, {IDNO, 207, 96, 50, 14},
                    {IDCANCEL, 206, 96, 50, 14}, {1136, 47, 36, 220, 44},  {1137, 20, 31, 21, 20},
                    {1138, 2, 4, 283, 11},       {1048, 275, 4, 9, 9}};
    for (const Case& c : cases) {
        CDialog& box = Open(IDD_TELVA_MESSAGE_BOX);
        Scatter(box);
        auto metrics = std::make_shared<RecordingMetrics>(win32::CurrentTextMetricsProvider());
        win32::SetTextMetricsProvider(metrics);
        DialogFontScaler scaler;
        scaler.Attach(Module(), box.m_hWnd, IDD_TELVA_MESSAGE_BOX, c.dpi);
        win32::SetTextMetricsProvider(nullptr);
        ASSERT_FALSE(metrics->heights.empty());
        EXPECT_EQ(metrics->heights.front(), c.fontHeight) << "9 points at " << c.dpi << " DPI";

        CRect client;
        box.GetClientRect(&client);
        const RECT size = Converted(0, 0, 288, 125, c.bx, c.by);
        EXPECT_EQ(client.Width(), size.right) << c.dpi;
        EXPECT_EQ(client.Height(), size.bottom) << c.dpi;
        for (const Control& k : controls) {
            const RECT want = Converted(k.x, k.y, k.cx, k.cy, c.bx, c.by);
            EXPECT_THAT(Place(box, k.id), IsRect(want))
                << "control " << k.id << " at " << c.dpi << ": " << Show(Place(box, k.id));
        }
    }
    // 288 x 125 units at 96 DPI (base units 6 and 12).
    CRect client;
    m_dialogs.front()->GetClientRect(&client);
    EXPECT_EQ(client.Width(), 432);
    EXPECT_EQ(client.Height(), 188);
}

TEST_F(ScalerTest, ControlsWithoutAnIdMatchInTemplateOrderAndAComboBoxGetsItsListHeight) {
    CDialog& form = Open(IDD_SCALER_FORM);
    Scatter(form);
    DialogFontScaler scaler;
    scaler.Attach(Module(), form.m_hWnd, IDD_SCALER_FORM, 96);
    std::vector<HWND> statics;
    for (HWND c = ::GetWindow(form.m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (::GetDlgCtrlID(c) == -1)
            statics.push_back(c);
    ASSERT_EQ(statics.size(), 2u);
    EXPECT_THAT(UiDriver::Rect(statics[0]), IsRect(Converted(10, 10, 40, 8, 6, 12)));
    EXPECT_THAT(UiDriver::Rect(statics[1]), IsRect(Converted(10, 30, 40, 8, 6, 12)));
    EXPECT_THAT(Place(form, IDC_SCALER_OK), IsRect(Converted(145, 80, 50, 14, 6, 12)));

    // The combo box keeps its field's height; the height it was given is its list's.
    RECT dropped{};
    form.GetDlgItem(IDC_SCALER_COMBO)
        ->SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_EQ(dropped.bottom - dropped.top, Converted(0, 0, 0, 80, 6, 12).bottom);
}

TEST_F(ScalerTest, ARemovedControlEndsThePassAndTheLaterOnesKeepTheirPlaces) {
    CDialog& form = Open(IDD_SCALER_FORM);
    form.GetDlgItem(IDC_SCALER_EDIT)->DestroyWindow();
    Scatter(form);
    DialogFontScaler scaler;
    scaler.Attach(Module(), form.m_hWnd, IDD_SCALER_FORM, 96);
    HWND first = ::GetWindow(form.m_hWnd, GW_CHILD);
    EXPECT_THAT(UiDriver::Rect(first), IsRect(Converted(10, 10, 40, 8, 6, 12))) << "before the removed one";
    for (int id : {IDC_SCALER_COMBO, IDC_SCALER_APPLY, IDC_SCALER_OK})
        EXPECT_EQ(Place(form, id).left, 1) << "control " << id << " keeps where it was";
    CRect client;
    form.GetClientRect(&client);
    EXPECT_EQ(client.Width(), 300) << "the dialog itself is laid out first";
}

TEST_F(ScalerTest, AttachingTwiceLaysOutAsOnceAndAPageKeepsItsPlaceInItsContainer) {
    CDialog& form = Open(IDD_SCALER_FORM);
    Scatter(form);
    DialogFontScaler scaler;
    scaler.Attach(Module(), form.m_hWnd, IDD_SCALER_FORM, 120);
    const RECT window = UiDriver::ScreenRect(form.m_hWnd);
    const RECT ok = Place(form, IDC_SCALER_OK);
    scaler.Attach(Module(), form.m_hWnd, IDD_SCALER_FORM, 120);
    EXPECT_THAT(UiDriver::ScreenRect(form.m_hWnd), IsRect(window));
    EXPECT_THAT(Place(form, IDC_SCALER_OK), IsRect(ok));
    scaler.Detach();
    scaler.Detach();

    // A page is a child of the container: it stays where the container put it.
    CDialog& page = Open(IDD_SCALER_PAGE, &form);
    ::MoveWindow(page.m_hWnd, 30, 40, 10, 10, FALSE);
    DialogFontScaler pageScaler;
    pageScaler.Attach(Module(), page.m_hWnd, IDD_SCALER_PAGE, 96);
    const RECT placed = UiDriver::Rect(page.m_hWnd);
    EXPECT_EQ(placed.left, 30);
    EXPECT_EQ(placed.top, 40);
    EXPECT_EQ(placed.right - placed.left, 150);
    EXPECT_EQ(placed.bottom - placed.top, 75);
}

TEST_F(ScalerTest, TheTemplateReadersAndTemplatesTheyCannotRead) {
    HRSRC found = ::FindResourceW(Module(), MAKEINTRESOURCEW(IDD_SCALER_FORM), RT_DIALOG);
    ASSERT_TRUE(found);
    const auto* bytes = static_cast<const BYTE*>(::LockResource(::LoadResource(Module(), found)));
    const size_t size = ::SizeofResource(Module(), found);
    EXPECT_EQ(DialogFontScaler::GetItemCount(bytes, size), 6);
    const size_t first = DialogFontScaler::GetFirstItem(bytes, size);
    EXPECT_GT(first, 26u);
    EXPECT_EQ(first % 4, 0u);
    WORD points = 0, weight = 0;
    BOOL menu = TRUE;
    BYTE italic = 1;
    CString face;
    ASSERT_TRUE(DialogFontScaler::GetTemplateFont(bytes, size, points, menu, weight, italic, face));
    EXPECT_EQ(points, 9);
    EXPECT_EQ(weight, 400);
    EXPECT_EQ(italic, 0);
    EXPECT_FALSE(menu);
    EXPECT_EQ(face, L"Tahoma");
    // Cut inside the face name: no font, no items.
    EXPECT_FALSE(DialogFontScaler::GetTemplateFont(bytes, first - 8, points, menu, weight, italic, face));
    EXPECT_EQ(DialogFontScaler::GetFirstItem(bytes, first - 8), 0u);
    EXPECT_EQ(DialogFontScaler::GetItemCount(bytes, 10), 0);

    // A size written in negative points counts as the same size.
    CDialog& negative = Open(IDD_SCALER_NEGATIVE_POINTS);
    Scatter(negative);
    auto metrics = std::make_shared<RecordingMetrics>(win32::CurrentTextMetricsProvider());
    win32::SetTextMetricsProvider(metrics);
    DialogFontScaler scaler;
    scaler.Attach(Module(), negative.m_hWnd, IDD_SCALER_NEGATIVE_POINTS, 96);
    win32::SetTextMetricsProvider(nullptr);
    ASSERT_FALSE(metrics->heights.empty());
    EXPECT_EQ(metrics->heights.front(), -12);

    // A template the module does not hold leaves the dialog as it is.
    const RECT before = UiDriver::ScreenRect(negative.m_hWnd);
    scaler.Attach(Module(), negative.m_hWnd, 4242, 144);
    EXPECT_THAT(UiDriver::ScreenRect(negative.m_hWnd), IsRect(before));
}

TEST(DpiScale, TruncationAndTheFourVariants) {
    EXPECT_EQ(TelvaScaled(-14, 1.25), -17);
    EXPECT_EQ(TelvaScaled(-13, 1.5), -19);
    EXPECT_EQ(TelvaScaled(30, 1.5), 45);
    const struct {
        double scale;
        int variant;
    } cases[] = {{1.0, 186}, {1.24, 186}, {1.25, 283}, {1.49, 283},
                 {1.5, 284}, {1.99, 284}, {2.0, 281},  {3.0, 281}};
    for (const auto& c : cases)
        EXPECT_EQ(TelvaPickByDpi(c.scale, 186, 283, 284, 281), c.variant) << c.scale;
    EXPECT_DOUBLE_EQ(TelvaGetDpiScale(), 1.0) << "until the application object sets it";
    win32test::SetDpi(144);
    EXPECT_DOUBLE_EQ(TelvaReadScreenDpiScale(), 1.5);
}

} // namespace
