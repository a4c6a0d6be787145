/*
 * Decides whether an installer may be run: its Authenticode signature must verify, and the SHA-256
 * of the signer's certificate must be among the digests in Main.ini. The list is read afresh on
 * each call, and an empty one refuses every file before the signature is looked at.
 */
#include "InstallerTrust.h"

#include "ApplicationService.h"
#include "TelvaDebugLog.h"

#include "Ini.h"
#include "WinTrust.h"

#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

// The publishers' certificate digests of the settings, in lower case without separators.
std::vector<std::wstring> TrustedPublishers() {
    std::vector<std::wstring> out;
    const IApplicationService* app = TelvaGetApp();
    if (!app)
        return out;
    WCHAR text[1024] = {};
    GetPrivateProfileStringW(L"Update", L"PublisherCertSHA256", L"", text, 1024,
                             app->GetProgramFolder() + L"Config\\Main.ini");
    std::wstring current;
    // The terminating zero is handled like a comma, so the last entry is stored too. "AB:CD" is
    // collected as "abcd"; an entry that does not come to 64 hex digits, the length of a SHA-256,
    // is dropped.
    for (const WCHAR* c = text;; ++c) {
        if (*c == L',' || *c == 0) {
            if (current.size() == 64)
                out.push_back(current);
            current.clear();
            if (*c == 0)
                break;
        } else if ((*c >= L'0' && *c <= L'9') || (*c >= L'a' && *c <= L'f')) {
            current += *c;
        } else if (*c >= L'A' && *c <= L'F') {
            current += static_cast<WCHAR>(*c - L'A' + L'a');
        }
        // Blanks and the colons of a fingerprint as tools print it are passed over.
    }
    return out;
}

std::wstring Sha256Hex(const BYTE* bytes, DWORD size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives an empty string, which the caller must not take for a match.
    if (EVP_Digest(bytes, size, digest, &length, EVP_sha256(), nullptr) != 1)
        return std::wstring();
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

} // namespace

BOOL TelvaVerifyInstaller(const CString& path, HANDLE held) {
    const std::vector<std::wstring> publishers = TrustedPublishers();
    if (publishers.empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaVerifyInstaller no publisher is set; nothing is run");
        return FALSE;
    }
    // With the open handle passed along, the check reads the file the caller already holds.
    WINTRUST_FILE_INFO file{sizeof(file), path.GetString(), held, nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // Keeps the verification state after the call, so that the signer can be read from it.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG verdict = WinVerifyTrust(nullptr, &action, &data);
    std::wstring signer;
    if (verdict == 0) {
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* first =
            provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        // Element 0 of the chain is the signer's own certificate; those after it are its issuers.
        if (first && first->csCertChain > 0 && first->pasCertChain[0].pCert)
            signer = Sha256Hex(first->pasCertChain[0].pCert->pbCertEncoded,
                               first->pasCertChain[0].pCert->cbCertEncoded);
    }
    // The state is released whatever the verdict. The provider data belongs to it, so the digest
    // has to be taken before this point.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    if (verdict != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaVerifyInstaller WinVerifyTrust(%s) failed (0x%x)", path.GetString(),
                  static_cast<DWORD>(verdict));
        return FALSE;
    }
    // Both sides are lower-case hex, so a plain comparison is enough.
    for (const std::wstring& publisher : publishers)
        if (!signer.empty() && signer == publisher)
            return TRUE;
    TELVA_LOG(TELVA_LOG_ERROR, L"TelvaVerifyInstaller signer %s of %s is not the publisher", signer.c_str(),
              path.GetString());
    return FALSE;
}
