// The core of the stand-in: last error, errno mapping, UTF conversions, the case table,
// the handle table and the per-user places.
#include "Win32.h"

#include "TestEnv.h"
#include "TestHooks.h"

#include <cerrno>
#include <sys/stat.h>
#include <thread>

namespace {

using telvatest::TelvaTest;

TEST(LastError, IsPerThread) {
    SetLastError(183);
    // Starting at 1 makes sure that the 0 checked below was really read by the other thread. The
    // join comes before the check, so a plain variable is enough.
    DWORD seenByOther = 1;
    std::thread([&] {
        seenByOther = GetLastError();
        SetLastError(5);
    }).join();
    EXPECT_EQ(seenByOther, 0u) << "a new thread starts with last error 0";
    EXPECT_EQ(GetLastError(), 183u) << "another thread's SetLastError must not change ours";
}

// ENOENT alone cannot tell a missing file from a missing folder, so the caller passes that in as a
// flag. The first two rows differ only in it.
TEST(LastError, ErrnoMapsToTheCodesWindowsGives) {
    struct Case {
        int err;
        bool pathMissing;
        DWORD expected;
    } cases[] = {
        {ENOENT, false, ERROR_FILE_NOT_FOUND},
        {ENOENT, true, ERROR_PATH_NOT_FOUND},
        {EACCES, false, ERROR_ACCESS_DENIED},
        {EEXIST, false, ERROR_ALREADY_EXISTS},
        {ENOTEMPTY, false, ERROR_DIR_NOT_EMPTY},
        {ENOSPC, false, ERROR_DISK_FULL},
        {ENAMETOOLONG, false, ERROR_FILENAME_EXCED_RANGE},
        {EBADF, false, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win32::ErrorFromErrno(c.err, c.pathMissing), c.expected) << "errno " << c.err;
    errno = ENOTEMPTY;
    // This form reads errno itself, returns the mapped code and also stores it as the last error;
    // both results are checked.
    EXPECT_EQ(win32::SetLastErrorFromErrno(), ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
}

TEST(Utf, RoundTripsEveryWidth) {
    // The four characters take 1, 2, 3 and 4 bytes in UTF-8, ten in all, and 1, 1, 1 and 2 units
    // in UTF-16.
    const std::wstring text = L"a\u00e9\u20ac\U0001F600";
    const std::string utf8 = win32::WideToUtf8(text);
    EXPECT_EQ(utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(win32::Utf8ToWide(utf8), text);
    const std::u16string utf16 = win32::WideToUtf16(text);
    ASSERT_EQ(utf16.size(), 5u) << "U+1F600 is a surrogate pair in UTF-16";
    EXPECT_EQ(utf16[3], 0xD83D);
    EXPECT_EQ(utf16[4], 0xDE00);
    EXPECT_EQ(win32::Utf16ToWide(utf16), text);
    const std::string le = win32::WideToUtf16LE(L"A\u00e9");
    // The length is given because the text holds zero bytes; without it the string would end after
    // the A.
    EXPECT_EQ(le, std::string("A\0\xE9\0", 4));
    EXPECT_EQ(win32::Utf16LEToWide(le.data(), le.size()), L"A\u00e9");
}

TEST(Utf, InvalidInputBecomesReplacementCharacters) {
    // The literal is split because a b right after \xFF would be read as one more hexadecimal
    // digit of the escape.
    EXPECT_EQ(win32::Utf8ToWide("a\xFF"
                                "b"),
              L"a\uFFFDb");
    EXPECT_EQ(win32::Utf8ToWide("\xE2\x82"), L"\uFFFD") << "a cut sequence is one replacement";
    // These three bytes would spell U+D800. Each one becomes its own replacement, unlike the cut
    // sequence above, whose two bytes give a single one.
    EXPECT_EQ(win32::Utf8ToWide("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD") << "encoded surrogates are invalid";
    // The same rule holds on the way out: a lone surrogate is written as U+FFFD, which is EF BF BD
    // in UTF-8.
    EXPECT_EQ(win32::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    std::u16string lone = {u'x', static_cast<char16_t>(0xDC00)};
    EXPECT_EQ(win32::Utf16ToWide(lone), L"x\uFFFD");
}

TEST(CaseTable, IgnoresTheProcessLocale) {
    EXPECT_EQ(win32::ToUpper(L'a'), L'A');
    EXPECT_EQ(win32::ToUpper(L'\u00e9'), L'\u00c9');
    EXPECT_EQ(win32::ToUpper(L'\u0444'), L'\u0424') << "Cyrillic";
    EXPECT_EQ(win32::ToUpper(L'\u00df'), L'\u00df') << "sharp s has no one-letter capital";
    // Unicode's own capital of the long s is S. Following it here would make two different names
    // compare as equal.
    EXPECT_EQ(win32::ToUpper(L'\u017f'), L'\u017f') << "long s must not fold onto ASCII S";
    EXPECT_EQ(win32::CompareNoCase(L"Software\\Vorn", L"SOFTWARE\\vorn"), 0);
    EXPECT_LT(win32::CompareNoCase(L"abc", L"ABD"), 0);
    // When one text is the start of the other, the longer one sorts after it.
    EXPECT_GT(win32::CompareNoCase(L"abcd", L"ABC"), 0);
    EXPECT_TRUE(win32::StartsWithNoCase(L"C:\\Data\\x", L"c:\\data"));
}

// Comparisons skip what is equal and fold ASCII by themselves: the order must stay the one
// that folding every character through the table gives.
TEST(CaseTable, ComparisonOrderIsThatOfTheFoldedTexts) {
    // The reference result: both texts are folded as a whole, compared, and the outcome is cut
    // down to -1, 0 or 1.
    const auto folded = [](std::wstring_view a, std::wstring_view b) {
        const int c = win32::ToUpper(std::wstring(a)).compare(win32::ToUpper(std::wstring(b)));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    };
    const auto sign = [](int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
    // The pair a_b and aBc shows why the direction of folding counts. In capitals '_' (0x5F) lies
    // above 'B' (0x42), so a_b comes second; folded to small letters, 'b' (0x62) would lie above
    // '_' and the order would turn round.
    const std::pair<std::wstring_view, std::wstring_view> pairs[] = {
        {L"entry-0001.dat", L"entry-0001.dat"},
        {L"entry-0001.dat", L"ENTRY-0002.DAT"},
        {L"a_b", L"aBc"},               // '_' lies between the two cases of the letters
        {L"caf\u00e9x", L"CAF\u00c9y"}, // a non-ASCII pair that folds equal, then ASCII
        {L"\u00e9", L"\u00c8"},
        {L"z", L"\u00e9"},
        {L"\u00df", L"SS"}, // no one-letter capital: never equal to ASCII
        {L"\u017f", L"S"},  // long s stays itself
        {L"\u0444x", L"\u0424X"},
        {L"\U0001F600a", L"\U0001F600B"},
        {L"abc", L"ABCD"},
        {L"", L""},
    };
    for (const auto& [a, b] : pairs) {
        const std::string shown = win32::WideToUtf8(a) + " / " + win32::WideToUtf8(b);
        EXPECT_EQ(sign(win32::CompareNoCase(a, b)), folded(a, b)) << shown;
        // Swapping the arguments must flip the sign, otherwise a sorted container using this order
        // would break.
        EXPECT_EQ(sign(win32::CompareNoCase(b, a)), -folded(a, b)) << shown;
        EXPECT_EQ(win32::EqualsNoCase(a, b), folded(a, b) == 0) << shown;
        // The runtime's compare stops at the terminator of equal texts, whatever the count.
        const std::wstring ta(a), tb(b);
        // These functions need terminated text, which a view does not promise, so they get the
        // copies. Only equality is compared here, not the order.
        EXPECT_EQ(_wcsnicmp(ta.c_str(), tb.c_str(), 1000) == 0, folded(a, b) == 0) << shown;
        EXPECT_EQ(_wcsicmp(ta.c_str(), tb.c_str()) == 0, folded(a, b) == 0) << shown;
    }
}

// Counts its own destruction through a pointer, so a test can see when the last reference goes.
// The counter must outlive the object.
struct Probe : win32::KernelObject {
    explicit Probe(int* closed) : KernelObject(win32::ObjectKind::Other), m_closed(closed) {}
    ~Probe() override { ++*m_closed; }
    int* m_closed;
};

TEST(Handles, CloseReleasesTheObjectOnceAndRefusesStaleHandles) {
    int destroyed = 0;
    // The test keeps no reference of its own, so the object lives only as long as the handle table
    // holds it.
    HANDLE h = win32::InsertHandle(std::make_shared<Probe>(&destroyed));
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_LT(reinterpret_cast<uintptr_t>(h), 0x80000000u) << "handles fit a signed 32-bit column";
    HANDLE copy = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(destroyed, 0) << "the duplicate keeps the object";
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h)) << "closing twice should fail with ERROR_INVALID_HANDLE";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The handle is still open at this point and its object has the kind Other, so the lookup
    // fails because of the kind asked for.
    EXPECT_FALSE(win32::LookupHandleAs<Probe>(copy, win32::ObjectKind::Event)) << "a handle of another kind";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(copy));
    EXPECT_EQ(destroyed, 1);
}

class PlacesTest : public TelvaTest {};

TEST_F(PlacesTest, EverythingPerUserLivesUnderTelvaHome) {
    const auto& p = win32::Places();
    EXPECT_EQ(p.home, Home());
    // rfind from position 0 finds the home only at the very start, so this is a prefix test. The
    // program folder is not in the list: below, only its path is checked, not that it exists.
    for (const std::string* dir : {&p.profile, &p.localData, &p.config, &p.runtime, &p.temp, &p.driveC}) {
        EXPECT_EQ(dir->rfind(Home(), 0), 0u) << *dir;
        struct stat st;
        EXPECT_EQ(stat(dir->c_str(), &st), 0) << *dir << " is created";
    }
    EXPECT_EQ(p.program, Home() + "/program");
    struct stat st;
    ASSERT_EQ(stat(p.config.c_str(), &st), 0);
    // The mask leaves only the permission bits, since st_mode also holds the file type.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the configuration folder is private";
}

TEST_F(PlacesTest, ResetReturnsTheMachineRecordToItsDefaults) {
    // The record is changed through the writable reference, so the default seen after the reset
    // must have been put back by it.
    win32test::MachineRecordForTest().buildNumber = 17763;
    win32test::ResetPlatform();
    EXPECT_EQ(win32::Machine().buildNumber, 19045u);
    EXPECT_TRUE(win32::Machine().wow64);
    EXPECT_EQ(win32::Machine().ansiCodePage, 65001u);
}

// A missing variable is turned into an empty text, since a string must not be built from a null
// pointer. The exit code is the answer: 0 for the same home, 3 for another.
TELVA_CHILD(print_home) {
    return std::string(getenv("TELVA_HOME") ? getenv("TELVA_HOME") : "") == args.at(0) ? 0 : 3;
}

TEST_F(PlacesTest, AChildProcessSharesTheTestsHome) {
    auto child = telvatest::StartChild("print_home", {Home()});
    EXPECT_EQ(child.Wait(), 0);
}

TEST(DebugOutput, IsSilentUntilCapturedAndResetClearsIt) {
    // This line comes before capturing starts, so the two entries counted below prove that it was
    // not kept.
    OutputDebugStringW(L"before");
    win32test::CaptureDebugOutput(true);
    OutputDebugStringW(L"line one\n");
    // The narrow text is taken as UTF-8: the bytes C3 A9 come back as the single character U+00E9.
    OutputDebugStringA("narrow \xC3\xA9");
    auto lines = win32test::DebugOutput();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"line one\n");
    EXPECT_EQ(lines[1], L"narrow \u00e9");
    win32test::ResetPlatform();
    EXPECT_TRUE(win32test::DebugOutput().empty());
}

} // namespace
