// The ZIP writer: standard ZIP archives with deflate-compressed entries, written through the
// Win32 stand-in's files, so archive and source paths are Windows paths with the usual
// sharing rules. An archive is created, given its entries one by one, and closed, which
// writes its central directory. Entries larger than 4 GiB use the ZIP64 extensions.
#pragma once

#include "WinTypes.h"

typedef struct ZipArchive* HZIP;

// Creates the archive file, or truncates an existing one, open for writing and shared with
// no one. Null on failure, with the Win32 error as the last error.
HZIP ZipCreate(LPCWSTR lpArchivePath);

// Adds the source file under the entry name (stored as UTF-8), with the file's last-write
// time. The source is read as far as it reaches at that moment, while others may go on
// writing it. 0 when the entry was added, else a Win32 error: the source's open error, or
// ERROR_WRITE_FAULT / ERROR_READ_FAULT when the archive or the source fails midway (the
// archive then holds the part written so far).
DWORD ZipAddFile(HZIP hZip, LPCWSTR lpEntryName, LPCWSTR lpSourcePath);

// Writes the central directory and closes the file. 0, or ERROR_WRITE_FAULT when the
// directory could not be written; ERROR_INVALID_HANDLE for a null handle. The handle is
// gone either way.
DWORD ZipClose(HZIP hZip);
