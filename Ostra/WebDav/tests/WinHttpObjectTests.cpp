// The WebDAV file and directory objects against Apache: opening by creation disposition,
// listings with patterns, times and attributes kept as properties, sizes and deletion.
#include "DavTest.h"
#include "StubDavServer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

using davtest::DavTest;

class WinHttpObjectTest : public DavTest {
protected:
    void SetUp() override {
        DavTest::SetUp();
        c = Connect();
        ASSERT_NE(c, nullptr);
        dav.ClearRequests();
    }
    CVWinHttpConnection* c = nullptr;
};

TEST_F(WinHttpObjectTest, OpenAlwaysMakesTheParentsAndAnEmptyFile) {
    int existed = -1;
    CVFile* file = OpenOn(c, L"/a/b/c.txt", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, &existed);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(existed, 0);
    std::vector<std::string> made;
    for (const auto& r : dav.Requests("MKCOL"))
        made.push_back(r.target);
    EXPECT_EQ(made, (std::vector<std::string>{"/dav/a/", "/dav/a/b/"}));
    EXPECT_EQ(DavBytes("a/b/c.txt"), "");
    const auto puts = dav.Requests("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].Header("Content-Length"), "0");
    EXPECT_STREQ(file->GetPathName(FALSE), L"/a/b/c.txt");
    EXPECT_EQ(file->IsDirectory(), 0);
    EXPECT_EQ(OstraCloseFile(file), 0);

    file = OpenOn(c, L"/a/b/c.txt", GENERIC_READ, OPEN_ALWAYS, &existed);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(OstraCloseFile(file), 0);
}

TEST_F(WinHttpObjectTest, CreationDispositions) {
    ASSERT_TRUE(dav.Put("old.txt", "old content"));
    ASSERT_TRUE(dav.Put("folder/inside.txt", "kept"));
    int code = 0;

    dav.ClearRequests();
    EXPECT_EQ(OpenOn(c, L"/none.txt", GENERIC_READ, OPEN_EXISTING, nullptr, &code), nullptr);
    EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"PROPFIND /dav/none.txt"})) << "one PROPFIND, nothing more";

    EXPECT_EQ(OpenOn(c, L"/old.txt", GENERIC_WRITE, CREATE_NEW, nullptr, &code), nullptr);
    EXPECT_EQ(code, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(OpenOn(c, L"/folder", FILE_LIST_DIRECTORY, CREATE_NEW, nullptr, &code), nullptr);
    EXPECT_EQ(code, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(OpenOn(c, L"/old.txt", GENERIC_WRITE, 9, nullptr, &code), nullptr);
    EXPECT_EQ(code, ERROR_INVALID_PARAMETER);

    // CREATE_ALWAYS: a file is emptied by the PUT alone; a collection is opened as it is.
    dav.ClearRequests();
    CVFile* file = OpenOn(c, L"/old.txt", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(DavBytes("old.txt"), "");
    EXPECT_EQ(Sent("DELETE"), 0u);
    EXPECT_EQ(OstraCloseFile(file), 0);
    CVFile* folder = OpenOn(c, L"/folder", FILE_LIST_DIRECTORY, CREATE_ALWAYS);
    ASSERT_NE(folder, nullptr);
    EXPECT_STREQ(folder->GetPathName(FALSE), L"/folder/");
    EXPECT_EQ(folder->IsDirectory(), 1);
    EXPECT_EQ(DavBytes("folder/inside.txt"), "kept") << "its content stays";
    EXPECT_EQ(Sent("DELETE") + Sent("MKCOL"), 0u);
    EXPECT_EQ(OstraCloseFile(folder), 0);

    CVFile* made = OpenOn(c, L"/new/deep", FILE_LIST_DIRECTORY, CREATE_NEW);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(dav.Exists("new/deep"));
    EXPECT_EQ(OstraCloseFile(made), 0);
}

TEST_F(WinHttpObjectTest, ListingsPassOverWhatThePatternDoesNotName) {
    ASSERT_TRUE(dav.Put("list/a.txt", "1"));
    ASSERT_TRUE(dav.Put("list/a.doc", "22"));
    ASSERT_TRUE(dav.Put("list/docs/"));
    ASSERT_TRUE(dav.Put("empty/"));
    CVFile* folder = OpenOn(c, L"/list", FILE_LIST_DIRECTORY, OPEN_EXISTING);
    ASSERT_NE(folder, nullptr);
    OstraFileInformation entry;
    ASSERT_EQ(OstraFindFirstFile(folder, 0x1FF, L"*.txt", 0, 0, nullptr, &entry), 0);
    EXPECT_STREQ(entry.szName, L"a.txt");
    EXPECT_STREQ(entry.szDisplayName, L"a.txt");
    EXPECT_EQ(std::wstring(entry.szPathName), std::wstring(c->GetPathName()) + L"/list/a.txt");
    EXPECT_EQ(entry.llFileSize, 1);
    EXPECT_EQ(entry.dwAttributes, 0u);
    EXPECT_EQ(entry.nAccessRight, 2);
    EXPECT_NE(entry.ftLastWriteTime.dwHighDateTime, 0u);
    EXPECT_EQ(OstraFindNextFile(folder, 0x1FF, 0, 0, nullptr, &entry), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OstraFindNextFile(folder, 0x1FF, 0, 0, nullptr, &entry), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OstraFindClose(folder), 0);

    std::vector<std::wstring> names;
    ASSERT_EQ(OstraFindFirstFile(folder, 0x42, L"*", 0, 0, nullptr, &entry), 0);
    EXPECT_EQ(OstraFindFirstFile(folder, 0x42, L"*", 0, 0, nullptr, &entry), -1) << "a listing is open";
    for (int i = 0; i < 10; ++i) {
        names.push_back(entry.szName);
        if (std::wstring(entry.szName) == L"docs/") {
            EXPECT_EQ(entry.dwAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
        }
        if (OstraFindNextFile(folder, 0x42, 0, 0, nullptr, &entry) != 0)
            break;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.doc", L"a.txt", L"docs/"}))
        << "never the collection itself";
    EXPECT_EQ(OstraCloseFile(folder), 0);

    CVFile* empty = OpenOn(c, L"/empty/", FILE_LIST_DIRECTORY, OPEN_EXISTING);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(OstraFindFirstFile(empty, 0x2, L"*", 0, 0, nullptr, &entry), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OstraFindNextFile(empty, 0x2, 0, 0, nullptr, &entry), -1) << "no listing kept";
    EXPECT_EQ(OstraCloseFile(empty), 0);

    CVFile* file = OpenOn(c, L"/list/a.txt", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OstraFindFirstFile(file, 0x2, L"*", 0, 0, nullptr, &entry), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(OstraCloseFile(file), 0);
}

// A listing names only the folder's own members, by names a file can have here: no name
// the server reports may reach outside the local folder it fills, nor an item that is no
// member of the collection pass for one.
TEST_F(WinHttpObjectTest, AListingReportsOnlyTheCollectionsDirectMembersByNamesAFileCanHave) {
    ASSERT_TRUE(dav.Put("odd/good.txt", "g"));
    ASSERT_TRUE(dav.Put("odd/..\\..\\evil.txt", "e"));
    ASSERT_TRUE(dav.Put("odd/back\\slash.txt", "b"));
    auto names = [](CVFile* folder) {
        std::vector<std::wstring> out;
        OstraFileInformation entry;
        for (int code = OstraFindFirstFile(folder, 0x2, L"*", 0, 0, nullptr, &entry);
             code == 0 && out.size() < 20; code = OstraFindNextFile(folder, 0x2, 0, 0, nullptr, &entry))
            out.push_back(entry.szName);
        OstraFindClose(folder);
        std::sort(out.begin(), out.end());
        return out;
    };
    CVFile* folder = OpenOn(c, L"/odd", FILE_LIST_DIRECTORY, OPEN_EXISTING);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(names(folder), (std::vector<std::wstring>{L"good.txt"}));
    EXPECT_TRUE(Logged(L"not a member of")) << "what is passed over is logged";
    EXPECT_EQ(OstraCloseFile(folder), 0);

    // A server that names items of elsewhere in its listing.
    using davtest::StubDavServer;
    StubDavServer stub;
    ASSERT_NE(stub.Port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(stub.Port());
    auto listing = [](const std::vector<std::string>& hrefs) {
        std::string body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
        for (const std::string& href : hrefs)
            body += "<D:response><D:href>" + href +
                    "</D:href><D:propstat><D:prop><D:resourcetype/></D:prop><D:status>HTTP/1.1 200 OK"
                    "</D:status></D:propstat></D:response>";
        return StubDavServer::Reply(207, body + "</D:multistatus>");
    };
    auto collection = [](const std::string& href) {
        return StubDavServer::Reply(
            207, "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + href +
                     "</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop>"
                     "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>");
    };
    stub.Answer("PROPFIND", collection("/s/"));
    for (const char* target : {"/s/l", "/s/l/"})
        stub.Answer("PROPFIND", collection("/s/l/"), target);
    CVConnection* connection = nullptr;
    ASSERT_EQ(OpenDav(win32::Utf8ToWide(base) + L"/s/", &connection), 0);
    m_open.push_back(connection);
    folder = OpenOn(connection, L"/l", FILE_LIST_DIRECTORY, OPEN_EXISTING);
    ASSERT_NE(folder, nullptr);
    stub.Answer("PROPFIND",
                listing({"/s/l/sub/deep.txt", "/s/l/", "/s/l/a.txt", "/s/other.txt", "/s/l/../up.txt",
                         "/s/l/./", "/s/l/../", "/s/l2/x.txt", "/s/l/c%2Fd.txt", "/s/l/e%5C..%5Cf.txt", "",
                         "/s/l//", base + "/s/l/b%20b.txt", "/S/L/Case.txt", "/s/l/dir/"}),
                "/s/l/");
    EXPECT_EQ(names(folder), (std::vector<std::wstring>{L"Case.txt", L"a.txt", L"b b.txt", L"dir/"}));
    EXPECT_EQ(OstraCloseFile(folder), 0);
}

// Sets TZ for the test's process and puts it back after.
class Zone {
public:
    explicit Zone(const char* zone) {
        const char* old = getenv("TZ");
        m_old = old ? old : "";
        setenv("TZ", zone, 1);
        tzset();
    }
    ~Zone() {
        setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
};

FILETIME At(LONGLONG unixSeconds) {
    const ULONGLONG ticks = 116444736000000000ULL + static_cast<ULONGLONG>(unixSeconds) * 10000000ULL;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

LONGLONG SecondsOf(const FILETIME& ft) {
    const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<LONGLONG>((ticks - 116444736000000000ULL) / 10000000ULL);
}

TEST_F(WinHttpObjectTest, TimesRoundTripInAnyZone) {
    ASSERT_TRUE(dav.Put("t.txt", "x"));
    CVFile* file = OpenOn(c, L"/t.txt", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(file, nullptr);
    const LONGLONG created = 1709622489; // 2024-03-05 07:08:09 UTC
    struct Case {
        const char* zone;
        LONGLONG written;
    } const cases[] = {
        {"UTC", 1709622489},
        {"Asia/Tokyo", 1709622489 + 86400 + 7},
        {"Europe/Berlin", 1720000000}, // July: summer time
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.zone);
        Zone zone(k.zone);
        const FILETIME creation = At(created), access = At(created + 60), write = At(k.written);
        ASSERT_EQ(OstraSetFileTime(file, &creation, &access, &write, nullptr), 0);
        FILETIME gotCreation{}, gotAccess{1, 1}, gotWrite{};
        ASSERT_EQ(OstraGetFileTime(file, &gotCreation, &gotAccess, &gotWrite, nullptr), 0);
        EXPECT_EQ(SecondsOf(gotWrite), k.written);
        EXPECT_EQ(gotAccess.dwLowDateTime | gotAccess.dwHighDateTime, 0u) << "last access is not kept";
        EXPECT_NE(gotCreation.dwHighDateTime, 0u) << "the server's creation date";
    }
    EXPECT_EQ(OstraSetFileTime(file, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraCloseFile(file), 0);
}

TEST_F(WinHttpObjectTest, AFileOtherClientsWroteHasTheServersTime) {
    const std::string put = m_local + "/by-curl.txt";
    { std::ofstream(put) << "curl"; }
    ASSERT_EQ(dav.Curl({"-T", put, dav.HttpsUrl("/dav/by-curl.txt")}), 201);
    struct stat s {};
    ASSERT_EQ(stat((dav.Folder() + "/by-curl.txt").c_str(), &s), 0);
    for (const char* zone : {"UTC", "Asia/Tokyo"}) {
        Zone z(zone);
        CVFile* file = OpenOn(c, L"/by-curl.txt", GENERIC_READ, OPEN_EXISTING);
        ASSERT_NE(file, nullptr);
        FILETIME creation{}, access{}, write{};
        ASSERT_EQ(OstraGetFileTime(file, &creation, &access, &write, nullptr), 0);
        EXPECT_EQ(SecondsOf(write), static_cast<LONGLONG>(s.st_mtime)) << zone << ": its getlastmodified";
        OstraFileInformation info;
        ASSERT_EQ(OstraGetFileInformation(file, 0x80, nullptr, &info), 0);
        EXPECT_EQ(SecondsOf(info.ftLastWriteTime), static_cast<LONGLONG>(s.st_mtime));
        EXPECT_EQ(OstraCloseFile(file), 0);
    }
}

TEST_F(WinHttpObjectTest, AttributesSizesAndDeletion) {
    ASSERT_TRUE(dav.Put("f.txt", "12345"));
    ASSERT_TRUE(dav.Put("d/"));
    CVFile* file = OpenOn(c, L"/f.txt", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    CVFile* folder = OpenOn(c, L"/d/", FILE_LIST_DIRECTORY, OPEN_EXISTING);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(folder, nullptr);

    DWORD attributes = 1;
    EXPECT_EQ(OstraGetFileAttributes(file, &attributes), 0);
    EXPECT_EQ(attributes, 0u);
    EXPECT_EQ(OstraGetFileAttributes(folder, &attributes), 0);
    EXPECT_EQ(attributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));

    ASSERT_EQ(OstraSetFileAttributes(file, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY), 0);
    OstraFileInformation info;
    ASSERT_EQ(OstraGetFileInformation(file, 0xFFFFFFFF, nullptr, &info), 0);
    EXPECT_EQ(info.dwAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY))
        << "read back with every property";
    EXPECT_EQ(info.llFileSize, 5);
    EXPECT_STREQ(info.szName, L"f.txt");

    LONGLONG size = 0;
    EXPECT_EQ(OstraGetFileSize(file, nullptr, &size), 0);
    EXPECT_EQ(size, 5);
    DWORD read = 0;
    EXPECT_EQ(OstraReadFile(file, &size, 1, &read), ERROR_NOT_SUPPORTED) << "no byte-level reading";

    dav.ClearRequests();
    EXPECT_EQ(OstraDeleteFile(file), 0);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"PROPFIND /dav/f.txt", "DELETE /dav/f.txt"}));
    EXPECT_FALSE(dav.Exists("f.txt"));
    EXPECT_EQ(OstraGetFileSize(file, nullptr, &size), -1) << "404 once it is gone";
    EXPECT_EQ(OstraCloseFile(file), 0);
    EXPECT_EQ(OstraCloseFile(folder), 0);
}

} // namespace
