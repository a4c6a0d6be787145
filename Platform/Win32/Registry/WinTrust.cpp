#include "WinTrust.h"

#include "LastError.h"
#include "MachineRecord.h"
#include "PathMap.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

const GUID WINTRUST_ACTION_GENERIC_VERIFY_V2 = {
    0x00AAC56B, 0xCD44, 0x11D0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};

namespace {

constexpr char kTrailerMark[8] = {'T', 'L', 'V', 'A', 'S', 'I', 'G', '1'};
constexpr size_t kTrailerSize = 16;

// What a verify leaves for the helpers: the provider data and the signer's certificate.
struct TrustState {
    CRYPT_PROVIDER_DATA data{};
    CRYPT_PROVIDER_SGNR signer{};
    CRYPT_PROVIDER_CERT cert{};
    CERT_CONTEXT context{};
    std::vector<BYTE> der;
};

std::mutex g_lock;
std::set<TrustState*>& States() {
    static auto* states = new std::set<TrustState*>;
    return *states;
}

// The file's bytes, mapped read-only for as long as the check runs.
class MappedFile {
public:
    ~MappedFile() {
        if (m_data && m_size)
            munmap(const_cast<unsigned char*>(m_data), m_size);
    }
    bool Open(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st {};
        bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (ok && st.st_size > 0) {
            void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            ok = p != MAP_FAILED;
            if (ok) {
                m_data = static_cast<const unsigned char*>(p);
                m_size = static_cast<size_t>(st.st_size);
            }
        }
        close(fd);
        return ok;
    }
    const unsigned char* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

std::unique_ptr<X509_STORE, StoreFree> TrustedRoots() {
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store)
        return store;
    X509_STORE_set_default_paths(store.get());
    for (const std::string& file : win32::Machine().trustedRootFiles)
        X509_STORE_load_file(store.get(), file.c_str());
    // The chain is what is judged here; which signer it is, the caller judges.
    X509_VERIFY_PARAM_set_purpose(X509_STORE_get0_param(store.get()), X509_PURPOSE_ANY);
    return store;
}

bool VerifyOver(CMS_ContentInfo* cms, X509_STORE* store, const unsigned char* bytes, size_t size,
                unsigned flags) {
    std::unique_ptr<BIO, BioFree> content(
        BIO_new_mem_buf(size ? bytes : reinterpret_cast<const unsigned char*>(""), static_cast<int>(size)));
    if (!content)
        return false;
    return CMS_verify(cms, nullptr, store, content.get(), nullptr, flags | CMS_BINARY | CMS_DETACHED) == 1;
}

// The check of one file; the signer's certificate (DER) on success.
LONG CheckFile(const std::string& path, std::vector<BYTE>& signerDer) {
    MappedFile file;
    if (!file.Open(path))
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    const size_t size = file.Size();
    if (size < kTrailerSize ||
        memcmp(file.Data() + size - kTrailerSize, kTrailerMark, sizeof(kTrailerMark)) != 0)
        return TRUST_E_NOSIGNATURE;
    uint64_t length = 0;
    for (int i = 7; i >= 0; --i)
        length = (length << 8) | file.Data()[size - 8 + static_cast<size_t>(i)];
    if (length == 0 || length > size - kTrailerSize || length > 0x7FFFFFFF)
        return TRUST_E_NOSIGNATURE;
    const size_t signedSize = size - kTrailerSize - static_cast<size_t>(length);
    const unsigned char* signature = file.Data() + signedSize;
    const unsigned char* cursor = signature;
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(length)));
    // The signature fills its place exactly, or it is not the platform's form.
    if (!cms || cursor != signature + length || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        ERR_clear_error();
        return TRUST_E_NOSIGNATURE;
    }
    auto store = TrustedRoots();
    if (!store)
        return TRUST_E_PROVIDER_UNKNOWN;
    if (!VerifyOver(cms.get(), store.get(), file.Data(), signedSize, 0)) {
        // Told apart: bytes the signature does not cover, or a signer nobody trusts.
        const bool bytesHold =
            VerifyOver(cms.get(), store.get(), file.Data(), signedSize, CMS_NO_SIGNER_CERT_VERIFY);
        ERR_clear_error();
        return bytesHold ? CERT_E_UNTRUSTEDROOT : TRUST_E_BAD_DIGEST;
    }
    STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
    X509* first = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
    unsigned char* der = nullptr;
    const int derLength = first ? i2d_X509(first, &der) : -1;
    if (signers)
        sk_X509_free(signers);
    if (derLength <= 0) {
        ERR_clear_error();
        return TRUST_E_NOSIGNATURE;
    }
    signerDer.assign(der, der + derLength);
    OPENSSL_free(der);
    return 0;
}

} // namespace

LONG WinVerifyTrust(HWND, GUID* pgActionID, LPVOID pWVTData) {
    if (!pgActionID || memcmp(pgActionID, &WINTRUST_ACTION_GENERIC_VERIFY_V2, sizeof(GUID)) != 0)
        return TRUST_E_ACTION_UNKNOWN;
    auto* data = static_cast<WINTRUST_DATA*>(pWVTData);
    if (!data || data->cbStruct < sizeof(WINTRUST_DATA))
        return ERROR_INVALID_PARAMETER;
    if (data->dwStateAction == WTD_STATEACTION_CLOSE) {
        auto* state = static_cast<TrustState*>(data->hWVTStateData);
        std::lock_guard<std::mutex> hold(g_lock);
        if (state && States().erase(state))
            delete state;
        data->hWVTStateData = nullptr;
        return 0;
    }
    if (data->dwUnionChoice != WTD_CHOICE_FILE || !data->pFile || !data->pFile->pcwszFilePath)
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    std::string posix;
    std::vector<BYTE> signer;
    const LONG verdict = win32::MapWindowsPath(data->pFile->pcwszFilePath, posix) == 0
                             ? CheckFile(posix, signer)
                             : TRUST_E_SUBJECT_FORM_UNKNOWN;
    if (data->dwStateAction == WTD_STATEACTION_VERIFY) {
        auto* state = new TrustState;
        state->data.cbStruct = sizeof(state->data);
        state->data.pWintrustData = data;
        state->data.dwFinalError = static_cast<DWORD>(verdict);
        if (verdict == 0) {
            state->der = std::move(signer);
            state->context.dwCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
            state->context.pbCertEncoded = state->der.data();
            state->context.cbCertEncoded = static_cast<DWORD>(state->der.size());
            state->cert.cbStruct = sizeof(state->cert);
            state->cert.pCert = &state->context;
            state->signer.cbStruct = sizeof(state->signer);
            state->signer.csCertChain = 1;
            state->signer.pasCertChain = &state->cert;
            state->data.csSigners = 1;
            state->data.pasSigners = &state->signer;
        }
        std::lock_guard<std::mutex> hold(g_lock);
        States().insert(state);
        data->hWVTStateData = state;
    }
    return verdict;
}

CRYPT_PROVIDER_DATA* WTHelperProvDataFromStateData(HANDLE hStateData) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto* state = static_cast<TrustState*>(hStateData);
    if (!state || !States().count(state)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &state->data;
}

CRYPT_PROVIDER_SGNR* WTHelperGetProvSignerFromChain(CRYPT_PROVIDER_DATA* pProvData, DWORD idxSigner,
                                                    BOOL fCounterSigner, DWORD) {
    if (!pProvData || fCounterSigner || idxSigner >= pProvData->csSigners) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &pProvData->pasSigners[idxSigner];
}
