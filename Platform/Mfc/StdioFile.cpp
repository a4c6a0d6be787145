#include "StdioFile.h"

#include "CodePages.h"
#include "Files.h"
#include "Handles.h"
#include "LastError.h"
#include "Text.h"

#include <cstring>

namespace {

constexpr size_t kReadAhead = 4096;

int CauseOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return CFileException::fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return CFileException::badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return CFileException::tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
        return CFileException::accessDenied;
    case ERROR_SHARING_VIOLATION:
        return CFileException::sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return CFileException::lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return CFileException::diskFull;
    default:
        return CFileException::genericException;
    }
}

} // namespace

CStdioFile::~CStdioFile() {
    Close();
}

BOOL CStdioFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    if (pError)
        *pError = CFileException();
    Close();
    if (!lpszFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        if (pError)
            pError->m_cause = CFileException::badPath;
        return FALSE;
    }
    DWORD access = GENERIC_READ;
    switch (nOpenFlags & 3) {
    case modeWrite:
        access = GENERIC_WRITE;
        break;
    case modeReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    }
    DWORD share = 0;
    switch (nOpenFlags & 0x70) {
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    case shareDenyNone:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    }
    DWORD disposition = OPEN_EXISTING;
    if (nOpenFlags & modeCreate)
        disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    HANDLE h = CreateFileW(lpszFileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (pError) {
            pError->m_cause = CauseOf(error);
            pError->m_lOsError = static_cast<LONG>(error);
            pError->m_strFileName = lpszFileName;
        }
        return FALSE;
    }
    m_hFile = h;
    m_strFileName = lpszFileName;
    m_text = !(nOpenFlags & typeBinary); // text unless binary is asked, as the library's default
    return TRUE;
}

void CStdioFile::Close() {
    if (m_hFile) {
        CloseHandle(m_hFile);
        m_hFile = nullptr;
    }
    m_buffer.clear();
    m_bufferPos = 0;
}

bool CStdioFile::FillBuffer() {
    if (m_bufferPos < m_buffer.size())
        return true;
    m_buffer.resize(kReadAhead);
    m_bufferPos = 0;
    DWORD got = 0;
    if (!m_hFile || !ReadFile(m_hFile, m_buffer.data(), static_cast<DWORD>(kReadAhead), &got, nullptr))
        got = 0;
    m_buffer.resize(got);
    return got > 0;
}

void CStdioFile::DropReadAhead() {
    const size_t ahead = m_buffer.size() - m_bufferPos;
    if (ahead && m_hFile) {
        LARGE_INTEGER back;
        back.QuadPart = -static_cast<LONGLONG>(ahead);
        SetFilePointerEx(m_hFile, back, nullptr, FILE_CURRENT);
    }
    m_buffer.clear();
    m_bufferPos = 0;
}

UINT CStdioFile::Read(void* lpBuf, UINT nCount) {
    BYTE* out = static_cast<BYTE*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        if (!FillBuffer())
            break;
        BYTE c = m_buffer[m_bufferPos++];
        // Text mode gives CR LF as LF; a CR alone stays.
        if (m_text && c == '\r') {
            if (!FillBuffer()) {
                out[done++] = c;
                break;
            }
            if (m_buffer[m_bufferPos] == '\n')
                c = m_buffer[m_bufferPos++];
        }
        out[done++] = c;
    }
    return done;
}

