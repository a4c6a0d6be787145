// What the benchmarks of the engine's jobs share: the end of a job as its callback tells it, and
// the trees they run between (a local folder, the emulator's NAS folder over HTTPS).
#pragma once

#include "NasEmulator.h"
#include "Norb.h"

#include "Cpr.h"
#include "Text.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace norbbench {

// The end of a job and whether every file of it arrived.
struct JobEnd {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    DWORD status = 0;
    int failed = 0;

    static int Callback(int32_t, void* context, UINT code, DWORD status, int32_t, int32_t, int32_t, LPCWSTR,
                        LPWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, NorbProgressInfo*, int32_t*, int32_t,
                        NorbResumeInfo*, NorbResumeInfo*, int32_t, LONG*, int32_t, int32_t, int32_t, int32_t,
                        int32_t*, DWORD*, NorbThumbnailInfo*, NorbMultiPartList*, HANDLE*, int32_t*, int32_t*,
                        int32_t, LPWSTR) {
        auto* self = static_cast<JobEnd*>(context);
        std::lock_guard guard(self->lock);
        if (code == NORB_COPY_FILE_COMPLETE && status != 0)
            ++self->failed;
        if (code == NORB_JOB_END) {
            self->done = true;
            self->status = status;
            self->ended.notify_all();
        }
        return NORB_PROGRESS_CONTINUE;
    }
};

// The emulator on `folder`/nas, serving Public/Sync (the shares that are there when it starts),
// its certificates trusted by the request layer: whether it started.
inline bool StartNas(telvatest::NasEmulator& nas, const std::string& folder) {
    for (const char* sub : {"/nas", "/nas/shares", "/nas/shares/Public", "/nas/shares/Public/Sync"})
        mkdir((folder + sub).c_str(), 0755);
    if (!nas.Start(folder + "/nas")) {
        fprintf(stderr, "the emulator did not start: %s\n", nas.Error().c_str());
        return false;
    }
    cpr::SetDefaultVerifySsl({nas.Certificates().caFile, nullptr});
    return true;
}

// A tree on a local folder: whether it opened.
inline bool OpenLocalTree(const std::wstring& root, HANDLE& tree) {
    return NorbOpenConnection(0, 2, root.c_str(), L"", L"", 0, L"", L"", L"", L"", L"", L"", 1, 4, L"", L"",
                              L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"", nullptr, FALSE,
                              nullptr, 1, nullptr, 0, &tree, nullptr, nullptr) == 0;
}

// A tree on the emulator's Public/Sync over HTTPS, signed in as its user: whether it opened.
inline bool OpenNasTree(const telvatest::NasEmulator& nas, HANDLE& tree) {
    DWORD timeout = 10000;
    NorbLoginState login{};
    const std::wstring url = win32::Utf8ToWide(nas.HttpsUrl("/Public/Sync"));
    return NorbOpenConnection(4, 0, url.c_str(), L"ann", L"Ann-Secret-1", 0, L"", L"", L"", L"PC-1",
                              L"UUID-1", L"client-7", 1, 4, L"", L"NASUID-0001", L"NASCUID-0001",
                              L"USERCUID-ANN", nullptr, nullptr, L"5.0.0", L"3.1.0", L"TelvaBench/1.0", L"",
                              L"", L"", &timeout, FALSE, &login, 1, nullptr, 0, &tree, nullptr, nullptr) == 0;
}

} // namespace norbbench
