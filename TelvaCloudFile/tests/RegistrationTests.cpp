// Registering, unregistering and identifying sync roots.
#include "LibraryTestSupport.h"

#include "Registry.h"

using namespace Windows::Storage;
using namespace Windows::Storage::Provider;

namespace {

using cloudtest::kProvider;
using cloudtest::LibraryTest;
using cloudtest::StepThroughWaits;

const wchar_t kNameSpace[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace";

void AddNameSpaceEntry(const std::wstring& name, const std::wstring& value) {
    const std::wstring path = std::wstring(kNameSpace) + L"\\" + name;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
}

std::vector<std::wstring> NameSpaceEntries() {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kNameSpace, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    WCHAR name[260];
    for (DWORD i = 0, chars = 260;
         RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, chars = 260)
        names.push_back(name);
    RegCloseKey(key);
    return names;
}

// A sync root of another provider at a folder of the test.
void RegisterForeignRoot(const std::wstring& path) {
    StorageProviderSyncRootInfo info;
    info.Id = L"OtherCloud!S-1-5-21-9!bob";
    ASSERT_EQ(StorageFolder::GetFolderFromPath(path, info.Path), S_OK);
    ASSERT_EQ(StorageProviderSyncRootManager::Register(info), S_OK);
}

TEST_F(LibraryTest, ARegistrationCarriesTheRecordOfTheProvider) {
    win32test::SetTokenUid(1234);
    ASSERT_EQ(Register(W()), S_OK);
    const StorageProviderSyncRootInfo info = Registration(W());
    const std::wstring start = L"VornTelvaCloudProvider!S-1-5-21-", end = L"-1234!ann";
    EXPECT_EQ(info.Id.compare(0, start.size(), start), 0) << "provider, \"!\", the user's SID: " << info.Id;
    ASSERT_GT(info.Id.size(), end.size());
    EXPECT_EQ(info.Id.substr(info.Id.size() - end.size()), end) << "the SID of uid 1234, \"!\", the account";
    EXPECT_EQ(info.Path.Path(), W() + L"\\") << "a path without \"\\\" gets one";
    EXPECT_EQ(info.DisplayNameResource, kProvider) << "no display name: the provider's name";
    EXPECT_EQ(info.IconResource, L"%SystemRoot%\\system32\\shell32.dll,-257");
    EXPECT_EQ(info.HydrationPolicy, StorageProviderHydrationPolicy::Full);
    EXPECT_EQ(static_cast<unsigned>(info.HydrationPolicyModifier), 4u);
    EXPECT_EQ(info.PopulationPolicy, StorageProviderPopulationPolicy::AlwaysFull);
    EXPECT_EQ(static_cast<unsigned>(info.InSyncPolicy), 0x311u);
    EXPECT_EQ(info.HardlinkPolicy, StorageProviderHardlinkPolicy::None);
    EXPECT_FALSE(info.ShowSiblingsAsGroup);
    EXPECT_FALSE(info.AllowPinning);
    EXPECT_EQ(info.Version, L"1.0.0");
    EXPECT_TRUE(NameSpaceEntries().empty()) << "the navigation entry the platform added is removed";

    const std::string other = ScratchFolder("other");
    ASSERT_EQ(Register(win32::PosixToWindowsPath(other) + L"\\", L"Telva", L"C:\\icons.dll,-3"), S_OK);
    const StorageProviderSyncRootInfo named = Registration(win32::PosixToWindowsPath(other));
    EXPECT_EQ(named.DisplayNameResource, L"Telva");
    EXPECT_EQ(named.IconResource, L"C:\\icons.dll,-3");
    EXPECT_EQ(named.Path.Path(), win32::PosixToWindowsPath(other) + L"\\") << "no second \"\\\"";
}

TEST_F(LibraryTest, OnlyNameSpaceEntriesOfTheIdAreRemoved) {
    ASSERT_EQ(Register(W()), S_OK);
    const std::wstring id = Registration(W()).Id;
    ASSERT_FALSE(id.empty());
    AddNameSpaceEntry(L"{exact}", id);
    AddNameSpaceEntry(L"{longer}", id + L"x");
    AddNameSpaceEntry(L"{prefix}", id.substr(0, id.size() - 1));
    AddNameSpaceEntry(L"{case}", L"vorntelvacloudprovider" + id.substr(22));
    AddNameSpaceEntry(L"{other}", L"Something else");
    ASSERT_EQ(::mkdir(P("sub").c_str(), 0755), 0);
    ASSERT_EQ(Register(W("sub")), S_OK) << "inside its own root: nothing to do";
    EXPECT_EQ(NameSpaceEntries().size(), 5u) << "and nothing done";

    ASSERT_EQ(vcUnregisterSyncRoot(nullptr, kProvider, L"ann"), S_OK);
    ASSERT_EQ(Register(W()), S_OK);
    EXPECT_EQ(NameSpaceEntries(),
              (std::vector<std::wstring>{L"{case}", L"{longer}", L"{other}", L"{prefix}"}))
        << "same length, same characters, same case: only that one goes";
}

TEST_F(LibraryTest, RegistrationInsideRootsAndItsFailures) {
    ASSERT_EQ(::mkdir(P("sub").c_str(), 0755), 0);
    ASSERT_EQ(Register(W()), S_OK);
    EXPECT_EQ(Register(W("sub")), S_OK) << "inside this provider's root";
    EXPECT_EQ(Registration(W("sub")).Path.Path(), W() + L"\\") << "no root of its own";

    const std::string foreign = ScratchFolder("foreign");
    ASSERT_EQ(::mkdir((foreign + "/in").c_str(), 0755), 0);
    RegisterForeignRoot(win32::PosixToWindowsPath(foreign));
    EXPECT_EQ(Register(win32::PosixToWindowsPath(foreign + "/in")), E_FAIL)
        << "another provider's root cannot hold ours: a failure, not a success";
    EXPECT_EQ(Registration(win32::PosixToWindowsPath(foreign + "/in")).Id, L"OtherCloud!S-1-5-21-9!bob");

    EXPECT_EQ(vcRegisterSyncRoot(nullptr, kProvider, L"ann", nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(vcRegisterSyncRoot(W().c_str(), nullptr, L"ann", nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(vcRegisterSyncRoot(W().c_str(), kProvider, nullptr, nullptr, nullptr), E_INVALIDARG);

    const std::string failing = ScratchFolder("failing");
    cftest::FailManagerCall(cftest::ManagerCall::Register, E_ACCESSDENIED);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Register(win32::PosixToWindowsPath(failing)), E_ACCESSDENIED) << "the platform's failure";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not register the sync root, hr 80070005\n");
}

TEST_F(LibraryTest, UnregisteringAnUnknownIdFailsAtOnce) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    const ULONGLONG before = GetTickCount64();
    testing::internal::CaptureStdout();
    EXPECT_EQ(vcUnregisterSyncRoot(W().c_str(), kProvider, L"nobody"), static_cast<HRESULT>(0x80070490u));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not unregister the sync root, hr 80070490\n");
    EXPECT_EQ(GetTickCount64(), before) << "no wait";
    EXPECT_EQ(vcUnregisterSyncRoot(W().c_str(), nullptr, L"ann"), E_INVALIDARG);
    EXPECT_EQ(vcUnregisterSyncRoot(W().c_str(), kProvider, nullptr), E_INVALIDARG);
}

TEST_F(LibraryTest, AFolderThatStaysASyncRootIsTriedTenTimes) {
    ASSERT_EQ(Register(W()), S_OK);
    cftest::KeepSyncRootsOnUnregister(true);
    HRESULT hr = S_OK;
    const int waits =
        StepThroughWaits([&] { return vcUnregisterSyncRoot(W().c_str(), kProvider, L"ann"); }, hr);
    EXPECT_EQ(waits, 10) << "ten rounds, each followed by a wait of 1000 ms";
    EXPECT_EQ(hr, E_FAIL) << "every unregistration succeeded, the folder is still a root";

    cftest::KeepSyncRootsOnUnregister(false);
    const int once =
        StepThroughWaits([&] { return vcUnregisterSyncRoot(W().c_str(), kProvider, L"ann"); }, hr);
    EXPECT_EQ(once, 0);
    EXPECT_EQ(hr, S_OK) << "the folder is no root any more";
    EXPECT_EQ(Registration(W()).Id, L"");
}

TEST_F(LibraryTest, TheStateOfAFolderTellsWhoseRootItIs) {
    const std::string foreign = ScratchFolder("foreign");
    RegisterForeignRoot(win32::PosixToWindowsPath(foreign));
    ASSERT_EQ(Register(W()), S_OK);
    const std::string plain = ScratchFolder("plain");

    struct Case {
        std::wstring path;
        BOOL registered;
        LONG state;
        const char* why;
    } cases[] = {
        {win32::PosixToWindowsPath(foreign), TRUE, -1, "another provider's root"},
        {win32::PosixToWindowsPath(plain), FALSE, -1, "an ordinary folder"},
        {W(), TRUE, 1, "this provider's root"},
        {L"", FALSE, -1, "an empty path"},
    };
    for (const Case& c : cases) {
        LONG state = 7;
        EXPECT_EQ(vcIsRegisteredSyncRoot(c.path.c_str(), &state), c.registered) << c.why;
        EXPECT_EQ(state, c.state) << c.why;
        state = 7;
        EXPECT_EQ(vcIsSyncRootRegistered(c.path.c_str(), &state), c.registered ? 1 : 0) << c.why;
        EXPECT_EQ(state, c.state) << c.why;
    }
    EXPECT_TRUE(vcIsRegisteredSyncRoot(W().c_str(), nullptr)) << "without a state";
    EXPECT_FALSE(vcIsRegisteredSyncRoot(nullptr, nullptr));

    cftest::FailManagerCall(cftest::ManagerCall::GetInformationForFolder, E_ACCESSDENIED);
    LONG state = 7;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(vcIsRegisteredSyncRoot(W().c_str(), &state));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Could not check if the sync root is registered, hr 80070005\n");
    EXPECT_EQ(state, 0) << "the information query failed";
    cftest::FailManagerCall(cftest::ManagerCall::GetInformationForFolder, S_OK);

    cftest::LeaveSyncRootMarks(true);
    ASSERT_EQ(vcUnregisterSyncRoot(nullptr, kProvider, L"ann"), S_OK);
    EXPECT_TRUE(vcIsRegisteredSyncRoot(W().c_str(), &state));
    EXPECT_EQ(state, -1) << "this provider's folder without a registered id";
}

TEST_F(LibraryTest, TheSyncRootIdNeedsRoomForItsTerminator) {
    ASSERT_EQ(Register(W()), S_OK);
    const std::wstring id = Registration(W()).Id;
    std::vector<WCHAR> buffer(id.size() + 8, L'#');
    DWORD length = 0;
    EXPECT_EQ(vcGetSyncRootId(W().c_str(), buffer.data(), static_cast<DWORD>(id.size() + 1), &length), S_OK)
        << "a buffer of the id and its terminator is enough";
    EXPECT_EQ(length, id.size());
    EXPECT_EQ(std::wstring(buffer.data()), id);

    std::fill(buffer.begin(), buffer.end(), L'#');
    length = 0;
    EXPECT_EQ(vcGetSyncRootId(W().c_str(), buffer.data(), static_cast<DWORD>(id.size()), &length),
              E_INVALIDARG);
    EXPECT_EQ(length, id.size()) << "the length is reported all the same";
    EXPECT_EQ(buffer[0], L'#') << "nothing copied";
    EXPECT_EQ(vcGetSyncRootId(W().c_str(), buffer.data(), 0, &length), E_INVALIDARG);
    EXPECT_EQ(vcGetSyncRootId(W().c_str(), nullptr, 10, &length), E_INVALIDARG);
    EXPECT_EQ(vcGetSyncRootId(nullptr, buffer.data(), 10, &length), E_INVALIDARG);

    const std::string plain = ScratchFolder("plain");
    const std::wstring plainW = win32::PosixToWindowsPath(plain);
    testing::internal::CaptureStdout();
    EXPECT_EQ(vcGetSyncRootId(plainW.c_str(), buffer.data(), 100, nullptr),
              static_cast<HRESULT>(0x80070490u));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "GetSyncRootInformationForFolder(" + win32::WideToUtf8(plainW) + ") failed, hr 80070490\n");

    cftest::LeaveSyncRootMarks(true);
    ASSERT_EQ(vcUnregisterSyncRoot(nullptr, kProvider, L"ann"), S_OK);
    EXPECT_EQ(vcGetSyncRootId(W().c_str(), buffer.data(), 100, &length), E_FAIL) << "an empty id";
}

} // namespace
