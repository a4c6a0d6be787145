// The set-up of the remote-change tests: an opened pair with its destination cache, whose
// NAS folder "/Public" lies in a NAS tree of the scripted engine ("nas" below the scratch
// folder), a sharing manager that serves the NAS's sync log, and a connection that is up.
// The pair starts past its first polling cycle, valid and with its local folder present.
#pragma once

#include "SessionTestSupport.h"

#include "NasFolderRecord.h"
#include "ScriptedShareManager.h"
#include "TelvaSessionSyncLog.h"

#include "Registry.h"

#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace remotetest {

using Row = telvatest::ScriptedShareManager::SyncLogRow;

// A file time (100 ns since 1601) of whole seconds.
inline constexpr ULONGLONG kBaseTime = 0x01DA00005A000000ull / 10000000ull * 10000000ull;
inline constexpr ULONGLONG Seconds(LONGLONG n) {
    return static_cast<ULONGLONG>(n) * 10000000ull;
}

// What a registry value holds: its type and bytes; type 0 when it is absent.
struct RegValue {
    DWORD type = 0;
    std::vector<BYTE> bytes;
};
inline RegValue ReadRegValue(const CString& keyPath, LPCWSTR name) {
    RegValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        value.bytes.resize(size);
        if (RegQueryValueExW(key, name, nullptr, &type, value.bytes.data(), &size) == ERROR_SUCCESS)
            value.type = type;
    }
    RegCloseKey(key);
    return value;
}
inline std::wstring RegTextOf(const RegValue& value) {
    std::wstring text(reinterpret_cast<const WCHAR*>(value.bytes.data()), value.bytes.size() / sizeof(WCHAR));
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}

inline DWORD RegDwordOf(const RegValue& value) {
    DWORD n = 0xFFFFFFFF;
    if (value.type == REG_DWORD && value.bytes.size() == sizeof(n))
        std::memcpy(&n, value.bytes.data(), sizeof(n));
    return n;
}

class RemoteChangeTest : public sessiontest::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ::mkdir(P("nas").c_str(), 0755);
        ::mkdir(P("nas/Public").c_str(), 0755);
        m_engine.AddNas(L"http://nas.test:5000", std::wstring(W("nas").GetString()));
        m_connection.m_pShareManager = &m_manager;
    }
    void TearDown() override {
        if (m_session && m_session->m_pDownloadActionTable == nullptr) {
            CFileAction* action = nullptr;
            while (m_session->m_SyncDownloadFileActQue.GetDataAtHead(&action, TRUE) == 1)
                CFileActionQueue::DeleteAction(action);
        }
        SessionTest::TearDown();
    }

    // The pair on the NAS tree, ready for a polling cycle; its queued downloads stay in
    // memory where a test can read them.
    CTelvaSession& OpenRemote() {
        CTelvaSession& s = Open();
        m_nas = telvatest::OpenNasTree(L"http://nas.test:5000");
        EXPECT_NE(m_nas, nullptr);
        telvatest::UseNasFolder(s, L"/Public", m_nas);
        m_connection.SetReady(true);
        s.m_bIsValidSession = 1;
        s.m_bLocalRootFolder = 1;
        s.m_nPrivilege = 2;
        s.m_PollState.bFirstCycle = 0;
        s.m_PollState.nPrivilege = 2;
        s.m_pDownloadActionTable = nullptr;
        return s;
    }

    // A file of the NAS folder ("d/f.txt" is "/Public/d/f.txt") with its modified time.
    void NasFile(const std::string& rel, const std::string& bytes, ULONGLONG fileTime = kBaseTime) {
        telvatest::WriteFileBytes(P("nas/Public/" + rel), bytes);
        SetTime(P("nas/Public/" + rel), fileTime);
    }
    static void SetTime(const std::string& posixPath, ULONGLONG fileTime) {
        const CString path = CString(win32::PosixToWindowsPath(posixPath).c_str());
        HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const FILETIME time{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
        SetFileTime(file, nullptr, nullptr, &time);
        CloseHandle(file);
    }
    // The pair's cache entry of a NAS file, as a full cache build would leave it.
    void CacheFile(CTelvaSession& s, const std::string& rel, LONGLONG size, ULONGLONG fileTime) {
        NorbFileInfo nas{};
        nas.llFileSize = size;
        nas.ftLastWriteTime = {static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
        BOOL processed = 0;
        ASSERT_EQ(s.UpdateCache(Cache(rel), CString(L"/Public/") + CString(rel.c_str()), &nas, CString(),
                                CString(), 0, FALSE, FILE_ACTION_ADDED, FALSE, FALSE, nullptr, L"",
                                &processed),
                  0);
    }
    CString Cache(const std::string& rel) const {
        CString path = W("info\\.destcache\\" + rel);
        path.Replace(L'/', L'\\');
        return path;
    }
    std::string ViewFile(const std::string& rel) const { return "info/.view/" + rel + ".file"; }
    void GiveViewEntry(const std::string& rel) { telvatest::WriteFileBytes(P(ViewFile(rel)), ""); }

    // The downloads queued so far, taken from the queue: "action path <old path>".
    std::vector<std::wstring> TakeDownloads() {
        std::vector<std::wstring> out;
        CFileAction* action = nullptr;
        while (m_session->m_SyncDownloadFileActQue.GetDataAtHead(&action, TRUE) == 1) {
            std::wstring line = std::to_wstring(action->Action) + L" " + action->FileName.GetString();
            if (!action->OldFileName.IsEmpty())
                line += L" <" + std::wstring(action->OldFileName.GetString()) + L">";
            out.push_back(line);
            CFileActionQueue::DeleteAction(action);
        }
        return out;
    }

    // One sync-log call of the pair's own folder from `lower` on, up to the pair's learnt
    // index (or `target`).
    int ReadLog(CTelvaSession& s, ULONGLONG lower, BOOL duringInit = FALSE, BOOL fetch = TRUE) {
        return s.ProcessLogEvent(lower, duringInit, fetch, &s.m_bStopPollingThread, nullptr, nullptr,
                                 CString(), CString(), CString());
    }

    telvatest::ScriptedShareManager m_manager;
    HANDLE m_nas = nullptr;
};

} // namespace remotetest
