// The FTP connection tests' fixture: the library set up, a pyftpdlib server on a fresh
// root with a "pub" folder (accounts ann with every right and reader with read only), a
// local folder with a local connection for the local file objects, and helpers to open
// the FTP connection and its objects through the exports.
#pragma once

#include "Ostra.h"
#include "VConnection.h"
#include "WinInetConnection.h"
#include "WinInetFile.h"

#include "FileBytes.h"
#include "FtpServer.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace ftptest {

// A record on the heap: it holds three long texts.
struct Record {
    Record() : p(new OstraFileInformation()) {}
    ~Record() { delete p; }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    OstraFileInformation* operator->() const { return p; }
    OstraFileInformation* get() const { return p; }
    OstraFileInformation* p;
};

inline std::string Bytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(random());
    return out;
}

inline std::wstring Wide(const std::string& text) {
    return win32::Utf8ToWide(text);
}

class FtpConnectionTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        ASSERT_EQ(OstraInitialize(3, win32::PosixToWindowsPath(Home() + "/logs").c_str(), 0, 1, 0, nullptr,
                                  nullptr, 0),
                  0);
        m_root = ScratchFolder("ftproot");
        m_local = ScratchFolder("local");
        ASSERT_EQ(mkdir((m_root + "/pub").c_str(), 0755), 0);
        ASSERT_TRUE(StartServer(telvatest::FtpServerKind::Pyftpdlib, m_root)) << server.Error();
        local = OpenConnection(0, win32::PosixToWindowsPath(m_local), L"", L"", 0);
        ASSERT_NE(local, nullptr);
    }
    void TearDown() override {
        // A close that fails keeps the object: a connection a test left in that state would
        // outlive it unseen.
        const int open = server.Running() ? server.Sessions() : -1;
        const size_t heard = open > 0 ? server.Journal().size() : 0;
        for (CVConnection* c : m_connections)
            EXPECT_EQ(OstraCloseConnection(c, 0), 0) << "every connection ends with its close";
        m_connections.clear();
        if (open > 0)
            ExpectSessionsEnded(open, heard);
        server.Stop();
        OstraUninitialize();
        TelvaTest::TearDown();
    }

    // Every one of the `open` sessions the server had, ended by its client: a QUIT among the
    // journal's lines after the first `heard`, and no control connection left open.
    void ExpectSessionsEnded(int open, size_t heard) {
        size_t quits = 0;
        int left = -1;
        for (int i = 0; i < 500; ++i) {
            const std::vector<telvatest::FtpJournalEntry> journal = server.Journal();
            quits = 0;
            for (size_t at = heard; at < journal.size(); ++at)
                quits += journal[at].Command() == "QUIT" ? 1 : 0;
            left = server.Sessions();
            if (left == 0 && quits >= static_cast<size_t>(open))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(quits, static_cast<size_t>(open)) << "each session open at the end said QUIT";
        EXPECT_EQ(left, 0) << "and its control connection is closed";
    }

    virtual bool StartServer(telvatest::FtpServerKind kind, const std::string& root) {
        return server.Start(kind, root, {{"ann", "secret"}, {"reader", "pw", "elr"}});
    }

    // A connection by the factory (closed by the tear-down); null with *code on failure.
    CVConnection* OpenConnection(int type, const std::wstring& url, const wchar_t* user,
                                 const wchar_t* password, DWORD flags, int* code = nullptr) {
        CVConnection* c = nullptr;
        const int result = OstraOpenConnection(
            type, flags, url.c_str(), user, password, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, &c, nullptr, nullptr);
        if (code)
            *code = result;
        if (result == 0)
            m_connections.push_back(c);
        return result == 0 ? c : nullptr;
    }
    // The FTP connection at /pub/ with keep-alive and passive data connections.
    CVWinInetConnection* Ftp(const std::string& folder = "/pub/", const wchar_t* user = L"ann",
                             const wchar_t* password = L"secret", DWORD flags = 0x2 | 0x4) {
        int code = 0;
        CVConnection* c = OpenConnection(2, server.WideUrl(folder), user, password, flags, &code);
        EXPECT_EQ(code, 0);
        return dynamic_cast<CVWinInetConnection*>(c);
    }
    // Closes a connection by the export now (the tear-down then leaves it alone).
    int CloseNow(CVConnection* c) {
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), c), m_connections.end());
        return OstraCloseConnection(c, 0);
    }
    // Deletes a connection that can no longer be closed, which the tear-down then leaves alone.
    void Discard(CVConnection* c) {
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), c), m_connections.end());
        delete c;
    }
    std::wstring RootUrl(const std::string& folder = "/pub") const { return server.WideUrl(folder); }

    static int Open(CVConnection* c, const std::wstring& path, DWORD access, DWORD disposition, CVFile** out,
                    DWORD flags = 0) {
        *out = nullptr;
        return OstraOpenFile(c, flags, path.c_str(), access, 7, disposition, 0, 0, FALSE, nullptr, 1, nullptr,
                             nullptr, nullptr, 0, nullptr, nullptr, out);
    }
    // A local file object on a file with these bytes (reading), or on a new file (writing).
    CVFile* LocalSource(const std::string& name, const std::string& bytes) {
        telvatest::WriteFileBytes(m_local + "/" + name, bytes);
        CVFile* file = nullptr;
        EXPECT_EQ(Open(local, L"\\" + Wide(name), GENERIC_READ, OPEN_EXISTING, &file), 0);
        return file;
    }
    CVFile* LocalTarget(const std::string& name) {
        CVFile* file = nullptr;
        EXPECT_EQ(Open(local, L"\\" + Wide(name), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, &file), 0);
        return file;
    }
    std::string LocalBytes(const std::string& name) const {
        return telvatest::ReadFileBytes(m_local + "/" + name);
    }
    std::string ServerBytes(const std::string& path) const { return telvatest::ReadFileBytes(m_root + path); }
    void ServerFile(const std::string& path, const std::string& bytes) const {
        telvatest::WriteFileBytes(m_root + path, bytes);
    }
    void ServerFolder(const std::string& path) const { mkdir((m_root + path).c_str(), 0755); }
    bool ServerHas(const std::string& path) const {
        struct stat st;
        return stat((m_root + path).c_str(), &st) == 0;
    }

    telvatest::FtpServer server;
    std::string m_root;
    std::string m_local;
    CVConnection* local = nullptr;

private:
    std::vector<CVConnection*> m_connections;
};

} // namespace ftptest
