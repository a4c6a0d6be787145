// The fixture of the LAN-peer connection's tests: the test peer on loopback (plain unless a
// test asks for TLS), the library set up with its trust file and client name, LAN-peer
// connections opened through OstraOpenConnection2 and closed after the test, a fake NAS
// connection as the source of downloads whose bytes come from the peer, and a check that
// no key or session id reaches a log line.
#pragma once

#include "FakeNas.h"
#include "LanTestPeer.h"
#include "Ostra.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lanpeertest {

inline const char kKey1[] = "0123456789abcdef0123456789ABCDEF";
inline const char kKey2[] = "Another-Key-Of-32-Bytes-For-sf2!";

struct Progress {
    LONGLONG total;
    LONGLONG done;
    DWORD reason;
};

struct ProgressLog {
    std::vector<Progress> calls;
    static DWORD WINAPI Routine(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                                DWORD reason, HANDLE, HANDLE, LPVOID data) {
        static_cast<ProgressLog*>(data)->calls.push_back({total.QuadPart, done.QuadPart, reason});
        return 0;
    }
};

std::string Pattern(size_t size, unsigned seed = 7);

class LanPeerTest : public telvatest::TelvaTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // What the peer starts with; a test may change it before StartPeer.
    telvatest::LanPeerOptions PeerOptions() const;
    bool StartPeer(const telvatest::LanPeerOptions& options);
    // Sets the library up again (trust file, client name).
    void Initialize(const std::string& trustFile, const char* clientName = nullptr);

    struct OpenArgs {
        std::wstring url;
        const char* uid = "sf1";
        const char* key = kKey1;
        int bits = 256;
        std::wstring path = L"\\dir\\f.bin";
        LONGLONG size = 10;
        FILETIME time = {};
        LPCWSTR cuid = L"nas-cuid";
        DWORD* timeoutMs = nullptr;
        int tag = 42;
    };
    // OstraOpenConnection2 (type 5): its result; the connection is closed by the tear-down.
    int Open(const OpenArgs& args, CVConnection** out);
    // A connection to the test peer that authenticated sf1; null on failure.
    CVConnection* Connect(LPCWSTR cuid = L"nas-cuid");
    // Closes and forgets a connection the fixture opened.
    void Forget(CVConnection* c);

    // A file object on the connection (OstraOpenFile), or null.
    static CVFile* OpenOn(CVConnection* c, const std::wstring& path, DWORD flags = 0, int* code = nullptr);

    int Present(CVConnection* c, const char* uid, const char* key, const std::wstring& path, LONGLONG size,
                int* busy = nullptr, int* status = nullptr);
    static int AuthNum(CVConnection* c);
    static std::wstring SessionId(CVConnection* c);

    // The path of a file below the test's scratch folder: POSIX, and as the program sees it.
    std::string Posix(const std::string& rel) const { return m_scratch + "/" + rel; }
    std::wstring Win(const std::string& rel) const;
    std::string Bytes(const std::string& rel) const;
    void Write(const std::string& rel, const std::string& bytes) const;
    bool Exists(const std::string& rel) const;

    // A download through OstraCopyandMoveFileToPath from the fake NAS file with the peer's
    // file as its alternative source; the resume form when `offset` is not negative.
    int Download(CVConnection* c, CVFile* peerFile, const std::string& destination, LONGLONG size,
                 ProgressLog* progress = nullptr, LONGLONG offset = -1, WCHAR* tempName = nullptr,
                 LONG* cancel = nullptr);

    bool Logged(const std::wstring& text) const;

    telvatest::LanTestPeer peer;
    ostratest::FakeNas nas;
    CVFile* nasFile = nullptr;
    std::vector<CVConnection*> open;
    std::string m_scratch;
};

} // namespace lanpeertest
