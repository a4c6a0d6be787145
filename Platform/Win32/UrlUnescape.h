// The shell's URL unescaping (shlwapi): %XX sequences become the bytes they name.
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
