// INI files: reading, list buffers, and writes that keep the rest of the file.
#include "Win32.h"

#include "TestEnv.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using telvatest::TelvaTest;

// Reads in binary so that CR LF pairs, byte order marks and UTF-16 zero bytes reach the comparison
// unchanged. A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. The temporary stream is destroyed at the end of the statement, so the
// bytes are flushed and the file is closed before a profile call opens it.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Holds one INI file under two names: the POSIX path for raw bytes and file modes, the Windows
// path for the profile calls. Both must go on naming the same file, or the byte checks would look
// at something the calls never touched.
class IniTest : public TelvaTest {
protected:
    // Only the paths are prepared here. A test that needs content writes it first, and one that
    // doesn't lets the first profile write create the file.
    void SetUp() override {
        TelvaTest::SetUp();
        m_posix = ScratchFolder("config") + "/Main.ini";
        m_file = win32::PosixToWindowsPath(m_posix);
    }

    // Builds the result from the returned length, so a wrong count shows up as a wrong string.
    // Values of up to 255 characters fit. With the default left empty, a missing key and an empty
    // value look the same, so tests that must tell them apart pass a visible default.
    std::wstring Get(LPCWSTR section, LPCWSTR key, LPCWSTR def = L"") {
        WCHAR buf[256];
        DWORD n = GetPrivateProfileStringW(section, key, def, buf, 256, m_file.c_str());
        return std::wstring(buf, n);
    }

    std::string m_posix;
    std::wstring m_file;
};

// Each line sets up one parsing case: blanks around the equals sign and at the end, both kinds of
// quotes, an empty value, a key without an equals sign, a number with letters after it, blanks
// inside brackets, and a section repeated in other case. The tests compare exact bytes and list
// lengths, so a change here alters their expected values.
const char kSample[] = "; settings\r\n"
                       "[Main]\r\n"
                       "RootPath = Software\\Vorn\\Other  \r\n"
                       "Quoted=\"  spaced  \"\r\n"
                       "Single='x'\r\n"
                       "Empty=\r\n"
                       "Bare\r\n"
                       "Number=  -42abc\r\n"
                       "\r\n"
                       "[ other ]\r\n"
                       "key=v\r\n"
                       "[MAIN]\r\n"
                       "RootPath=second\r\n";

TEST_F(IniTest, ValuesAreFoundWithoutCaseTrimmedAndUnquoted) {
    WriteBytes(m_posix, kSample);
    EXPECT_EQ(Get(L"main", L"rootpath"), L"Software\\Vorn\\Other") << "the first section of a name counts";
    EXPECT_EQ(Get(L"Main", L"Quoted"), L"  spaced  ");
    EXPECT_EQ(Get(L"Main", L"Single"), L"x");
    EXPECT_EQ(Get(L"Main", L"Empty", L"default"), L"") << "an empty value is a value";
    EXPECT_EQ(Get(L"Main", L"Bare", L"default"), L"");
    EXPECT_EQ(Get(L"other", L"KEY"), L"v") << "blanks inside the brackets do not count";

    // Clearing the error first proves that the code checked below was set by this lookup and not
    // by an earlier one.
    SetLastError(0);
    EXPECT_EQ(Get(L"Main", L"Missing", L"fallback  "), L"fallback")
        << "the default loses its trailing blanks";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A null default counts as an empty string.
    EXPECT_EQ(Get(L"Nowhere", L"RootPath", nullptr), L"");
    SetLastError(0);
    WCHAR buf[16];
    EXPECT_EQ(GetPrivateProfileStringW(L"Main", L"RootPath", L"dflt", buf, 16, L"Z:\\no\\such\\file.ini"),
              4u);
    EXPECT_STREQ(buf, L"dflt");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "a missing file gives the default";

    std::wstring otherCase = m_file;
    // The last 15 characters are "config\Main.ini", so folder and file name both change case while
    // the rest of the path stays as it was.
    otherCase.replace(otherCase.size() - 15, 15, L"CONFIG\\main.INI");
    EXPECT_EQ(GetPrivateProfileStringW(L"Main", L"Single", L"", buf, 16, otherCase.c_str()), 1u)
        << "the file's path ignores case";
    // Size 5 leaves room for four characters and the terminator, so "Software\Vorn\Other" becomes
    // "Soft" and the answer is 4, not the full length.
    EXPECT_EQ(GetPrivateProfileStringW(L"Main", L"RootPath", L"", buf, 5, m_file.c_str()), 4u)
        << "a long value is cut to nSize - 1";
    EXPECT_STREQ(buf, L"Soft");

    // Leading blanks are skipped and reading stops at the "a", giving -42, which comes back as its
    // unsigned equivalent. An empty value gives the default 7, whereas text without digits gives
    // 0.
    EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Number", 7, m_file.c_str()), static_cast<UINT>(-42));
    EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Empty", 7, m_file.c_str()), 7u);
    EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Single", 7, m_file.c_str()), 0u) << "no digits";
    EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Missing", 7, m_file.c_str()), 7u);
}

