// tools/snapshot's pictures: each window comes out at the size the window layer gives it,
// at both resolutions, and every text a window drew can be seen in its colour inside the
// rectangle it was drawn in.
#include "SnapshotWindows.h"

#include "DpiScale.h"
#include "Render.h"
#include "SnapshotNames.h"
#include "TelvaResource.h"
#include "TestEnv.h"

#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Compares colours with 40 of play in each channel, because the smoothed edges of small glyphs are
// mixed with the background: for a text channel of 51, 91 still passes and 92 does not. The
// channels are taken out one by one, as a COLORREF keeps red in its lowest byte and the image
// pixel keeps it in bits 16 to 23. Alpha is not looked at.
bool Near(uint32_t argb, COLORREF c) {
    auto close = [](int a, int b) { return std::abs(a - b) <= 40; };
    return close(static_cast<int>((argb >> 16) & 0xFF), GetRValue(c)) &&
           close(static_cast<int>((argb >> 8) & 0xFF), GetGValue(c)) &&
           close(static_cast<int>(argb & 0xFF), GetBValue(c));
}

// The part of a text operation's rectangle its clip lets through, in image coordinates.
RECT Visible(const win32::DrawOp& op, POINT origin, const render::Image& image) {
    RECT r = op.rect;
    // A clipped operation whose list is empty, or misses the rectangle, ends with an empty result,
    // which the caller skips.
    if (op.clipped) {
        RECT any{0, 0, 0, 0};
        // UnionRect ignores an empty rectangle, so starting from zeros does not pull the result to
        // the corner. The result is the box round the parts: pieces from 0 to 10 and 20 to 30 give
        // 0 to 30, the gap included.
        for (const RECT& c : op.clip) {
            RECT part{};
            if (IntersectRect(&part, &r, &c))
                UnionRect(&any, &any, &part);
        }
        r = any;
    }
    // From the window's client coordinates to the image's, then cut to the image, so that the
    // caller's loop reads no pixel outside it.
    OffsetRect(&r, origin.x, origin.y);
    RECT bounds{0, 0, image.width, image.height};
    RECT out{};
    IntersectRect(&out, &r, &bounds);
    return out;
}

class SnapshotTest : public telvatest::TelvaTest, public ::testing::WithParamInterface<int> {
protected:
    // These three settings are global; without this the next test would lay out its windows at
    // this test's resolution.
    void TearDown() override {
        win32::SetTextMetricsProvider(nullptr);
        TelvaSetDpiScale(1.0);
        win32test::SetDpi(96);
        TelvaTest::TearDown();
    }
};

