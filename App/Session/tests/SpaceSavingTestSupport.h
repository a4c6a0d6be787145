// The set-up of the space-saving tests: a pair whose folder is a sync root of the program's
// own cloud-files library over the platform stand-in, a NAS-like tree of the scripted
// engine, placeholders and fetch requests as the platform makes them, and registry and
// clock helpers.
#pragma once

#include "SessionTestSupport.h"

#include "CloudCopyWait.h"
#include "CloudFileMan.h"
#include "FakeApplication.h"
#include "FakeCloudLibrary.h"
#include "FileBytes.h"
#include "NasFolderRecord.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "CloudFilter.h"
#include "Clock.h"
#include "MachineRecord.h"
#include "Registry.h"
#include "SyncRootManager.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace spacesavingtest {

using sessiontest::SessionTest;

inline constexpr wchar_t kPairKey[] = L"Software\\Vorn\\Telva\\FolderPairInfo\\3";
inline const FILETIME kNasTime{0x5A000000u, 0x01DA0000u};

// What a test's fetch worker does with its request: the session's copy, then the request
// is freed (the controller's worker does the same in the program).
inline DWORD WINAPI RunRequest(LPVOID parameter) {
    auto* request = static_cast<FetchDataRequest*>(parameter);
    if (request->pSession)
        request->pSession->CloudFileCopy(request);
    CloseHandle(request->hThread);
    delete request;
    return 0;
}

inline std::wstring RegText(LPCWSTR keyPath, LPCWSTR name) {
    WCHAR value[512] = {};
    DWORD bytes = sizeof(value) - sizeof(WCHAR);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return L"<no key>";
    const LONG got = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    return got == ERROR_SUCCESS ? std::wstring(value) : L"<none>";
}

inline DWORD RegDword(LPCWSTR keyPath, LPCWSTR name) {
    DWORD value = 0xFFFFFFFF, bytes = sizeof(value);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes);
    RegCloseKey(key);
    return value;
}

inline void SetRegDword(LPCWSTR keyPath, LPCWSTR name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

// Runs `call` on a thread of its own on the manual clock and moves the clock by one second
// each time that thread waits, calling `onStep` with the step's number first: the number of
// steps the call waited.
inline int StepSeconds(const std::function<void()>& call, const std::function<void(int)>& onStep = {}) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    std::atomic<DWORD> threadId{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        threadId = GetCurrentThreadId();
        call();
        done = true;
    });
    int steps = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < giveUp) {
        if (!threadId) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (win32test::ThreadBlocked(threadId, 50) && !done) {
            ++steps;
            if (onStep)
                onStep(steps);
            win32test::AdvanceClock(1000);
        }
    }
    if (!done)
        win32test::SetClockMode(win32test::ClockMode::Scaled(1000));
    worker.join();
    win32test::SetClockMode(win32test::ClockMode::Real());
    return steps;
}

// A pair at work: nothing tells the session to stop.
inline void PairAtWork(CTelvaSession& s, telvatest::FakeConnection& connection) {
    s.m_bIsSyncingPath = s.m_bSyncStatus = s.m_bIsValidSession = 1;
    connection.SetReady(true);
    s.m_nPrivilege = 2;
    s.m_bReadDeletable = s.m_bIsLocked = 0;
    s.m_strVolumePath = s.m_strRegVolumePath;
    s.m_dwSessionErrorCode = 0;
    ASSERT_EQ(s.CheckStopAction(0), 0);
}

class SpaceSaving : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ::mkdir(P("data").c_str(), 0755);
        ::mkdir(P("data/Quick Access").c_str(), 0755);
        m_app.m_programFolder = L"C:\\Program\\";
        m_app.m_dataFolder = W("data") + L"\\";
        telvatest::InstallRealCloudLibrary(ProgramFolder());
        ASSERT_NE(VBindCloudFileLibrary(), nullptr);
        g_pCloudFileMan = &m_cloud;
        m_pair.nUseSpaceSaving = 1;
        m_pair.nSpaceSavingSetting = 1;
        m_pair.strRegPath = kPairKey;
        m_connection.m_strDisplayName = L"Office";
        m_window.m_pfnFetchDataThreadProc = &RunRequest;
        SetTelvaDebugMask(0x1023);
    }
    void TearDown() override {
        if (m_session)
            m_session->Close(FALSE, FALSE, nullptr);
        m_session.reset();
        if (m_nas)
            NorbCloseConnection(&m_nas, 0);
        g_pCloudFileMan = nullptr;
        telvatest::InstallCloudLibrary(ProgramFolder(), "unsupported");
        VBindCloudFileLibrary();
        SessionTest::TearDown();
    }

    // Opens the pair; the library's settling wait after a registration passes on a fast
    // clock.
    CTelvaSession& OpenPair() {
        win32test::SetClockMode(win32test::ClockMode::Scaled(1000));
        CTelvaSession& session = Open();
        win32test::SetClockMode(win32test::ClockMode::Real());
        return session;
    }
    template <class F> auto Fast(F&& call) {
        win32test::SetClockMode(win32test::ClockMode::Scaled(1000));
        auto result = call();
        win32test::SetClockMode(win32test::ClockMode::Real());
        return result;
    }
    static Windows::Storage::Provider::StorageProviderSyncRootInfo Registration(const CString& path) {
        Windows::Storage::StorageFolder folder;
        Windows::Storage::Provider::StorageProviderSyncRootInfo info;
        if (SUCCEEDED(Windows::Storage::StorageFolder::GetFolderFromPath(path.GetString(), folder)))
            Windows::Storage::Provider::StorageProviderSyncRootManager::GetSyncRootInformationForFolder(
                folder, info);
        return info;
    }
    // The pair's NAS folder "/Public" on a NAS-like tree of the scripted engine ("nas" below
    // the scratch folder stands for the NAS's "/").
    void GiveFakeNas(CTelvaSession& s) {
        ::mkdir(P("nas").c_str(), 0755);
        ::mkdir(P("nas/Public").c_str(), 0755);
        m_engine.AddNas(L"http://nas.test:5000", std::wstring(W("nas").GetString()));
        m_nas = telvatest::OpenNasTree(L"http://nas.test:5000");
        ASSERT_NE(m_nas, nullptr);
        telvatest::UseNasFolder(s, L"/Public", m_nas);
    }
    bool Registered() const { return !Registration(W("local")).Id.empty(); }

    // A placeholder of `size` bytes in the local folder (the pair's sync root).
    void Placeholder(const std::string& name, LONGLONG size) {
        ASSERT_EQ(TelvaUtils::CreateCloudFile(FALSE, W("local\\" + name), kNasTime, kNasTime, kNasTime, size),
                  0);
    }
    // A request for the local file as the platform's callback would make it.
    std::unique_ptr<FetchDataRequest> Request(CTelvaSession& s, const std::string& local, LONGLONG offset,
                                              LONGLONG length) {
        auto request = std::make_unique<FetchDataRequest>();
        request->strPath = W(local);
        request->pSession = &s;
        request->hThread = m_thread;
        request->llRequiredOffset = offset;
        request->llRequiredLength = length;
        request->CallbackInfo.llConnectionKey = s.m_hSyncRootConnection;
        request->CallbackInfo.llTransferKey = 77;
        return request;
    }

    telvatest::FakeApplication m_app;
    CloudFileMan m_cloud;
    telvatest::FakeSession m_otherPair;
    HANDLE m_nas = nullptr;
    // Stands for the worker's handle, which the copy only requires to be there.
    HANDLE m_thread = reinterpret_cast<HANDLE>(0x5151);
};

} // namespace spacesavingtest