TEST_F(IniTest, ListsEndWithTwoTerminatorsAndAreCutToFit) {
    WriteBytes(m_posix, kSample);
    WCHAR buf[64];
    // The length is given because a plain literal would end at the first terminator. Names plus
    // one terminator each make 9+7+7+6+5+7 = 41. The final extra terminator is not in the returned
    // count, so the next check reads one character more.
    const std::wstring keys(L"RootPath\0Quoted\0Single\0Empty\0Bare\0Number\0", 41);
    EXPECT_EQ(GetPrivateProfileStringW(L"MAIN", nullptr, L"", buf, 64, m_file.c_str()), keys.size());
    EXPECT_EQ(std::wstring(buf, keys.size() + 1), keys + L'\0');
    // Twelve places minus two terminators leave ten: "RootPath", its terminator and the "Q" of
    // "Quoted". The cut may fall inside a name, but the list still ends with two terminators.
    EXPECT_EQ(GetPrivateProfileStringW(L"Main", nullptr, L"", buf, 12, m_file.c_str()), 10u)
        << "a long list is cut to nSize - 2";
    EXPECT_EQ(std::wstring(buf, 12), std::wstring(L"RootPath\0Q\0\0", 12));

    const std::wstring sections(L"Main\0other\0", 11);
    EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 64, m_file.c_str()), sections.size());
    EXPECT_EQ(std::wstring(buf, sections.size() + 1), sections + L'\0')
        << "a repeated section is listed once";
    EXPECT_EQ(GetPrivateProfileSectionNamesW(buf, 64, m_file.c_str()), sections.size());
    // "key=v" and its terminator make 6; the second terminator is not counted.
    EXPECT_EQ(GetPrivateProfileSectionW(L"OTHER", buf, 64, m_file.c_str()), 6u);
    EXPECT_EQ(std::wstring(buf, 7), std::wstring(L"key=v\0\0", 7));
    EXPECT_EQ(GetPrivateProfileSectionW(L"Nowhere", buf, 64, m_file.c_str()), 0u);
    EXPECT_EQ(buf[0], L'\0');
}

