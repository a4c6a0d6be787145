// The shell's URL escaping and unescaping (shlwapi): unsafe characters become %XX
// sequences, and %XX sequences the bytes they name.
#pragma once

#include "WinTypes.h"

#define URL_UNESCAPE_INPLACE 0x00100000
#define URL_DONT_UNESCAPE_EXTRA_INFO 0x02000000

// Decodes pszUrl into pszUnescaped (or into pszUrl itself with URL_UNESCAPE_INPLACE). A
// "%" not followed by two hexadecimal digits stays as it is; with
// URL_DONT_UNESCAPE_EXTRA_INFO nothing from the first "?" or "#" on is decoded.
// *pcchUnescaped is the buffer's size in characters; on success it receives the length
// written (without the terminator). A short buffer gives E_POINTER with the size needed
// (terminator included) and leaves the buffer alone; a null argument E_INVALIDARG.
HRESULT UrlUnescapeA(LPSTR pszUrl, LPSTR pszUnescaped, PDWORD pcchUnescaped, DWORD dwFlags);

#define URL_ESCAPE_SEGMENT_ONLY 0x00002000
#define URL_ESCAPE_PERCENT 0x00001000
#define URL_ESCAPE_AS_UTF8 0x00040000

// Escapes the characters a URL cannot hold as they are: control characters, space and
// " < > [ \ ] ^ ` { | } ; with URL_ESCAPE_AS_UTF8 every non-ASCII character as the %XX of
// its UTF-8 bytes (without it, as the %XX of its low byte); "%" with URL_ESCAPE_PERCENT.
// A whole URL keeps its scheme and host as written, and escaping stops at the first "?"
// or "#" (the query and fragment are passed as written); with URL_ESCAPE_SEGMENT_ONLY the
// text is one path segment, in which "/", "?" and "#" are escaped too. *pcchEscaped is
// the buffer's size in characters; on success it receives the length written (without the
// terminator). A short buffer gives E_POINTER with the size needed (terminator included);
// a null argument E_INVALIDARG.
HRESULT UrlEscapeW(LPCWSTR pszUrl, LPWSTR pszEscaped, PDWORD pcchEscaped, DWORD dwFlags);
