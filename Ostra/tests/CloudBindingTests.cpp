// The cloud-files binding and the placeholder routines over the fake cloud-files library.
#include "OstraTestSupport.h"

#include "FileMetadata.h"
#include "VCloudFileBinder.h"
#include "VCloudFiles.h"

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ostratest;

FILETIME Time(ULONGLONG ticks) {
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

const FILETIME kCreated = Time(132000000000000000ull);
const FILETIME kAccessed = Time(132000000100000000ull);
const FILETIME kWritten = Time(132000000200000000ull);

class CloudBinding : public OstraTest {
protected:
    void Bind(const std::string& variant) {
        InstallCloudLibrary(variant);
        Initialize(3);
    }
    static DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }
    static bool HasData(const std::string& posix, const std::string& data) { return Get(posix) == data; }
};

TEST_F(CloudBinding, ALibraryMissingOneNameIsNotBound) {
    Bind("nosyncrootid");
    EXPECT_EQ(VGetCloudFileBinder(), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"TelvaCloudFile.dll"), nullptr) << "unloaded again";
    PlaceholderRecord record{};
    PlaceholderStateRecord state{};
    LONGLONG key = 0;
    const HRESULT answers[] = {
        vcf::CreatePlaceholder(L"C:\\", &record),
        vcf::ConvertToPlaceholder(L"C:\\a", &record),
        vcf::UpdatePlaceholderByPath(L"C:\\a", &record),
        vcf::UpdatePlaceholder(nullptr, &record),
        vcf::GetPlaceholderInfo(nullptr, &state),
        vcf::GetPlaceholderInfoByPath(L"C:\\a", &state),
        vcf::DehydratePlaceholder(L"C:\\a"),
        vcf::HydratePlaceholderByPath(L"C:\\a"),
        vcf::SetPinStateByPath(L"C:\\a", 1),
        vcf::SetInSyncStateByPath(L"C:\\a", 1),
        vcf::ExecuteAction(1, 2, 112, nullptr, 0, 0),
        vcf::RegisterSyncRoot(L"C:\\s", L"p", L"a", nullptr, nullptr),
        vcf::ConnectSyncRoot(L"C:\\s", nullptr, nullptr, &key),
        vcf::GetSyncRootId(L"C:\\s", nullptr, 0, nullptr),
    };
    for (HRESULT hr : answers)
        EXPECT_EQ(hr, E_NOTIMPL);
    EXPECT_FALSE(vcf::SupportCloudFiles());
    EXPECT_EQ(
        OstraCreatePlaceholder(W("a.txt").c_str(), kCreated, kAccessed, kWritten, 10, FALSE, 0, nullptr), -1);
    EXPECT_EQ(SetPinState(W("a.txt").c_str(), VCF_PIN_STATE_PINNED), -1);
    EXPECT_EQ(CreateCloudFile(W("a.txt").c_str(), FALSE, kCreated, kAccessed, kWritten, 10),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(CreateCloudFile(L"", FALSE, kCreated, kAccessed, kWritten, 10), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ConvertToCloudFileEx(W("a.txt").c_str(), FALSE, 3, 0, kCreated, kAccessed, kWritten, 1),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(ConvertToCloudFileEx(W("a.txt").c_str(), FALSE, 2, 0, kCreated, kAccessed, kWritten, 1),
              ERROR_INVALID_PARAMETER);
}

TEST_F(CloudBinding, ALibraryWithoutSupportIsUnloaded) {
    Bind("unsupported");
    EXPECT_EQ(VGetCloudFileBinder(), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"TelvaCloudFile.dll"), nullptr);
    EXPECT_EQ(OstraUpdatePlaceholderInfo(W("a.txt").c_str(), kWritten, 1), -1);
}

TEST_F(CloudBinding, ACompleteLibraryIsBoundAndInitialised) {
    Bind("complete");
    const VCloudFileBinder* binder = VGetCloudFileBinder();
    ASSERT_NE(binder, nullptr);
    EXPECT_TRUE(binder->IsLoaded());
    EXPECT_EQ(FakeCloudCalls("vcInit"), 1);
    EXPECT_EQ(FakeCloudCalls("vcSupportCloudFiles"), 1);
    OstraUninitialize();
    m_bInitialized = false;
    EXPECT_EQ(VGetCloudFileBinder(), binder) << "the binding outlives the uninitialisation";
}

