// CStdioFileEx: UTF-16 files with the mark, code-page text, line ends.
#include "StdioFileEx.h"

#include "MachineRecord.h"
#include "FileBytes.h"
#include "PathMap.h"
#include "TestEnv.h"

namespace {

// Holds one scratch file under two names: the POSIX path for raw bytes and the Windows path for
// CStdioFileEx. Put and Get go round the class under test, so a fault shared by its reader and
// writer cannot cancel itself out. SetUp only builds the paths and creates no file.
class StdioFileEx : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_posix = ScratchFolder() + "/TelvaSystem.log";
        m_path = win32::PosixToWindowsPath(m_posix).c_str();
    }
    void Put(const std::string& bytes) const { telvatest::WriteFileBytes(m_posix, bytes); }
    std::string Get() const { return telvatest::ReadFileBytes(m_posix); }
    // Opens the file afresh and collects lines until ReadString reports the end. The bound of 100
    // keeps a reader that never ends from hanging the run. The open is checked with EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    std::vector<CString> ReadAll(UINT flags = CStdioFile::modeRead | CStdioFile::typeText) {
        CStdioFileEx file;
        std::vector<CString> lines;
        EXPECT_TRUE(file.Open(m_path, flags));
        CString line;
        for (int i = 0; i < 100 && file.ReadString(line); ++i)
            lines.push_back(line);
        return lines;
    }
    std::string m_posix;
    CString m_path;
};

TEST_F(StdioFileEx, Utf16WritesCarryOneMarkAndNoLineEndTranslation) {
    {
        // The inner block destroys the writer before Get reads the file, so all buffered text has
        // reached the disk by then.
        CStdioFileEx file;
        ASSERT_TRUE(file.Open(m_path, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText |
                                          TELVA_FILE_MODE_WRITE_UNICODE));
        EXPECT_TRUE(file.WriteString(L"<LogFile>"));
        EXPECT_TRUE(file.WriteString(L"\n"));
    }
    // The lengths are given because the literals hold zero bytes, at which a plain string
    // constructor would stop. Nine characters make 18 bytes, so the whole file is 2 + 18 + 2 = 22
    // bytes. A 0D before the 0A would mean that text mode had translated the line end.
    const std::string expected = std::string("\xFF\xFE", 2) + std::string("<\0L\0o\0g\0F\0i\0l\0e\0>\0", 18) +
                                 std::string("\x0A\x00", 2);
    EXPECT_EQ(Get(), expected) << "FF FE once, the text in UTF-16, 0A 00";

    CStdioFileEx reader;
    ASSERT_TRUE(reader.Open(m_path, CStdioFile::modeRead | CStdioFile::typeText));
    EXPECT_TRUE(reader.IsUnicodeFile());
    CString line;
    ASSERT_TRUE(reader.ReadString(line));
    EXPECT_EQ(line, L"<LogFile>");
    // The final line feed ends the first line and does not start an empty second one.
    EXPECT_FALSE(reader.ReadString(line));
}

TEST_F(StdioFileEx, AUtf16FileReadsBackWithoutMarkAndLineEnds) {
    // The character U+1F600 is stored as the two units D83D DE00. The last line has no line end
    // and must still be returned, while the leading tab of the second line is text and stays.
    Put(std::string("\xFF\xFE", 2) +
        win32::WideToUtf16LE(L"<LogFile>\r\n\t<LogItem>\u00e9\U0001F600</LogItem>\r\nlast"));
    const std::vector<CString> lines = ReadAll();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], L"<LogFile>");
    EXPECT_EQ(lines[1], CString(L"\t<LogItem>\u00e9\U0001F600</LogItem>"))
        << "a surrogate pair is one character";
    EXPECT_EQ(lines[2], L"last");
}

TEST_F(StdioFileEx, WithoutTheMarkTheFileIsCodePageText) {
    // The bytes are 61 00 62 00 0A 00. Read as bytes, the line ends at 0A and keeps its zero
    // bytes, hence the explicit length 4 below. The single 00 after the line feed brings no second
    // line.
    Put(win32::WideToUtf16LE(L"ab\n"));
    std::vector<CString> lines = ReadAll();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], CString(L"a\0b\0", 4)) << "UTF-16 units without the mark are read as bytes";

    Put("one\r\ntwo\rthree\n");
    lines = ReadAll();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"one");
    EXPECT_EQ(lines[1], L"two\rthree") << "only a final CR or LF is a line end";

    // The two bytes of the accented letter stand at positions 4095 and 4096, right across the end
    // of a 4095-byte read. The first read must give back 4094 characters and leave the whole
    // letter to the second, or both halves would be decoded wrongly.
    Put("caf\xC3\xA9\n" + std::string(4094, 'y') + "\xC3\xA9z\n");
    lines = ReadAll();
    ASSERT_EQ(lines.size(), 3u) << "a line past 4095 bytes comes back in two reads";
    EXPECT_EQ(lines[0], L"caf\u00e9");
    EXPECT_EQ(lines[1], CString(L'y', 4094)) << "a character is not cut between two reads";
    EXPECT_EQ(lines[2], L"\u00e9z");
}

TEST_F(StdioFileEx, AnUnmappableCharacterIsWrittenAsANumberSign) {
    // In code page 1252 the accented e is the single byte E9, while the two Chinese characters
    // have no byte and become one # each. The loss is final: reading the file back gives the
    // number signs.
    win32test::MachineRecordForTest().ansiCodePage = 1252;
    {
        CStdioFileEx file;
        ASSERT_TRUE(
            file.Open(m_path, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeBinary));
        EXPECT_TRUE(file.WriteString(L"caf\u00e9 \u4e2d\u6587"));
    }
    EXPECT_EQ(Get(), "caf\xE9 ##");
    const std::vector<CString> lines = ReadAll();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"caf\u00e9 ##");
}

TEST_F(StdioFileEx, OpeningAMissingFileFails) {
    CStdioFileEx file;
    // The cause is handed back through the optional third argument. After the failed open the
    // object must still answer IsUnicodeFile, and the answer is no.
    CFileException error;
    EXPECT_FALSE(file.Open(m_path, CStdioFile::modeRead | CStdioFile::typeText, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_FALSE(file.IsUnicodeFile());
}

} // namespace
