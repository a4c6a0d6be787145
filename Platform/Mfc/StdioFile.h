// The class library's buffered text file, over the Win32 file calls (so paths, share modes
// and errors are Windows'). Text mode reads CR LF as LF and writes LF as CR LF, and its
// text is in the ANSI code page; binary mode moves bytes unchanged, and its wide lines are
// UTF-16LE code units.
//
// Where the class library throws a file exception on a read or write error, these calls
// answer FALSE (or 0 bytes) and keep the error for GetLastError().
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <vector>

class CFileException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    int m_cause = none;
    LONG m_lOsError = -1;
    CString m_strFileName;
};

class CStdioFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CStdioFile() = default;
    virtual ~CStdioFile();
    CStdioFile(const CStdioFile&) = delete;
    CStdioFile& operator=(const CStdioFile&) = delete;

    // Nonzero on success; on failure the exception record (when given) says why.
    virtual BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
    virtual void Close();
    bool IsOpen() const { return m_hFile != nullptr; }

    // One line without its line end, text converted from the ANSI code page (binary mode:
    // UTF-16LE units). FALSE at the end of the file.
    virtual BOOL ReadString(CString& rString);
    // Up to nMax - 1 wide characters up to and including the next line feed, terminated;
    // in binary mode the file's UTF-16LE units. Null at the end of the file.
    LPWSTR ReadString(LPWSTR lpsz, UINT nMax);
    // Up to nMax - 1 bytes up to and including the next line feed, terminated. Null at
    // the end of the file.
    LPSTR ReadStringA(LPSTR lpsz, UINT nMax);
    // The text in the ANSI code page (binary mode: UTF-16LE); no line end is added.
    virtual BOOL WriteString(LPCWSTR lpsz);

    UINT Read(void* lpBuf, UINT nCount);
    BOOL Write(const void* lpBuf, UINT nCount);
    ULONGLONG GetPosition() const;
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    ULONGLONG GetLength() const;
    BOOL Flush();
    CString GetFilePath() const { return m_strFileName; }

protected:
    bool IsText() const { return m_text; }

private:
    bool FillBuffer();
    void DropReadAhead();
    bool WriteRaw(const BYTE* bytes, size_t count);

    HANDLE m_hFile = nullptr;
    CString m_strFileName;
    bool m_text = false;
    std::vector<BYTE> m_buffer; // read-ahead
    size_t m_bufferPos = 0;
};
