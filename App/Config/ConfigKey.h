// One open key of the configuration store below HKEY_CURRENT_USER, with the value
// conventions every stored object follows: flags and numbers as REG_DWORD, 64-bit log
// indexes and times (seconds since 1970) as decimal REG_SZ texts, texts read into a
// buffer of a fixed size (a longer text counts as absent), and secrets as REG_BINARY
// values sealed under the text of another value of the same object.
#pragma once

#include "StoredSecret.h"

#include "CString.h"
#include "Registry.h"
#include "WinTypes.h"

#include <vector>

// The characters a stored text may have: a text of more is not read.
#define TELVA_REG_TEXT_CHARS 1023
// The same for the selective-sync list of a folder pair.
#define TELVA_REG_LONG_TEXT_CHARS 16382

// FILETIME of 1970-01-01 and the FILETIME units of one second.
#define TELVA_FILETIME_1970 116444736000000000LL
#define TELVA_FILETIME_SECOND 10000000LL

class CConfigKey {
public:
    CConfigKey() = default;
    ~CConfigKey() { Close(); }
    CConfigKey(const CConfigKey&) = delete;
    CConfigKey& operator=(const CConfigKey&) = delete;

    // The Win32 result (0 on success); the key path is below HKEY_CURRENT_USER.
    LSTATUS Open(const CString& path, REGSAM access = KEY_READ);
    LSTATUS Create(const CString& path, REGSAM access = KEY_WRITE);
    void Close();
    bool IsOpen() const { return m_key != nullptr; }
    HKEY Get() const { return m_key; }

    // ---- reading: true when the value is there, of its type and (for texts) fits

    bool QueryDword(LPCWSTR name, DWORD& value) const;
    // A flag counts as set only when it is exactly 1.
    bool QueryFlag(LPCWSTR name, int& value) const;
    bool QueryText(LPCWSTR name, CString& value, int maxChars = TELVA_REG_TEXT_CHARS) const;
    bool QueryBinary(LPCWSTR name, std::vector<BYTE>& value) const;
    // A decimal text as a signed 64-bit number.
    bool QueryInt64Text(LPCWSTR name, LONGLONG& value) const;
    // Seconds since 1970 as a FILETIME; a number of 0 or less, or one no FILETIME holds,
    // gives 0.
    bool QueryTime(LPCWSTR name, FILETIME& value) const;
    // A secret sealed under `keyText`; false when it is absent or does not open.
    bool QuerySecret(LPCWSTR name, const CString& keyText, CString& value) const;
    // Why the last reading call (or SubkeyNames) of this key gave false: the registry's
    // code (2 for a missing value), 1629 for a value of another type or size, 234 for a
    // text longer than its buffer, 13 for a secret that does not open; 0 after a success.
    // The registry leaves the thread's last error alone, so this is what a failure logs.
    LSTATUS LastStatus() const { return m_status; }

    // ---- writing: the Win32 result (the registry leaves the thread's last error alone)

    LSTATUS SetDword(LPCWSTR name, DWORD value);
    // A text with its terminator.
    LSTATUS SetText(LPCWSTR name, const CString& value);
    LSTATUS SetBinary(LPCWSTR name, const BYTE* data, DWORD bytes);
    LSTATUS DeleteValue(LPCWSTR name);

    // The names of the subkeys as they are when asked (names up to 2047 characters); false
    // when they cannot be counted.
    bool SubkeyNames(std::vector<CString>& names) const;

private:
    bool Failed(LSTATUS status) const {
        m_status = status;
        return false;
    }

    HKEY m_key = nullptr;
    mutable LSTATUS m_status = ERROR_SUCCESS;
};

struct PingAddressEntry;
// One stored candidate address, "address,side,type", with its side and type corrected as
// the loader keeps them; false for a value that names none.
bool TelvaParseAddressValue(const CString& value, PingAddressEntry& entry);
// The candidate addresses of a "NASInfo" key ("AddressNUM", "Address<i>"), appended in
// order; values that name no address are passed over, and so are addresses already in the
// list unless `keepEqual`.
void TelvaReadAddresses(const CConfigKey& nas, std::vector<PingAddressEntry>& addresses, bool keepEqual);
// Writes the NAS's four ports ("InternalHttpPort", "InternalHttpsPort", "ExternalHttpPort",
// "ExternalHttpsPort") and the candidate addresses into a "NASInfo" key: true when every
// value was written. Without "AddressNUM" no address is written.
bool TelvaWriteNasPortsAndAddresses(CConfigKey& nas, const DWORD (&ports)[4],
                                    const std::vector<PingAddressEntry>& addresses);

// FILETIME <-> seconds since 1970, in 64-bit arithmetic. A number of seconds outside what a
// FILETIME holds (before 1601 or past 30828) gives 0, no time.
FILETIME TelvaSecondsToFileTime(LONGLONG seconds);
LONGLONG TelvaFileTimeToSeconds(const FILETIME& time);
