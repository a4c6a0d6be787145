// CStdioFile: text and binary modes, line reads, open failures, positions after read-ahead.
#include "StdioFile.h"

#include "FileBytes.h"
#include "PathMap.h"
#include "TestEnv.h"
#include "WinError.h"

namespace {

// Both members name one scratch file: m_path is what CStdioFile opens, m_posix is used by Put and
// Get to reach the raw bytes without the class under test.
class StdioFile : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_posix = ScratchFolder() + "/f.txt";
        m_path = win32::PosixToWindowsPath(m_posix).c_str();
    }
    void Put(const std::string& bytes) const { telvatest::WriteFileBytes(m_posix, bytes); }
    std::string Get() const { return telvatest::ReadFileBytes(m_posix); }
    std::string m_posix;
    CString m_path;
};

TEST_F(StdioFile, TextModeTranslatesLineEndsBinaryDoesNot) {
    CStdioFile file;
    ASSERT_TRUE(file.Open(m_path, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText));
    // Text mode puts a CR before each LF and leaves a CR already there, so "two\r\n" lands on disk
    // as "two\r\r\n".
    EXPECT_TRUE(file.WriteString(L"one\ntwo\r\n"));
    // Closing writes out what is still buffered, so Get sees the whole file.
    file.Close();
    EXPECT_EQ(Get(), "one\r\ntwo\r\r\n");

    ASSERT_TRUE(file.Open(m_path, CStdioFile::modeRead | CStdioFile::typeText));
    char line[64];
    ASSERT_NE(file.ReadStringA(line, 64), nullptr);
    EXPECT_STREQ(line, "one\n") << "CR LF reads as LF";
    ASSERT_NE(file.ReadStringA(line, 64), nullptr);
    EXPECT_STREQ(line, "two\r\n") << "a CR before CR LF stays";
    EXPECT_EQ(file.ReadStringA(line, 64), nullptr);
    file.Close();

    ASSERT_TRUE(file.Open(m_path, CStdioFile::modeRead | CStdioFile::typeBinary));
    char raw[64] = {};
    // The count is of bytes on disk: 5 for the first line and 6 for the second.
    EXPECT_EQ(file.Read(raw, 64), 11u);
    EXPECT_EQ(std::string(raw, 11), "one\r\ntwo\r\r\n");
}

TEST_F(StdioFile, LineReadsAreCutToTheBufferAndPositionsCountWhatWasTaken) {
    Put(std::string(10, 'a') + "\nrest");
    CStdioFile file;
    ASSERT_TRUE(file.Open(m_path, CStdioFile::modeRead | CStdioFile::typeBinary));
    // Room for four characters and the terminator, so the read stops in the middle of the line.
    char part[5];
    ASSERT_NE(file.ReadStringA(part, 5), nullptr);
    EXPECT_STREQ(part, "aaaa");
    EXPECT_EQ(file.GetPosition(), 4u) << "the read-ahead is not counted";
    // From 4 back by 2 is 2, which leaves eight of the ten letters and the LF for the next read.
    EXPECT_EQ(file.Seek(-2, CStdioFile::current), 2u);
    char rest[64];
    ASSERT_NE(file.ReadStringA(rest, 64), nullptr);
    EXPECT_STREQ(rest, "aaaaaaaa\n");
    EXPECT_EQ(file.GetLength(), 15u);

    CString text;
    EXPECT_TRUE(file.ReadString(text));
    // Bytes 72 65 make 0x6572 and 73 74 make 0x7473, low byte first.
    EXPECT_EQ(text, CString(L"\u6572\u7473")) << "binary mode reads UTF-16LE units: re and st";
}

TEST_F(StdioFile, OpenFailuresFillTheExceptionRecord) {
    CStdioFile file;
    CFileException error;
    // The failure is told by the return value and the record passed in, and the object stays
    // closed.
    EXPECT_FALSE(file.Open(m_path + L".missing", CStdioFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(error.m_strFileName, m_path + L".missing");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Write("x", 1)) << "nothing open";
}

} // namespace