bool CStdioFile::WriteRaw(const BYTE* bytes, size_t count) {
    while (count) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        if (!WriteFile(m_hFile, bytes, chunk, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        count -= written;
    }
    return true;
}

BOOL CStdioFile::Write(const void* lpBuf, UINT nCount) {
    if (!m_hFile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DropReadAhead();
    const BYTE* in = static_cast<const BYTE*>(lpBuf);
    if (!m_text)
        return WriteRaw(in, nCount) ? TRUE : FALSE;
    std::vector<BYTE> translated;
    translated.reserve(nCount + nCount / 16 + 1);
    for (UINT i = 0; i < nCount; ++i) {
        if (in[i] == '\n')
            translated.push_back('\r');
        translated.push_back(in[i]);
    }
    return WriteRaw(translated.data(), translated.size()) ? TRUE : FALSE;
}

LPSTR CStdioFile::ReadStringA(LPSTR lpsz, UINT nMax) {
    if (!lpsz || nMax == 0)
        return nullptr;
    UINT n = 0;
    while (n + 1 < nMax) {
        char c;
        if (Read(&c, 1) != 1)
            break;
        lpsz[n++] = c;
        if (c == '\n')
            break;
    }
    lpsz[n] = '\0';
    return n ? lpsz : nullptr;
}

LPWSTR CStdioFile::ReadString(LPWSTR lpsz, UINT nMax) {
    if (!lpsz || nMax == 0)
        return nullptr;
    if (m_text) {
        std::vector<char> narrow(nMax);
        if (!ReadStringA(narrow.data(), nMax))
            return nullptr;
        const std::wstring wide = win32::AnsiToWide(narrow.data());
        wcsncpy(lpsz, wide.c_str(), nMax - 1);
        lpsz[nMax - 1] = L'\0';
        return lpsz;
    }
    std::u16string units;
    while (units.size() + 1 < nMax) {
        BYTE pair[2];
        if (Read(pair, 2) != 2)
            break;
        const char16_t unit = static_cast<char16_t>(pair[0] | (pair[1] << 8));
        units.push_back(unit);
        if (unit == u'\n')
            break;
    }
    if (units.empty())
        return nullptr;
    const std::wstring wide = win32::Utf16ToWide(units);
    const size_t n = std::min<size_t>(wide.size(), nMax - 1);
    wmemcpy(lpsz, wide.data(), n);
    lpsz[n] = L'\0';
    return lpsz;
}

BOOL CStdioFile::ReadString(CString& rString) {
    rString.Empty();
    wchar_t chunk[1024];
    bool any = false;
    while (ReadString(chunk, 1024)) {
        any = true;
        rString += chunk;
        if (!rString.IsEmpty() && rString[rString.GetLength() - 1] == L'\n') {
            rString.Delete(rString.GetLength() - 1);
            break;
        }
    }
    return any ? TRUE : FALSE;
}

BOOL CStdioFile::WriteString(LPCWSTR lpsz) {
    if (!lpsz) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (m_text) {
        const std::string narrow = win32::WideToAnsi(lpsz);
        return Write(narrow.data(), static_cast<UINT>(narrow.size()));
    }
    const std::string units = win32::WideToUtf16LE(lpsz);
    return Write(units.data(), static_cast<UINT>(units.size()));
}

ULONGLONG CStdioFile::GetPosition() const {
    if (!m_hFile)
        return 0;
    LARGE_INTEGER zero, now;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(m_hFile, zero, &now, FILE_CURRENT))
        return 0;
    return static_cast<ULONGLONG>(now.QuadPart) - (m_buffer.size() - m_bufferPos);
}

ULONGLONG CStdioFile::Seek(LONGLONG lOff, UINT nFrom) {
    if (!m_hFile)
        return 0;
    if (nFrom == current)
        lOff -= static_cast<LONGLONG>(m_buffer.size() - m_bufferPos);
    m_buffer.clear();
    m_bufferPos = 0;
    LARGE_INTEGER distance, now;
    distance.QuadPart = lOff;
    const DWORD method = nFrom == end ? FILE_END : nFrom == current ? FILE_CURRENT : FILE_BEGIN;
    if (!SetFilePointerEx(m_hFile, distance, &now, method))
        return 0;
    return static_cast<ULONGLONG>(now.QuadPart);
}

ULONGLONG CStdioFile::GetLength() const {
    LARGE_INTEGER size;
    if (!m_hFile || !GetFileSizeEx(m_hFile, &size))
        return 0;
    return static_cast<ULONGLONG>(size.QuadPart);
}

BOOL CStdioFile::Flush() {
    return m_hFile && FlushFileBuffers(m_hFile);
}
