#include "WinTrust.h"

#include "Files.h"
#include "Handles.h"
#include "LastError.h"
#include "MachineRecord.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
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

// The file whose bytes are checked, read through its handle: the caller's (its position is
// given back afterwards) or one opened here by the path, shared for reading only while the
// check runs.
class CheckedFile {
public:
    ~CheckedFile() {
        if (m_owned)
            CloseHandle(m_file);
        else if (m_file)
            SetFilePointerEx(m_file, m_start, nullptr, FILE_BEGIN);
    }
    bool Open(HANDLE given, LPCWSTR path) {
        if (given && given != INVALID_HANDLE_VALUE) {
            m_file = given;
            LARGE_INTEGER zero{};
            if (!SetFilePointerEx(m_file, zero, &m_start, FILE_CURRENT))
                return m_file = nullptr, false;
        } else {
            if (!path)
                return false;
            m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            if (m_file == INVALID_HANDLE_VALUE)
                return m_file = nullptr, false;
            m_owned = true;
        }
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(m_file, &size) || size.QuadPart < 0)
            return false;
        m_size = static_cast<uint64_t>(size.QuadPart);
        return true;
    }
    HANDLE Handle() const { return m_file; }
    uint64_t Size() const { return m_size; }
    bool Seek(uint64_t offset) {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(m_file, to, nullptr, FILE_BEGIN) != FALSE;
    }
    // Exactly `size` bytes from `offset`.
    bool ReadAt(uint64_t offset, unsigned char* out, size_t size) {
        if (!Seek(offset))
            return false;
        while (size > 0) {
            DWORD got = 0;
            const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
            if (!ReadFile(m_file, out, want, &got, nullptr) || got == 0)
                return false;
            out += got;
            size -= got;
        }
        return true;
    }

private:
    HANDLE m_file = nullptr;
    bool m_owned = false;
    LARGE_INTEGER m_start{};
    uint64_t m_size = 0;
};

// A source of the first `left` bytes of a file from its current position, for a check
// that streams them (a signed part may be longer than any one buffer, or than 32 bits).
struct FilePart {
    HANDLE file = nullptr;
    uint64_t left = 0;
    bool failed = false;
};

int ReadFilePart(BIO* bio, char* out, size_t size, size_t* done) {
    auto* part = static_cast<FilePart*>(BIO_get_data(bio));
    *done = 0;
    if (!part || part->left == 0 || size == 0)
        return 0;
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>({size, part->left, uint64_t(1) << 20}));
    DWORD got = 0;
    if (!ReadFile(part->file, out, want, &got, nullptr) || got == 0) {
        // The file is shorter than it was, or cannot be read: what was read is not the file.
        part->failed = true;
        return 0;
    }
    part->left -= got;
    *done = got;
    return 1;
}

long FilePartControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

const BIO_METHOD* FilePartMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "signed file part");
        if (m) {
            BIO_meth_set_read_ex(m, &ReadFilePart);
            BIO_meth_set_ctrl(m, &FilePartControl);
        }
        return m;
    }();
    return method;
}

// The digests a signature may be made with: none that collisions are known to break.
bool StrongDigest(CMS_ContentInfo* cms) {
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    const int count = infos ? sk_CMS_SignerInfo_num(infos) : 0;
    for (int i = 0; i < count; ++i) {
        X509_ALGOR* digest = nullptr;
        CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, i), nullptr, nullptr, &digest, nullptr);
        const ASN1_OBJECT* algorithm = nullptr;
        if (digest)
            X509_ALGOR_get0(&algorithm, nullptr, nullptr, digest);
        const int nid = algorithm ? OBJ_obj2nid(algorithm) : NID_undef;
        if (nid != NID_sha256 && nid != NID_sha384 && nid != NID_sha512)
            return false;
    }
    return count > 0;
}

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

bool VerifyOver(CMS_ContentInfo* cms, X509_STORE* store, CheckedFile& file, uint64_t size, unsigned flags) {
    const BIO_METHOD* method = FilePartMethod();
    if (!method || !file.Seek(0))
        return false;
    std::unique_ptr<BIO, BioFree> content(BIO_new(method));
    if (!content)
        return false;
    FilePart part{file.Handle(), size, false};
    BIO_set_data(content.get(), &part);
    BIO_set_init(content.get(), 1);
    const bool verified =
        CMS_verify(cms, nullptr, store, content.get(), nullptr, flags | CMS_BINARY | CMS_DETACHED) == 1;
    return verified && !part.failed && part.left == 0;
}

// The longest signature taken: a signature with its chain is a few KiB.
constexpr uint64_t kMaxSignature = 16u << 20;

// The check of one file; the signer's certificate (DER) on success.
LONG CheckFile(CheckedFile& file, std::vector<BYTE>& signerDer) {
    const uint64_t size = file.Size();
    unsigned char trailer[kTrailerSize];
    if (size < kTrailerSize || !file.ReadAt(size - kTrailerSize, trailer, kTrailerSize) ||
        memcmp(trailer, kTrailerMark, sizeof(kTrailerMark)) != 0)
        return TRUST_E_NOSIGNATURE;
    uint64_t length = 0;
    for (int i = 7; i >= 0; --i)
        length = (length << 8) | trailer[8 + i];
    if (length == 0 || length > size - kTrailerSize || length > kMaxSignature)
        return TRUST_E_NOSIGNATURE;
    const uint64_t signedSize = size - kTrailerSize - length;
    std::vector<unsigned char> signature(static_cast<size_t>(length));
    if (!file.ReadAt(signedSize, signature.data(), signature.size()))
        return TRUST_E_NOSIGNATURE;
    const unsigned char* cursor = signature.data();
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(length)));
    // The signature fills its place exactly, or it is not the platform's form.
    if (!cms || cursor != signature.data() + length ||
        OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        ERR_clear_error();
        return TRUST_E_NOSIGNATURE;
    }
    if (!StrongDigest(cms.get()))
        return TRUST_E_BAD_DIGEST;
    auto store = TrustedRoots();
    if (!store)
        return TRUST_E_PROVIDER_UNKNOWN;
    ERR_clear_error();
    if (!VerifyOver(cms.get(), store.get(), file, signedSize, 0)) {
        // Told apart: a signer nobody trusts (judged before any byte is read), or bytes the
        // signature does not cover.
        bool untrusted = false;
        for (unsigned long e; (e = ERR_get_error()) != 0;)
            untrusted |= ERR_GET_LIB(e) == ERR_LIB_CMS && ERR_GET_REASON(e) == CMS_R_CERTIFICATE_VERIFY_ERROR;
        return untrusted ? CERT_E_UNTRUSTEDROOT : TRUST_E_BAD_DIGEST;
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
    if (data->dwUnionChoice != WTD_CHOICE_FILE || !data->pFile ||
        (!data->pFile->pcwszFilePath && !data->pFile->hFile))
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    std::vector<BYTE> signer;
    LONG verdict = TRUST_E_SUBJECT_FORM_UNKNOWN;
    {
        // The bytes judged are those of the handle when the caller gives one.
        CheckedFile file;
        if (file.Open(data->pFile->hFile, data->pFile->pcwszFilePath))
            verdict = CheckFile(file, signer);
    }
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
