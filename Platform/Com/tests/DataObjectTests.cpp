// A drop's file list in its global block, as DragQueryFileW reads it, and the release of a
// storage medium.
#include "DataObject.h"

#include "TestEnv.h"

namespace {

class DataObjectTest : public telvatest::TelvaTest {};

TEST_F(DataObjectTest, DragQueryFileCountsCopiesAndCutsThePaths) {
    // The two paths are 13 and 18 characters long without their zeros, which are the lengths the
    // calls below expect.
    HGLOBAL block = win32::MakeDropFiles({L"C:\\Sync\\a.txt", L"D:\\longer\\name.doc"});
    ASSERT_NE(block, nullptr);
    auto* drop = static_cast<HDROP>(GlobalLock(block));
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u) << "0xFFFFFFFF asks for the count";
    EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), 18u) << "no buffer: the length without its zero";
    wchar_t path[260] = {};
    EXPECT_EQ(DragQueryFileW(drop, 0, path, 260), 13u);
    EXPECT_STREQ(path, L"C:\\Sync\\a.txt");
    // Six characters hold five of the path and the terminating zero, so the call returns 5, the
    // count without the zero.
    wchar_t small[6] = {};
    EXPECT_EQ(DragQueryFileW(drop, 1, small, 6), 5u) << "cut to the buffer and terminated";
    EXPECT_STREQ(small, L"D:\\lo");
    EXPECT_EQ(DragQueryFileW(drop, 2, path, 260), 0u) << "no third path";
    GlobalUnlock(block);

    // With no release object in the third member, ReleaseStgMedium frees the block itself. That is
    // why this block, unlike the two below, gets no GlobalFree.
    STGMEDIUM medium{TYMED_HGLOBAL, block, nullptr};
    ReleaseStgMedium(&medium);
    EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_NULL));
    EXPECT_EQ(medium.hGlobal, nullptr) << "the block is freed and the record emptied";

    HGLOBAL empty = win32::MakeDropFiles({});
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(GlobalLock(empty)), 0xFFFFFFFF, nullptr, 0), 0u);
    GlobalFree(empty);
    EXPECT_EQ(DragQueryFileW(nullptr, 0xFFFFFFFF, nullptr, 0), 0u);
    // One byte less than the header. The zero fill keeps the answer from depending on whatever the
    // memory held before.
    HGLOBAL shortBlock = GlobalAlloc(GMEM_ZEROINIT, sizeof(DROPFILES) - 1);
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(GlobalLock(shortBlock)), 0xFFFFFFFF, nullptr, 0), 0u)
        << "a block shorter than its header lists nothing";
    GlobalFree(shortBlock);
}

} // namespace