TEST_P(SnapshotTest, EachWindowAtItsSizeWithEveryTextVisible) {
    const int dpi = GetParam();
    // Set before the windows are built, as their layout is measured with this text and scale.
    render::UseRendererMetrics();
    TelvaSetDpiScale(dpi / 96.0);
    win32test::SetDpi(dpi);
    std::vector<std::string> shot;
    const bool ok = snapshot::ShootWindows([&](const std::string& name, HWND window) {
        shot.push_back(name);
        render::Image image = render::RenderWindow(window);
        RECT frame{};
        GetWindowRect(window, &frame);
        EXPECT_EQ(image.width, frame.right - frame.left) << name;
        EXPECT_EQ(image.height, frame.bottom - frame.top) << name;
        // Drawing operations count from the client area, the image from the window's outer corner.
        // For a window at 100,100 whose client area starts at 103,130 the origin is 3,30.
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        origin.x -= frame.left;
        origin.y -= frame.top;
        int texts = 0;
        std::wstring drawn;
        // The texts are joined with a bar after each, so a phrase cannot be matched across two
        // neighbouring texts, and the checks on links below can name the pieces a link is drawn
        // in.
        for (const win32::DrawOp& op : win32::WindowDrawing(window, true))
            if (op.kind == win32::DrawKind::Text)
                drawn += op.text + L"|";
        // Each prompt shows what it is about.
        const std::map<std::string, std::wstring> about = {
            {"logout", L"Remove NAS from Telva"},
            {"conflict-policy", L"Conflicts in Settings"},
            {"empty-folder", L"Check again"},
            {"region", L"Select your region."},
            {"whats-new", L"What's New"},
            {"add-nas", L"Search NAS"},
            {"update-notice", L"Update"},
            {"update-download", L"Downloading Telva..."},
            {"share-link", L"Share the File(s) and Folder(s)"},
            {"share-link-settings", L"More settings"},
            {"share-to-users", L"Share with Users"},
            {"share-status", L"Still waiting"},
            {"share-settings", L"Modify the Team Folder"},
            {"manage-pairs", L"Manage paired folders"},
            {"sharing-centre", L"Budget 2026"},
            {"accept-team-folder", L"Accept Team Folder"},
            {"smart-delete-centre", L"Restore to device"},
            {"sync-error-centre", L"Display item: 1-100, Total: 250"},
            {"smart-delete-warning", L"Do not remind me again."},
            {"log-center", L"Display item: 1-6, Total: 6"},
            {"send-logs", L"Save & View"},
            {"connection-test", L"No errors detected."},
            {"select-address", L"Mail To"},
            {"edit-remind", L"Don't show this message again"},
            {"edit-connection", L"Edit Connection"},
            {"setup-page-one", L"Connecting..."},
            {"connection-options", L"Specify port number"},
            {"password-page", L"Enter your password"},
            {"two-step-page", L"Security code:"},
            {"two-step-password", L"Password"},
            {"verify-code", L"Security code:"},
            {"qr-code", L"Passwordless Login"},
            {"approve-login", L"4 8 3 7"},
            {"two-step-choice", L"Try another way"},
            {"setup-page-two", L"Select folders to sync"},
            {"add-sync-pair", L"Folders on the NAS"},
            {"nas-folder-picker", L"Select an unpaired NAS folder."},
            {"settings-advanced", L"Enable debug log"},
            {"settings-personal", L"Launch Telva at startup"},
            {"settings-proxy", L"proxy.example.org"},
            {"settings-free-up-space", L"Freeing up disk space. This may take some time..."},
            {"settings-sync", L"Smart delete"},
            {"policy-settings", L"View Filenames With Special Characters"},
            {"special-char-files", L"Display item: 1-3, Total: 3"},
            {"conflict-file", L"Don't ask me again"},
            {"filter-setting", L"Filter Setting"},
            {"filter-by-name", L"Existing Filter(s):"},
            {"selective-sync", L"Selective Synchronization"},
            {"management-password", L"Management Password"},
            {"space-saving-prompt", L"Welcome to Telva Client"},
            {"device-import-card", L"Telva - Import from a USB Drive"},
            {"device-import-wizard", L"Source: MB0001 (Mibble)"},
            {"copy-progress", L"IMG_0005.JPG"},
            {"self-test-choice", L"Please select an item to test."},
            {"self-test-login", L"Connected. Waiting to disconnect..."},
            {"self-test-pairs", L"{OfficeNAS} Added paired folder {TelvaAutoTest1}. Waiting..."},
        };
        // A window without an entry here goes without this check, but the colour check below still
        // covers its texts.
        if (const auto it = about.find(name); it != about.end())
            EXPECT_NE(drawn.find(it->second), std::wstring::npos) << name;
        if (name == "share-settings")
            EXPECT_NE(drawn.find(L"Joined"), std::wstring::npos);
        if (name == "verify-code")
            EXPECT_NE(drawn.find(L"2-Step Verification"), std::wstring::npos);
        // A link's words are drawn one by one.
        if (name == "approve-login")
            EXPECT_NE(drawn.find(L"Resend| |the| |login| |request"), std::wstring::npos);
        if (name == "edit-connection")
            EXPECT_NE(drawn.find(L"Additional| |Connection| |Options"), std::wstring::npos);
        if (name == "edit-remind")
            EXPECT_NE(drawn.find(L"Remind"), std::wstring::npos);
        // Each text that should leave ink must have at least one pixel near its own colour in its
        // visible rectangle. Text hidden under something drawn later, or drawn outside its clip,
        // fails here although it was recorded.
        for (const win32::DrawOp& op : win32::WindowDrawing(window, true)) {
            if (op.kind != win32::DrawKind::Text ||
                std::all_of(op.text.begin(), op.text.end(), [](wchar_t c) { return c <= L' '; }))
                continue;
            // Marks alone (the full stop after a link, a browse button's "...") are too small
            // glyphs to reach the text's colour anywhere at 96 dpi.
            if (std::all_of(op.text.begin(), op.text.end(), [](wchar_t c) { return std::iswpunct(c) != 0; }))
                continue;
            RECT r = Visible(op, origin, image);
            // A text clipped away altogether is not expected in the picture and does not count as
            // drawn.
            if (IsRectEmpty(&r))
                continue;
            ++texts;
            bool seen = false;
            // Both loops stop at the first hit; just a text that cannot be seen has its full
            // rectangle searched.
            for (int y = r.top; y < r.bottom && !seen; ++y)
                for (int x = r.left; x < r.right && !seen; ++x)
                    seen = Near(image.Pixel(x, y), op.textColor);
            EXPECT_TRUE(seen) << name << ": \"" << std::string(op.text.begin(), op.text.end()) << "\" at "
                              << r.left << "," << r.top;
        }
        EXPECT_GT(texts, 1) << name << " draws its texts";
        // And no text colour where no text is: the main page's empty second status line.
        if (name == "main-page") {
            HWND empty = win32test::UiDriver(window).Find(IDC_MAIN_STATUS_LINE2);
            EXPECT_TRUE(empty);
            // The false answer also makes ShootWindows return false, so the run is marked as
            // failed as a whole.
            if (!empty)
                return false;
            EXPECT_EQ(win32test::UiDriver::Text(empty), L"");
            RECT r{};
            GetWindowRect(empty, &r);
            OffsetRect(&r, -frame.left, -frame.top);
            int inked = 0;
            // The opposite of the check above: with the same tolerance, not one pixel of the empty
            // line may come near the colour, or the search would find ink where there is no text.
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    inked += Near(image.Pixel(x, y), RGB(51, 51, 51)) ? 1 : 0;
            EXPECT_EQ(inked, 0);
        }
        return true;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(shot, telvatest::kSnapshotWindowNames);
}

// A picture as the resource compiler draws it from the icon theme at a size: BGRA, top row
// first (tools/telva_rc.py --draw).
struct Reference {
    // Stay 0 until the pixels have been read in full, so a missing or short file shows as a wrong
    // width in the test.
    int width = 0, height = 0;
    std::vector<uint32_t> bgra;
    // Bytes in the order B, G, R, A read as one little-endian number give 0xAARRGGBB. The index is
    // not checked, so x and y must lie inside the picture.
    uint32_t At(int x, int y) const { return bgra[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// Draws the requested pictures in one run of the Python tool. A request has the form
// NAME=WIDTHxHEIGHT, and its .raw file appears in `dir` with a dash in place of the equals sign.
bool DrawReferences(const std::filesystem::path& dir, const std::vector<std::string>& requests) {
    std::string command =
        "python3 '" TELVA_RC_TOOL "' --draw '" TELVA_PICTURE_TABLE "' '" + dir.string() + "'";
    for (const std::string& r : requests)
        command += " " + r;
    return std::system(command.c_str()) == 0;
}

// The file starts with width and height as two 32-bit numbers, followed by four bytes for each
// pixel. The limit of 4096 a side keeps a damaged header from asking for more than 64 MiB.
Reference ReadReference(const std::filesystem::path& file) {
    Reference ref;
    std::ifstream in(file, std::ios::binary);
    uint32_t size[2] = {};
    if (!in.read(reinterpret_cast<char*>(size), sizeof size) || size[0] > 4096 || size[1] > 4096)
        return ref;
    ref.bgra.resize(static_cast<size_t>(size[0]) * size[1]);
    if (in.read(reinterpret_cast<char*>(ref.bgra.data()),
                static_cast<std::streamsize>(ref.bgra.size() * 4))) {
        ref.width = static_cast<int>(size[0]);
        ref.height = static_cast<int>(size[1]);
    }
    return ref;
}

// Where pictures were drawn, in image coordinates: also those drawn on a bitmap that was then
// copied to the window (a list's selected row).
void CollectPictures(const win32::Drawing& drawing, POINT offset, std::vector<RECT>& out) {
    // Follows a copy into the drawing of its source bitmap, however deep the copies are nested.
    // Pictures are listed at their full rectangle, not cut to the part that was copied.
    for (const win32::DrawOp& op : drawing) {
        if (op.kind == win32::DrawKind::Image) {
            RECT r = op.rect;
            OffsetRect(&r, offset.x, offset.y);
            out.push_back(r);
        } else if (op.kind == win32::DrawKind::Blit && op.source) {
            // The offset moves by the target's corner less the source's: with offset 3, a copy
            // from 10 to 40 gives 33, so a picture at 12 on the bitmap is found at 45 in the
            // image.
            CollectPictures(
                *op.source,
                {offset.x + op.rect.left - op.sourceRect.left, offset.y + op.rect.top - op.sourceRect.top},
                out);
        }
    }
}

// A few points of the picture's visible part that it draws itself, each in a patch of one
// colour (so that the window's scaling and blending at the edges do not matter), spread over
// the picture. A picture of thin strokes has no such patches: then any points it draws
// (nearly) opaque.
std::vector<POINT> ChosenPoints(const Reference& ref, const RECT& visible) {
    std::vector<POINT> candidates, opaque;
    // A point's eight neighbours are read too, so the outermost row and column of the reference on
    // each side are left out.
    for (int y = std::max<int>(1, visible.top); y + 1 < std::min<int>(ref.height, visible.bottom); ++y)
        for (int x = std::max<int>(1, visible.left); x + 1 < std::min<int>(ref.width, visible.right); ++x) {
            const uint32_t c = ref.At(x, y);
            // Points with less alpha than 230 show the background through them and say nothing
            // about the picture, so they go into neither list.
            bool even = (c >> 24) >= 230;
            if (even)
                opaque.push_back({x, y});
            for (int dy = -1; dy <= 1 && even; ++dy)
                for (int dx = -1; dx <= 1 && even; ++dx) {
                    const uint32_t n = ref.At(x + dx, y + dy);
                    // Goes through the four bytes of the pixel, alpha included: one that lies more
                    // than 16 from the centre's ends the patch.
                    for (int shift = 0; shift < 32 && even; shift += 8)
                        even = std::abs(static_cast<int>((n >> shift) & 0xFF) -
                                        static_cast<int>((c >> shift) & 0xFF)) <= 16;
                }
            if (even)
                candidates.push_back({x, y});
        }
    // The opaque list holds the even points as well, so nothing found so far is lost by the
    // change.
    if (candidates.size() < 3)
        candidates = opaque;
    std::vector<POINT> chosen;
    // Spreads at most six points over the list. With 60 candidates the step is 10 and the points
    // are 5, 15 and so on to 55; with 4 the step is 1 and all four are taken; with none the loop
    // does not run.
    const size_t step = std::max<size_t>(1, candidates.size() / 6);
    for (size_t i = step / 2; i < candidates.size() && chosen.size() < 6; i += step)
        chosen.push_back(candidates[i]);
    return chosen;
}

// Each picture the three main windows show is the icon theme's picture of its role: at a few
// chosen points of the picture, the window shows the colour the theme's icon has there when
// drawn at the size the window draws it.
TEST_P(SnapshotTest, EachPictureShowsItsIcon) {
    const int dpi = GetParam();
    render::UseRendererMetrics();
    TelvaSetDpiScale(dpi / 96.0);
    win32test::SetDpi(dpi);
    // From 144 dpi on, the tray's logo and menu button are expected from their larger bitmaps, so
    // the two resolutions of this test cover both sets.
    const bool large = dpi >= 144;
    struct Place {
        int control;
        std::string picture;
    };
    // By window, the control that must hold each picture: eleven, six and two places, the 19 that
    // are counted at the end.
    const std::map<std::string, std::vector<Place>> places = {
        {"main-page",
         {{IDC_MAIN_NAS_LIST, "IDI_NAS_STATE_IDLE"},
          {IDC_MAIN_ADD_NAS, "IDI_MAIN_ADD_NAS"},
          {IDC_MAIN_EDIT, "IDI_MAIN_EDIT"},
          {IDC_MAIN_NAS_SETTINGS, "IDI_MAIN_NAS_SETTINGS"},
          {IDC_MAIN_PIC_LOCAL, "IDI_MAIN_PIC_LOCAL"},
          {IDC_MAIN_PIC_NAS, "IDI_MAIN_PIC_NAS"},
          {IDC_MAIN_STATE_ICON, "IDI_MAIN_STATE_IDLE"},
          {IDC_MAIN_SHARING, "IDI_MAIN_SHARING"},
          {IDC_MAIN_FILE_UPDATE, "IDI_MAIN_FILE_UPDATE"},
          {IDC_MAIN_SMART_DELETE, "IDI_MAIN_SMART_DELETE"},
          {IDC_MAIN_SYNC_ERRORS, "IDI_MAIN_SYNC_ERRORS"}}},
        {"tray-popup",
         {{IDC_TRAY_LOGO, large ? "IDB_TRAY_LOGO_150" : "IDB_TRAY_LOGO_100"},
          {IDC_TRAY_MENU, large ? "IDB_TRAY_MENU_150" : "IDB_TRAY_MENU_100"},
          {IDC_TRAY_STATUS_ICON, "IDI_TRAY_STATUS_IDLE"},
          {IDC_TRAY_OPEN_MAIN, "IDI_TRAY_OPEN_MAIN"},
          {IDC_TRAY_OPEN_FOLDER, "IDI_TRAY_OPEN_FOLDER"},
          {IDC_TRAY_SETTINGS, "IDI_TRAY_SETTINGS"}}},
        {"message-box", {{1137, "IDI_MESSAGE_BOX_INFORMATION"}, {1048, "IDI_MESSAGE_BOX_CLOSE"}}},
    };
    const std::filesystem::path dir = ScratchFolder("pictures");
    int checked = 0;
    const bool ok = snapshot::ShootWindows([&](const std::string& name, HWND window) {
        const auto wanted = places.find(name);
        // The windows without an entry are passed over with true, so that the run goes on to the
        // next.
        if (wanted == places.end())
            return true;
        render::Image image = render::RenderWindow(window);
        RECT frame{};
        GetWindowRect(window, &frame);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        origin.x -= frame.left;
        origin.y -= frame.top;
        std::vector<RECT> pictures;
        CollectPictures(win32::WindowDrawing(window, true), origin, pictures);
        // The place of each picture: the largest picture drawn inside its control (the
        // top-most of equals: a list's first row).
        struct Shown {
            std::string picture;
            RECT drawn, visible; // where it was drawn, and the part of that its control shows
        };
        std::vector<Shown> shown;
        for (const Place& place : wanted->second) {
            HWND control = win32test::UiDriver(window).Find(place.control);
            EXPECT_TRUE(control) << name << ": " << place.picture;
            if (!control)
                continue;
            RECT box{};
            GetWindowRect(control, &box);
            OffsetRect(&box, -frame.left, -frame.top);
            RECT best{};
            for (const RECT& r : pictures) {
                // The centre decides which control a picture belongs to, so one that sticks out of
                // its control is still found here and reported as cut below.
                const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
                if (!PtInRect(&box, centre))
                    continue;
                const long area = (r.right - r.left) * (r.bottom - r.top);
                const long bestArea = (best.right - best.left) * (best.bottom - best.top);
                // `best` starts empty with area 0, so the first real picture wins. Among pictures
                // of equal area the higher one is kept.
                if (area > bestArea || (area == bestArea && r.top < best.top))
                    best = r;
            }
            EXPECT_FALSE(IsRectEmpty(&best)) << name << ": no picture drawn for " << place.picture;
            RECT visible{};
            IntersectRect(&visible, &best, &box);
            // Each picture is loaded at the size of the screen's scale and fits its control.
            EXPECT_TRUE(IsRectEmpty(&best) || EqualRect(&visible, &best))
                << name << ": " << place.picture << " drawn " << best.right - best.left << "x"
                << best.bottom - best.top << " is cut by its control of " << box.right - box.left << "x"
                << box.bottom - box.top;
            if (!IsRectEmpty(&best))
                shown.push_back({place.picture, best, visible});
        }
        // Kept in step with `shown`: request i belongs to entry i. The size asked for is the one
        // the window drew, so the comparison needs no scaling.
        std::vector<std::string> requests;
        for (const Shown& s : shown)
            requests.push_back(s.picture + "=" + std::to_string(s.drawn.right - s.drawn.left) + "x" +
                               std::to_string(s.drawn.bottom - s.drawn.top));
        EXPECT_TRUE(DrawReferences(dir, requests)) << name;
        for (size_t i = 0; i < shown.size(); ++i) {
            const std::string& picture = shown[i].picture;
            const RECT& r = shown[i].drawn;
            // The request NAME=16x16 becomes the file NAME-16x16.raw.
            std::string file = requests[i];
            file[file.find('=')] = '-';
            const Reference ref = ReadReference(dir / (file + ".raw"));
            EXPECT_EQ(ref.width, r.right - r.left) << picture;
            RECT visible = shown[i].visible;
            // The chosen points count from the picture's own corner, so the visible part is moved
            // there first; reading the window's pixel adds the corner again.
            OffsetRect(&visible, -r.left, -r.top);
            const std::vector<POINT> points = ChosenPoints(ref, visible);
            // With too few points the loop below would pass almost without comparing anything; an
            // unreadable reference has none and fails here.
            EXPECT_GE(points.size(), 3u) << picture;
            for (const POINT& p : points) {
                const uint32_t want = ref.At(p.x, p.y);
                const COLORREF colour = RGB((want >> 16) & 0xFF, (want >> 8) & 0xFF, want & 0xFF);
                const uint32_t got = image.Pixel(r.left + p.x, r.top + p.y);
                EXPECT_TRUE(Near(got, colour)) << name << ": " << picture << " at " << p.x << "," << p.y
                                               << " shows " << std::hex << got << " for " << want;
            }
            ++checked;
        }
        return true;
    });
    EXPECT_TRUE(ok);
    // The checks sit inside a call-back, so a window that did not come up or a picture that was
    // not found would otherwise leave fewer comparisons unnoticed.
    EXPECT_EQ(checked, 19);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SnapshotTest, ::testing::Values(96, 144));

} // namespace
