// The network-share registry over the WNet connections, and the shell helpers.
#include "OstraTestSupport.h"

#include "ShellPidl.h"
#include "VNetShareRegistry.h"
#include "WNet.h"

#include <sys/stat.h>

namespace {

using namespace ostratest;

class Shares : public OstraTest {
protected:
    void SetUp() override {
        OstraTest::SetUp();
        ASSERT_EQ(::mkdir(P("share").c_str(), 0755), 0);
        win32test::MapShare(L"srv", L"share", P("share"));
    }
    void TearDown() override {
        VNetDriveRelease();
        OstraTest::TearDown();
    }
    static VNetShareRegistry& Registry() { return VNetShareRegistry::Instance(); }
    static int Connect(int mode, VNetShareRecord** record, LPCWSTR address = L"\\\\srv\\share") {
        return Registry().Connect(WNNC_NET_LANMAN, address, L"ann", L"pw", record, mode);
    }
    static size_t Connections() { return win32test::NetConnections().size(); }
};

TEST_F(Shares, OneAddressSharesOneConnectionAndTheOwnerCancelsIt) {
    VNetShareRecord* first = nullptr;
    VNetShareRecord* second = nullptr;
    ASSERT_EQ(Connect(VNET_CONNECT_REUSE, &first), 0);
    ASSERT_EQ(Connect(VNET_CONNECT_REUSE, &second, L"\\\\SRV\\share"), 0) << "the same address in other case";
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->nRefCount, 2);
    EXPECT_TRUE(first->bOwned) << "the registry made the connection";
    EXPECT_EQ(win32test::NetAddConnectionCalls(), 1u);
    EXPECT_EQ(Connections(), 1u);
    EXPECT_EQ(Registry().ShareCount(), 1u);

