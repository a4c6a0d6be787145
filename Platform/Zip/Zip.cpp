#include "Zip.h"

#include "CodePages.h"
#include "Files.h"
#include "Handles.h"
#include "LastError.h"
#include "Text.h"
#include "Time.h"
#include "WinError.h"

#include <zip.h>

#include <new>
#include <string>
#include <vector>

struct ZipArchive {
    zipFile file = nullptr;
    DWORD openError = 0; // what the archive's own open answered
};

namespace {

// minizip's file calls, on a Win32 handle of the archive.

voidpf ZCALLBACK OpenArchive(voidpf opaque, const void* filename, int mode) {
    auto* archive = static_cast<ZipArchive*>(opaque);
    if (!(mode & ZLIB_FILEFUNC_MODE_CREATE)) {
        archive->openError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    HANDLE h = CreateFileW(static_cast<LPCWSTR>(filename), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        archive->openError = GetLastError();
        return nullptr;
    }
    return h;
}

uLong ZCALLBACK ReadArchive(voidpf, voidpf stream, void* buf, uLong size) {
    DWORD read = 0;
    return ReadFile(static_cast<HANDLE>(stream), buf, static_cast<DWORD>(size), &read, nullptr) ? read : 0;
}

uLong ZCALLBACK WriteArchive(voidpf, voidpf stream, const void* buf, uLong size) {
    DWORD written = 0;
    return WriteFile(static_cast<HANDLE>(stream), buf, static_cast<DWORD>(size), &written, nullptr) ? written
                                                                                                    : 0;
}

ZPOS64_T ZCALLBACK TellArchive(voidpf, voidpf stream) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(static_cast<HANDLE>(stream), zero, &position, FILE_CURRENT))
        return static_cast<ZPOS64_T>(-1);
    return static_cast<ZPOS64_T>(position.QuadPart);
}

long ZCALLBACK SeekArchive(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    DWORD method = FILE_BEGIN;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        method = FILE_CURRENT;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        method = FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(static_cast<HANDLE>(stream), distance, nullptr, method) ? 0 : -1;
}

int ZCALLBACK CloseArchive(voidpf, voidpf stream) {
    return CloseHandle(static_cast<HANDLE>(stream)) ? 0 : -1;
}

int ZCALLBACK ArchiveError(voidpf, voidpf) {
    return 0;
}

// A ZIP entry's time is local time, to two seconds.
void EntryTime(HANDLE source, tm_zip& date) {
    FILETIME written{};
    FILETIME local{};
    SYSTEMTIME st{};
    if (!GetFileTime(source, nullptr, nullptr, &written) || !FileTimeToLocalFileTime(&written, &local) ||
        !FileTimeToSystemTime(&local, &st) || st.wYear < 1980) {
        date = tm_zip{0, 0, 0, 1, 0, 1980};
        return;
    }
    date.tm_sec = st.wSecond;
    date.tm_min = st.wMinute;
    date.tm_hour = st.wHour;
    date.tm_mday = st.wDay;
    date.tm_mon = st.wMonth - 1;
    date.tm_year = st.wYear;
}

std::string Utf8(LPCWSTR text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes - 1));
    return out;
}

// The general-purpose flag that marks a UTF-8 entry name.
constexpr uLong kUtf8NameFlag = 1u << 11;
constexpr DWORD kCopyChunk = 64 * 1024;

} // namespace

HZIP ZipCreate(LPCWSTR lpArchivePath) {
    if (!lpArchivePath || !*lpArchivePath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* archive = new (std::nothrow) ZipArchive();
    if (!archive) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    zlib_filefunc64_def calls{};
    calls.zopen64_file = OpenArchive;
    calls.zread_file = ReadArchive;
    calls.zwrite_file = WriteArchive;
    calls.ztell64_file = TellArchive;
    calls.zseek64_file = SeekArchive;
    calls.zclose_file = CloseArchive;
    calls.zerror_file = ArchiveError;
    calls.opaque = archive;
    archive->file = zipOpen2_64(lpArchivePath, APPEND_STATUS_CREATE, nullptr, &calls);
    if (!archive->file) {
        const DWORD error = archive->openError ? archive->openError : ERROR_WRITE_FAULT;
        delete archive;
        SetLastError(error);
        return nullptr;
    }
    return archive;
}

DWORD ZipAddFile(HZIP hZip, LPCWSTR lpEntryName, LPCWSTR lpSourcePath) {
    if (!hZip || !hZip->file || !lpEntryName || !*lpEntryName || !lpSourcePath || !*lpSourcePath)
        return ERROR_INVALID_PARAMETER;
    const std::string name = Utf8(lpEntryName);
    if (name.empty())
        return ERROR_INVALID_PARAMETER;
    // Logs go on being written while they are collected.
    HANDLE source =
        CreateFileW(lpSourcePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE)
        return GetLastError();
    LARGE_INTEGER size{};
    GetFileSizeEx(source, &size);
    zip_fileinfo info{};
    EntryTime(source, info.tmz_date);
    // A file that may still grow past the 32-bit limit while it is read needs the ZIP64
    // sizes from the start.
    const int zip64 = size.QuadPart >= 0xFFFFFFFFLL - 0x10000000LL ? 1 : 0;
    if (zipOpenNewFileInZip4_64(hZip->file, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, 0, kUtf8NameFlag, zip64) != ZIP_OK) {
        CloseHandle(source);
        return ERROR_WRITE_FAULT;
    }
    DWORD result = 0;
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(source, buffer.data(), kCopyChunk, &read, nullptr)) {
            result = ERROR_READ_FAULT;
            break;
        }
        if (read == 0)
            break;
        if (zipWriteInFileInZip(hZip->file, buffer.data(), read) != ZIP_OK) {
            result = ERROR_WRITE_FAULT;
            break;
        }
    }
    if (zipCloseFileInZip(hZip->file) != ZIP_OK && result == 0)
        result = ERROR_WRITE_FAULT;
    CloseHandle(source);
    return result;
}

DWORD ZipClose(HZIP hZip) {
    if (!hZip)
        return ERROR_INVALID_HANDLE;
    const int closed = hZip->file ? zipClose(hZip->file, nullptr) : ZIP_OK;
    delete hZip;
    return closed == ZIP_OK ? 0 : ERROR_WRITE_FAULT;
}
