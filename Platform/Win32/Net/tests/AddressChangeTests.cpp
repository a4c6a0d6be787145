// NotifyAddrChange and CancelIPChangeNotify: one overlapped request, completed once by a
// change, ended without a signal by its cancel.
#include "Win32.h"

#include "TestEnv.h"

namespace {

class AddressChange : public telvatest::TelvaTest {};

// Runs the same OVERLAPPED through two rounds, one ended by a change and one by a cancel.
TEST_F(AddressChange, ARequestIsSignalledOnceByAChangeAndEndedQuietlyByItsCancel) {
    HANDLE handle = nullptr;
    EXPECT_EQ(NotifyAddrChange(&handle, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << "only the overlapped form";

    // An auto-reset event: the successful wait below consumes the signal, so the last wait can
    // only see a new one.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    ASSERT_EQ(NotifyAddrChange(&handle, &overlapped), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_EQ(win32test::PendingAddressChangeRequests(), 1);
    // Queuing the request must not signal by itself, so this short wait has to run out.
    EXPECT_EQ(WaitForSingleObject(event, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    win32test::SignalAddressChange();
    EXPECT_EQ(WaitForSingleObject(event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(overlapped.Internal, static_cast<ULONG_PTR>(ERROR_SUCCESS));
    EXPECT_FALSE(CancelIPChangeNotify(&overlapped)) << "a completed request is no longer pending";

    // After completion the same structure may be queued again.
    ASSERT_EQ(NotifyAddrChange(&handle, &overlapped), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_TRUE(CancelIPChangeNotify(&overlapped));
    EXPECT_EQ(win32test::PendingAddressChangeRequests(), 0);
    // With no request pending, this change has nobody to tell.
    win32test::SignalAddressChange();
    EXPECT_EQ(WaitForSingleObject(event, 50), static_cast<DWORD>(WAIT_TIMEOUT))
        << "a cancelled one stays quiet";
    CloseHandle(event);
}

} // namespace
