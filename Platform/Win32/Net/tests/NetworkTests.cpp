// Network connections (WNet) over the UNC table, the quick network-state probes, the URL
// splitter and the NT name of an open file.
#include "FileTestSupport.h"

#include "InternetUrl.h"
#include "NetworkState.h"
#include "NtObject.h"
#include "WNet.h"

#include <vector>

namespace {

using filetest::FileTest;

// Each test starts with one share, \\srv\share, backed by a real directory, so that a mapped drive
// can be checked through ordinary file calls.
class NetConnections : public FileTest {
protected:
    void SetUp() override {
        // The base set-up runs first, since the directory is made below the path it provides.
        FileTest::SetUp();
        MakeDir(P("share"));
        win32test::MapShare(L"srv", L"share", P("share"));
    }
    // The entries of one enumeration scope, as (local, remote) pairs.
    static std::vector<std::pair<std::wstring, std::wstring>> List(DWORD scope) {
        std::vector<std::pair<std::wstring, std::wstring>> out;
        HANDLE e = nullptr;
        EXPECT_EQ(WNetOpenEnumW(scope, RESOURCETYPE_DISK, 0, nullptr, &e), 0u);
        std::vector<BYTE> buffer(16384);
        for (;;) {
            // Both values are read and then overwritten by the call, so they are set anew each
            // round. The count of 0xFFFFFFFF asks for as many entries as fit.
            DWORD count = 0xFFFFFFFF, size = static_cast<DWORD>(buffer.size());
            const DWORD r = WNetEnumResourceW(e, &count, buffer.data(), &size);
            if (r != 0) {
                EXPECT_EQ(r, static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
                break;
            }
            auto* entries = reinterpret_cast<NETRESOURCEW*>(buffer.data());
            // The names are copied into strings because the next round reuses the buffer. A
            // connection without a drive has a null local name, listed as an empty one.
            for (DWORD i = 0; i < count; ++i)
                out.emplace_back(entries[i].lpLocalName ? entries[i].lpLocalName : L"",
                                 entries[i].lpRemoteName);
        }
        EXPECT_EQ(WNetCloseEnum(e), 0u);
        return out;
    }
    // Connects with a fixed password. A null local name makes a deviceless connection, and a null
    // user leaves the user unnamed.
    static DWORD Add(const wchar_t* remote, const wchar_t* local = nullptr, const wchar_t* user = nullptr,
                     DWORD flags = 0) {
        NETRESOURCEW r{};
        r.dwType = RESOURCETYPE_DISK;
        r.lpRemoteName = const_cast<LPWSTR>(remote);
        r.lpLocalName = const_cast<LPWSTR>(local);
        return WNetAddConnection2W(&r, L"pw", user, flags);
    }
};

// Checks a full answer, a buffer that is too short and an unknown provider.
TEST_F(NetConnections, ProviderNamesAnswerShortBuffersWithTheirSize) {
    WCHAR name[64];
    DWORD size = 64;
    ASSERT_EQ(WNetGetProviderNameW(WNNC_NET_LANMAN, name, &size), 0u);
    EXPECT_STREQ(name, L"Microsoft Windows Network");
    size = 3;
    EXPECT_EQ(WNetGetProviderNameW(WNNC_NET_DAV, name, &size), static_cast<DWORD>(ERROR_MORE_DATA));
    // The name has 3 + 1 + 6 + 1 + 7 = 18 characters, and the terminator makes 19.
    EXPECT_EQ(size, 19u) << "\"Web Client Network\" and its terminator";
    size = 64;
    EXPECT_EQ(WNetGetProviderNameW(0x12340000, name, &size), static_cast<DWORD>(ERROR_BAD_PROVIDER));
}

TEST_F(NetConnections, DevicelessConnectionsAreListedAndCancelledByRemoteName) {
    EXPECT_EQ(Add(L"\\\\srv\\nothere"), static_cast<DWORD>(ERROR_BAD_NETPATH)) << "only shares of the table";
    // The trailing backslash is dropped: the listing below shows the name without it.
    ASSERT_EQ(Add(L"\\\\srv\\share\\", nullptr, L"ann"), 0u);
    // Server names compare without regard to case, so this finds the existing connection and the
    // list still has one entry.
    EXPECT_EQ(Add(L"\\\\SRV\\share", nullptr, L"ann"), 0u) << "the same connection again is no error";
    EXPECT_EQ(Add(L"\\\\srv\\share", nullptr, L"bob"), static_cast<DWORD>(ERROR_SESSION_CREDENTIAL_CONFLICT))
        << "one user per server";
    auto list = List(RESOURCE_CONNECTED);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, L"");
    EXPECT_EQ(list[0].second, L"\\\\srv\\share");
    EXPECT_TRUE(List(RESOURCE_REMEMBERED).empty()) << "deviceless connections are not remembered";
    EXPECT_EQ(WNetCancelConnection2W(L"\\\\srv\\share", CONNECT_UPDATE_PROFILE, TRUE), 0u);
    // The first cancel removed the connection, so the second finds nothing.
    EXPECT_EQ(WNetCancelConnection2W(L"\\\\srv\\share", CONNECT_UPDATE_PROFILE, TRUE),
              static_cast<DWORD>(ERROR_NOT_CONNECTED));
    EXPECT_TRUE(List(RESOURCE_CONNECTED).empty());
}

// Follows one drive letter through connecting, dropping, reconnecting from memory and being
// forgotten.
TEST_F(NetConnections, DriveConnectionsMapTheLetterAndStayRemembered) {
    Put(P("share/f.txt"), "data");
    // CONNECT_UPDATE_PROFILE is what makes the connection outlast its cancel further down.
    ASSERT_EQ(Add(L"\\\\srv\\share", L"Y:", nullptr, CONNECT_UPDATE_PROFILE), 0u);
    EXPECT_NE(GetFileAttributesW(L"Y:\\f.txt"), INVALID_FILE_ATTRIBUTES) << "the letter reaches the share";
    EXPECT_EQ(Add(L"\\\\srv\\share", L"Y:"), static_cast<DWORD>(ERROR_ALREADY_ASSIGNED));
    EXPECT_EQ(Add(L"\\\\srv\\share", L"C:"), static_cast<DWORD>(ERROR_ALREADY_ASSIGNED));

    // Without the profile flag only the live connection ends; the remembered entry stays, which
    // the later reconnect needs.
    EXPECT_EQ(WNetCancelConnection2W(L"Y:", 0, TRUE), 0u);
    EXPECT_EQ(GetFileAttributesW(L"Y:\\f.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << "a dropped drive is unmapped";
    EXPECT_TRUE(List(RESOURCE_CONNECTED).empty());
    auto remembered = List(RESOURCE_RECENT);
    ASSERT_EQ(remembered.size(), 1u) << "Windows still remembers the drive";
    EXPECT_EQ(remembered[0].first, L"Y:");

    // Neither a user nor a password is given, and the lower-case letter must still match the
    // remembered Y:.
    ASSERT_EQ(WNetAddConnectionW(L"\\\\srv\\share", nullptr, L"y:"), 0u)
        << "the stored credentials reconnect it";
    EXPECT_NE(GetFileAttributesW(L"Y:\\f.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(WNetCancelConnection2W(L"Y:", CONNECT_UPDATE_PROFILE, TRUE), 0u);
    EXPECT_TRUE(List(RESOURCE_REMEMBERED).empty()) << "updating the profile forgets it";
}

// A connection put in directly is listed like one made through the API, and a forced result
// replaces the outcome of the next connect.
TEST_F(NetConnections, TestsSeedConnectionsAndForceAnswers) {
    win32test::AddNetConnection({L"", L"\\\\srv\\share", L"Microsoft Windows Network", L"", true, false});
    EXPECT_EQ(List(RESOURCE_CONNECTED).size(), 1u);
    win32test::SetNetAddConnectionResult(ERROR_SESSION_CREDENTIAL_CONFLICT);
    EXPECT_EQ(Add(L"\\\\srv\\share"), static_cast<DWORD>(ERROR_SESSION_CREDENTIAL_CONFLICT));
    // The refused attempt is still counted, while the seeded connection was not a call and is not.
    EXPECT_EQ(win32test::NetAddConnectionCalls(), 1u);
    EXPECT_EQ(win32test::NetConnections().size(), 1u) << "a refused connect adds nothing";
}

// A short buffer must not use up the entry: the same handle returns it once there is room.
TEST_F(NetConnections, EnumerationAsksForRoomEntryByEntry) {
    ASSERT_EQ(Add(L"\\\\srv\\share"), 0u);
    HANDLE e = nullptr;
    ASSERT_EQ(WNetOpenEnumW(RESOURCE_CONNECTED, RESOURCETYPE_DISK, 0, nullptr, &e), 0u);
    BYTE small[8];
    DWORD count = 0xFFFFFFFF, size = sizeof(small);
    EXPECT_EQ(WNetEnumResourceW(e, &count, small, &size), static_cast<DWORD>(ERROR_MORE_DATA));
    // The size includes the strings that the entry points to, so it exceeds the bare structure.
    EXPECT_GT(size, sizeof(NETRESOURCEW));
    std::vector<BYTE> room(size);
    // The failed call may have changed the count, so it is set again before the retry.
    count = 0xFFFFFFFF;
    EXPECT_EQ(WNetEnumResourceW(e, &count, room.data(), &size), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(WNetEnumResourceW(e, &count, room.data(), &size), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(WNetCloseEnum(e), 0u);
    // The handle is gone after the first close, so closing it again is an error.
    EXPECT_EQ(WNetCloseEnum(e), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The two probes can be overridden one by one; an answer left empty falls back to the machine
// record.
TEST_F(FileTest, QuickNetworkProbesFollowTheMachineRecordOrTheirHooks) {
    DWORD flags = 0;
    EXPECT_TRUE(IsNetworkAlive(&flags));
    EXPECT_EQ(flags, static_cast<DWORD>(NETWORK_ALIVE_LAN));
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    // Only the first probe is overridden, so the second still reports a connection.
    win32test::SetNetworkProbeAnswers(false, {});
    EXPECT_FALSE(IsNetworkAlive(&flags));
    EXPECT_EQ(GetLastError(), 0u) << "no network is no error";
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    // Clearing both overrides makes the record decide again, which the change on the next line
    // relies on.
    win32test::SetNetworkProbeAnswers({}, {});
    win32test::MachineRecordForTest().networkAlive = false;
    EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
    EXPECT_EQ(flags, static_cast<DWORD>(INTERNET_CONNECTION_OFFLINE));
}

// Covers both ways to ask for a component: a buffer with its size, which receives a copy, or a
// null pointer with a non-zero length, which receives a pointer into the URL.
TEST(InternetCrackUrl, ComponentsIntoBuffersOrPointers) {
    WCHAR scheme[32], host[256], path[2048];
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof(c);
    c.lpszScheme = scheme;
    c.dwSchemeLength = 32;
    c.lpszHostName = host;
    c.dwHostNameLength = 256;
    c.lpszUrlPath = path;
    c.dwUrlPathLength = 2048;
    ASSERT_TRUE(InternetCrackUrlW(L"https://user:pw@nas.local:5001/dav/Sync/?x=1", 0, 0, &c));
    EXPECT_STREQ(scheme, L"https");
    EXPECT_EQ(c.nScheme, INTERNET_SCHEME_HTTPS);
    // The user name, password and port were in the URL but must not end up in the host.
    EXPECT_STREQ(host, L"nas.local");
    EXPECT_EQ(c.nPort, 5001);
    EXPECT_STREQ(path, L"/dav/Sync/?x=1") << "extra information not asked for stays on the path";

    URL_COMPONENTSW p{};
    p.dwStructSize = sizeof(p);
    // A length of 1 with a null pointer only marks the component as wanted; the call replaces it
    // with the real length.
    p.dwHostNameLength = 1;
    p.dwUrlPathLength = 1;
    p.dwExtraInfoLength = 1;
    const wchar_t* url = L"http://host/a/b#frag";
    ASSERT_TRUE(InternetCrackUrlW(url, 0, 0, &p));
    // The pointers lead into the URL and their parts are not terminated, so each string is built
    // from pointer and length.
    EXPECT_EQ(std::wstring(p.lpszHostName, p.dwHostNameLength), L"host");
    EXPECT_EQ(std::wstring(p.lpszUrlPath, p.dwUrlPathLength), L"/a/b");
    EXPECT_EQ(std::wstring(p.lpszExtraInfo, p.dwExtraInfoLength), L"#frag");
    // The URL names no port, so the scheme's default is filled in.
    EXPECT_EQ(p.nPort, 80);

    WCHAR tiny[3];
    URL_COMPONENTSW t{};
    t.dwStructSize = sizeof(t);
    t.lpszHostName = tiny;
    t.dwHostNameLength = 3;
    EXPECT_FALSE(InternetCrackUrlW(L"http://longhost/", 0, 0, &t));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // "longhost" has 8 characters, and the terminator makes 9.
    EXPECT_EQ(t.dwHostNameLength, 9u) << "the size needed with the terminator";

    // Separates schemes that are not recognised from known schemes with a malformed rest: a
    // missing slash, a port above 65535 or an empty host.
    struct Bad {
        const wchar_t* url;
        DWORD error;
    } const bad[] = {{L"gopher2://x/", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                     {L"nothing", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                     {L"http:/x", ERROR_INTERNET_INVALID_URL},
                     {L"http://host:99999/", ERROR_INTERNET_INVALID_URL},
                     {L"http:///path", ERROR_INTERNET_INVALID_URL}};
    for (const auto& b : bad) {
        URL_COMPONENTSW z{};
        z.dwStructSize = sizeof(z);
        EXPECT_FALSE(InternetCrackUrlW(b.url, 0, 0, &z)) << win32::WideToUtf8(b.url);
        EXPECT_EQ(GetLastError(), b.error) << win32::WideToUtf8(b.url);
    }
}

// By default dot segments are resolved and spaces escaped: /a/./b/../c d loses "b/.." and becomes
// /a/c%20d. Decoding makes one pass, so %2541 becomes %41 and not A, and %FF stays because it is
// not valid UTF-8 on its own.
TEST(InternetCanonicalizeUrl, FlagsChooseWhatIsEscapedAndWhatIsResolved) {
    struct Case {
        const wchar_t* url;
        DWORD flags;
        const wchar_t* canonical;
    } const cases[] = {
        {L"http://h/a/./b/../c d", 0, L"http://h/a/c%20d"},
        {L"ftp://Host:2121/pub/", 0x2E000000, L"ftp://Host:2121/pub/"},
        // The FTP connection's flags: meta sequences and unsafe characters stay, spaces go.
        {L"ftp://h/a b/../%x\u00fc", 0x2E000000, L"ftp://h/a%20b/../%x\u00fc"},
        {L"http://h/x?a b#c d", ICU_BROWSER_MODE | ICU_NO_ENCODE, L"http://h/x?a b#c d"},
        {L"http://h/x?a b", ICU_BROWSER_MODE, L"http://h/x?a b"},
        {L"http://h/%C3%BC%2541", ICU_DECODE | ICU_NO_ENCODE, L"http://h/\u00fc%41"},
        {L"http://h/%FF", ICU_DECODE | ICU_NO_ENCODE, L"http://h/%FF"},
        {L"http://h/50%", ICU_ENCODE_PERCENT, L"http://h/50%25"},
        {L"http://h/\u00fc\"", 0, L"http://h/%C3%BC%22"},
        {L"http://h/a/b/..", 0, L"http://h/a/"},
        {L"http://h", 0, L"http://h"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh buffer and length, since the call overwrites the length with the
        // result's.
        WCHAR out[128];
        DWORD length = 128;
        ASSERT_TRUE(InternetCanonicalizeUrlW(c.url, out, &length, c.flags)) << win32::WideToUtf8(c.url);
        EXPECT_STREQ(out, c.canonical) << win32::WideToUtf8(c.url);
        EXPECT_EQ(length, wcslen(c.canonical)) << "the length without the terminator";
    }
    WCHAR small[8];
    DWORD length = 8;
    EXPECT_FALSE(InternetCanonicalizeUrlW(L"ftp://host/path", small, &length, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The URL has 6 + 4 + 5 = 15 characters, and the terminator makes 16. On success the length
    // leaves the terminator out.
    EXPECT_EQ(length, 16u) << "the size needed with the terminator";
    // The failed call changed the length, so it is set back before the next check.
    length = 8;
    EXPECT_FALSE(InternetCanonicalizeUrlW(L"no scheme", small, &length, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));
}

// Reuses one component structure and changes it step by step, so each check depends on the
// assignments before it.
TEST(InternetCreateUrl, BuildsTheUrlOfItsComponents) {
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof(c);
    c.lpszScheme = const_cast<LPWSTR>(L"ftp");
    c.lpszHostName = const_cast<LPWSTR>(L"host");
    c.nPort = 2121;
    c.lpszUrlPath = const_cast<LPWSTR>(L"/pub/a b");
    WCHAR out[64];
    DWORD length = 64;
    ASSERT_TRUE(InternetCreateUrlW(&c, 0, out, &length));
    EXPECT_STREQ(out, L"ftp://host:2121/pub/a b");
    EXPECT_EQ(length, 23u);
    c.nPort = 21;
    c.lpszUserName = const_cast<LPWSTR>(L"ann");
    length = 64;
    ASSERT_TRUE(InternetCreateUrlW(&c, ICU_ESCAPE, out, &length));
    EXPECT_STREQ(out, L"ftp://ann@host/pub/a%20b") << "the default port left out";
    length = 4;
    EXPECT_FALSE(InternetCreateUrlW(&c, 0, out, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The same number as above for another reason: with the user name and without the port the URL
    // has 22 characters, and a failed call counts the terminator too.
    EXPECT_EQ(length, 23u);
    c.lpszHostName = nullptr;
    length = 64;
    EXPECT_FALSE(InternetCreateUrlW(&c, 0, out, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "no host";
}

// Opens the file with its name in the wrong case and expects the case stored on disk in the
// answer.
TEST_F(FileTest, NtQueryObjectNamesTheFileInItsCaseOnTheVolume) {
    MakeDir(P("Docs"));
    Put(P("Docs/Note.txt"), "x");
    auto query = reinterpret_cast<NTSTATUS (*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG)>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject"));
    ASSERT_NE(query, nullptr) << "looked up at run time as on Windows";
    HANDLE h = CreateFileW(W("docs\\NOTE.TXT").c_str(), 0, 7, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ULONG needed = 0;
    BYTE small[8];
    // The first call is meant to fail; it supplies the size for the buffer of the second.
    EXPECT_EQ(query(h, ObjectNameInformation, small, sizeof(small), &needed), STATUS_INFO_LENGTH_MISMATCH);
    std::vector<BYTE> buffer(needed);
    ASSERT_EQ(query(h, ObjectNameInformation, buffer.data(), needed, &needed), STATUS_SUCCESS);
    CloseHandle(h);
    const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
    // Length counts bytes, not characters, so it is divided by the size of one WCHAR.
    const std::wstring name(info->Name.Buffer, info->Name.Length / sizeof(WCHAR));
    WCHAR device[64];
    ASSERT_GT(QueryDosDeviceW(L"Z:", device, 64), 0u);
    // Cutting the first two characters removes "Z:", so the device name is followed directly by
    // the path from its first backslash.
    EXPECT_EQ(name, std::wstring(device) + W("Docs\\Note.txt").substr(2));
}

} // namespace