// The writes build on each other and the bytes are compared once at the end, so reordering them
// can change the expected file.
TEST_F(IniTest, WritesChangeOnlyWhatTheyName) {
    WriteBytes(m_posix, kSample);
    // Only the first matching section is changed. The line is rewritten without blanks around the
    // equals sign but keeps the file's spelling "RootPath", and the later [MAIN] keeps its own
    // value.
    ASSERT_TRUE(WritePrivateProfileStringW(L"main", L"ROOTPATH", L"Software\\Vorn\\Telva", m_file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Main", L"Added", L"1", m_file.c_str()));
    // A null value deletes the key; the next call's null key deletes the whole section with its
    // header.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Main", L"Single", nullptr, m_file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"other", nullptr, nullptr, m_file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"OverlayIcon", L"TelvaExt_Icon0", L"{17affcaf}", m_file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Gone", L"Key", nullptr, m_file.c_str()))
        << "deleting nothing succeeds";
    // "Added" goes after the last entry of its section, before the blank line, while the new
    // section goes to the end of the file. Comment, quotes and untouched spacing survive byte for
    // byte.
    EXPECT_EQ(ReadBytes(m_posix), "; settings\r\n"
                                  "[Main]\r\n"
                                  "RootPath=Software\\Vorn\\Telva\r\n"
                                  "Quoted=\"  spaced  \"\r\n"
                                  "Empty=\r\n"
                                  "Bare\r\n"
                                  "Number=  -42abc\r\n"
                                  "Added=1\r\n"
                                  "\r\n"
                                  "[MAIN]\r\n"
                                  "RootPath=second\r\n"
                                  "[OverlayIcon]\r\n"
                                  "TelvaExt_Icon0={17affcaf}\r\n");

    // The literal's own terminator follows the written one and forms the double terminator that
    // ends the list.
    ASSERT_TRUE(WritePrivateProfileSectionW(L"Main", L"a=1\0b=2\0", m_file.c_str()));
    EXPECT_EQ(Get(L"Main", L"b"), L"2");
    EXPECT_EQ(Get(L"Main", L"Quoted", L"none"), L"none") << "the section's old lines are replaced";
    EXPECT_EQ(Get(L"OverlayIcon", L"TelvaExt_Icon0"), L"{17affcaf}");
}

TEST_F(IniTest, AFileKeepsItsEncodingAndANewOneIsAnsiWithCrlf) {
    const std::wstring fresh = win32::PosixToWindowsPath(ScratchFolder("fresh")) + L"\\desktop.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(L".ShellClassInfo", L"IconResource", L"C:\\T\u00e9lva.exe,0",
                                           fresh.c_str()));
    std::string posix;
    ASSERT_EQ(win32::MapWindowsPath(fresh, posix), 0u);
    // The accented letter is stored as the two bytes C3 A9, so ANSI text is UTF-8 here, and a new
    // file gets no byte order mark.
    EXPECT_EQ(ReadBytes(posix), "[.ShellClassInfo]\r\nIconResource=C:\\T\xC3\xA9lva.exe,0\r\n");

    WriteBytes(m_posix, "\xFF\xFE" + win32::WideToUtf16LE(L"[Lang]\r\nName=\u65e5\u672c\u8a9e\r\n"));
    EXPECT_EQ(Get(L"Lang", L"Name"), L"\u65e5\u672c\u8a9e") << "FF FE is UTF-16LE";
    ASSERT_TRUE(WritePrivateProfileStringW(L"Lang", L"Code", L"ja", m_file.c_str()));
    EXPECT_EQ(ReadBytes(m_posix),
              "\xFF\xFE" + win32::WideToUtf16LE(L"[Lang]\r\nName=\u65e5\u672c\u8a9e\r\nCode=ja\r\n"));

    // This file uses bare line feeds, so an added line ending in CR LF would show in the byte
    // comparison below.
    WriteBytes(m_posix, "\xEF\xBB\xBF[A]\nk=\xC3\xA9\n");
    EXPECT_EQ(Get(L"A", L"k"), L"\u00e9") << "a UTF-8 mark is tolerated";
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"n", L"1", m_file.c_str()));
    EXPECT_EQ(ReadBytes(m_posix), "\xEF\xBB\xBF[A]\nk=\xC3\xA9\nn=1\n") << "the mark and the line ends stay";
}

TEST_F(IniTest, WriteFailuresAnswerAsWindows) {
    SetLastError(0);
    const std::wstring noFolder = win32::PosixToWindowsPath(Home()) + L"\\missing\\x.ini";
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", noFolder.c_str()))
        << "a missing folder should fail with ERROR_PATH_NOT_FOUND";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    WriteBytes(m_posix, "[S]\r\nk=v\r\n");
    chmod(m_posix.c_str(), 0444);
    // The mode bits don't stop root, so the refusal can only be expected when access() confirms
    // that the file isn't writable.
    if (access(m_posix.c_str(), W_OK) != 0) { // root writes whatever the mode
        EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"w", m_file.c_str()))
            << "a read-only file should fail with ERROR_ACCESS_DENIED";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(Get(L"S", L"k"), L"v");
    }
    chmod(m_posix.c_str(), 0644);

    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"v", L"telva-test.ini"));
    WCHAR buf[8];
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"", buf, 8, L"telva-test.ini"), 1u);
    struct stat st;
    EXPECT_EQ(stat((win32::Places().windowsFolder + "/telva-test.ini").c_str(), &st), 0)
        << "a name without a folder lives in the Windows folder";
}

// A write has to read the file, change it and store it again. Two threads doing so on one file
// would drop each other's keys unless the whole sequence is serialised. Key names never collide,
// so all 100 must remain.
TEST_F(IniTest, ConcurrentWritersLoseNoKey) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) {
                std::wstring key = L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i);
                // The result isn't checked in the thread; a lost or failed write appears later as
                // the default 0 instead of 1.
                WritePrivateProfileStringW(L"Both", key.c_str(), L"1", m_file.c_str());
            }
        });
    // Both threads must finish before the file is read, and destroying a thread that is still
    // joinable would end the process.
    for (auto& w : writers)
        w.join();
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 50; ++i) {
            std::wstring key = L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i);
            EXPECT_EQ(GetPrivateProfileIntW(L"Both", key.c_str(), 0, m_file.c_str()), 1u)
                << win32::WideToUtf8(key);
        }
}

} // namespace
