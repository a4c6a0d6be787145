/*
 * Reads and writes text line by line, choosing between raw UTF-16LE and conversion through a code
 * page. Opening a file comes first: it looks for the mark, settles the text or binary mode and
 * keeps the flags that the write path tests later. Reading follows what that probe found, while
 * writing follows the caller's flag, so the two directions are decided independently. Both
 * directions use the file position to tell whether the mark is still to be skipped or written.
 * Conversion goes through temporary buffers, and reading strips one line end at most.
 */
#include "StdioFileEx.h"

#include "CodePages.h"
#include "Files.h"
#include "Handles.h"

#include <vector>

namespace {

// Counts elements, not bytes, in both branches of ReadString: 4096 wchar_t for UTF-16 and 4096
// char for code-page text. The char buffer keeps one place for the terminating zero, so a call
// takes at most 4095 bytes, and a longer line comes back in pieces over several calls.
constexpr UINT kLineBytes = 4096;

// A UTF-8 chunk cut inside a character would turn both halves into replacement
// characters: the bytes of an unfinished character are left for the next read.
size_t UnfinishedUtf8Tail(const char* bytes, size_t count) {
    // Three steps back are enough: a UTF-8 character has at most four bytes, so an unfinished one
    // has at most three of them present. The second condition keeps the index inside a shorter
    // buffer.
    for (size_t back = 1; back <= 3 && back <= count; ++back) {
        const unsigned char c = static_cast<unsigned char>(bytes[count - back]);
        // Continuation bytes have the form 10xxxxxx. Skipping them leads back to the lead byte,
        // which alone tells how long the character should be.
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        // The lead byte gives the full length, and back is the number of bytes present. For a
        // chunk ending in E2 82, the lead E2 is found at back 2 with length 3, so 2 bytes are
        // unfinished. With E2 82 AC it is found at back 3, the character is whole and the result
        // is 0.
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    // Reached when the last three bytes are all continuation bytes, as at the end of F0 9F 98 80,
    // or when the buffer runs out first. Nothing is held back then.
    return 0;
}

} // namespace

// Works on the file through a handle of its own, before the stream is opened, so the probe does
// not move the position that ReadString and WriteString test for 0.
void CStdioFileEx::IsFileUnicode(LPCWSTR lpszFileName, UINT& nOpenFlags) {
    // Reset first, so that an object opened again does not carry over the answer for its previous
    // file.
    m_bIsUnicodeText = false;
    // A file opened with the create or write flag is not probed, and neither is one opened without
    // typeText; both count as not Unicode for reading.
    if ((nOpenFlags & typeText) && !(nOpenFlags & (modeCreate | modeWrite))) {
        HANDLE h = CreateFileW(lpszFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A file that cannot be opened here is not reported: the flags stay as they were, and the
        // real open that follows gives the caller its result.
        if (h != INVALID_HANDLE_VALUE) {
            BYTE mark[2] = {};
            DWORD got = 0;
            // Both bytes must arrive, so an empty or one-byte file stays code-page text.
            if (ReadFile(h, mark, 2, &got, nullptr) && got == 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
                m_bIsUnicodeText = true;
                nOpenFlags = (nOpenFlags & ~static_cast<UINT>(typeText)) | typeBinary;
            }
            CloseHandle(h);
        }
    }
    // Kept after the possible change from text to binary, and with TELVA_FILE_MODE_WRITE_UNICODE
    // still in it. WriteString tests that bit here, since Open removes it from the flags it passes
    // on.
    m_nFlags = nOpenFlags;
}

BOOL CStdioFileEx::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    IsFileUnicode(lpszFileName, nOpenFlags);
    // The Unicode bit belongs to this class, so the base class gets the flags without it.
    UINT baseFlags = nOpenFlags & ~static_cast<UINT>(TELVA_FILE_MODE_WRITE_UNICODE);
    // UTF-16 goes to the file as it is: a line feed is 0A 00, never CR LF.
    if (nOpenFlags & TELVA_FILE_MODE_WRITE_UNICODE)
        baseFlags = (baseFlags & ~static_cast<UINT>(typeText)) | typeBinary;
    return CStdioFile::Open(lpszFileName, baseFlags, pError);
}

BOOL CStdioFileEx::ReadString(CString& rString) {
    rString.Empty();
    if (m_bIsUnicodeText) {
        // At the start of the file the two mark bytes are read and dropped, otherwise they would
        // become the character U+FEFF at the head of the first line. A seek back to 0 makes the
        // next read skip them again.
        if (GetPosition() == 0) {
            BYTE mark[2];
            if (Read(mark, 2) != 2)
                return FALSE;
        }
        std::vector<wchar_t> line(kLineBytes);
        // The class name is needed: the ReadString declared in this class hides the base overload
        // that takes a buffer.
        if (!CStdioFile::ReadString(line.data(), kLineBytes))
            return FALSE;
        rString = line.data();
    } else {
        const UINT codePage = m_nFileCodePage == -1 ? CP_ACP : static_cast<UINT>(m_nFileCodePage);
        // The ANSI code page can itself be UTF-8 on Windows, so CP_ACP has to be looked up before
        // the UTF-8 rules below are chosen.
        const bool utf8 = codePage == CP_UTF8 || (codePage == CP_ACP && GetACP() == CP_UTF8);
        std::vector<char> bytes(kLineBytes);
        if (!ReadStringA(bytes.data(), kLineBytes))
            return FALSE;
        size_t count = strlen(bytes.data());
        // A full buffer without a line feed means the chunk was cut by the buffer size and not by
        // a line end, so only then can its last character be incomplete.
        if (utf8 && count == kLineBytes - 1 && bytes[count - 1] != '\n') {
            const size_t tail = UnfinishedUtf8Tail(bytes.data(), count);
            if (tail && tail < count) {
                // Moving back makes the next call start with the lead byte. With 4095 bytes read
                // and a tail of 2, this call converts 4093 bytes and the next one begins with the
                // 2 left over.
                Seek(-static_cast<LONGLONG>(tail), current);
                count -= tail;
            }
        }
        std::vector<wchar_t> wide(kLineBytes + 1);
        // MultiByteToWideChar refuses MB_PRECOMPOSED for UTF-8, hence the flag of 0 there. The
        // count is given without the terminating zero, so n is the number of characters in the
        // line; a blank line still has its line feed and gives a count of at least 1.
        const int n = MultiByteToWideChar(codePage, utf8 ? 0 : MB_PRECOMPOSED, bytes.data(),
                                          static_cast<int>(count), wide.data(), static_cast<int>(kLineBytes));
        if (n <= 0)
            return FALSE;
        rString = CString(wide.data(), n);
    }
    const int length = rString.GetLength();
    // CR LF is tested before the single characters, so that the pair goes as a whole. One line end
    // is removed at most: a blank line becomes an empty string with TRUE, which differs from the
    // FALSE at the end of the file.
    if (length >= 2 && rString[length - 2] == L'\r' && rString[length - 1] == L'\n')
        rString.Delete(length - 2, 2);
    else if (length >= 1 && (rString[length - 1] == L'\r' || rString[length - 1] == L'\n'))
        rString.Delete(length - 1);
    return TRUE;
}

BOOL CStdioFileEx::WriteString(LPCWSTR lpsz) {
    if (!lpsz)
        return FALSE;
    if (m_nFlags & TELVA_FILE_MODE_WRITE_UNICODE) {
        // The mark goes out before the first text, while the position is still 0; later calls find
        // a higher position and add only their text.
        if (GetPosition() == 0) {
            static const BYTE kMark[2] = {0xFF, 0xFE};
            if (!Write(kMark, 2))
                return FALSE;
        }
        const std::string units = win32::WideToUtf16LE(lpsz);
        return Write(units.data(), static_cast<UINT>(units.size()));
    }
    const UINT codePage = m_nFileCodePage == -1 ? CP_ACP : static_cast<UINT>(m_nFileCodePage);
    const bool utf8 = codePage == CP_UTF8 || (codePage == CP_ACP && GetACP() == CP_UTF8);
    // WideCharToMultiByte fails for UTF-8 if it gets these flags or a default character, so both
    // are left out there. In other code pages a character that has no counterpart is written as #.
    const DWORD flags = utf8 ? 0 : WC_COMPOSITECHECK | WC_SEPCHARS;
    const char* defaultChar = utf8 ? nullptr : "#";
    // The length of -1 makes the result include the terminating zero. For the text ab in a
    // single-byte code page, need is 3 and 2 bytes are written; for an empty text need is 1, so
    // the check below does not take it for a failure.
    const int need = WideCharToMultiByte(codePage, flags, lpsz, -1, nullptr, 0, defaultChar, nullptr);
    if (need <= 0)
        return FALSE;
    std::vector<char> bytes(static_cast<size_t>(need));
    if (WideCharToMultiByte(codePage, flags, lpsz, -1, bytes.data(), need, defaultChar, nullptr) != need)
        return FALSE;
    return Write(bytes.data(), static_cast<UINT>(need - 1)); // without the terminating zero
}
