/*
 * Converts text between wide and narrow form with the system calls; the length of -1 includes the
 * terminator, so even an empty text counts 1 and a count of 0 always means failure, after which
 * the output is emptied.
 */
#include "VTextConvert.h"

#include "CodePages.h"

int VToNarrow(LPCWSTR text, LPSTR out, int outBytes, BOOL utf8) {
    if (!text || !out || outBytes < 1)
        return 0;
    const int written =
        WideCharToMultiByte(utf8 ? CP_UTF8 : CP_ACP, 0, text, -1, out, outBytes, nullptr, nullptr);
    if (written <= 0) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int VToWide(LPCSTR text, LPWSTR out, int outChars, BOOL utf8) {
    if (!text || !out || outChars < 1)
        return 0;
    const int written = MultiByteToWideChar(utf8 ? CP_UTF8 : CP_ACP, 0, text, -1, out, outChars);
    if (written <= 0) {
        out[0] = L'\0';
        return 0;
    }
    return 1;
}
