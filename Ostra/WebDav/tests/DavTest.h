// The fixture of the WebDAV transport's tests: Apache on loopback (its test CA trusted as
// the machine's roots), WebDAV connections opened through the library's export, and a
// local connection on the test's scratch folder for the local side of transfers.
#pragma once

#include "ApacheDav.h"
#include "Cpr.h"
#include "Debug.h"
#include "Ostra.h"
#include "OstraLog.h"
#include "TestEnv.h"
#include "Text.h"
#include "VWin32Connection.h"
#include "WinHttp.h"
#include "WinHttpConnection.h"
#include "WinHttpFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace davtest {

// One progress call.
struct Progress {
    LONGLONG total;
    LONGLONG done;
    DWORD reason;
};

struct ProgressLog {
    std::vector<Progress> calls;
    LONG* cancel = nullptr;
    LONGLONG cancelAt = -1; // sets *cancel once this much is done

    static DWORD WINAPI Routine(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER streamTotal,
                                LARGE_INTEGER streamDone, DWORD stream, DWORD reason, HANDLE source,
                                HANDLE destination, LPVOID data) {
        auto* log = static_cast<ProgressLog*>(data);
        EXPECT_EQ(total.QuadPart, streamTotal.QuadPart);
        EXPECT_EQ(done.QuadPart, streamDone.QuadPart);
        EXPECT_EQ(stream, 1u);
        EXPECT_EQ(source, nullptr);
        EXPECT_EQ(destination, nullptr);
        log->calls.push_back({total.QuadPart, done.QuadPart, reason});
        if (log->cancel && log->cancelAt >= 0 && done.QuadPart >= log->cancelAt)
            *log->cancel = 1;
        return 0;
    }
};

inline std::string Pattern(size_t size, unsigned seed = 7) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) % 251);
    return bytes;
}

class DavTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        ASSERT_TRUE(dav.Start()) << dav.Error();
        cpr::SetDefaultVerifySsl({dav.CaFile(), nullptr});
        m_local = ScratchFolder("local");
        ASSERT_EQ(local.Open(WinPath(m_local).c_str(), L"", L"", 0, 0, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, FALSE),
                  0);
        VSetFileLogMask(0xFFFFFFFF);
        win32test::CaptureDebugOutput(true);
    }
    void TearDown() override {
        for (CVConnection* c : m_open)
            OstraCloseConnection(c, 0);
        m_open.clear();
        // No line of the library may hold the account's password.
        for (const auto& line : win32test::DebugOutput())
            EXPECT_EQ(line.find(L"Dav-Secret-1"), std::wstring::npos) << win32::WideToUtf8(line);
        VSetFileLogMask(0);
        cpr::SetDefaultVerifySsl({});
        TelvaTest::TearDown();
    }

    static std::wstring WinPath(const std::string& posix) {
        std::wstring path = L"Z:" + win32::Utf8ToWide(posix);
        for (auto& c : path)
            if (c == L'/')
                c = L'\\';
        return path;
    }
    std::wstring Url(const std::string& path = "/dav/", bool secure = true) const {
        return win32::Utf8ToWide(secure ? dav.HttpsUrl(path) : dav.HttpUrl(path));
    }

    // OstraOpenConnection for a WebDAV URL: its result; the connection into *out.
    int OpenDav(const std::wstring& url, CVConnection** out, LPCWSTR user = L"ann",
                LPCWSTR password = L"Dav-Secret-1", DWORD flags = 0, LPCWSTR proxyServer = nullptr,
                LPCWSTR proxyUser = nullptr, LPCWSTR proxyPassword = nullptr) {
        *out = nullptr;
        const int code = OstraOpenConnection(OSTRA_CONNECTION_WEBDAV, flags, url.c_str(), user, password, 0,
                                             proxyServer, proxyUser, proxyPassword, nullptr, nullptr, nullptr,
                                             0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             FALSE, nullptr, FALSE, nullptr, nullptr, out, nullptr, nullptr);
        return code;
    }
    // A connection on /dav/ (https unless asked), closed at the end of the test.
    CVWinHttpConnection* Connect(const std::string& path = "/dav/", bool secure = true) {
        CVConnection* c = nullptr;
        EXPECT_EQ(OpenDav(Url(path, secure), &c), 0);
        if (c)
            m_open.push_back(c);
        return dynamic_cast<CVWinHttpConnection*>(c);
    }

    static CVFile* OpenOn(CVConnection* c, const std::wstring& path, DWORD access, DWORD disposition,
                          int* existed = nullptr, int* code = nullptr) {
        CVFile* file = nullptr;
        const int rc = OstraOpenFile(c, 0, path.c_str(), access, 7, disposition, 0, 0, FALSE, nullptr, 1,
                                     nullptr, nullptr, nullptr, 0, nullptr, existed, &file);
        if (code)
            *code = rc;
        return rc == 0 ? file : nullptr;
    }

    // A local file with these bytes, opened for reading; or a new local file for writing.
    CVFile* LocalSource(const std::string& name, const std::string& bytes) {
        std::ofstream(m_local + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
        return OpenOn(&local, L"\\" + win32::Utf8ToWide(name), GENERIC_READ, OPEN_EXISTING);
    }
    CVFile* LocalTarget(const std::string& name) {
        return OpenOn(&local, L"\\" + win32::Utf8ToWide(name), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    }
    std::string LocalBytes(const std::string& name) const {
        std::ifstream in(m_local + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string DavBytes(const std::string& path) const {
        std::string bytes;
        return dav.Read(path, bytes) ? bytes : std::string("<missing>");
    }
    // The requests of one method since the last clear.
    size_t Sent(const std::string& method) const { return dav.Requests(method).size(); }
    std::vector<std::string> Trace() const {
        std::vector<std::string> out;
        for (const auto& r : dav.Requests())
            out.push_back(r.method + " " + r.target);
        return out;
    }
    bool Logged(const std::wstring& text) const {
        for (const auto& line : win32test::DebugOutput())
            if (line.find(text) != std::wstring::npos)
                return true;
        return false;
    }

    telvatest::ApacheDav dav;
    CVWin32Connection local;
    std::string m_local;
    std::vector<CVConnection*> m_open;
};

} // namespace davtest