TEST(PinStates, TheTwoNumberingsConvert) {
    const std::pair<int, int> pairs[] = {{1, 0}, {2, 2}, {3, 1}, {4, 3}, {5, 4}};
    for (const auto& [ostra, cloud] : pairs) {
        VCF_PIN_STATE toCloud{};
        OSTRA_FILE_PIN_STATE toOstra{};
        EXPECT_TRUE(ConvertPinState(static_cast<OSTRA_FILE_PIN_STATE>(ostra), &toCloud)) << ostra;
        EXPECT_EQ(static_cast<int>(toCloud), cloud) << ostra;
        EXPECT_TRUE(ConvertPinState(static_cast<VCF_PIN_STATE>(cloud), &toOstra)) << cloud;
        EXPECT_EQ(static_cast<int>(toOstra), ostra) << cloud;
    }
    VCF_PIN_STATE cloud{};
    OSTRA_FILE_PIN_STATE ostra{};
    for (int unknown : {0, 6, -1})
        EXPECT_FALSE(ConvertPinState(static_cast<OSTRA_FILE_PIN_STATE>(unknown), &cloud)) << unknown;
    for (int unknown : {5, -1, 9})
        EXPECT_FALSE(ConvertPinState(static_cast<VCF_PIN_STATE>(unknown), &ostra)) << unknown;
}

