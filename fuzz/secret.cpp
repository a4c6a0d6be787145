// The stored-secret opener, on registry values an earlier version or another program
// wrote: both the protected form and the earlier form, under a per-user key made once in
// the target's own home; and the time values of the settings.
//
// Input: a byte choosing the check, the key text (a short text), then:
//   0  the stored value: opened as it is.
//   1  a secret (a short text), then a position (two bytes) and a byte: the secret is
//      sealed, the byte at that position of the sealed value changed by that byte, and
//      the value opened. An unchanged value must open to the secret; a changed one must
//      not open at all.
//   2  the text of a time value (seconds since 1970, after the key text, which it
//      ignores), read as the settings read it.
#include "FuzzSupport.h"

#include "ConfigKey.h"
#include "Crt.h"
#include "Text.h"

#include <cstdlib>

namespace {

CString Wide(const std::string& utf8) {
    return CString(win32::Utf8ToWide(utf8).c_str());
}

// A text that survives the narrow form the store seals (no NUL, UTF-8 both ways).
bool Sealable(const std::string& text) {
    return text.find('\0') == std::string::npos && win32::WideToUtf8(win32::Utf8ToWide(text)) == text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Home();
    // The per-user key is made by the first seal.
    std::vector<BYTE> sealed;
    if (!TelvaSealSecret(CString(L"x"), CString(L"ann"), sealed))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t check = in.Byte();
    const std::string keyText = in.Text();
    CString opened;
    if (check == 0) {
        const std::string value = in.Rest();
        TelvaOpenSecret(std::vector<BYTE>(value.begin(), value.end()), Wide(keyText), opened);
    } else if (check == 1) {
        const std::string secret = in.Text();
        const size_t position = in.Byte() | in.Byte() << 8;
        const uint8_t change = in.Byte();
        if (!Sealable(secret) || !Sealable(keyText))
            return 0;
        std::vector<BYTE> sealed;
        if (!TelvaSealSecret(Wide(secret), Wide(keyText), sealed) || sealed.empty())
            abort();
        const size_t at = position % sealed.size();
        sealed[at] ^= change;
        const bool ok = TelvaOpenSecret(sealed, Wide(keyText), opened);
        if (change == 0 && (!ok || opened != Wide(secret)))
            abort(); // the value as sealed did not open to its secret
        // A change in the form's mark makes the value one of the earlier form, whose only
        // check is its first byte; anywhere else the tag must refuse it.
        if (change != 0 && ok && at >= 4)
            abort(); // a changed value opened
    } else if (check == 2) {
        // A time value's text, as the settings read it: seconds since 1970 in decimal.
        const std::wstring text = win32::Utf8ToWide(in.Rest());
        const LONGLONG seconds = _wtoi64(text.c_str());
        const FILETIME time = TelvaSecondsToFileTime(seconds);
        const ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
        // No time at all, or the very second the text names: never another by overflow.
        if (ticks != 0 && (ticks >> 63 || TelvaFileTimeToSeconds(time) != seconds))
            abort();
    }
    return 0;
}
