// The program's line-oriented text file: reads UTF-16LE files that start with the mark
// FF FE, or text in a code page; writes UTF-16LE with the mark, or code-page text.
#pragma once

#include "StdioFile.h"

// Writes UTF-16LE (with the mark at the start of the file) instead of code-page text.
#define TELVA_FILE_MODE_WRITE_UNICODE 0x20000

class CStdioFileEx : public CStdioFile {
public:
    CStdioFileEx() = default;

    BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;
    // Looks for the mark when the flags ask for reading text, and turns text into binary
    // in the flags for a UTF-16 file; the flags are kept.
    void IsFileUnicode(LPCWSTR lpszFileName, UINT& nOpenFlags);
    // One line without its line end; FALSE at the end of the file.
    BOOL ReadString(CString& rString) override;
    // The text; no line end is added. FALSE when the file refuses the bytes.
    BOOL WriteString(LPCWSTR lpsz) override;

    bool IsUnicodeFile() const { return m_bIsUnicodeText; }

private:
    bool m_bIsUnicodeText = false;
    UINT m_nFlags = 0;
    int m_nFileCodePage = -1; // -1: the ANSI code page
};