TEST_F(CloudBinding, LinksAreKnownByTheirTarget) {
    Bind("complete");
    Put(P("plain.txt"), "data");
    ASSERT_EQ(::mkdir(P("folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(P("plain.txt").c_str(), P("link").c_str()), 0);
    ASSERT_EQ(::symlink(P("folder").c_str(), P("folderlink").c_str()), 0);
    ASSERT_EQ(::symlink(P("gone.txt").c_str(), P("dangling").c_str()), 0);
    EXPECT_TRUE(IsSymbolLinkPath(W("link").c_str()));
    EXPECT_TRUE(IsSymbolLinkPath(W("folderlink").c_str()));
    win32test::ClearDebugOutput();
    EXPECT_TRUE(IsSymbolLinkPath(W("dangling").c_str())) << "a link whose target is missing";
    EXPECT_EQ(DebugLinesWith(L"IsSymbolLinkPath CreateFile FAILED"), 1u);
    EXPECT_FALSE(IsSymbolLinkPath(W("folder").c_str()));
    EXPECT_FALSE(IsSymbolLinkPath(nullptr));

    // A plain file is judged by its attributes alone: even held exclusively by another
    // program it answers without an open.
    ASSERT_TRUE(win32test::HoldPath(W("plain.txt"), 0));
    win32test::ClearDebugOutput();
    EXPECT_FALSE(IsSymbolLinkPath(W("plain.txt").c_str()));
    EXPECT_EQ(DebugLinesWith(L"IsSymbolLinkPath"), 0u);
    win32test::ReleaseHeld();
}

TEST_F(CloudBinding, ExcludingALinkIsRefusedWithoutCallingTheLibrary) {
    Bind("complete");
    ASSERT_EQ(::symlink(P("gone").c_str(), P("junction").c_str()), 0);
    EXPECT_EQ(SetPinState(W("junction").c_str(), VCF_PIN_STATE_EXCLUDED), OSTRA_ERROR_LINK_NOT_EXCLUDED);
    EXPECT_EQ(FakeCloudCalls("vcSetPinStateByPath"), 0);
    EXPECT_EQ(DebugLinesWith(L"IsSymbolLinkPath Ignore"), 1u);
    EXPECT_EQ(SetPinState(W("junction").c_str(), VCF_PIN_STATE_PINNED), ERROR_NOT_A_CLOUD_FILE)
        << "other states reach the library";
    EXPECT_EQ(FakeCloudCalls("vcSetPinStateByPath"), 1);
    EXPECT_EQ(SetPinState(L"", VCF_PIN_STATE_PINNED), -1);
}

TEST_F(CloudBinding, AMissingPathBecomesAPlaceholderInItsParent) {
    Bind("complete");
    ASSERT_EQ(::mkdir(P("Sync").c_str(), 0755), 0);
    const std::wstring path = W("Sync\\report.pdf");
    ASSERT_EQ(CreateCloudFile(path.c_str(), FALSE, kCreated, kAccessed, kWritten, 5000), 0);
    EXPECT_EQ(FakeCloudCalls("vcCreatePlaceholder"), 1);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS) << "no data on this device";
    EXPECT_EQ(data.nFileSizeLow, 5000u);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, kWritten.dwLowDateTime);
    EXPECT_EQ(data.ftCreationTime.dwHighDateTime, kCreated.dwHighDateTime);
    DWORD pin = 9;
    EXPECT_TRUE(GetPlaceholderState(path.c_str(), &pin));
    EXPECT_EQ(pin, 0u);

    const std::wstring folder = W("Sync\\Photos");
    ASSERT_EQ(CreateCloudFile(folder.c_str(), TRUE, kCreated, kAccessed, kWritten, 777), 0);
    EXPECT_TRUE(Attributes(folder) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(CreateCloudFile(W("Nowhere\\x.txt").c_str(), FALSE, kCreated, kAccessed, kWritten, 1),
              ERROR_PATH_NOT_FOUND)
        << "the library's failure, as its low 16 bits";
}

TEST_F(CloudBinding, AnEmptiedNasFileMakesTheOldPlaceholderAnew) {
    Bind("complete");
    const std::wstring path = W("old.bin");
    ASSERT_EQ(CreateCloudFile(path.c_str(), FALSE, kCreated, kAccessed, kWritten, 4096), 0);
    ASSERT_EQ(CreateCloudFile(path.c_str(), FALSE, kCreated, kAccessed, kWritten, 0), 0);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 0u);
    EXPECT_EQ(FakeCloudCalls("vcCreatePlaceholder"), 2) << "deleted and made again";
    EXPECT_EQ(DebugLinesWith(L"CreateCloudFile Delete cloud file"), 1u);
}

TEST_F(CloudBinding, OnlineOnlyConvertsAFullFileAndDropsItsData) {
    Bind("complete");
    Put(P("full.txt"), "local content");
    const std::wstring path = W("full.txt");
    ASSERT_EQ(ConvertToCloudFileEx(path.c_str(), FALSE, OSTRA_FILE_PIN_STATE_UNPINNED, 0, kCreated, kAccessed,
                                   kWritten, 13),
              0);
    EXPECT_EQ(FakeCloudCalls("vcConvertToPlaceholder"), 1);
    EXPECT_EQ(FakeCloudCalls("vcDehydratePlaceholder"), 1);
    EXPECT_TRUE(Attributes(path) & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
    EXPECT_EQ(Get(P("full.txt")), std::string(13, '\0')) << "the size stays, the data is gone";

    // Already a placeholder in the wanted state: nothing more happens.
    ASSERT_EQ(ConvertToCloudFileEx(path.c_str(), FALSE, OSTRA_FILE_PIN_STATE_PINNED, 0, kCreated, kAccessed,
                                   kWritten, 13),
              0);
    DWORD pin = 0;
    ASSERT_TRUE(GetPlaceholderState(path.c_str(), &pin));
    EXPECT_EQ(pin, static_cast<DWORD>(VCF_PIN_STATE_PINNED));
    EXPECT_TRUE(Attributes(path) & FILE_ATTRIBUTE_PINNED);
    EXPECT_EQ(ConvertToCloudFileEx(path.c_str(), FALSE, OSTRA_FILE_PIN_STATE_PINNED, 0, kCreated, kAccessed,
                                   kWritten, 13),
              0);
    EXPECT_EQ(FakeCloudCalls("vcSetPinStateByPath"), 1) << "the same state in the same numbering";
    EXPECT_EQ(ConvertToCloudFileEx(path.c_str(), FALSE, 5, 0, kCreated, kAccessed, kWritten, 13),
              ERROR_INVALID_PARAMETER);
}

TEST_F(CloudBinding, UnsynchronisedDataIsNeverDropped) {
    Bind("complete");
    Put(P("plain.txt"), "edited here");
    EXPECT_EQ(CreateCloudFile(W("plain.txt").c_str(), FALSE, kCreated, kAccessed, kWritten, 11),
              ERROR_NOT_A_CLOUD_FILE)
        << "a file that is no placeholder keeps its data";
    EXPECT_EQ(Get(P("plain.txt")), "edited here");

    Put(P("changed.txt"), "newer data");
    const std::wstring path = W("changed.txt");
    ASSERT_EQ(ConvertToCloudFileEx(path.c_str(), FALSE, OSTRA_FILE_PIN_STATE_UNSPECIFIED, 0, kCreated,
                                   kAccessed, kWritten, 10),
              0);
    auto setInSync = reinterpret_cast<HRESULT (*)(LPCWSTR, DWORD)>(FakeCloudEntry("fakecfSetInSync"));
    ASSERT_NE(setInSync, nullptr);
    ASSERT_EQ(setInSync(path.c_str(), 0), S_OK);
    EXPECT_EQ(CreateCloudFile(path.c_str(), FALSE, kCreated, kAccessed, kWritten, 10),
              ERROR_CLOUD_FILE_NOT_IN_SYNC);
    EXPECT_EQ(Get(P("changed.txt")), "newer data");
    EXPECT_EQ(FakeCloudCalls("vcUpdatePlaceholderByPath"), 0) << "nothing is changed after the refusal";
    EXPECT_EQ(DebugLinesWith(L"vcDehydratePlaceholder FAILED"), 2u);

    EXPECT_EQ(SetInSyncState(path.c_str()), 0);
    EXPECT_EQ(CreateCloudFile(path.c_str(), FALSE, kCreated, kAccessed, kWritten, 10), 0) << "in sync again";
    EXPECT_TRUE(Attributes(path) & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
}

TEST_F(CloudBinding, PlaceholderInformationIsUpdatedOnlyOnPlaceholders) {
    Bind("complete");
    Put(P("plain.txt"), "x");
    EXPECT_EQ(OstraUpdatePlaceholderInfo(W("plain.txt").c_str(), kWritten, 1), -1);
    const std::wstring path = W("cloud.txt");
    ASSERT_EQ(OstraCreatePlaceholder(path.c_str(), kCreated, kAccessed, kWritten, 10, FALSE, 0, nullptr), 0);
    const FILETIME later = Time(133000000000000000ull);
    EXPECT_EQ(OstraUpdatePlaceholderInfo(path.c_str(), later, 20), 0);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 20u);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, later.dwHighDateTime);
    EXPECT_EQ(data.ftCreationTime.dwHighDateTime, kCreated.dwHighDateTime) << "the file's own creation time";
}

TEST_F(CloudBinding, TheScratchSpaceCheckMakesAMissingScratchFolder) {
    Bind("complete");
    ASSERT_FALSE(Exists(P("scratch")));
    EXPECT_EQ(OstraCreatePlaceholder(W("a.txt").c_str(), kCreated, kAccessed, kWritten, 10, FALSE, 4096,
                                     W("scratch").c_str()),
              0);
    EXPECT_EQ(DebugLinesWith(L"OstraCreatePlaceholder(GenerateRandomFileName Failed)(267)"), 1u)
        << "a scratch name in a missing folder fails with 267 once; the folder is then made";
    EXPECT_TRUE(Attributes(W("a.txt")) & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
    ASSERT_TRUE(Exists(P("scratch")));
    EXPECT_EQ(::rmdir(P("scratch").c_str()), 0) << "the check ran in the folder made and left it empty";
}

class CloudCopy : public CloudBinding {
protected:
    void SetUp() override {
        CloudBinding::SetUp();
        Bind("complete");
        info.llConnectionKey = 0x1111;
        info.llTransferKey = 0x2222;
        request.pCallbackInfo = &info;
        request.llOffset = 65536;
        request.llLength = 4096;
        ConnectionScript nas = NextConnection();
        nas.scheme = OSTRA_SCHEME_NAS_HTTPS;
        m_nas = std::make_unique<ScriptedConnection>(4, nas);
        ConnectionScript local = NextConnection();
        local.scheme = OSTRA_SCHEME_LOCAL;
        m_local = std::make_unique<ScriptedConnection>(0, local);
    }
    CloudFileCallbackInfo info{};
    CloudFileCopyContext request{};
    std::unique_ptr<ScriptedConnection> m_nas, m_local;
};

TEST_F(CloudCopy, OnlyFromTheNasToALocalFolder) {
    EXPECT_EQ(OstraCloudFileCopy(m_local.get(), L"/a", m_local.get(), W("a").c_str(), 0, &request, nullptr,
                                 nullptr, nullptr, 0),
              ERROR_NOT_SUPPORTED)
        << "the same connection";
    ConnectionScript other = NextConnection();
    other.scheme = OSTRA_SCHEME_LOCAL;
    ScriptedConnection secondLocal(0, other);
    EXPECT_EQ(OstraCloudFileCopy(&secondLocal, L"/a", m_local.get(), W("a").c_str(), 0, &request, nullptr,
                                 nullptr, nullptr, 0),
              ERROR_NOT_SUPPORTED)
        << "local to local";
    EXPECT_EQ(DebugLinesWith(L"OstraCloudFileCopy(iSrcScheme=0)(iDestScheme=0)(ERROR_NOT_SUPPORTED)"), 1u);
    EXPECT_EQ(OstraCloudFileCopy(m_nas.get(), L"/a", m_local.get(), W("a").c_str(), 0, nullptr, nullptr,
                                 nullptr, nullptr, 0),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Calls().resumeCloudCopy, 0);

    m_nas->script.resumeCloudCopyResult = ERROR_RETRY;
    EXPECT_EQ(OstraCloudFileCopy(m_nas.get(), L"/a", m_local.get(), W("a").c_str(), 0, &request, nullptr,
                                 nullptr, nullptr, 0),
              ERROR_RETRY)
        << "the NAS transfer's own code";
    EXPECT_EQ(Calls().resumeCloudCopy, 1);
}

TEST_F(CloudCopy, AFullDiskFailsThePlatformTransfer) {
    m_local->script.checkFreeSpaceResult = ERROR_DISK_FULL;
    const std::wstring scratch = W("scratch");
    EXPECT_EQ(OstraCloudFileCopy(m_nas.get(), L"/a", m_local.get(), W("a").c_str(), 0, &request, nullptr,
                                 nullptr, scratch.c_str(), 100000),
              ERROR_DISK_FULL);
    EXPECT_EQ(Calls().resumeCloudCopy, 0) << "nothing is fetched";
    LONGLONG connection = 0, transfer = 0, offset = 0, length = -1;
    LONG status = 0;
    BOOL hadBuffer = TRUE;
    auto last = reinterpret_cast<void (*)(LONGLONG*, LONGLONG*, LONG*, BOOL*, LONGLONG*, LONGLONG*)>(
        FakeCloudEntry("fakecfLastExecuteAction"));
    ASSERT_NE(last, nullptr);
    last(&connection, &transfer, &status, &hadBuffer, &offset, &length);
    EXPECT_EQ(status, ERROR_DISK_FULL);
    EXPECT_EQ(connection, 0x1111);
    EXPECT_EQ(transfer, 0x2222);
    EXPECT_FALSE(hadBuffer);
    EXPECT_EQ(offset, 65536);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(::access(P("scratch").c_str(), F_OK), 0) << "the missing scratch folder was made";
    EXPECT_EQ(DebugLinesWith(L"OstraCloudFileCopy(ERROR_DISK_FULL)(112)"), 1u);

    m_local->script.checkFreeSpaceResult = 0;
    EXPECT_EQ(OstraCloudFileCopy(m_nas.get(), L"/a", m_local.get(), W("a").c_str(), 0, &request, nullptr,
                                 nullptr, scratch.c_str(), 100000),
              0);
    EXPECT_EQ(Calls().resumeCloudCopy, 1);
}

} // namespace
