// What the tests of the cloud-files library share: the scratch folder as a folder pair's
// local folder, its registration, callbacks that record what the library hands on, and a thread that runs a
// call whose waits the test steps through on the manual clock.
#pragma once

#include "TelvaCloudFile.h"

#include "CloudFileTestFiles.h"
#include "CloudFilter.h"
#include "SyncRootManager.h"

#include "FileTestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cloudtest {

constexpr wchar_t kProvider[] = L"VornTelvaCloudProvider";

// One call of a caller callback, copied while it ran.
struct Call {
    char callback = 0; // 'A', 'B' (fetch rows) or 'C' (cancel row)
    CloudFileCallbackInfo info{};
    std::wstring normalizedPath;
    bool hasProcess = false;
    CloudFileProcessInfo process{};
    std::wstring imagePath;
    BYTE params[24] = {}; // the parameter record's bytes as handed over
};

class Recorder {
public:
    // Runs on the callback thread for each fetch (after it is recorded).
    std::function<void(const CloudFileCallbackInfo&, const CloudFileFetchParams&)> answer;

    bool WaitFor(size_t count) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_calls.size() >= count; });
    }
    std::vector<Call> Calls() {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

    static void CALLBACK FetchA(const CloudFileCallbackInfo* info, const void* params) {
        Record('A', info, params);
    }
    static void CALLBACK FetchB(const CloudFileCallbackInfo* info, const void* params) {
        Record('B', info, params);
    }
    static void CALLBACK CancelC(const CloudFileCallbackInfo* info, const void* params) {
        Record('C', info, params);
    }

private:
    static void Record(char which, const CloudFileCallbackInfo* info, const void* params) {
        auto* self = static_cast<Recorder*>(info->lpCallbackContext);
        Call c;
        c.callback = which;
        c.info = *info;
        c.normalizedPath = info->lpNormalizedPath ? info->lpNormalizedPath : L"";
        if (info->pProcessInfo) {
            c.hasProcess = true;
            c.process = *info->pProcessInfo;
            c.imagePath = info->pProcessInfo->lpImagePath ? info->pProcessInfo->lpImagePath : L"";
        }
        memcpy(c.params, params, which == 'C' ? sizeof(CloudFileCancelParams) : sizeof(CloudFileFetchParams));
        {
            std::lock_guard guard(self->m_lock);
            self->m_calls.push_back(c);
        }
        self->m_changed.notify_all();
        if (which != 'C' && self->answer)
            self->answer(*info, *static_cast<const CloudFileFetchParams*>(params));
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};

// Runs `call` on a thread of its own under the manual clock and moves the clock by
// `stepMs` each time that thread waits on it, until the call returns. The number of waits.
inline int StepThroughWaits(const std::function<HRESULT()>& call, HRESULT& result, DWORD stepMs = 1000) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    std::atomic<DWORD> threadId{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        threadId = GetCurrentThreadId();
        result = call();
        done = true;
    });
    int waits = 0;
    // A call that neither waits nor returns within 20 s of real time is a fault: the
    // clock is let run then, so that the thread ends and the counts show it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < giveUp) {
        if (!threadId)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else if (win32test::ThreadBlocked(threadId, 50)) {
            win32test::AdvanceClock(stepMs);
            ++waits;
        }
    }
    if (!done)
        win32test::SetClockMode(win32test::ClockMode::Scaled(1000));
    worker.join();
    win32test::SetClockMode(win32test::ClockMode::Real());
    return waits;
}

class LibraryTest : public filetest::FileTest {
protected:
    void TearDown() override {
        if (key != -1) {
            EXPECT_EQ(vcDisconnectSyncRoot(&key), S_OK);
        }
        FileTest::TearDown();
    }

    // Registers a folder as this provider's root for the account "ann"; the library's
    // settling wait passes on a fast clock.
    HRESULT Register(const std::wstring& path, LPCWSTR displayName = nullptr, LPCWSTR icon = nullptr) {
        win32test::SetClockMode(win32test::ClockMode::Scaled(1000));
        const HRESULT hr = vcRegisterSyncRoot(path.c_str(), kProvider, L"ann", displayName, icon);
        win32test::SetClockMode(win32test::ClockMode::Real());
        return hr;
    }
    // The registration the platform holds for a folder.
    static Windows::Storage::Provider::StorageProviderSyncRootInfo Registration(const std::wstring& path) {
        Windows::Storage::StorageFolder folder;
        Windows::Storage::Provider::StorageProviderSyncRootInfo info;
        if (SUCCEEDED(Windows::Storage::StorageFolder::GetFolderFromPath(path, folder)))
            Windows::Storage::Provider::StorageProviderSyncRootManager::GetSyncRootInformationForFolder(
                folder, info);
        return info;
    }
    // Registers the pair's folder and connects it with the recorder's fetch and cancel rows.
    void RegisterAndConnect() {
        ASSERT_EQ(Register(W()), S_OK);
        const CloudFileCallbackEntry table[] = {{0, Recorder::FetchA}, {1, Recorder::CancelC}, {-1, nullptr}};
        ASSERT_EQ(vcConnectSyncRoot(W().c_str(), table, &recorder, &key), S_OK);
    }

    static PlaceholderRecord FileRecord(LPCWSTR name, LONGLONG size,
                                        DWORD attributes = FILE_ATTRIBUTE_ARCHIVE) {
        PlaceholderRecord r{};
        r.dwFileAttributes = attributes;
        r.ftLastWriteTime = {0x12345678u, 0x01D9A000u};
        r.ftCreationTime = r.ftLastWriteTime;
        r.ftLastAccessTime = r.ftLastWriteTime;
        r.llFileSize = size;
        r.lpFileIdentity = name;
        r.dwIdentityLength = static_cast<DWORD>((wcslen(name) + 1) * sizeof(WCHAR));
        return r;
    }

    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    Recorder recorder;
    LONGLONG key = -1;
};

} // namespace cloudtest
