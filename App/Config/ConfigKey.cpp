#include "ConfigKey.h"

#include "TelvaUtils.h"

#include "Crt.h"
#include "LastError.h"

#include <climits>
#include <cstring>
#include <string>

LSTATUS CConfigKey::Open(const CString& path, REGSAM access) {
    Close();
    return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, &m_key);
}

LSTATUS CConfigKey::Create(const CString& path, REGSAM access) {
    Close();
    return RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                           &m_key, nullptr);
}

void CConfigKey::Close() {
    if (m_key)
        RegCloseKey(m_key);
    m_key = nullptr;
}

bool CConfigKey::QueryDword(LPCWSTR name, DWORD& value) const {
    DWORD type = 0, data = 0, size = sizeof(data);
    if (!m_key)
        return Failed(ERROR_INVALID_HANDLE);
    if (LSTATUS s = RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size))
        return Failed(s);
    if (type != REG_DWORD || size != sizeof(DWORD))
        return Failed(ERROR_DATATYPE_MISMATCH);
    value = data;
    m_status = ERROR_SUCCESS;
    return true;
}

bool CConfigKey::QueryFlag(LPCWSTR name, int& value) const {
    DWORD data = 0;
    if (!QueryDword(name, data))
        return false;
    value = data == 1 ? 1 : 0;
    return true;
}

bool CConfigKey::QueryText(LPCWSTR name, CString& value, int maxChars) const {
    if (!m_key)
        return Failed(ERROR_INVALID_HANDLE);
    std::wstring buffer(static_cast<size_t>(maxChars) + 1, L'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
    if (LSTATUS s =
            RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size))
        return Failed(s);
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return Failed(ERROR_DATATYPE_MISMATCH);
    const size_t chars = size / sizeof(WCHAR);
    // A text that fills the whole buffer without its terminator did not fit.
    if (chars == buffer.size() && buffer[chars - 1] != L'\0')
        return Failed(ERROR_MORE_DATA);
    buffer.resize(chars);
    const size_t end = buffer.find(L'\0');
    if (end != std::wstring::npos)
        buffer.resize(end);
    value = buffer.c_str();
    m_status = ERROR_SUCCESS;
    return true;
}

bool CConfigKey::QueryBinary(LPCWSTR name, std::vector<BYTE>& value) const {
    value.clear();
    DWORD type = 0, size = 0;
    if (!m_key)
        return Failed(ERROR_INVALID_HANDLE);
    if (LSTATUS s = RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size))
        return Failed(s);
    if (type != REG_BINARY)
        return Failed(ERROR_DATATYPE_MISMATCH);
    value.resize(size);
    if (size)
        if (LSTATUS s = RegQueryValueExW(m_key, name, nullptr, &type, value.data(), &size)) {
            value.clear();
            return Failed(s);
        }
    value.resize(size);
    m_status = ERROR_SUCCESS;
    return true;
}

bool CConfigKey::QueryInt64Text(LPCWSTR name, LONGLONG& value) const {
    CString text;
    if (!QueryText(name, text))
        return false;
    value = _wtoi64(text);
    return true;
}

bool CConfigKey::QueryTime(LPCWSTR name, FILETIME& value) const {
    LONGLONG seconds = 0;
    if (!QueryInt64Text(name, seconds))
        return false;
    value = seconds > 0 ? TelvaSecondsToFileTime(seconds) : FILETIME{};
    return true;
}

bool CConfigKey::QuerySecret(LPCWSTR name, const CString& keyText, CString& value) const {
    std::vector<BYTE> sealed;
    if (!QueryBinary(name, sealed))
        return false;
    return TelvaOpenSecret(sealed, keyText, value) || Failed(ERROR_INVALID_DATA);
}

LSTATUS CConfigKey::SetDword(LPCWSTR name, DWORD value) {
    return RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

LSTATUS CConfigKey::SetText(LPCWSTR name, const CString& value) {
    return RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                          static_cast<DWORD>((value.GetLength() + 1) * sizeof(WCHAR)));
}

LSTATUS CConfigKey::SetBinary(LPCWSTR name, const BYTE* data, DWORD bytes) {
    return RegSetValueExW(m_key, name, 0, REG_BINARY, data, bytes);
}

LSTATUS CConfigKey::DeleteValue(LPCWSTR name) {
    return RegDeleteValueW(m_key, name);
}

bool CConfigKey::SubkeyNames(std::vector<CString>& names) const {
    names.clear();
    DWORD count = 0;
    if (!m_key)
        return Failed(ERROR_INVALID_HANDLE);
    if (LSTATUS s = RegQueryInfoKeyW(m_key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr))
        return Failed(s);
    // The names are taken before any of them is acted on, so that deleting one does not
    // make the next one be passed over.
    for (DWORD i = 0; i < count; ++i) {
        WCHAR name[2048];
        DWORD chars = 2048;
        if (RegEnumKeyExW(m_key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            names.emplace_back(name, static_cast<int>(chars));
    }
    m_status = ERROR_SUCCESS;
    return true;
}

FILETIME TelvaSecondsToFileTime(LONGLONG seconds) {
    // A stored number another program (or a damaged store) wrote may name no instant a
    // FILETIME holds: it would overflow into some other time. It counts as none.
    constexpr LONGLONG kFirst = -TELVA_FILETIME_1970 / TELVA_FILETIME_SECOND;
    constexpr LONGLONG kLast = (LLONG_MAX - TELVA_FILETIME_1970) / TELVA_FILETIME_SECOND;
    if (seconds < kFirst || seconds > kLast)
        return FILETIME{};
    const ULONGLONG ticks = static_cast<ULONGLONG>(seconds * TELVA_FILETIME_SECOND + TELVA_FILETIME_1970);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

LONGLONG TelvaFileTimeToSeconds(const FILETIME& time) {
    const ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<LONGLONG>(ticks / TELVA_FILETIME_SECOND) - 11644473600LL;
}
