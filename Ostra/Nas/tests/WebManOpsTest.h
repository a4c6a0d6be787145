// The fixture of the NAS connection's file operations: the transfer fixture with a NAS
// connection logged in at /Public/Sync of the emulator, a local connection on the test's
// local folder for the local file objects, and the full paths of both.
#pragma once

#include "TransferTestSupport.h"

#include "OstraLog.h"
#include "VWin32Connection.h"
#include "WebManConnection.h"

#include <memory>
#include <string>

namespace opstest {

class WebManOpsTest : public xfertest::TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        VSetFileLogMask(0xFFFFFFFF);
        MakeFolders(nas.SharesFolder() + "/Public/Sync/in");
        nasConn = std::make_unique<CVWebManConnection>(L"PC-1", L"UUID-1", L"client-7", L"NASUID-0001",
                                                       L"NASSUID-0001", L"NASCUID-0001", L"USERCUID-ANN", 1,
                                                       L"4.3.0", L"3.1.0", L"TelvaTest/1.0", 0, L"", L"", L"",
                                                       L"", FALSE, nullptr, nullptr);
        int match = -1, retry = 0;
        DWORD timeout = 5000;
        OstraTwoStepInfo twoStep{};
        OstraNASAddressInfo address{};
        ASSERT_EQ(nasConn->Open(UrlRoot().c_str(), L"ann", L"Ann-Secret-1", 0, 0, L"", L"", &match, nullptr,
                                &timeout, &address, &retry, &twoStep, FALSE),
                  0);
        ASSERT_EQ(local.Open(nrxtest::WinPath(m_local).c_str(), L"", L"", 0, 0, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, FALSE),
                  0);
        nas.ClearJournal();
    }
    void TearDown() override {
        for (const auto& e : nas.Journal())
            for (const auto& [name, value] : e.query)
                if (name == "sid")
                    AddSecret(value);
        nasConn.reset();
        VSetFileLogMask(0);
        TransferTest::TearDown();
    }

    // A connection logged in at the NAS's root (the whole NAS); null on failure.
    std::unique_ptr<CVWebManConnection> WholeNas() const {
        auto c = std::make_unique<CVWebManConnection>(L"PC-1", L"UUID-1", L"client-7", L"NASUID-0001",
                                                      L"NASSUID-0001", L"NASCUID-0001", L"USERCUID-ANN", 1,
                                                      L"4.3.0", L"3.1.0", L"TelvaTest/1.0", 0, L"", L"", L"",
                                                      L"", FALSE, nullptr, nullptr);
        int match = -1, retry = 0;
        DWORD timeout = 5000;
        OstraTwoStepInfo twoStep{};
        OstraNASAddressInfo address{};
        const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port);
        if (c->Open(url.c_str(), L"ann", L"Ann-Secret-1", 0, 0, L"", L"", &match, nullptr, &timeout, &address,
                    &retry, &twoStep, FALSE) != 0)
            return nullptr;
        return c;
    }

    std::wstring UrlRoot() const { return L"http://127.0.0.1:" + std::to_wstring(port) + L"/Public/Sync"; }
    // The full path of a name below the connection's root.
    std::wstring Full(const std::wstring& name) const { return UrlRoot() + name; }

    // A local file object on a file with these bytes (reading), or on a new file (writing).
    CVFile* LocalSource(const std::string& name, const std::string& bytes) {
        LocalFile(name, bytes);
        return OpenLocal(name, GENERIC_READ, OPEN_EXISTING);
    }
    CVFile* LocalTarget(const std::string& name) {
        return OpenLocal(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    }
    CVFile* OpenLocal(const std::string& name, DWORD access, DWORD disposition) {
        CVFile* file = nullptr;
        const std::wstring path = L"\\" + win32::Utf8ToWide(name);
        EXPECT_EQ(local.OpenFile(0, path.c_str(), access, FILE_SHARE_READ, disposition, 0, 0, FALSE, nullptr,
                                 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &file),
                  0);
        return file;
    }
    std::string LocalBytes(const std::string& name) const {
        return telvatest::ReadFileBytes(m_local + "/" + name);
    }

    // Journal entries of a function.
    size_t Calls(const std::string& func) const { return RawJournal(func).size(); }

    static std::string Pattern(size_t n) {
        std::string s(n, 0);
        for (size_t i = 0; i < n; ++i)
            s[i] = static_cast<char>(i * 31 % 251);
        return s;
    }

    std::unique_ptr<CVWebManConnection> nasConn;
    CVWin32Connection local;
};

} // namespace opstest
