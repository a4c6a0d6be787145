// The controller as the local LAN-sync server's answering side: a controller with one
// connection in LAN peer sync (a fake with this PC's identity, the share folders' keys and
// a pair's answers to a peer's file questions), and the calls of the server's event
// callback with the records the server makes. A peer's side of a handshake is sealed with
// OpenSSL of the tests' own (LanPeerCrypto.h), so the controller's cryptography is
// checked against an independent one.
#pragma once

#include "FakePairsFixture.h"
#include "LanPeerCrypto.h"

#include "HttpServerJob.h"
#include "LanAnnouncerService.h"
#include "TelvaDlg.h"
#include "VHttpServerRecords.h"
#include "VHttpServerResponse.h"
#include "WebSocketServerJob.h"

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
