/*
 * Holds the entry points that set up the server's log, make its TLS certificate, and start and
 * stop a server. The order is VHttpServerInitialize, VHttpServerPrepareCertificate,
 * VHttpServerStart, VHttpServerStop and last VHttpServerUninitialize, because the log handle may
 * be replaced or deleted only while no server runs. The shared state is g_VHttpServerLog: its
 * mask, its LAN-sync switch and its handle, which is swapped atomically. VHttpServerService offers
 * the set-up, certificate and clean-up functions through an interface, while starting and stopping
 * stay plain functions.
 */
#include "HttpServer.h"

#include "HttpServerJob.h"
#include "LanServerService.h"
#include "LwsLibrary.h"
#include "VHttpServerLog.h"
#include "WebSocketServer.h"

#include "PathMap.h"
#include "Scrivlog.h"
#include "Text.h"
#include "Win32.h"

#include <libwebsockets.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#define VHS_LOG(bit, ...) g_VHttpServerLog.Write((bit), __VA_ARGS__)

namespace {

// The server's log file name in the log folder, and the longest path it may have.
constexpr wchar_t kLogName[] = L"TelvaHttpServerDllLog.log";
constexpr size_t kLogPathChars = 2048;

// Level 2 combines the bits 0x8, 0x4 and 0x1. Level 3 and above set every bit except 0x20, so no
// level turns on the library's lines or the detailed start line.
DWORD MaskOfLevel(int level) {
    if (level < 1)
        return 0;
    if (level == 1)
        return 0x8;
    if (level == 2)
        return 0xD;
    return 0xFFFFFFDFu;
}

// The POSIX file a path of the program names (Windows form, or already POSIX).
std::string PosixFile(LPCSTR path) {
    // An empty result stands for a null, empty or unmappable path, so callers need only one test.
    if (!path || !path[0])
        return std::string();
    if (path[0] == '/')
        return path;
    std::string posix;
    if (win32::MapWindowsPath(win32::Utf8ToWide(path), posix) != 0)
        return std::string();
    return posix;
}

// The library's own lines go to the server's log only while the LAN-sync log switch is on.
void LibraryLine(int, const char* line) {
    // The acquire load pairs with the exchange that publishes the handle, so a handle seen here is
    // fully constructed. A negative log id counts as no log.
    const CTelvaLogHandle* h = g_VHttpServerLog.holder.load(std::memory_order_acquire);
    if (!g_VHttpServerLog.lanSync.load() || !h || h->m_nLogId < 0)
        return;
    std::string text = line ? line : "";
    // Line ends are stripped here, both "\n" and "\r\n", however many there are.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    VHS_LOG(0x20, L"libwebsockets: %S", text);
}

// One deleter with two overloads serves both OpenSSL types, so every early return frees them.
struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(X509* x) const { X509_free(x); }
};

// Whether both files load and the certificate is the key's.
bool PairUsable(const std::string& cert, const std::string& key) {
    FILE* c = fopen(cert.c_str(), "r");
    if (!c)
        return false;
    std::unique_ptr<X509, KeyDeleter> x(PEM_read_X509(c, nullptr, nullptr, nullptr));
    fclose(c);
    FILE* k = fopen(key.c_str(), "r");
    if (!k)
        return false;
    // Without a callback, OpenSSL takes the last argument as the pass phrase; a null there would
    // make it prompt on the terminal.
    std::unique_ptr<EVP_PKEY, KeyDeleter> p(PEM_read_PrivateKey(k, nullptr, nullptr, const_cast<char*>("")));
    fclose(k);
    return x && p && X509_check_private_key(x.get(), p.get()) == 1;
}