    EXPECT_EQ(Registry().Release(first), 0);
    EXPECT_EQ(Connections(), 1u) << "the first release keeps the connection";
    EXPECT_EQ(Registry().Release(second), 0);
    EXPECT_EQ(Connections(), 0u) << "the last release cancels what the registry made";
    EXPECT_EQ(Registry().ShareCount(), 0u);
    EXPECT_EQ(Registry().Release(nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Shares, AConnectionMadeByOthersStays) {
    win32test::AddNetConnection({L"", L"\\\\srv\\share", L"Microsoft Windows Network", L"ann", true, false});
    VNetShareRecord* record = nullptr;
    EXPECT_EQ(Connect(VNET_CONNECT_CREATE_NEW, &record), ERROR_ALREADY_EXISTS)
        << "mode 1 refuses an existing one";
    ASSERT_EQ(Connect(VNET_CONNECT_EXISTING, &record), 0);
    EXPECT_FALSE(record->bOwned);
    EXPECT_EQ(win32test::NetAddConnectionCalls(), 0u);
    EXPECT_EQ(Registry().Release(record), 0);
    EXPECT_EQ(Connections(), 1u) << "not ours to cancel";
}

TEST_F(Shares, CredentialConflictCountsAsConnectedButNotOwned) {
    win32test::SetNetAddConnectionResult(ERROR_SESSION_CREDENTIAL_CONFLICT);
    VNetShareRecord* record = nullptr;
    ASSERT_EQ(Connect(VNET_CONNECT_REUSE, &record), 0);
    EXPECT_FALSE(record->bOwned);
    EXPECT_EQ(Registry().Release(record), 0);
    EXPECT_EQ(Registry().ShareCount(), 0u);

    win32test::SetNetAddConnectionResult(ERROR_BAD_NETPATH);
    record = nullptr;
    EXPECT_EQ(Connect(VNET_CONNECT_REUSE, &record), ERROR_BAD_NETPATH);
    EXPECT_EQ(record, nullptr);
    win32test::SetNetAddConnectionResult(0);
    EXPECT_EQ(Connect(VNET_CONNECT_EXISTING, &record), ERROR_PATH_NOT_FOUND) << "mode 3 never connects";
    EXPECT_EQ(Connect(5, &record), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Registry().Connect(0x12340000, L"\\\\srv\\share", nullptr, nullptr, &record, 4), -1);
}

TEST_F(Shares, ModeOneMakesAnUnownedRecord) {
    VNetShareRecord* record = nullptr;
    ASSERT_EQ(Connect(VNET_CONNECT_CREATE_NEW, &record), 0);
    EXPECT_FALSE(record->bOwned);
    EXPECT_EQ(Registry().Release(record), 0);
    EXPECT_EQ(Connections(), 1u) << "its connection stays after the last release";
}

TEST_F(Shares, DroppedDrivesAreRestoredFromWhatWindowsRemembers) {
    VNetShareRecord* drive = nullptr;
    EXPECT_EQ(Registry().RestoreDrive(0, L"Y:", L"ann", L"pw", &drive, VNET_CONNECT_CREATE_NEW), -1)
        << "a drive Windows forgot";
    EXPECT_EQ(Registry().RestoreDrive(0, L"Y:", L"ann", L"pw", &drive, VNET_CONNECT_REUSE),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(drive, nullptr);

    win32test::AddNetConnection({L"Y:", L"\\\\srv\\share", L"Microsoft Windows Network", L"", false, true});
    EXPECT_EQ(Registry().RestoreDrive(0, L"Y:", nullptr, nullptr, &drive, VNET_CONNECT_EXISTING),
              ERROR_PATH_NOT_FOUND)
        << "mode 3 only looks";
    ASSERT_EQ(Registry().RestoreDrive(0, L"Y:", L"ann", L"pw", &drive, VNET_CONNECT_REUSE), 0);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->strRemotePath, L"\\\\srv\\share");
    EXPECT_NE(GetFileAttributesW(L"Y:\\"), INVALID_FILE_ATTRIBUTES) << "the letter reaches the share again";
    VNetShareRecord* again = nullptr;
    EXPECT_EQ(Registry().RestoreDrive(0, L"Y:", nullptr, nullptr, &again, VNET_CONNECT_EXISTING), 0);
    EXPECT_EQ(Registry().RestoreDrive(0, L"Y:", nullptr, nullptr, &again, VNET_CONNECT_CREATE_NEW),
              ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Registry().DriveCount(), 1u);
}

TEST_F(Shares, TheSweepEmptiesBothLists) {
    VNetShareRecord* share = nullptr;
    ASSERT_EQ(Connect(VNET_CONNECT_REUSE, &share), 0);
    win32test::AddNetConnection({L"X:", L"\\\\srv\\share", L"Microsoft Windows Network", L"", false, true});
    VNetShareRecord* drive = nullptr;
    ASSERT_EQ(Registry().RestoreDrive(0, L"X:", nullptr, nullptr, &drive, VNET_CONNECT_REUSE), 0);
    EXPECT_EQ(Connections(), 2u);

    InstallCloudLibrary("nosyncrootid");
    Initialize(0);
    EXPECT_EQ(OstraUninitialize(), 0) << "the sweep's last code";
    m_bInitialized = false;
    EXPECT_EQ(Registry().ShareCount(), 0u);
    EXPECT_EQ(Registry().DriveCount(), 0u);
    EXPECT_EQ(GetFileAttributesW(L"X:\\"), INVALID_FILE_ATTRIBUTES) << "the drive connection is cancelled";
    for (const auto& c : win32test::NetConnections())
        EXPECT_FALSE(c.connected) << win32::WideToUtf8(c.remoteName);
}

TEST_F(Shares, DriveListFindsByServerOrByLocalName) {
    win32test::AddNetConnection({L"Q:", L"\\\\srv\\share", L"Microsoft Windows Network", L"", true, true});
    std::wstring local, remote;
    EXPECT_EQ(VNetDriveList(nullptr, L"\\\\SRV\\other", FALSE, &local, &remote, FALSE, FALSE), 0u)
        << "any connection to the server";
    EXPECT_EQ(local, L"Q:");
    EXPECT_EQ(remote, L"\\\\srv\\share");
    EXPECT_EQ(VNetDriveList(nullptr, L"q:", FALSE, &local, &remote, TRUE, TRUE), 0u);
    EXPECT_EQ(VNetDriveList(nullptr, L"\\\\nas\\share", FALSE, &local, &remote, FALSE, FALSE),
              static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_EQ(VNetDriveList(L"Web Client Network", L"\\\\srv\\share", TRUE, &local, &remote, FALSE, FALSE),
              static_cast<DWORD>(ERROR_NOT_FOUND))
        << "another provider's list";
    std::wstring path;
    EXPECT_TRUE(VNetSharePath(WNNC_NET_DAV, L"https://srv/dav/", path));
    EXPECT_EQ(path, L"\\\\srv\\dav");
    EXPECT_FALSE(VNetSharePath(WNNC_NET_LANMAN, L"", path));
}

class Shell : public OstraTest {};

TEST_F(Shell, ListsOfPathsAndTheirDisplayNames) {
    ASSERT_EQ(::mkdir(P("Docs").c_str(), 0755), 0);
    Put(P("Docs/Note.txt"), "x");
    {
        CShellPidl pidl(W("docs\\note.txt").c_str());
        ASSERT_FALSE(pidl.IsNull());
        EXPECT_EQ(pidl.GetPath(), W("Docs\\Note.txt"));
        CShellPidl copy(pidl.Get());
        EXPECT_EQ(copy.GetPath(), W("Docs\\Note.txt"));
        CShellPidl parent = pidl.Parent();
        EXPECT_EQ(parent.GetPath(), W("Docs"));
        EXPECT_EQ(CShellPidl::Size(pidl.Get()),
                  CShellPidl::Size(parent.Get()) + CShellPidl::Size(pidl.LastItem()));
        EXPECT_TRUE(CShellPidl(W("Docs\\none").c_str()).IsNull());

        CShellPidl drive(L"C:\\");
        EXPECT_EQ(drive.LastItem(), drive.Get()) << "a single item is its own last item";
        EXPECT_EQ(CShellPidl::Size(drive.Parent().Get()), 0u) << "with an empty parent";
    }
    EXPECT_EQ(VShellDisplayName(W("docs\\note.txt").c_str(), SHGDN_NORMAL), L"Note.txt");
    EXPECT_EQ(VShellDisplayName(L"C:\\", SHGDN_NORMAL), L"Local Disk (C:)")
        << "the desktop answers for a root";
    EXPECT_EQ(VShellDisplayName(W("Docs\\none").c_str(), SHGDN_NORMAL), L"");
    EXPECT_EQ(win32test::ShellObjectsAlive(), 0u) << "the shared objects go with their last use";
}

TEST_F(Shell, AnswersInEveryForm) {
    CShellPidl pidl(L"C:\\");
    ASSERT_FALSE(pidl.IsNull());
    CShellString text;
    STRRET* answer = text.Prepare(pidl.Get());
    answer->uType = STRRET_CSTR;
    strcpy(answer->cStr, "ANSI answer");
    EXPECT_EQ(text.ToText(), L"ANSI answer");
    answer = text.Prepare(pidl.Get());
    answer->uType = STRRET_OFFSET;
    answer->uOffset = 2; // the item's own text: "C:\" in wide characters, read as ANSI
    EXPECT_EQ(text.ToText(), L"C");
    answer->uOffset = 4000;
    EXPECT_EQ(text.ToText(), L"") << "an offset outside the item";
    answer->uType = 7;
    EXPECT_EQ(text.ToText(), L"");
}

} // namespace
