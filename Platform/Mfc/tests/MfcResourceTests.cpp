// The resources compiled into the test program and its language file: strings from the
// language module with the program's as the fallback, icons whose size variant follows
// the size asked (and so the screen's resolution), image lists cut from a bitmap, and the
// version record.
#include "Afx.h"
#include "GdiRecord.h"
#include "MfcTestResource.h"
#include "TestEnv.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

namespace {

// Loads strings, icons and bitmaps from the test program's resources and checks what the lookups
// and the image lists built from them return. The resource handle and the screen resolution are
// state beyond a single call, so the order of the steps matters: the handle is set before a lookup
// and reset before its module is freed.
class MfcResources : public telvatest::TelvaTest {
protected:
    void TearDown() override {
        // A failed ASSERT leaves the test body early, past its own reset, so the handle is also
        // put back here.
        AfxSetResourceHandle(nullptr);
        AfxDeleteTempObjects();
        TelvaTest::TearDown();
    }
};

TEST_F(MfcResources, StringsComeFromTheLanguageFileThenTheProgram) {
    CString text;
    ASSERT_TRUE(text.LoadString(IDS_HELLO));
    EXPECT_EQ(text, CString(L"Please select a folder"));
    CStringA narrow;
    ASSERT_TRUE(narrow.LoadString(IDS_HELLO));
    EXPECT_EQ(narrow, CStringA("Please select a folder"));

    // Loaded as data only: its resources can be read, but none of its code runs.
    HMODULE language = LoadLibraryExW(L"MfcTestsJPN.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(language, nullptr) << "the language file beside the program; error " << GetLastError();
    AfxSetResourceHandle(language);
    ASSERT_TRUE(AfxLoadString(IDS_HELLO, text));
    EXPECT_EQ(text, CString(L"Folder wo sentaku shite kudasai"));
    ASSERT_TRUE(text.LoadString(IDS_ONLY_HERE)) << "a string the language file lacks comes from the program";
    EXPECT_EQ(text, CString(L"Only in the program"));
    // A failed load also empties the string, so the text from the load before does not linger.
    EXPECT_FALSE(text.LoadString(9999));
    EXPECT_TRUE(text.IsEmpty());
    // Reset before the module is freed, or later lookups would search an unloaded module.
    AfxSetResourceHandle(nullptr);
    FreeLibrary(language);
}

TEST_F(MfcResources, AnIconsSizeVariantFollowsTheSizeAsked) {
    struct Case {
        int asked;
        int width; // of the icon handed back
    } cases[] = {{16, 16}, {32, 32}, {20, 20}, {48, 48}};
    for (const auto& c : cases) {
        // Loaded without LR_SHARED, so the icon is the test's to destroy.
        HICON icon = static_cast<HICON>(
            LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON, c.asked, c.asked, 0));
        ASSERT_NE(icon, nullptr) << c.asked;
        auto pixels = win32::ImageOf(icon);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->width, c.width) << "asked " << c.asked;
        DestroyIcon(icon);
    }
    // The system's icon size grows with the resolution, and LoadIcon asks for it.
    for (int dpi : {96, 144}) {
        win32test::SetDpi(dpi);
        // LoadIconW returns a shared icon, which must not be destroyed here.
        HICON icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_TRAY));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(win32::ImageOf(icon)->width, GetSystemMetrics(SM_CXICON)) << dpi << " dpi";
    }
    // The loop ends at 144 dpi: 32 * 144 / 96 = 48.
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 48);
}

TEST_F(MfcResources, ImageListsFromBitmapsAndIcons) {
    CImageList strip;
    ASSERT_TRUE(strip.Create(IDB_STRIP, 16, 3, RGB(255, 0, 255)));
    EXPECT_EQ(strip.GetImageCount(), 3) << "a 48-pixel strip cut into 16-pixel images";
    int cx = 0, cy = 0;
    ASSERT_TRUE(strip.GetIconSize(&cx, &cy));
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
    EXPECT_FALSE(CImageList().Create(9999u, 16, 3, RGB(255, 0, 255))) << "no such bitmap";

    CImageList icons;
    ASSERT_TRUE(icons.Create(32, 32, ILC_COLOR32 | ILC_MASK, 0, 4));
    HICON icon = static_cast<HICON>(
        LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON, 32, 32, 0));
    EXPECT_EQ(icons.Add(icon), 0);
    // The same icon added again becomes a second image rather than being recognised.
    EXPECT_EQ(icons.Add(icon), 1);
    EXPECT_EQ(CImageList::FromHandle(icons.m_hImageList), &icons) << "an owned list is found by its handle";
    // Detach ends the object's ownership, so FromHandle can now only wrap the handle in a
    // temporary object, and the test must destroy the list itself.
    HIMAGELIST handle = icons.Detach();
    CImageList* temporary = CImageList::FromHandle(handle);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->GetImageCount(), 2);
    AfxDeleteTempObjects();
    EXPECT_EQ(ImageList_GetImageCount(handle), 2) << "a temporary object leaves its handle alive";
    ImageList_Destroy(handle);
    DestroyIcon(icon);
}

} // namespace
