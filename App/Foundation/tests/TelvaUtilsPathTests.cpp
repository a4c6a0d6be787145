// Path and file-name helpers of TelvaUtils.
#include "TelvaUtils.h"

#include "CameraImportSources.h"
#include "FakeMainWindow.h"
#include "TelvaDebugLog.h"

#include "Debug.h"
#include "Files.h"
#include "LastError.h"
#include "PathMap.h"
#include "Text.h"
#include "TestEnv.h"

#include <fstream>
#include <sys/stat.h>

namespace {

using List = std::vector<CString>;

TEST(TelvaUtilsPath, SplittingPaths) {
    struct {
        const wchar_t* path;
        wchar_t sep;
        const wchar_t* parent;
    } parents[] = {
        {L"C:\\a\\b\\", L'\\', L"C:\\a"}, {L"abc", L'\\', L"abc"}, {L"", L'\\', L""},
        {L"a/b\\c/d", 0, L"a/b"},         {L"a/b/c", 0, L"a/b"},   {L"/Public/x/", L'/', L"/Public"},
        {L"C:\\a\\b", L'/', L"C:\\a\\b"},
    };
    for (const auto& c : parents)
        EXPECT_EQ(TelvaUtils::GetParentPath(c.path, c.sep), c.parent) << c.path;

    struct {
        const wchar_t* path;
        wchar_t sep;
        const wchar_t* leaf;
    } leaves[] = {
        {L"C:\\a\\b.txt", L'/', L"b.txt"}, // a drive path asked by slash
        {L"https://h/x/y", L'\\', L"y"},   // a URL asked by backslash
        {L"http://h/x/y/", L'\\', L"y"},   {L"ab", L'/', L"ab"},
        {L"/Public/a/b/", L'/', L"b"},     {L"C:\\a\\b", 0, L"b"},
        {L"https://", L'\\', L"https://"},
    };
    for (const auto& c : leaves)
        EXPECT_EQ(TelvaUtils::GetLeafName(c.path, c.sep), c.leaf) << c.path;

    EXPECT_EQ(TelvaUtils::GetLastPathComponent(L"a\\b/c"), L"b/c") << "a backslash takes precedence";
    EXPECT_EQ(TelvaUtils::GetLastPathComponent(L"a/b/"), L"b");
    CString twice(L"C:\\a\\\\");
    TelvaUtils::RemoveTrailingSeparator(twice);
    EXPECT_EQ(twice, L"C:\\a\\") << "only one separator goes";
    wchar_t buffer[] = L"a/b/c";
    TelvaUtils::SlashToBackslash(buffer);
    EXPECT_STREQ(buffer, L"a\\b\\c");
}

TEST(TelvaUtilsPath, SplittingTexts) {
    List list{L"stale"};
    TelvaUtils::SplitString(L"//a//b/", L'/', list);
    EXPECT_EQ(list, (List{L"a", L"b"}));
    list = {L"kept"};
    TelvaUtils::SplitByChar(L"a b", L' ', list);
    EXPECT_EQ(list, (List{L"kept"})) << "a blank separator changes nothing";
    TelvaUtils::SplitByChar(L"a;;b", L';', list);
    EXPECT_EQ(list, (List{L"a", L"b"}));
    TelvaUtils::SplitByComma(L" a b ,c,A B", list);
    EXPECT_EQ(list, (List{L"ab", L"c", L"AB"})) << "the repeat test looks at the part as cut";
    TelvaUtils::SplitByComma(L"x,X", list);
    EXPECT_EQ(list, (List{L"x"}));

    TelvaUtils::SplitAddressList(L"a,,b", list);
    EXPECT_EQ(list, (List{L"a", L"", L"b"}));
    TelvaUtils::SplitAddressList(L"a;b,c;A", list);
    EXPECT_EQ(list, (List{L"a", L"b", L"c"})) << "a repeated address is listed once";

    std::vector<wchar_t> chars{L'x'};
    EXPECT_EQ(TelvaUtils::SplitToVector(L"|\t\\\t::", L'\t', chars), 2);
    EXPECT_EQ(chars, (std::vector<wchar_t>{L'|', L'\\'}));
    EXPECT_EQ(TelvaUtils::SplitToVector(L"", L'\t', chars), 0);

    CString first(L"x"), rest(L"y");
    EXPECT_TRUE(TelvaUtils::SplitAtFirstTab(L"only", first, rest));
    EXPECT_EQ(first, L"");
    EXPECT_EQ(rest, L"only");
    EXPECT_TRUE(TelvaUtils::SplitAtFirstTab(L"a\tb\tc", first, rest));
    EXPECT_EQ(first, L"a");
    EXPECT_EQ(rest, L"b\tc");
    EXPECT_FALSE(TelvaUtils::SplitAtFirstTab(L"\tb", first, rest));
    EXPECT_FALSE(TelvaUtils::SplitAtFirstTab(L"", first, rest));
}

TEST(TelvaUtilsPath, Wildcards) {
    struct {
        const wchar_t* pattern;
        const wchar_t* text;
        bool match;
    } cases[] = {
        {L"~*.TMP", L"~x.tmp", false}, // case-sensitive
        {L"~*.tmp", L"~x.tmp", true},
        {L"*", L"", true},
        {L"", L"", true},
        {L"", L"a", false},
        {L"a?c", L"abc", true},
        {L"a?c", L"ac", false},
        {L"*a*b", L"xaxxb", true},
        {L"*a*b", L"xaxxbc", false},
        {L"*.*", L"name", false},
        {L"a*", L"a", true},
        {L"**b", L"aab", true},
        {L"*ab", L"aaab", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TelvaUtils::WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
    EXPECT_FALSE(TelvaUtils::WildcardMatch(nullptr, L""));
    EXPECT_FALSE(TelvaUtils::WildcardMatch(L"*", nullptr));
}

TEST(TelvaUtilsPath, ListTests) {
    List upper{L"C:\\A\\"};
    EXPECT_TRUE(TelvaUtils::IsPathUnderListPrefix(L"C:\\a\\b", &upper, FALSE));
    EXPECT_TRUE(TelvaUtils::IsPathUnderListPrefix(L"C:\\a\\", &upper, FALSE))
        << "equal without the separator";
    List plain{L"C:\\a"};
    EXPECT_FALSE(TelvaUtils::IsPathUnderListPrefix(L"C:\\ab", &plain, FALSE));
    EXPECT_FALSE(TelvaUtils::IsPathUnderListPrefix(L"C:\\a\\b", &plain, TRUE)) << "same length required";
    EXPECT_FALSE(TelvaUtils::IsPathUnderListPrefix(L"C:\\a", nullptr, FALSE));
    List empty{L""};
    EXPECT_FALSE(TelvaUtils::IsPathUnderListPrefix(L"\\", &empty, FALSE)) << "an empty item matches nothing";

    List foo{L"C:\\foo"};
    EXPECT_TRUE(TelvaUtils::IsPathUnderListItem(L"C:\\foobar", &foo, FALSE, FALSE, FALSE))
        << "no boundary test";
    List fooUpper{L"C:\\FOO"};
    EXPECT_FALSE(TelvaUtils::IsPathUnderListItem(L"C:\\foobar", &fooUpper, FALSE, FALSE, FALSE))
        << "the leading part must match exactly";
    List deeper{L"x", L"C:\\FOO\\BAR\\"};
    EXPECT_TRUE(TelvaUtils::IsPathUnderListItem(L"C:\\foo", &deeper, TRUE, FALSE, TRUE));
    EXPECT_EQ(deeper, (List{L"x"})) << "the matched item is erased";

    List ab{L"C:\\ab"};
    EXPECT_FALSE(TelvaUtils::IsPathRelatedToList(L"C:\\a", &ab, FALSE, FALSE, FALSE, FALSE));
    List below{L"C:\\a\\b"};
    EXPECT_TRUE(TelvaUtils::IsPathRelatedToList(L"C:\\a", &below, FALSE, FALSE, FALSE, FALSE));
    EXPECT_TRUE(TelvaUtils::IsPathRelatedToList(L"C:\\abc", &plain, FALSE, FALSE, FALSE, TRUE))
        << "with alsoParent an item above counts without a boundary test";
    EXPECT_FALSE(TelvaUtils::IsPathRelatedToList(L"C:\\abc", &plain, FALSE, FALSE, FALSE, FALSE));

    List many{L"C:\\a\\1", L"C:\\a\\2", L"D:\\x", L"C:\\A"};
    EXPECT_TRUE(TelvaUtils::IsPathRelatedToList(L"C:\\a", &many, TRUE, TRUE, FALSE, FALSE));
    EXPECT_EQ(many, (List{L"D:\\x"})) << "remove-all erases every matching item, also adjacent ones";
    List two{L"C:\\a\\1", L"C:\\a\\2"};
    EXPECT_TRUE(TelvaUtils::IsPathRelatedToList(L"C:\\a", &two, TRUE, FALSE, FALSE, FALSE));
    EXPECT_EQ(two, (List{L"C:\\a\\2"})) << "remove alone erases the first";

    std::vector<PingAddressEntry> entries(3);
    entries[0].strAddress = L"nas.local";
    entries[1].strAddress = L"10.0.0.5";
    entries[2].strAddress = L"NAS.LOCAL";
    EXPECT_EQ(TelvaUtils::FindAddressEntry(L"Nas.Local", &entries), 0);
    EXPECT_EQ(TelvaUtils::FindAddressEntry(L"10.0.0.5", &entries), 1);
    EXPECT_EQ(TelvaUtils::FindAddressEntry(L"10.0.0", &entries), -1);
    EXPECT_EQ(TelvaUtils::FindAddressEntry(L"", &entries), -1);
}

TEST(TelvaUtilsPath, ImportSourcesAndCaseOnlyDifferences) {
    SetCameraImportSourceFolders({L"E:\\DCIM\\"});
    EXPECT_TRUE(TelvaUtils::IsPathInGlobalPrefixList(L"e:\\dcim\\100\\a.jpg"));
    EXPECT_FALSE(TelvaUtils::IsPathInGlobalPrefixList(L"E:\\Photos"));
    EXPECT_FALSE(TelvaUtils::IsPathInGlobalPrefixList(L""));
    SetCameraImportSourceFolders({});

    CString a, b;
    EXPECT_TRUE(TelvaUtils::GetCommonPathPart(L"C:\\Data\\Sub\\f.txt", L"C:\\DATA\\SUB\\f.txt", a, b));
    EXPECT_EQ(a, L"C:\\Data") << "the shallowest level that differs only in case";
    EXPECT_EQ(b, L"C:\\DATA");
    EXPECT_FALSE(TelvaUtils::GetCommonPathPart(L"C:\\a", L"C:\\a", a, b)) << "exactly equal";
    EXPECT_FALSE(TelvaUtils::GetCommonPathPart(L"C:\\a", L"C:\\b", a, b));
    EXPECT_TRUE(a.IsEmpty() && b.IsEmpty());
    EXPECT_TRUE(TelvaUtils::GetCommonPathPart(L"C:\\x\\Ab\\more", L"C:\\x\\ab", a, b))
        << "the longer path is cut to the shorter";
    EXPECT_EQ(a, L"C:\\x\\Ab");
    EXPECT_FALSE(TelvaUtils::GetCommonPathPart(L"c:\\A", L"C:\\a", a, b))
        << "the drive itself differs: no level";
    EXPECT_FALSE(TelvaUtils::GetCommonPathPart(L"Ab", L"ab", a, b)) << "ends without a parent to walk to";
}

TEST(TelvaUtilsPath, SpecialCharacters) {
    EXPECT_EQ(TelvaUtils::MapSpecialChars(L"a:b?.txt", L'/'), L"a:b?.txt") << "no main window: unchanged";
    telvatest::FakeMainWindow window;
    EXPECT_EQ(TelvaUtils::MapSpecialChars(L"a:b?.txt", L'/'), L"a\uFF1Ab\uFF1F.txt");
    EXPECT_EQ(TelvaUtils::MapSpecialChars(L"a\\b|\"<>*", L'\\'), L"a\\b\uFF5C\u201D\uFF1C\uFF1E\uFF0A");
    window.m_substitutes.pop_back();
    EXPECT_EQ(TelvaUtils::MapSpecialChars(L"a:b", 0), L"a:b") << "tables of different lengths map nothing";
    window.m_substitutes.push_back(L'\u201D');

    int found = 7;
    EXPECT_FALSE(TelvaUtils::IsSpecialCharFile(FALSE, L'\\', L"C:\\x:y\\file", L"C:\\", FALSE, &found))
        << "only the last component counts";
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(TelvaUtils::IsSpecialCharFile(FALSE, L'\\', L"C:\\x\\a?b", L"C:\\", FALSE, &found));
    EXPECT_TRUE(
        TelvaUtils::IsSpecialCharFile(TRUE, L'\\', L"C:\\root\\x:y\\file", L"C:\\root", FALSE, nullptr))
        << "relative: everything below the root counts";
    EXPECT_FALSE(TelvaUtils::IsSpecialCharFile(FALSE, L'/', L"/a/b\uFF1Ac", L"/a", FALSE, &found));
    EXPECT_TRUE(TelvaUtils::IsSpecialCharFile(FALSE, L'/', L"/a/b\uFF1Ac", L"/a", TRUE, &found));
    EXPECT_EQ(found, 1);
    EXPECT_FALSE(TelvaUtils::IsSpecialCharFile(FALSE, L'/', L"", L"/a", TRUE, &found));
}

class TelvaUtilsFiles : public telvatest::TelvaTest {};

TEST_F(TelvaUtilsFiles, SizesAndFolderFlagsThroughLongPaths) {
    const std::string folder = ScratchFolder();
    {
        std::ofstream out(folder + "/five.bin", std::ios::binary);
        out << "12345";
    }
    const CString file = win32::PosixToWindowsPath(folder + "/five.bin").c_str();
    const CString dir = win32::PosixToWindowsPath(folder).c_str();

    LONGLONG size = -1;
    EXPECT_EQ(TelvaUtils::GetFileSizeEx(&size, TRUE, file), 0u);
    EXPECT_EQ(size, 5);
    BOOL isDirectory = TRUE;
    EXPECT_EQ(TelvaUtils::GetDirectoryFlag(file, &isDirectory), 0);
    EXPECT_FALSE(isDirectory);
    EXPECT_EQ(TelvaUtils::GetDirectoryFlag(dir, &isDirectory), 0);
    EXPECT_TRUE(isDirectory);
    EXPECT_EQ(TelvaUtils::GetDirectoryFlag(L"", &isDirectory), -1);
    EXPECT_EQ(TelvaUtils::GetDirectoryFlag(dir, nullptr), -1);
    EXPECT_NE(TelvaUtils::GetFileAttributesLongPath(CString(L"\\\\?\\") + file), INVALID_FILE_ATTRIBUTES)
        << "a path already in the long form is used as it is";

    win32test::CaptureDebugOutput(true);
    SetTelvaDebugMask(TELVA_LOG_ERROR);
    const CString missing = dir + L"\\missing.bin";
    EXPECT_EQ(TelvaUtils::GetFileSizeEx(&size, TRUE, missing), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(TelvaUtils::GetDirectoryFlag(missing, &isDirectory), ERROR_FILE_NOT_FOUND);
    std::wstring logged;
    for (const auto& line : win32test::DebugOutput())
        logged += line;
    EXPECT_NE(logged.find(L"TelvaUtils::GetFileSizeEx GetFileAttributesEx(" +
                          std::wstring(missing.GetString()) + L") failed(2)"),
              std::wstring::npos);
    SetTelvaDebugMask(0x0003);
}

} // namespace
