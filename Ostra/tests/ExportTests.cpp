// The forwarding exports' common rules: empty paths, null objects, the retry after a
// reconnect on FTP connections, path separators, and the validation of a connection.
#include "OstraTestSupport.h"

#include "Clock.h"
#include "ShellInfo.h"

#include <memory>

namespace {

using namespace ostratest;

class Exports : public OstraTest {
protected:
    std::unique_ptr<ScriptedConnection> Connection(int scheme) {
        ConnectionScript script = NextConnection();
        script.scheme = scheme;
        return std::make_unique<ScriptedConnection>(4, script);
    }
};

TEST_F(Exports, EmptyPathsAnswerWithoutCallingTheConnection) {
    auto c = Connection(5);
    BOOL directory = FALSE;
    EXPECT_EQ(OstraIsPathPresent(c.get(), 0, L"", FALSE, nullptr, nullptr), 0) << "not present";
    EXPECT_EQ(OstraIsPathPresent(c.get(), 0, nullptr, FALSE, nullptr, nullptr), 0);
    EXPECT_EQ(OstraIsPathDirectoryEx(c.get(), 0, L"", FALSE, nullptr, nullptr, &directory), -1);
    EXPECT_EQ(OstraGetFileAttributesByPath(c.get(), L"", FALSE, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraDeleteFileByPath(c.get(), nullptr, FALSE, nullptr, FALSE, nullptr),
              ERROR_INVALID_PARAMETER);
    CVFile* file = nullptr;
    EXPECT_EQ(OstraOpenFile(c.get(), 0, L"", 0, 0, OPEN_EXISTING, 0, 0, FALSE, nullptr, 1, nullptr, nullptr,
                            nullptr, 0, nullptr, nullptr, &file),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Calls().operations, 0);
    EXPECT_EQ(OstraIsPathPresent(c.get(), 0, L"/a", FALSE, nullptr, nullptr), 1)
        << "a real path is passed on";
    EXPECT_EQ(Calls().operations, 1);
}

TEST_F(Exports, FileExportsNeedAnObjectWithAConnection) {
    auto c = Connection(5);
    CVFile* file = nullptr;
    ASSERT_EQ(OstraOpenFile(c.get(), 0, L"/a.txt", GENERIC_READ, 7, OPEN_EXISTING, 0, 0, FALSE, nullptr, 1,
                            nullptr, nullptr, nullptr, 0, nullptr, nullptr, &file),
              0);
    ASSERT_NE(file, nullptr);
    DWORD attributes = 0, count = 0;
    LONGLONG size = 0;
    char buffer[4];
    EXPECT_EQ(OstraGetFileAttributes(nullptr, &attributes), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraReadFile(nullptr, buffer, 4, &count), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraCloseFile(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraGetFileSize(file, nullptr, nullptr), ERROR_INVALID_PARAMETER) << "no out cell";
    EXPECT_EQ(OstraGetFileSize(file, nullptr, &size), ERROR_NOT_SUPPORTED)
        << "reaches the object through its connection";
    EXPECT_EQ(OstraIsDirectory(nullptr), 0);
    EXPECT_EQ(OstraGetFilePathName(nullptr, TRUE), nullptr);
    EXPECT_STREQ(OstraGetFilePathName(file, FALSE), L"/a.txt");

    auto* scripted = static_cast<ScriptedFile*>(file);
    scripted->Orphan();
    EXPECT_EQ(OstraGetFileAttributes(file, &attributes), -1) << "an object without connection";
    EXPECT_EQ(OstraGetFileSize(file, nullptr, &size), -1);
    EXPECT_EQ(OstraCloseFile(file), -1);
    // The connection still owns it and deletes it.
}

TEST_F(Exports, FtpFailuresReconnectAndTryOnce) {
    auto ftp = Connection(OSTRA_SCHEME_FTP);
    ftp->script.failFirstOperation = ERROR_NETNAME_DELETED;
    DWORD attributes = 0;
    EXPECT_EQ(OstraGetFileAttributesByPath(ftp.get(), L"/a", FALSE, &attributes), 0);
    EXPECT_EQ(attributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(Calls().reconnect, 1);
    EXPECT_EQ(Calls().operations, 2);

    Calls() = {};
    ftp->script.reconnectResult = ERROR_NOT_CONNECTED;
    attributes = 0;
    EXPECT_EQ(OstraGetFileAttributesByPath(ftp.get(), L"/a", FALSE, &attributes), ERROR_NOT_CONNECTED)
        << "a failing reconnect is the answer";
    EXPECT_EQ(Calls().operations, 1);
    EXPECT_EQ(attributes, 0u);

    Calls() = {};
    auto nas = Connection(OSTRA_SCHEME_NAS_HTTPS);
    nas->script.failFirstOperation = ERROR_NETNAME_DELETED;
    EXPECT_EQ(OstraGetFileAttributesByPath(nas.get(), L"/a", FALSE, &attributes), ERROR_NETNAME_DELETED);
    EXPECT_EQ(Calls().reconnect, 0) << "other transports keep their own login";
}

TEST_F(Exports, PathSymbolFollowsTheScheme) {
    struct Case {
        int scheme;
        const wchar_t* symbol;
    } const cases[] = {{0, L"\\"}, {1, L"\\"}, {2, L"/"},    {4, L"/"},
                       {5, L"/"},  {6, L"/"},  {7, nullptr}, {8, nullptr}};
    for (const auto& c : cases) {
        auto connection = Connection(c.scheme);
        LPCWSTR symbol = OstraGetConnectionPathSymbol(connection.get());
        if (c.symbol)
            EXPECT_STREQ(symbol, c.symbol) << "scheme " << c.scheme;
        else
            EXPECT_EQ(symbol, nullptr) << "scheme " << c.scheme;
    }
    EXPECT_EQ(OstraGetConnectionPathSymbol(nullptr), nullptr);
    EXPECT_EQ(OstraIsConnectionSupportSetFileTime(nullptr), 1) << "the default local connection";
    auto ftp = Connection(OSTRA_SCHEME_FTP);
    EXPECT_EQ(OstraIsConnectionSupportSetFileTime(ftp.get()), 0) << "FTP answers for itself";
}

TEST_F(Exports, ValidationRetriesTheInformationSixTimesAfterAReconnect) {
    win32test::SetClockMode(win32test::ClockMode::Scaled(200));
    auto c = Connection(5);
    c->script.informationResults = {{ERROR_PATH_NOT_FOUND, 0}};
    int code = 0, reconnected = 0;
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(OstraValidateConnection(c.get(), FALSE, TRUE, L"sid", nullptr, &code, &reconnected), 0);
    const ULONGLONG waited = GetTickCount64() - start;
    EXPECT_EQ(code, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(reconnected, 1);
    EXPECT_EQ(Calls().reconnect, 1);
    EXPECT_EQ(Calls().activate, 0) << "a reconnect skips the activation";
    EXPECT_EQ(Calls().getInformation, 6);
    EXPECT_GE(waited, 3000u) << "500 ms after each failure";
    for (DWORD flags : Calls().informationFlags)
        EXPECT_EQ(flags, 0x40000000u);
}

TEST_F(Exports, ValidationJudgesTheAccessRight) {
    struct Case {
        BOOL refresh;
        int right;
        int result;
        int code;
        int refreshes;
    } const cases[] = {{FALSE, 2, 1, 0, 0}, {TRUE, 2, 1, 0, 1}, {FALSE, 1, 0, 0, 0}, {TRUE, 1, 0, -32, 0}};
    for (const auto& k : cases) {
        ResetScript();
        auto c = Connection(5);
        c->script.informationResults = {{0, k.right}};
        int code = 99, reconnected = 9;
        EXPECT_EQ(OstraValidateConnection(c.get(), k.refresh, FALSE, L"sid", nullptr, &code, &reconnected),
                  k.result)
            << "refresh " << k.refresh << " right " << k.right;
        EXPECT_EQ(code, k.code) << "refresh " << k.refresh << " right " << k.right;
        EXPECT_EQ(reconnected, 0);
        EXPECT_EQ(Calls().refresh, k.refreshes);
        EXPECT_EQ(Calls().reconnect, 0);
        EXPECT_EQ(Calls().informationFlags.front(), k.refresh ? 0x40000002u : 0xAu);
        EXPECT_EQ(Calls().activate, 1);
    }
}

TEST_F(Exports, ValidationReconnectsAfterAFailureAndStopsWhenCancelled) {
    auto c = Connection(5);
    c->script.informationResults = {{ERROR_NETNAME_DELETED, 0}, {0, 2}};
    int code = 0, reconnected = 0;
    EXPECT_EQ(OstraValidateConnection(c.get(), TRUE, FALSE, nullptr, nullptr, &code, &reconnected), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(reconnected, 1);

    ResetScript();
    auto d = Connection(5);
    d->script.activateResult = ERROR_NETNAME_DELETED;
    d->script.reconnectResult = ERROR_NOT_CONNECTED;
    EXPECT_EQ(OstraValidateConnection(d.get(), TRUE, FALSE, L"sid", nullptr, &code, &reconnected), 0);
    EXPECT_EQ(code, ERROR_NOT_CONNECTED) << "the failed reconnect is the code";
    EXPECT_EQ(Calls().getInformation, 0) << "a failed activation goes straight to the reconnect";

    LONG cancel = 1;
    code = 99;
    EXPECT_EQ(OstraValidateConnection(d.get(), FALSE, TRUE, nullptr, &cancel, &code, &reconnected),
              ERROR_REQUEST_ABORTED);
    EXPECT_EQ(OstraValidateConnection(nullptr, TRUE, TRUE, nullptr, nullptr, &code, &reconnected), 0);
    EXPECT_EQ(code, -1);
}

TEST_F(Exports, ReopenAsksForTheAccessRightAfterTheLogin) {
    auto c = Connection(5);
    c->script.informationResults = {{0, 1}};
    int code = 99;
    EXPECT_EQ(OstraReopenConnection(c.get(), nullptr, L"sid", L"nas", nullptr, nullptr, 0, 0, nullptr, &code,
                                    nullptr),
              0)
        << "read-only is no working root";
    EXPECT_EQ(code, ERROR_NOT_SUPPORTED) << "the base connection cannot reopen";
    EXPECT_EQ(OstraReopenConnection(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
                                    &code, nullptr),
              0);
    EXPECT_EQ(code, -1);
}

TEST_F(Exports, ChangeNotificationsAreNotSupportedAndLeaveNoRegistration) {
    EXPECT_EQ(OstraAddChangeNotify(nullptr, reinterpret_cast<HWND>(0x10)), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(win32test::ChangeNotifyRegistrations().empty());
    EXPECT_EQ(OstraRemoveChangeNotify(), ERROR_NOT_SUPPORTED);
}

TEST_F(Exports, ConnectionSettingsNeedAConnection) {
    OstraConnectionInformation* none = nullptr;
    EXPECT_EQ(OstraGetConnectionInformation(nullptr, 1, nullptr, nullptr, none), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraUpdatePort(nullptr, 8080), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraSendTwoStepAccessCodeMail(nullptr, nullptr, nullptr, nullptr, 0, nullptr), -1);
    EXPECT_EQ(OstraSetRegion(nullptr, TRUE), 0);
    EXPECT_EQ(OstraGetProxyInfo(nullptr, nullptr), 0);
    EXPECT_EQ(
        OstraIsLANSyncPathPresent(nullptr, 0, "u", "k", 1, L"/a", FILETIME{}, 1, nullptr, nullptr, nullptr),
        -1);
    EXPECT_EQ(OstraGetAuthentication(nullptr, "u", "k", 128, nullptr, FILETIME{}, 0, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraRemoveShareFolderAuth(nullptr, L"uid", L"cuid", "sf"), 0);
    auto c = Connection(5);
    EXPECT_EQ(OstraGetAuthentication(c.get(), "u", "", 128, nullptr, FILETIME{}, 0, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraGetAuthentication(c.get(), "u", "k", 128, nullptr, FILETIME{}, 0, nullptr),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(OstraVersioningLock(c.get(), L"/a", nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER)
        << "the versioning record is required";
    EXPECT_EQ(OstraGetFileSignature(c.get(), L"/a", nullptr, nullptr, L"C:\\a", nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
}

} // namespace
