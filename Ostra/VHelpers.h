// Small stateless routines the transports and the exports share: whether the computer has
// a usable network, the true-case name of a local path and the case test built on it,
// the last part of a path and the illegal-name test, URL to UNC, the system-version test.
// (The text conversions VToNarrow and VToWide are in VTextConvert.h.)
#pragma once

#include "InternetUrl.h"
#include "Win32.h"

#include <string>

// 1 when the network is usable, else 0. The quick probes first (a network and an
// Internet connection: 1 at once); on Windows 6 and later the network list manager's
// connectivity decides. COM stays initialised on the calling thread.
int IsConnectionAlive();

// The path as the file system names it, each name in its case on disk, into `out` (room
// for `size` characters with the terminator): non-zero (the length, or 1) on success, 0
// for a path that does not exist, an argument missing, a name that does not fit, or a
// path ending with a space.
int GetPathDisplayName(LPCWSTR path, LPWSTR out, DWORD size);

// true when a local path (drive, colon, backslash) differs in letter case from the names
// on disk; for a path that does not exist, the nearest existing folder is compared.
bool CheckCaseDisMatch(LPCWSTR path);

// The last part of a path: `buffer` receives the path without one trailing separator and
// the answer points into it at the text after the last separator (the whole text when
// there is none). With '\\' or '/' as `sep` only that character counts; with any other
// both do.
LPCWSTR VGetLastPathPart(LPCWSTR path, WCHAR sep, std::wstring& buffer);

// true when a "/"-separated path has a "." or ".." component: such a path names another
// place than its text suggests (/root/../other begins with /root but lies beside it).
bool VHasDotComponent(const std::wstring& path);

// The name of a folder-access probe: ".ostra_last_access" for the first try, and for each
// further try that name with a suffix of hex digits no other try of this process gave.
// A probe only ever takes a name nothing holds, and removes only the item it made: a
// user's item of the name is left as it is, and the next name is tried.
std::wstring VAccessProbeName(int attempt);
constexpr int kAccessProbeAttempts = 4;

// Makes a probe file at `prefix` (a local folder with its separator; a file's path for a
// file object) under a name nothing held (CREATE_NEW), and lets it go at once (deleted
// with its handle). 0 when one was made; otherwise the error of the last creation (80
// when every name was taken), and `probe` holds the name last tried.
DWORD VMakeLocalAccessProbe(const std::wstring& prefix, DWORD dwShare, std::wstring& probe);

// true when the last part of the path holds a character of the illegal-name list.
bool IsFilterPath(LPCWSTR path, WCHAR sep);

// "\\host\path" of a URL, backslashes for slashes and no trailing backslash, into `out`
// of *size bytes: 0, 87 (a null or empty argument, a URL over 2084 characters or one that
// does not split) or 122 (too small; *size then holds the bytes needed). *size receives
// the bytes of the result with its terminator.
DWORD VUrlToUncPath(LPCWSTR url, LPWSTR out, DWORD* size);

// The scheme, host, port and path of a URL in its canonical form (InternetCanonicalizeUrlW
// without encoding or removal of meta sequences, spaces escaped): 0, 8 when memory runs
// out, else the error of the URL call that refused it (122 for a part longer than its
// room: 31 characters of scheme, 255 of host, 2047 of path).
int VCanonicalizeUrl(LPCWSTR url, std::wstring& scheme, std::wstring& host, INTERNET_PORT& port,
                     std::wstring& path);

// true on an NT system of major version 6 or later (read once per process).
bool VIsVistaOrLater();

// The illegal-name list (asterisk, slash, backslash, question mark, greater-than,
// less-than, colon, vertical bar, double quote), rebuilt by every OstraInitialize.
void VRebuildIllegalNameList();
