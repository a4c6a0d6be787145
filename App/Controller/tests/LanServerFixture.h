// The controller as the local LAN-sync server's answering side: a controller with one
// connection in LAN peer sync (a fake with this PC's identity, the share folders' keys and
// a pair's answers to a peer's file questions), and the calls of the server's event
// callback with the records the server makes. Helpers seal a peer's side of a handshake
// with OpenSSL of their own, so the controller's cryptography is checked against an
// independent one.
#pragma once

#include "FakePairsFixture.h"

#include "HttpServerJob.h"
#include "LanAnnouncerService.h"
#include "TelvaDlg.h"
#include "VHttpServerRecords.h"
#include "VHttpServerResponse.h"
#include "WebSocketServerJob.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <functional>
#include <mutex>
#include <string>

namespace lanservertest {

// One question a pair was asked.
struct LookupCall {
    CStringA key;
    CString path;
    int entry = 0;
    bool list = false, file = false;
    LONGLONG size = 0, time = 0;
};

class LanServerConnection : public telvatest::FakeConnection, public ILanAnnouncerService {
public:
    LanServerConnection() {
        m_identity.strLocalUserUID = L"this-user";
        m_strPCName = L"THIS-PC";
        m_strNASUID = L"nas-uid";
        m_strNASCUID = L"nas-cuid";
        m_bLANSyncReady = TRUE;
        m_bLANSyncActive = true;
        SetReady(true);
    }
    LanAnnouncerIdentity GetLanAnnouncerIdentity() const override { return m_identity; }
    int GetLanShareFolderIds(std::vector<CString>& list) override {
        list.clear();
        return 1;
    }
    WORD GetLanSyncPort() const override { return 18600; }
    void DispatchUDPInfo(const LanAnnouncement&) override {}

    void FindLANSyncFile(const CStringA& key, const CString& path, int* result, LPWSTR* list, HANDLE* file,
                         CString* localPath, CString* viewPath, LONGLONG size, LONGLONG time) override {
        {
            std::lock_guard guard(m_callLock);
            m_lookups.push_back(
                {key, path, result ? *result : -1, list != nullptr, file != nullptr, size, time});
        }
        if (m_lookup)
            m_lookup(key, path, result, list, file, localPath, viewPath, size, time);
        else if (result)
            *result = 7;
        // As a connection goes on with its pairs after one of them answered.
        std::lock_guard guard(m_callLock);
        ++m_nAnswered;
    }
    std::vector<LookupCall> Lookups() {
        std::lock_guard guard(m_callLock);
        return m_lookups;
    }

    LanAnnouncerIdentity m_identity;
    std::function<void(const CStringA&, const CString&, int*, LPWSTR*, HANDLE*, CString*, CString*, LONGLONG,
                       LONGLONG)>
        m_lookup;

private:
    std::mutex m_callLock;
    std::vector<LookupCall> m_lookups;
    int m_nAnswered = 0;
};

inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

inline const EVP_CIPHER* CipherOf(size_t keyBytes) {
    return keyBytes == 16 ? EVP_aes_128_cbc() : keyBytes == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

// AES-CBC of the bytes zero-filled to whole blocks, as a peer seals a handshake text.
inline std::string Seal(const std::string& key, const std::string& iv, const std::string& plain) {
    std::string data = plain;
    data.resize((plain.size() + 15) / 16 * 16, '\0');
    if (data.empty())
        data.assign(16, '\0');
    std::string out(data.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, CipherOf(key.size()), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

inline std::string Open(const std::string& key, const std::string& iv, const std::string& cipher) {
    std::string out(cipher.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_DecryptInit_ex(ctx, CipherOf(key.size()), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()));
    EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

inline std::string Sha1Hex(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), md, &n, EVP_sha1(), nullptr);
    return Hex(std::string(reinterpret_cast<char*>(md), n));
}

inline std::string RandomBytes(size_t n) {
    std::string bytes(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n));
    return bytes;
}

inline LPSTR NewText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// A record of the server's, freed as the server frees it.
template <class T> struct Record {
    explicit Record(int kind) : kind(kind), r(new T()) {}
    ~Record() { CHttpServerJob::FreeData(kind, r); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    T* operator->() { return r; }
    int kind;
    T* r;
};

class LanServerTest : public configtest::FakePairsTest {
protected:
    void SetUp() override {
        FakePairsTest::SetUp();
        m_connection = new LanServerConnection;
        m_connection->m_unConnectionID = 1;
        m_dlg->m_ConnectionArray.Add(1, m_connection);
    }

    // The server's call of the event: the callback's result, the status in *status.
    int Call(int event, void* record, int& status) {
        return CTelvaDlg::HttpServerProgressCallback(event, m_dlg.get(), L"", 0, record, &status);
    }

    LanServerConnection* m_connection = nullptr;
};

} // namespace lanservertest
