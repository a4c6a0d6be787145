// Sync-root registrations, the cloud filter's view of a root, connections and the folder
// and file objects.
#include "CloudFilterTestSupport.h"

#include "Registry.h"

using namespace Windows::Storage;
using namespace Windows::Storage::Provider;

namespace {

using cftesting::CloudTest;
using cftesting::Content;
using cftesting::DataBytes;
using cftesting::Stat;

std::wstring NameSpaceValueOf(const std::wstring& id) {
    HKEY key = nullptr;
    const wchar_t* path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace";
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return L"<no NameSpace key>";
    std::wstring found;
    for (DWORD i = 0;; ++i) {
        WCHAR name[260];
        DWORD chars = 260;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        WCHAR value[260] = {};
        DWORD bytes = sizeof(value);
        if (RegGetValueW(key, name, nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes) == ERROR_SUCCESS &&
            id == value)
            found = name;
    }
    RegCloseKey(key);
    return found;
}

TEST_F(CloudTest, ARegistrationReadsBackForTheRootAndItsItems) {
    ASSERT_EQ(::mkdir(P("sub").c_str(), 0755), 0);
    StorageFolder sub;
    ASSERT_EQ(StorageFolder::GetFolderFromPath(W("sub"), sub), S_OK);
    StorageProviderSyncRootInfo info;
    EXPECT_EQ(StorageProviderSyncRootManager::GetSyncRootInformationForFolder(sub, info), S_OK)
        << "a folder below a root answers that root";
    EXPECT_EQ(info.Id, L"TestProvider!S-1-5-21-1!ann");
    EXPECT_EQ(info.Path.Path(), W()) << "the folder keeps the path it was registered by";
    EXPECT_EQ(info.Version, L"2.0");
    EXPECT_NE(NameSpaceValueOf(info.Id), L"") << "registering adds Explorer's navigation entry with the id";

    alignas(8) BYTE buffer[5160];
    DWORD returned = 0;
    ASSERT_EQ(CfGetSyncRootInfoByPath((W("sub") + L"\\").c_str(), CF_SYNC_ROOT_INFO_STANDARD, buffer,
                                      sizeof(buffer), &returned),
              S_OK);
    const auto* standard = reinterpret_cast<const CF_SYNC_ROOT_STANDARD_INFO*>(buffer);
    EXPECT_STREQ(standard->ProviderName, L"TestProvider") << "the provider is the id up to its first \"!\"";
    EXPECT_STREQ(standard->ProviderVersion, L"2.0");
    EXPECT_EQ(CfGetSyncRootInfoByPath(W().c_str(), CF_SYNC_ROOT_INFO_STANDARD, buffer, 16, &returned),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER))
        << "a short buffer fails with 122 and the size needed";
    EXPECT_GT(returned, 16u);

    const std::string outside = ScratchFolder("outside");
    EXPECT_EQ(CfGetSyncRootInfoByPath(win32::PosixToWindowsPath(outside).c_str(), CF_SYNC_ROOT_INFO_STANDARD,
                                      buffer, sizeof(buffer), &returned),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT))
        << "an ordinary folder is under no root";
}

TEST_F(CloudTest, UnregisteringRemovesTheRootOrLeavesWhatTheTestAsks) {
    const std::wstring id = L"TestProvider!S-1-5-21-1!ann";
    EXPECT_EQ(StorageProviderSyncRootManager::Unregister(L"Nobody!x!y"), static_cast<HRESULT>(0x80070490u))
        << "an unknown id is not found";

    cftest::KeepSyncRootsOnUnregister(true);
    EXPECT_EQ(StorageProviderSyncRootManager::Unregister(id), S_OK);
    StorageFolder root;
    ASSERT_EQ(StorageFolder::GetFolderFromPath(W(), root), S_OK);
    StorageProviderSyncRootInfo info;
    EXPECT_EQ(StorageProviderSyncRootManager::GetSyncRootInformationForFolder(root, info), S_OK)
        << "kept: the registration stays";
    cftest::KeepSyncRootsOnUnregister(false);

    cftest::LeaveSyncRootMarks(true);
    EXPECT_EQ(StorageProviderSyncRootManager::Unregister(id), S_OK);
    EXPECT_EQ(StorageProviderSyncRootManager::GetSyncRootInformationForFolder(root, info), S_OK);
    EXPECT_EQ(info.Id, L"") << "a mark answers without an id";
    alignas(8) BYTE buffer[5160];
    DWORD returned = 0;
    EXPECT_EQ(
        CfGetSyncRootInfoByPath(W().c_str(), CF_SYNC_ROOT_INFO_STANDARD, buffer, sizeof(buffer), &returned),
        S_OK)
        << "the cloud filter still finds the marked folder";
    EXPECT_EQ(StorageProviderSyncRootManager::Unregister(id), static_cast<HRESULT>(0x80070490u));
    EXPECT_EQ(NameSpaceValueOf(id), L"") << "the navigation entry goes with the registration";
    cftest::LeaveSyncRootMarks(false);

    ASSERT_EQ(StorageFolder::GetFolderFromPath(W(), info.Path), S_OK);
    info.Id = id;
    ASSERT_EQ(StorageProviderSyncRootManager::Register(info), S_OK);
    EXPECT_EQ(StorageProviderSyncRootManager::Unregister(id), S_OK);
    EXPECT_EQ(StorageProviderSyncRootManager::GetSyncRootInformationForFolder(root, info),
              static_cast<HRESULT>(0x80070490u))
        << "without a root the folder has no information";
}

