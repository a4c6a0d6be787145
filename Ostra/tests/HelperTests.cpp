// The shared routines: the network test, true-case names and the case test, path parts,
// the illegal-name test and URL to UNC.
#include "OstraTestSupport.h"

#include "NetworkList.h"
#include "NetworkState.h"
#include "ShellItems.h"
#include "VHelpers.h"

#include <sys/stat.h>

namespace {

using namespace ostratest;

// The tests run the shared routines against a simulated Windows and a scratch folder seen two
// ways: P gives its POSIX path, used to lay out files, and W the Windows path of the same place,
// which is what the routines are asked about.
class Helpers : public OstraTest {};

// No probe answers are set here, so the fixture's defaults apply; the count of zero shows the
// question was settled before any COM object was needed.
TEST_F(Helpers, BothQuickProbesUpNeedNoComObject) {
    EXPECT_EQ(IsConnectionAlive(), 1);
    EXPECT_EQ(win32test::ComInstancesCreated(), 0u);
}

TEST_F(Helpers, WithoutTheQuickAnswerTheNetworkListDecides) {
    Initialize(3);
    win32test::SetNetworkProbeAnswers(false, {});
    struct Case {
        int connectivity;
        int alive;
    } const cases[] = {{NLM_CONNECTIVITY_IPV4_INTERNET, 1},
                       {NLM_CONNECTIVITY_IPV4_LOCALNETWORK, 1},
                       {NLM_CONNECTIVITY_DISCONNECTED, 0},
                       {3, 0},
                       {NLM_CONNECTIVITY_IPV6_NOTRAFFIC, 1}};
    // ++made inside the macro is evaluated once per pass, so the expected count runs 1 to 5. A
    // manager kept from one question to the next would fail at the second case.
    size_t made = 0;
    for (const auto& c : cases) {
        win32test::SetNetworkConnectivity(c.connectivity);
        EXPECT_EQ(IsConnectionAlive(), c.alive) << "connectivity " << c.connectivity;
        EXPECT_EQ(win32test::ComInstancesCreated(), ++made) << "the manager is made for each question";
    }
    EXPECT_EQ(win32test::ShellObjectsAlive(), 0u);
    // A failed question counts as no network: the caller gets 0 and the HRESULT shows up in the
    // debug line alone.
    win32test::SetNetworkConnectivity({}, E_UNEXPECTED);
    EXPECT_EQ(IsConnectionAlive(), 0);
    EXPECT_EQ(DebugLinesWith(L"IsConnectionAlive GetConnectivity failed(8000ffff)"), 1u);
    win32test::FailCoCreateInstance(CLSID_NetworkListManager, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(IsConnectionAlive(), 0);
    EXPECT_EQ(DebugLinesWith(L"IsConnectionAlive CoCreateInstance failed(80040154)"), 1u);
}

TEST_F(Helpers, DisplayNamesCarryTheCaseOnDisk) {
    ASSERT_EQ(::mkdir(P("Docs").c_str(), 0755), 0);
    Put(P("Docs/Report.txt"), "x");
    WCHAR name[MAX_PATH];
    const std::wstring asked = W("docs\\REPORT.TXT");
    ASSERT_GT(GetPathDisplayName(asked.c_str(), name, MAX_PATH), 0);
    EXPECT_STREQ(name, W("Docs\\Report.txt").c_str());
    const std::wstring withSlash = W("docs") + L"\\";
    ASSERT_GT(GetPathDisplayName(withSlash.c_str(), name, MAX_PATH), 0) << "one final backslash is dropped";
    EXPECT_STREQ(name, W("Docs").c_str());
    // The size passed equals the length of the name without its terminating null, one character
    // too few, so this is the exact boundary of the room test.
    EXPECT_EQ(GetPathDisplayName(asked.c_str(), name, static_cast<DWORD>(asked.size())), 0) << "no room";
    EXPECT_EQ(GetPathDisplayName(W("Docs\\none.txt").c_str(), name, MAX_PATH), 0);
    EXPECT_EQ(GetPathDisplayName(L"", name, MAX_PATH), 0);
    EXPECT_EQ(GetPathDisplayName((W("Docs\\Report.txt") + L" ").c_str(), name, MAX_PATH), 0)
        << "a name ending in a space is not the name on disk";
    // Four calls above are refused, yet one line is logged: a mismatch is reported apart from no
    // room, a missing file and an empty path.
    EXPECT_EQ(DebugLinesWith(L"GetPathDisplayName GetLongPathName dismatch"), 1u);
}

TEST_F(Helpers, CaseMismatchOfAnyFolderOnTheWay) {
    ASSERT_EQ(::mkdir(P("DATA").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(P("DATA/Sub").c_str(), 0755), 0);
    Put(P("DATA/Sub/a.txt"), "x");
    EXPECT_FALSE(CheckCaseDisMatch(W("DATA\\Sub\\a.txt").c_str()));
    EXPECT_TRUE(CheckCaseDisMatch(W("DATA\\sub\\a.txt").c_str())) << "one folder in other case";
    // none.txt does not exist, so its own case cannot be judged. The comparison falls back to the
    // folder above it, where Data differs from DATA on disk; the next check falls back the same
    // way and finds DATA\Sub written as it is.
    EXPECT_TRUE(CheckCaseDisMatch(W("Data\\Sub\\none.txt").c_str())) << "the nearest existing folder decides";
    EXPECT_FALSE(CheckCaseDisMatch(W("DATA\\Sub\\none\\deeper.txt").c_str()));
    EXPECT_FALSE(CheckCaseDisMatch(L"\\\\srv\\share\\a.txt")) << "no drive, colon and backslash";
    EXPECT_FALSE(CheckCaseDisMatch(L""));
}

TEST_F(Helpers, LastPathParts) {
    struct Case {
        const wchar_t* path;
        wchar_t sep;
        const wchar_t* last;
    } const cases[] = {{L"C:\\a\\b.txt", L'\\', L"b.txt"}, {L"C:\\a\\b\\", L'\\', L"b"},
                       {L"/home/x/", L'/', L"x"},          {L"/home/a\\b", L'/', L"a\\b"},
                       {L"C:\\a/b", L'|', L"a/b"},         {L"/a/b/", L'|', L"b"},
                       {L"name", L'\\', L"name"},          {L"", L'\\', L""}};
    // With | as separator the path's own one is used: C:\a/b splits at the backslash and gives
    // a/b, /a/b/ splits at the slash and gives b.
    for (const auto& c : cases) {
        std::wstring buffer;
        EXPECT_STREQ(VGetLastPathPart(c.path, c.sep, buffer), c.last) << win32::WideToUtf8(c.path);
    }
}

TEST_F(Helpers, IllegalNamesAfterSetUp) {
    Initialize(0);
    // The colon after the drive letter lies outside the last part, which is why full Windows paths
    // can be tested although a colon is illegal in a name.
    EXPECT_TRUE(IsFilterPath(L"C:\\a\\b?c", L'\\'));
    EXPECT_TRUE(IsFilterPath(L"/a/b:c", L'/'));
    EXPECT_TRUE(IsFilterPath(L"/a/b\"c", L'/'));
    EXPECT_FALSE(IsFilterPath(L"C:\\a?\\b.txt", L'\\')) << "only the last part counts";
    EXPECT_FALSE(IsFilterPath(L"C:\\a\\b.txt", L'\\'));
}

TEST_F(Helpers, UrlToUncPath) {
    WCHAR out[256];
    DWORD size = sizeof(out);
    ASSERT_EQ(VUrlToUncPath(L"https://nas.local:5001/dav/Sync/", out, &size), 0u);
    EXPECT_STREQ(out, L"\\\\nas.local\\dav\\Sync") << "no trailing backslash, no port";
    // Sizes are bytes with the terminating null: \\nas.local\dav\Sync has 20 characters, so 21
    // times sizeof(WCHAR).
    EXPECT_EQ(size, (wcslen(out) + 1) * sizeof(WCHAR));
    const DWORD needed = size;
    size = 10;
    EXPECT_EQ(VUrlToUncPath(L"https://nas.local:5001/dav/Sync/", out, &size), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, needed);
    // The refused call has overwritten size with the room it needs, so it is set back before the
    // next checks; otherwise they would not start from the full buffer.
    size = sizeof(out);
    EXPECT_EQ(VUrlToUncPath(L"", out, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(VUrlToUncPath(L"not a url", out, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(VUrlToUncPath((L"http://h/" + std::wstring(2080, L'a')).c_str(), out, &size),
              ERROR_INVALID_PARAMETER);
    // No room at all is a bad parameter, unlike the small buffer above, which answers with the
    // size needed.
    size = 0;
    EXPECT_EQ(VUrlToUncPath(L"http://h/", out, &size), ERROR_INVALID_PARAMETER);
}

} // namespace