// Makes the missing folders from the top down: for /a/b/c.pem it makes /a, then /a/b, and leaves
// the file itself alone. Folders made here are open to their owner only; existing ones keep their
// mode.
bool MakeFolderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    std::string folder;
    for (size_t at = 1; at != std::string::npos; at = file.find('/', at + 1)) {
        if (at > slash)
            break;
        folder = file.substr(0, at);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Writes through a temporary file of the mode given and renames it over the target, so a
// reader never meets half a file and the key is never readable by others, not even briefly.
bool WritePem(const std::string& path, mode_t mode, const std::function<bool(FILE*)>& write) {
    const std::string temp = path + ".new";
    // A temporary file left by an interrupted run would make the O_EXCL open below fail.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    FILE* f = fdopen(fd, "w");
    if (!f) {
        // The descriptor passes to the stream only when fdopen succeeds, so here it must be closed
        // by hand.
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    const bool ok = write(f);
    // fflush comes first because fsync covers only what has left the stream's buffer. Both must
    // succeed before the rename, or a crash could leave the target name on incomplete data.
    const bool flushed = fflush(f) == 0 && fsync(fileno(f)) == 0;
    fclose(f);
    if (!ok || !flushed || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool MakePair(const std::string& cert, const std::string& key) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> pkey(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, KeyDeleter> x(X509_new());
    if (!pkey || !x)
        return false;
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return false;
    // With the top bit clear, the serial is encoded as a positive number without an extra leading
    // zero byte.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // The number is written into the certificate's own serial field, so the certificate owns it
    // and only the BIGNUM is freed.
    ASN1_INTEGER* number = bn ? BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get())) : nullptr;
    BN_free(bn);
    if (!number)
        return false;
    // The field counts from zero: 2 means X.509 version 3.
    X509_set_version(x.get(), 2);
    // Starting a day in the past lets a peer whose clock runs up to 24 hours behind see the
    // certificate as already valid. The end lies 7300 days ahead, as leap days are not counted.
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 20L * 365 * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Telva LAN peer"), -1, -1, 0);
    // Issuer and subject are the same name because the certificate signs itself. The signature
    // covers all the fields, so any new field must be set before X509_sign.
    X509_set_issuer_name(x.get(), name);
    X509_set_pubkey(x.get(), pkey.get());
    if (X509_sign(x.get(), pkey.get(), EVP_sha256()) <= 0)
        return false;
    if (!MakeFolderOf(key) || !MakeFolderOf(cert))
        return false;
    // The key is written first, and the certificate only if that worked. If the second write
    // fails, an older certificate does not match the new key, so PairUsable rejects the pair and
    // the next preparation makes another.
    return WritePem(key, 0600,
                    [&](FILE* f) {
                        return PEM_write_PrivateKey(f, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
                               1;
                    }) &&
           WritePem(cert, 0644, [&](FILE* f) { return PEM_write_X509(f, x.get()) == 1; });
}

class VHttpServerServiceImpl : public ILanServerService {
public:
    int VHttpServerInitialize(int level, LPCWSTR logFolder, int maxRecords, BOOL saveLog,
                              BOOL append) override {
        // The leading :: is needed: without it the name would find this method again and recurse
        // without end. The same holds for the other two.
        return ::VHttpServerInitialize(level, logFolder, maxRecords, saveLog, append);
    }
    void VHttpServerUninitialize() override { ::VHttpServerUninitialize(); }
    bool VHttpServerPrepareCertificate(LPCSTR certFile, LPCSTR keyFile) override {
        return ::VHttpServerPrepareCertificate(certFile, keyFile);
    }
};

} // namespace

// The four job hooks only write log lines with the thread and job index; they change neither the
// job nor the server.
void CHttpServerBase::OnJobBegin(LONG nJobIndex, FTL::CFJobBase<CHttpServer*>*) {
    VHS_LOG(0x4, L"IFThreadPoolCallBack[0x%x]::OnJobBegin[%d]", static_cast<unsigned>(GetCurrentThreadId()),
            static_cast<int>(nJobIndex));
}

void CHttpServerBase::OnJobEnd(LONG nJobIndex, FTL::CFJobBase<CHttpServer*>*) {
    VHS_LOG(0x4, L"IFThreadPoolCallBack[0x%x]::OnJobEnd[%d]", static_cast<unsigned>(GetCurrentThreadId()),
            static_cast<int>(nJobIndex));
}

void CHttpServerBase::OnJobCancel(LONG nJobIndex, FTL::CFJobBase<CHttpServer*>*) {
    VHS_LOG(0x4, L"IFThreadPoolCallBack[0x%x]::OnJobCancel[%d]", static_cast<unsigned>(GetCurrentThreadId()),
            static_cast<int>(nJobIndex));
}

void CHttpServerBase::OnJobError(LONG nJobIndex, FTL::CFJobBase<CHttpServer*>*, DWORD dwError,
                                 LPCWSTR pszDescription) {
    VHS_LOG(0x8, L"IFThreadPoolCallBack[0x%x]::OnJobError[%d], dwError=%d, pszDesc=%s\n",
            static_cast<unsigned>(GetCurrentThreadId()), static_cast<int>(nJobIndex),
            static_cast<int>(dwError), pszDescription ? pszDescription : L"");
}

void CHttpServerBase::UpdateSettings(int nMaxDownloads, int nMaxAuthenticated, int nKeepAliveSeconds) {
    m_nMaxDownloads = nMaxDownloads;
    m_nMaxAuthenticated = nMaxAuthenticated;
    m_nKeepAliveSeconds = nKeepAliveSeconds;
}

int VHttpServerInitialize(int nDebugLevel, LPCWSTR lpLogFolder, int nMaxRecordNum, BOOL bEnableFileLog,
                          BOOL bAppend) {
    const DWORD mask = MaskOfLevel(nDebugLevel);
    // Library lines stay off after every initialization until the LAN-sync switch is set again.
    g_VHttpServerLog.lanSync.store(FALSE);
    g_VHttpServerLog.mask.store(mask, std::memory_order_relaxed);
    // Without a folder or with file logging off, a handle from an earlier call stays in place.
    if (lpLogFolder && lpLogFolder[0] && bEnableFileLog) {
        std::wstring path = lpLogFolder;
        if (path.back() != L'\\')
            path += L'\\';
        path += kLogName;
        // A path of 2048 characters or more is passed on as null instead of being cut to a
        // different file name.
        auto* handle = new CTelvaLogHandle(path.size() < kLogPathChars ? path.c_str() : nullptr,
                                           nMaxRecordNum, bAppend ? TRUE : FALSE);
        // No server runs yet, so nothing writes through the handle this replaces.
        delete g_VHttpServerLog.holder.exchange(handle, std::memory_order_acq_rel);
    }
    VHttpServerParamTable::Init();
    VHS_LOG(0x4, L"VHttpServerInitialize: DebugLevel=%d, MaxRecordNum=%d, Append=%d, vhttpserverLevel=%d",
            nDebugLevel, nMaxRecordNum, bAppend, static_cast<int>(mask));
    return 0;
}

void VHttpServerUninitialize() {
    VHS_LOG(0x4, L"VHttpServerUninitialize");
    // No server runs any more: nothing writes through the handle that goes here.
    delete g_VHttpServerLog.holder.exchange(nullptr, std::memory_order_acq_rel);
}

bool VHttpServerPrepareCertificate(LPCSTR lpCertFile, LPCSTR lpKeyFile) {
    const std::string cert = PosixFile(lpCertFile);
    const std::string key = PosixFile(lpKeyFile);
    if (cert.empty() || key.empty())
        return false;
    // A pair that loads and matches is kept, so the certificate stays the same from run to run. If
    // either file is missing or they do not match, both are replaced.
    if (PairUsable(cert, key))
        return true;
    if (!MakePair(cert, key)) {
        VHS_LOG(0x8, L"VHttpServerPrepareCertificate failed");
        return false;
    }
    VHS_LOG(0x1, L"VHttpServerPrepareCertificate made a new key");
    // The new pair is read back from disk, so true means that the files themselves load and match.
    return PairUsable(cert, key);
}

int VHttpServerStart(WORD* pPort, int, int nMaxWaitingJobs, int nMaxWorkerThreads, LPCSTR lpCertFile,
                     LPCSTR lpKeyFile, int, void* pContext, VHttpServerCallback pCallback,
                     CHttpServer** ppServer) {
    // The port must be set on entry, since 0 is refused here. The unnamed parameters are ignored.
    if (nMaxWaitingJobs <= 0 || !pPort || *pPort == 0 || !ppServer || !lpCertFile || !lpCertFile[0] ||
        !lpKeyFile || !lpKeyFile[0]) {
        VHS_LOG(0x8, L"VHttpServerStart VHTTPSERVER_ERROR_INVALID_PARAMETER");
        return VHTTPSERVER_ERROR_INVALID_PARAMETER;
    }
    auto* server = new (std::nothrow) CWebSocketServer();
    if (!server) {
        VHS_LOG(0x8, L"VHttpServerStart VHTTPSERVER_ERROR_NOT_ENOUGH_MEMORY");
        return VHTTPSERVER_ERROR_NOT_ENOUGH_MEMORY;
    }
    server->m_nServerType = 2;
    // The sink is set before Start so that lines the library writes while starting can reach the
    // log.
    LwsSetLineSink(&LibraryLine);
    const std::string cert = PosixFile(lpCertFile);
    const std::string key = PosixFile(lpKeyFile);
    // The key has no pass phrase: it is made on this machine and readable by its owner only.
    const int result = server->Start(pPort, TRUE, nMaxWaitingJobs, nMaxWorkerThreads, cert.c_str(),
                                     key.c_str(), nullptr, pContext, pCallback);
    // A failed server is deleted here and *ppServer stays untouched. After success the caller
    // holds the server and gives it back through VHttpServerStop.
    if (result != 0) {
        delete server;
        VHS_LOG(0x8, L"VHttpServerStart Start failed(%d)", result);
        return result;
    }
    *ppServer = server;
    if (g_VHttpServerLog.mask.load() & 0x20)
        VHS_LOG(0x20, L"VHttpServerStart Successfully(type=%d)(port=%d)(ssl=%d)", 2, static_cast<int>(*pPort),
                1);
    else
        VHS_LOG(0x1, L"VHttpServerStart Successfully");
    return 0;
}

int VHttpServerStop(CHttpServer* pServer) {
    if (!pServer)
        return VHTTPSERVER_ERROR_INVALID_PARAMETER;
    // The server is deleted whatever Stop returns, so the caller must drop its pointer even on an
    // error code and must not call this twice for one server.
    const int result = pServer->Stop();
    delete pServer;
    return result;
}

ILanServerService* VHttpServerService() {
    // The one instance is built on the first call and lives until the program ends; callers must
    // not delete it.
    static VHttpServerServiceImpl service;
    return &service;
}
