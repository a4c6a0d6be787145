// The one TLS policy of every request: CA trust and the host name first, then trust on
// first use by pinning, and a pinned host held to its certificate.
#include "CprCaStore.h"
#include "CprInternal.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace cpr::detail {

namespace {

// Verification errors collected while the chain is checked; the verify callback of
// OpenSSL has no argument of its own, and a check runs on one thread from start to end.
thread_local std::vector<int>* t_chainErrors = nullptr;

int CollectChainError(int ok, X509_STORE_CTX* ctx) {
    if (!ok && t_chainErrors)
        t_chainErrors->push_back(X509_STORE_CTX_get_error(ctx));
    return 1;
}

// The errors that only say no trusted CA vouches for the certificate; anything else
// (expired, wrong name, bad signature, wrong purpose) is a fault of the certificate.
bool IsTrustError(int error) {
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return true;
    default:
        return false;
    }
}

std::string Fingerprint(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(cert, EVP_sha256(), md, &len) != 1)
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(kHex[md[i] >> 4]);
        out.push_back(kHex[md[i] & 15]);
    }
    return out;
}

bool IsAddress(const std::string& host) {
    unsigned char addr[16];
    return inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
}

bool HostMatches(X509* cert, const std::string& host) {
    if (IsAddress(host))
        return X509_check_ip_asc(cert, host.c_str(), 0) == 1;
    return X509_check_host(cert, host.data(), host.size(), 0, nullptr) == 1;
}

int Refuse(X509_STORE_CTX* ctx, TlsState* state, int error, std::string why) {
    state->rejection = std::move(why);
    X509_STORE_CTX_set_error(ctx, error);
    return 0;
}

int VerifyServer(X509_STORE_CTX* ctx, void* arg) {
    auto* state = static_cast<TlsState*>(arg);
    X509* leaf = X509_STORE_CTX_get0_cert(ctx);
    if (!leaf)
        return Refuse(ctx, state, X509_V_ERR_UNSPECIFIED, "the server sent no certificate");

    std::vector<int> errors;
    t_chainErrors = &errors;
    X509_STORE_CTX_set_verify_cb(ctx, CollectChainError);
    int verified = X509_verify_cert(ctx);
    t_chainErrors = nullptr;
    if (verified != 1 && errors.empty())
        errors.push_back(X509_STORE_CTX_get_error(ctx));

    const std::string key = PinKey(state->target);
    const bool hostOk = HostMatches(leaf, state->target.host);
    if (errors.empty() && hostOk) {
        X509_STORE_CTX_set_error(ctx, X509_V_OK);
        return 1;
    }

    const std::string fingerprint = Fingerprint(leaf);
    std::string pinned;
    if (state->pins && state->pins->Lookup(key, pinned)) {
        if (!fingerprint.empty() && pinned == fingerprint) {
            X509_STORE_CTX_set_error(ctx, X509_V_OK);
            return 1;
        }
        return Refuse(ctx, state, X509_V_ERR_CERT_REJECTED,
                      "the certificate of " + key + " is not the one pinned for it");
    }

    const bool onlyTrust = std::all_of(errors.begin(), errors.end(), IsTrustError);
    if (!hostOk)
        return Refuse(ctx, state,
                      IsAddress(state->target.host) ? X509_V_ERR_IP_ADDRESS_MISMATCH
                                                    : X509_V_ERR_HOSTNAME_MISMATCH,
                      "the certificate of " + key + " does not name that host");
    if (!onlyTrust)
        return Refuse(ctx, state, errors.front(),
                      std::string("the certificate of ") + key +
                          " is not valid: " + X509_verify_cert_error_string(errors.front()));
    if (!state->pins || fingerprint.empty() || !state->pins->Save(key, fingerprint))
        return Refuse(ctx, state, errors.front(),
                      "the certificate of " + key + " is not signed by a trusted authority");
    X509_STORE_CTX_set_error(ctx, X509_V_OK);
    return 1;
}

