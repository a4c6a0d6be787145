#include "WebManPinStore.h"

#include "Format.h"
#include "Registry.h"
#include "Text.h"

#include <vector>

namespace {

constexpr wchar_t kPinRoot[] = L"SOFTWARE\\Vorn\\Telva\\NASCertificates\\";

// The CUID is the NAS's own text; as a key name it must not open another path.
std::wstring PinKey(const std::wstring& cuid) {
    std::wstring key = kPinRoot;
    for (wchar_t c : cuid) {
        if (c == L'\\' || c == L'%' || c < 0x20)
            key += win32::FormatW(L"%%%02X", static_cast<unsigned>(c) & 0xFF);
        else
            key.push_back(c);
    }
    return key;
}

bool ReadPin(const std::wstring& cuid, const std::string& hostPort, std::string& fingerprint) {
    if (cuid.empty())
        return false;
    WCHAR value[80] = {};
    DWORD size = sizeof(value);
    const std::wstring name = win32::Utf8ToWide(hostPort);
    if (RegGetValueW(HKEY_CURRENT_USER, PinKey(cuid).c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS)
        return false;
    fingerprint = win32::WideToUtf8(value);
    return !fingerprint.empty();
}

} // namespace

bool CWebManPinStore::Lookup(const std::string& hostPort, std::string& fingerprint) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto pending = m_pending.find(hostPort);
    if (pending != m_pending.end()) {
        fingerprint = pending->second;
        return true;
    }
    return ReadPin(m_cuid, hostPort, fingerprint);
}

bool CWebManPinStore::Save(const std::string& hostPort, const std::string& fingerprint) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending[hostPort] = fingerprint;
    return true;
}

void CWebManPinStore::BeginLogin(const std::wstring& cuid) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Another NAS expected, or a first-use pin withdrawn: an open connection verified
    // under the old answers is not taken for this login.
    if (cuid != m_cuid || !m_pending.empty())
        Changed();
    m_cuid = cuid;
    m_pending.clear();
}

void CWebManPinStore::Commit(const std::wstring& cuid) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (cuid != m_cuid)
        Changed();
    m_cuid = cuid;
    if (cuid.empty())
        return;
    for (const auto& [hostPort, fingerprint] : m_pending) {
        const std::wstring name = win32::Utf8ToWide(hostPort);
        const std::wstring value = win32::Utf8ToWide(fingerprint);
        RegSetKeyValueW(HKEY_CURRENT_USER, PinKey(cuid).c_str(), name.c_str(), REG_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    }
    m_pending.clear();
}
