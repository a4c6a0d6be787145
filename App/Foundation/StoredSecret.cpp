#include "StoredSecret.h"

#include "TelvaUtils.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>

// Secrets of the protected form are sealed as UTF-8, so every character of a password or
// token survives whatever the code page; only the earlier form was kept in the ANSI code
// page, and is still read so.
bool TelvaSealSecret(const CString& text, const CString& keyText, std::vector<BYTE>& sealed) {
    sealed.clear();
    std::string plain, key;
    TelvaUtils::WideToStdString(text, plain, TRUE);
    TelvaUtils::WideToStdString(keyText, key, TRUE);
    sealed.resize(TELVA_SECRET_STORE_MAX);
    DWORD stored = 0;
    const bool ok = TelvaUtils::EncryptString(plain.c_str(), sealed.data(), static_cast<DWORD>(sealed.size()),
                                              key.c_str(), stored);
    OPENSSL_cleanse(plain.data(), plain.size());
    sealed.resize(ok ? stored : 0);
    return ok;
}

bool TelvaOpenSecret(const std::vector<BYTE>& sealed, const CString& keyText, CString& text) {
    text.Empty();
    const bool utf8 = sealed.size() >= 4 && memcmp(sealed.data(), "TVS2", 4) == 0;
    std::string plain, key;
    TelvaUtils::WideToStdString(keyText, key, utf8 ? TRUE : FALSE);
    if (sealed.empty() ||
        !TelvaUtils::DecryptString(sealed.data(), static_cast<DWORD>(sealed.size()), plain, key.c_str()))
        return false;
    // The earlier form ends with the zero byte it was stored with.
    const size_t end = plain.find('\0');
    if (end != std::string::npos)
        plain.resize(end);
    if (!plain.empty())
        TelvaUtils::MultiByteToCString(plain.c_str(), text, utf8 ? TRUE : FALSE);
    OPENSSL_cleanse(plain.data(), plain.size());
    return true;
}
