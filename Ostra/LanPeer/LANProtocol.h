// The wire rules of the LAN-peer requests shared by the request functions and the
// connection: the peer's status values and their library results, the form values' wire
// forms, the path normalisation and the peer URL.
#pragma once

#include "WinTypes.h"

#include <string>

// The "status" values of a peer's replies.
#define LAN_STATUS_OK 1
#define LAN_STATUS_NO_FILE 3
#define LAN_STATUS_BUSY 4
#define LAN_STATUS_UNKNOWN_CLIENT 5
#define LAN_STATUS_BAD_SID 6
#define LAN_STATUS_BAD_SHARE_FOLDER_SID 7

// Fixed conversion buffers of the form values, terminator included: identifiers and
// numbers, and the encoded file path. A value that does not fit is refused.
#define LAN_TEXT_BYTES 260
#define LAN_PATH_BYTES 2048

// 3 gives 2, 4 gives 231, 5 to 9 give 1235, every other value -1.
int MapLANStatus(int nStatus);

// A FILETIME as Unix seconds, the division truncating toward zero (so half a second
// before 1970 is 0 and a whole second before is -1).
LONGLONG LANFileTimeToUnix(FILETIME ftTime);

// The file path's wire form: percent-encoded while wide, then UTF-8; false when it does
// not fit LAN_PATH_BYTES with its terminator.
bool LANEncodePath(const std::wstring& path, std::string& out);

// Backslashes become slashes, one trailing slash goes, a leading slash is added; an empty
// text becomes "/".
std::wstring NormalizeLANPath(LPCWSTR lpPath);

// "ws://host:port" (TLS off) or "wss://host:port" (TLS on), the scheme without regard to
// case; anything after the port's digits is ignored. False for another scheme, no colon,
// an empty host, or a port that is 0 or beyond 16 bits.
bool ParseLANUrl(LPCWSTR lpUrl, std::wstring& scheme, std::wstring& host, WORD& port, BOOL& bTLS);

// Reads one line of a reply's head as the transport hands it over (its line end included,
// no terminator): a status line begins a block (its code into *pHttpCode, the length back
// to -1), a Content-Length line sets *pContentLength. True for the blank line that ends
// the block of a final (not interim) answer.
bool LANReadReplyHeader(const char* line, size_t length, long* pHttpCode, LONGLONG* pContentLength);
