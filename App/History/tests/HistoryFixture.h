// What the history tests share: a data folder, the scripted engine, the debug log captured
// and a look at the database file behind the history's back.
#pragma once

#include "DBLog.h"
#include "DatabaseFixture.h"
#include "FakeNorb.h"

#include "Afx.h"
#include "Debug.h"
#include "PathMap.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace historytest {

using Rows = dbtest::Rows;

// The rows a query of the database file gives, read on a connection of the test's own.
inline Rows Query(const std::string& posixPath, const std::string& sql) {
    dbtest::Connection connection(posixPath);
    return dbtest::Query(connection.Handle(), sql);
}

class HistoryTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_data = ScratchFolder("data");
        m_dataWin = (win32::PosixToWindowsPath(m_data) + L"\\").c_str();
        m_dbPath = m_dataWin + L"FileUpdateLog.db";
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    }
    void TearDown() override {
        SetTelvaDebugMask(0x0003);
        AfxDeleteTempObjects();
        TelvaTest::TearDown();
    }

    std::string Posix(const std::string& name) const { return m_data + "/" + name; }
    void WriteBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(Posix(name), std::ios::binary) << bytes;
    }
    std::string ReadBytes(const std::string& name) const {
        std::ifstream in(Posix(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const {
        struct stat st;
        return stat(Posix(name).c_str(), &st) == 0;
    }
    Rows Stored(const std::string& sql) const { return Query(Posix("FileUpdateLog.db"), sql); }
    static int LogLines(const std::wstring& text) {
        int n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }

    fakenorb::Script m_script;
    std::string m_data;
    CString m_dataWin;
    CString m_dbPath;
};

} // namespace historytest
