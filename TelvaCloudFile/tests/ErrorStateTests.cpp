// The Explorer error state of items and their custom states.
#include "LibraryTestSupport.h"

#include "ShellProperties.h"

using Windows::Storage::StorageFile;
using Windows::Storage::Provider::StorageProviderItemProperties;

namespace {

using cloudtest::LibraryTest;

// Every test starts with a file a.txt that carries one custom state and no error set by the test.
// The number of item properties, 1 or 0, then tells whether a call kept or cleared the custom
// states, while the error is read separately through the shell's property store.
class ErrorState : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Put(P("a.txt"), "a");
        StorageFile file;
        ASSERT_EQ(StorageFile::GetFileFromPath(W("a.txt"), file), S_OK);
        ASSERT_EQ(StorageProviderItemProperties::SetAsync(file, {{1, L"Shared", L"icon,3"}}), S_OK);
    }

    // The item's System.LastSyncError as Explorer would read it.
    PROPVARIANT LastSyncError() {
        // The value starts as VT_EMPTY and is returned like that if a later step fails.
        PROPVARIANT v;
        PropVariantInit(&v);
        IShellItem2* item = nullptr;
        if (FAILED(SHCreateItemFromParsingName(W("a.txt").c_str(), nullptr, IID_IShellItem2,
                                               reinterpret_cast<void**>(&item))))
            return v;
        IPropertyStore* store = nullptr;
        if (SUCCEEDED(item->GetPropertyStore(GPS_VOLATILEPROPERTIESONLY, IID_IPropertyStore,
                                             reinterpret_cast<void**>(&store)))) {
            // A VT_ERROR value lies inside the PROPVARIANT itself, so it stays valid after the
            // store and the item are released.
            store->GetValue(PKEY_LastSyncError, &v);
            store->Release();
        }
        item->Release();
        return v;
    }
};

TEST_F(ErrorState, SettingTheErrorStateKeepsOrClearsTheCustomStates) {
    EXPECT_EQ(vcSetErrorStatus(W("a.txt").c_str(), L"Error", TRUE), S_OK);
    PROPVARIANT v = LastSyncError();
    EXPECT_EQ(v.vt, VT_ERROR);
    EXPECT_EQ(v.scode, E_FAIL) << "the error value E_FAIL";
    EXPECT_EQ(cftest::ItemProperties(W("a.txt")).size(), 1u) << "kept";
    // Setting the error with the states kept sends Explorer no notification.
    EXPECT_TRUE(win32test::ShellNotifications().empty());

    EXPECT_EQ(vcSetErrorStatus(W("a.txt").c_str(), L"Error", FALSE), S_OK);
    EXPECT_TRUE(cftest::ItemProperties(W("a.txt")).empty()) << "cleared first";
    EXPECT_EQ(LastSyncError().vt, VT_ERROR);
}

TEST_F(ErrorState, ModeOneClearsTheErrorAndOtherModesTheCustomStates) {
    ASSERT_EQ(vcSetErrorStatus(W("a.txt").c_str(), L"Error", TRUE), S_OK);
    EXPECT_EQ(vcRemoveErrorStatus(W("a.txt").c_str(), 1), S_OK);
    EXPECT_EQ(LastSyncError().vt, VT_EMPTY) << "mode 1: the error state is empty";
    EXPECT_EQ(cftest::ItemProperties(W("a.txt")).size(), 1u);
    EXPECT_TRUE(win32test::ShellNotifications().empty());

    // The error is set again because mode 1 has just removed it. With both the error and the
    // custom state present, the next call shows which of them another mode takes away.
    ASSERT_EQ(vcSetErrorStatus(W("a.txt").c_str(), L"Error", TRUE), S_OK);
    EXPECT_EQ(vcRemoveErrorStatus(W("a.txt").c_str(), 2), S_OK);
    EXPECT_TRUE(cftest::ItemProperties(W("a.txt")).empty()) << "another mode: the custom states go";
    EXPECT_EQ(LastSyncError().vt, VT_ERROR) << "and the error stays";
    const auto notes = win32test::ShellNotifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].event, SHCNE_UPDATEITEM);
    EXPECT_EQ(notes[0].item1, W("a.txt")) << "Explorer is told to look at the item again";
}

TEST_F(ErrorState, MissingItemsAndFailures) {
    EXPECT_EQ(vcSetErrorStatus(W("missing").c_str(), L"Error", TRUE), E_FAIL);
    EXPECT_EQ(vcRemoveErrorStatus(W("missing").c_str(), 1), E_FAIL);
    // Mode 0 takes the same way as mode 2, and a missing item fails before the mode makes a
    // difference.
    EXPECT_EQ(vcRemoveErrorStatus(W("missing").c_str(), 0), E_FAIL);
    EXPECT_EQ(vcSetErrorStatus(nullptr, L"Error", TRUE), E_INVALIDARG);
    EXPECT_EQ(vcRemoveErrorStatus(nullptr, 1), E_INVALIDARG);

    // The injected failure stays in force for both calls below, so each of them writes one log
    // line. The second call still sets the error after its clearing has failed.
    cftest::FailManagerCall(cftest::ManagerCall::SetItemProperties, E_ACCESSDENIED);
    testing::internal::CaptureStdout();
    EXPECT_EQ(vcRemoveErrorStatus(W("a.txt").c_str(), 0), E_ACCESSDENIED);
    EXPECT_EQ(vcSetErrorStatus(W("a.txt").c_str(), L"Error", FALSE), S_OK)
        << "a failed clearing is not its result";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to RemoveErrorStatus for " + win32::WideToUtf8(W("a.txt")) + " with 80070005\n" +
                  "Failed to RemoveErrorStatus for " + win32::WideToUtf8(W("a.txt")) + " with 80070005\n");
    // A clearing that failed does not tell Explorer to refresh the item.
    EXPECT_TRUE(win32test::ShellNotifications().empty());
}

TEST_F(ErrorState, NoCallerNeedsToSetUpComFirst) {
    // S_OK, and not S_FALSE, also means that COM was not yet initialised on this thread, although
    // SetUp has already used it.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(vcSetErrorStatus(W("a.txt").c_str(), L"Error", TRUE), S_OK)
        << "a thread of the other apartment kind";
    CoUninitialize();
    // This is the real check. Had the library left COM initialised here, the call would return
    // S_FALSE for the same apartment kind or RPC_E_CHANGED_MODE for the other one.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK)
        << "the library undid its own initialisation";
    CoUninitialize();
}

} // namespace
