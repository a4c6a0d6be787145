// The case and link tests of TelvaUtils on the file system of the Win32 stand-in.
#include "TelvaUtils.h"

#include "FileBytes.h"
#include "PathMap.h"
#include "TestEnv.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

class TelvaUtilsCase : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        ASSERT_EQ(win32::MapWindowsPath(L"C:\\", m_c), 0u);
    }
    // The POSIX path of an item below C:\.
    std::string C(const std::string& rel) const { return m_c + "/" + rel; }
    std::string m_c;
};

TEST_F(TelvaUtilsCase, CaseDisMatchOfAnItemOrOfTheFolderAboveIt) {
    ASSERT_EQ(::mkdir(C("DATA").c_str(), 0755), 0);
    telvatest::WriteFileBytes(C("DATA/Report.txt"), "r");
    // If the item exists, its whole path is compared: report.TXT gives back C:\DATA\Report.txt. If
    // not, the walk goes up to the nearest folder that exists: for C:\data\sub\missing.txt both
    // lower levels are missing, so the answer is C:\DATA. Share paths and relative paths report no
    // mismatch.
    struct Case {
        const wchar_t* path;
        bool mismatch;
        const wchar_t* stored;
    } cases[] = {
        {L"\\\\server\\share\\DATA", false, L""},
        {L"Data\\Report.txt", false, L""},
        {L"C:\\Data\\missing.txt", true, L"C:\\DATA"},
        {L"C:\\data\\sub\\missing.txt", true, L"C:\\DATA"},
        {L"C:\\DATA\\report.TXT", true, L"C:\\DATA\\Report.txt"},
        {L"C:\\DATA\\Report.txt", false, L""},
        {L"C:\\DATA\\", false, L""},
        {L"C:\\DATA\\missing.txt", false, L""},
        {L"C:\\x", false, L""}, // nothing is left to decide after the walk
    };
    for (const Case& c : cases) {
        // A new string for each row, so that an expected empty result cannot be hidden or faked by
        // the row before.
        CString stored;
        EXPECT_EQ(TelvaUtils::CheckCaseDisMatch(c.path, stored), c.mismatch) << c.path;
        EXPECT_EQ(stored, c.stored) << c.path;
    }
}

TEST_F(TelvaUtilsCase, DisplayNamesNeedRoomAndAnExactName) {
    ASSERT_EQ(::mkdir(C("Mixed").c_str(), 0755), 0);
    telvatest::WriteFileBytes(C("Mixed/File.txt"), "f");
    const CString stored = L"C:\\Mixed\\File.txt";
    // The size counts the terminating null: the path has 17 characters, so 18 is just enough and
    // 17 must fail.
    const DWORD exact = static_cast<DWORD>(stored.GetLength()) + 1;
    WCHAR buffer[64] = {};
    EXPECT_TRUE(TelvaUtils::GetPathDisplayName(L"c:\\mixed\\file.TXT", buffer, exact));
    EXPECT_EQ(CString(buffer), L"c:\\Mixed\\File.txt") << "the drive as given, the names as stored";
    EXPECT_FALSE(TelvaUtils::GetPathDisplayName(L"c:\\mixed\\file.TXT", buffer, exact - 1))
        << "one character short";
    // The final backslash is accepted in the input but missing from the result, so a caller that
    // joins names to it must add its own.
    EXPECT_TRUE(TelvaUtils::GetPathDisplayName(L"C:\\mixed\\", buffer, 64));
    EXPECT_EQ(CString(buffer), L"C:\\Mixed") << "one final backslash dropped";
    EXPECT_FALSE(TelvaUtils::GetPathDisplayName(L"C:\\Mixed\\File.txt ", buffer, 64))
        << "a name ending in a blank, though the file exists";
    // A missing item has no stored name to report, so the call fails and does not echo the input.
    // An empty path fails as well.
    EXPECT_FALSE(TelvaUtils::GetPathDisplayName(L"C:\\Mixed\\none.txt", buffer, 64));
    EXPECT_FALSE(TelvaUtils::GetPathDisplayName(L"", buffer, 64));
}

TEST_F(TelvaUtilsCase, LinksAreToldFromPlainItems) {
    ASSERT_EQ(::mkdir(C("plain").c_str(), 0755), 0);
    telvatest::WriteFileBytes(C("file.txt"), "f");
    // The target is never created. The link must be recognised from the entry itself, since
    // following it would end in a missing file and look like the C:\missing row.
    ASSERT_EQ(::symlink(C("nowhere").c_str(), C("dangling").c_str()), 0);
    ASSERT_EQ(::symlink(C("plain").c_str(), C("junction").c_str()), 0);
    ASSERT_EQ(::symlink(C("file.txt").c_str(), C("filelink").c_str()), 0);
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"C:\\dangling", true},
        {L"C:\\junction", true},
        {L"C:\\filelink", true},
        {L"C:\\plain", false},
        {L"C:\\file.txt", false},
        {L"C:\\missing", false},
        {L"", false},
    };
    // The first argument must make no difference for these items, so each path is asked with both
    // values. The links lead to nothing, to a folder and to a file, while a missing item and an
    // empty path count as no link.
    for (const auto& [path, link] : cases) {
        EXPECT_EQ(TelvaUtils::IsSymbolLinkPath(FALSE, path), link) << path;
        EXPECT_EQ(TelvaUtils::IsSymbolLinkPath(TRUE, path), link) << path << " (a link has no size)";
    }
}

} // namespace