// The stores of trusted CAs, one per CA file, shared by every connection. Reading a CA
// file (the system's bundle holds well over a hundred certificates) costs tens of
// milliseconds, many times a whole small request on a kept connection; libcurl's own
// cache lives in one multi handle and is not used at all with a CA folder, so it would
// be read again for nearly every new connection. A store is kept while its file stays
// as it was read (same file, size, and change times); any change is read afresh.
class CaStores {
public:
    static CaStores& Get() {
        // Never destroyed: connections may still be made while the process ends.
        static CaStores* stores = new CaStores;
        return *stores;
    }

    // A reference to the store of `file` (plus the hashed folder `folder` when not
    // empty), or nullptr when the file cannot be read.
    X509_STORE* Take(const std::string& file, const std::string& folder) {
        struct stat st {};
        if (stat(file.c_str(), &st) != 0)
            return nullptr;
        const Stamp stamp{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                          st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
        const std::string key = file + '\n' + folder;
        std::lock_guard guard(m_lock);
        Kept& kept = m_stores[key];
        if (!kept.store || !(kept.stamp == stamp)) {
            X509_STORE* store = Read(file, folder);
            if (!store)
                return nullptr;
            if (kept.store)
                X509_STORE_free(kept.store);
            kept.store = store;
            kept.stamp = stamp;
        }
        return X509_STORE_up_ref(kept.store) == 1 ? kept.store : nullptr;
    }

    int Reads() const { return m_reads.load(); }

private:
    struct Stamp {
        dev_t device;
        ino_t inode;
        off_t size;
        time_t modified;
        long modifiedNs;
        time_t changed;
        long changedNs;
        bool operator==(const Stamp&) const = default;
    };
    struct Kept {
        X509_STORE* store = nullptr;
        Stamp stamp{};
    };

    X509_STORE* Read(const std::string& file, const std::string& folder) {
        ++m_reads;
        X509_STORE* store = X509_STORE_new();
        if (!store)
            return nullptr;
        bool ok = X509_STORE_load_file(store, file.c_str()) == 1;
        if (ok && !folder.empty())
            ok = X509_STORE_load_path(store, folder.c_str()) == 1;
        if (!ok) {
            X509_STORE_free(store);
            return nullptr;
        }
        // As libcurl sets up its own store: a CA certificate in the file is a trust
        // anchor even when it is not self-signed.
        X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
        return store;
    }

    std::mutex m_lock;
    std::map<std::string, Kept> m_stores;
    std::atomic<int> m_reads{0};
};

// Gives the context the kept store of `file` (libcurl's built-in CA file and folder when
// empty); false when there is none to give.
bool GiveKeptStore(CURL* curl, SSL_CTX* context, std::string file) {
    std::string folder;
    if (file.empty()) {
        // libcurl's built-in CA file and folder, as it would read them itself.
        char* builtIn = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn)
            file = builtIn;
        builtIn = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CAPATH, &builtIn) == CURLE_OK && builtIn)
            folder = builtIn;
    }
    X509_STORE* store = file.empty() ? nullptr : CaStores::Get().Take(file, folder);
    if (!store)
        return false;
    SSL_CTX_set_cert_store(context, store); // takes the reference
    return true;
}

} // namespace

int CaStoreReads() {
    return CaStores::Get().Reads();
}

CURLcode InstallTlsPolicy(CURL* curl, void* sslContext, void* tlsState) {
    auto* state = static_cast<TlsState*>(tlsState);
    // The context is made for one connection; with redirects the connection may go to
    // another host than the first URL named, so take the target of this connection.
    char* url = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url ||
        !ParseUrlTarget(url, state->target))
        return CURLE_SSL_CONNECT_ERROR;
    state->rejection.clear();
    auto* context = static_cast<SSL_CTX*>(sslContext);
    if (!GiveKeptStore(curl, context, state->caFile))
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_verify_callback(context, VerifyServer, state);
    return CURLE_OK;
}

} // namespace cpr::detail

namespace cpr {

CURLcode InstallCaStore(CURL* curl, void* sslContext, void* caFile) {
    const auto* named = static_cast<const std::string*>(caFile);
    return detail::GiveKeptStore(curl, static_cast<SSL_CTX*>(sslContext), named ? *named : std::string())
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
}

} // namespace cpr