TEST_F(CloudTest, FolderAndFileObjectsAndRefusedRegistrations) {
    Put(P("a.txt"), "x");
    StorageFolder folder;
    StorageFile file;
    EXPECT_EQ(StorageFolder::GetFolderFromPath(W("a.txt"), folder), HRESULT_FROM_WIN32(ERROR_DIRECTORY));
    EXPECT_EQ(StorageFile::GetFileFromPath(W(), file), E_INVALIDARG) << "a folder is no file";
    EXPECT_EQ(StorageFile::GetFileFromPath(W("a.txt"), file), S_OK);
    EXPECT_TRUE(file.IsOfType(StorageItemTypes::File));
    EXPECT_EQ(StorageFolder::GetFolderFromPath(W("missing"), folder),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    StorageProviderSyncRootInfo info;
    EXPECT_EQ(StorageProviderSyncRootManager::Register(info), E_INVALIDARG) << "no id, no folder";
    info.Id = L"A\\B";
    ASSERT_EQ(StorageFolder::GetFolderFromPath(W(), info.Path), S_OK);
    EXPECT_EQ(StorageProviderSyncRootManager::Register(info), E_INVALIDARG) << "an id cannot name a subkey";

    cftest::FailManagerCall(cftest::ManagerCall::Register, E_ACCESSDENIED);
    info.Id = L"Other!x!y";
    EXPECT_EQ(StorageProviderSyncRootManager::Register(info), E_ACCESSDENIED) << "a played failure";
}

TEST_F(CloudTest, ConnectingNeedsTheRootItselfAndOneProvider) {
    const CF_CALLBACK_REGISTRATION table[] = {CF_CALLBACK_REGISTRATION_END};
    CF_CONNECTION_KEY key = 0;
    ASSERT_EQ(::mkdir(P("sub").c_str(), 0755), 0);
    EXPECT_EQ(CfConnectSyncRoot(W("sub").c_str(), table, nullptr, CF_CONNECT_FLAG_NONE, &key),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT))
        << "a folder below the root is not the root";
    ASSERT_EQ(CfConnectSyncRoot(W().c_str(), table, nullptr, CF_CONNECT_FLAG_NONE, &key), S_OK);
    EXPECT_NE(key, -1);
    CF_CONNECTION_KEY second = 0;
    EXPECT_EQ(CfConnectSyncRoot((W() + L"\\").c_str(), table, nullptr, CF_CONNECT_FLAG_NONE, &second),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_ALREADY_CONNECTED));
    EXPECT_EQ(CfDisconnectSyncRoot(key), S_OK);
    EXPECT_EQ(CfDisconnectSyncRoot(key), HRESULT_FROM_WIN32(ERROR_NOT_FOUND))
        << "a key is good for one disconnect";
}

TEST_F(CloudTest, ThePlatformInformationFollowsTheMachineRecord) {
    CF_PLATFORM_INFO info{};
    win32test::MachineRecordForTest().buildNumber = 22631;
    ASSERT_EQ(CfGetPlatformInfo(&info), S_OK);
    EXPECT_EQ(info.BuildNumber, 22631u);
    win32test::MachineRecordForTest().versionQueryFails = true;
    EXPECT_TRUE(FAILED(CfGetPlatformInfo(&info))) << "a failing version query fails the call";
}

} // namespace
