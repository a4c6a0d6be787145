// What the tests of jobs share: a recorder that serves as a job's progress callback (its
// context), keeps every call with the thread it came on, answers as a test tells it, and
// lets the test wait (bounded) for the job's end; and the start of a job from its blocks.
// A job has ended once the engine has let go of it, not when its last report arrives: the
// report is still running then, and the scripted engine records it only once it returns.
#pragma once

#include "Norb.h"
#include "WinError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norbtest {

struct JobStep {
    UINT code;
    DWORD status;
    int32_t kind;
    std::wstring source, view, dest, sourceCache, destCache;
    LONGLONG fileSize, fileDone;
    std::thread::id thread;
    int32_t changeKind; // 1 added, 2 modified, 3 removed, 0 none
    int32_t moveFlag;   // a rename's parts: 1 when the item changed folders
    // The job's figures as the report gave them.
    DWORD foldersDone = 0, filesDone = 0, filesSkipped = 0;
    LONGLONG jobFiles = 0, jobBytes = 0;
};

class JobRecorder {
public:
    JobRecorder() = default;
    JobRecorder(const JobRecorder&) = delete;
    JobRecorder& operator=(const JobRecorder&) = delete;
    // A job that was started with this recorder calls it until its end: a recorder never
    // goes before that (bounded), nor before the engine is done with the job, so that no
    // record of this test's job lands among the next test's.
    ~JobRecorder() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::unique_lock lock(m_lock);
        if (!m_started)
            return;
        m_changed.wait_until(lock, until, [&] { return m_ended && m_inside.load() == 0; });
        lock.unlock();
        LetGo(until);
    }

    // Answers by code (and source path; an empty path: any path of that code).
    void Answer(UINT code, int answer, const std::wstring& source = {}) {
        std::lock_guard lock(m_lock);
        m_answers[{code, source}] = answer;
    }
    // Runs on the job's thread before the answer, with the step; may answer itself
    // (return >= 0) and may fill the callback's out records.
    std::function<int(const JobStep&, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR)> hook;
    // Runs on the job's thread first: a non-empty answer becomes the report's destination.
    std::function<std::wstring(const JobStep&)> rewriteDest;

    static int Callback(int32_t, void* context, UINT code, DWORD status, int32_t kind, int32_t, int32_t,
                        LPCWSTR src, LPWSTR view, LPCWSTR dest, LPCWSTR srcCache, LPCWSTR destCache,
                        LPWSTR lanUrl, NorbProgressInfo* progress, int32_t*, int32_t, NorbResumeInfo* resume,
                        NorbResumeInfo*, int32_t changeKind, LONG*, int32_t, int32_t moveFlag, int32_t,
                        int32_t, int32_t*, DWORD*, NorbThumbnailInfo* thumbnails, NorbMultiPartList* batch,
                        HANDLE* lan, int32_t*, int32_t*, int32_t, LPWSTR) {
        auto* self = static_cast<JobRecorder*>(context);
        JobStep step{code,
                     status,
                     kind,
                     src ? src : L"",
                     view ? view : L"",
                     dest ? dest : L"",
                     srcCache ? srcCache : L"",
                     destCache ? destCache : L"",
                     progress ? progress->llFileSize : 0,
                     progress ? progress->llFileDone : 0,
                     std::this_thread::get_id(),
                     changeKind,
                     moveFlag};
        if (progress) {
            step.foldersDone = progress->dwFoldersDone;
            step.filesDone = progress->dwFilesDone;
            step.filesSkipped = progress->dwFilesSkipped;
            step.jobFiles = progress->llJobFiles;
            step.jobBytes = progress->llJobBytes;
        }
        if (self->m_inside.fetch_add(1) != 0)
            self->m_overlapped = true;
        // The step is known before the hook runs, so a test may wait for it while the hook
        // holds the job.
        {
            std::lock_guard lock(self->m_lock);
            if (self->m_ended)
                self->m_afterEnd = true;
            self->m_steps.push_back(step);
            if (code == NORB_JOB_END)
                self->m_ended = true;
            // Told under the lock: the recorder may go as soon as its job's last call is done.
            self->m_changed.notify_all();
        }
        if (batch)
            self->Batch(code, *batch);
        // An import job's destination is the program's to rewrite (a buffer of the longest path).
        if (self->rewriteDest && dest) {
            const std::wstring to = self->rewriteDest(step);
            if (!to.empty() && to.size() < NORB_MAX_PATH_TEXT)
                std::copy(to.c_str(), to.c_str() + to.size() + 1, const_cast<LPWSTR>(dest));
        }
        int answer = -1;
        if (self->hook)
            answer = self->hook(step, resume, thumbnails, lan, lanUrl);
        if (answer < 0) {
            std::lock_guard lock(self->m_lock);
            auto it = self->m_answers.find({code, step.source});
            if (it == self->m_answers.end())
                it = self->m_answers.find({code, std::wstring()});
            answer = it == self->m_answers.end() ? 0 : it->second;
        }
        {
            std::lock_guard lock(self->m_lock);
            self->m_inside.fetch_sub(1);
            self->m_changed.notify_all();
        }
        return answer;
    }

    // The names a batch offer of the engine (131, 135, 136) is answered with, the current
    // file's first, as the program fills the list; and what each file of a batch came to,
    // by name, as its completion reported it (the list is then freed, as the program does).
    std::vector<std::wstring> batchNames;
    std::vector<std::pair<std::wstring, DWORD>> BatchOutcomes() const {
        std::lock_guard lock(m_lock);
        return m_batchOutcomes;
    }

    // The job runs with this recorder (the one-folder copy, on the caller's thread, does not).
    void Started(HANDLE job) {
        std::lock_guard lock(m_lock);
        m_started = true;
        m_job = job;
    }

    // Waits for the job's last report and for the engine to let go of the job: false when
    // either did not come in time.
    bool WaitEnd(int ms = 120000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        {
            std::unique_lock lock(m_lock);
            if (!m_changed.wait_until(lock, until, [&] { return m_ended; }))
                return false;
        }
        return LetGo(until);
    }
    // Waits for a step of this code.
    bool WaitCode(UINT code, int ms = 20000) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            return std::any_of(m_steps.begin(), m_steps.end(),
                               [&](const JobStep& s) { return s.code == code; });
        });
    }

    std::vector<JobStep> Steps() const {
        std::lock_guard lock(m_lock);
        return m_steps;
    }
    // The codes in order, progress reports (22) left out.
    std::vector<UINT> Codes(bool withProgress = false) const {
        std::vector<UINT> codes;
        for (const JobStep& s : Steps())
            if (withProgress || s.code != NORB_COPY_FILE_PROGRESS)
                codes.push_back(s.code);
        return codes;
    }
    std::vector<JobStep> Of(UINT code) const {
        std::vector<JobStep> of;
        for (const JobStep& s : Steps())
            if (s.code == code)
                of.push_back(s);
        return of;
    }
    // A report arrived while another of the same job was still running, or after its end.
    bool Overlapped() const { return m_overlapped; }
    bool ReportedAfterEnd() const {
        std::lock_guard lock(m_lock);
        return m_afterEnd;
    }
    // All reports came on one thread, not the test's.
    bool OnOneJobThread() const {
        const auto steps = Steps();
        return !steps.empty() && steps.front().thread != std::this_thread::get_id() &&
               std::all_of(steps.begin(), steps.end(),
                           [&](const JobStep& s) { return s.thread == steps.front().thread; });
    }

private:
    // Waits until the engine names the job no more, which it does once the job's thread has
    // left its last report. The engine tells no one of that, so it is asked (letting go of a
    // pause is all the question does to a job that has reported its end).
    bool LetGo(std::chrono::steady_clock::time_point until) {
        HANDLE job = nullptr;
        {
            std::lock_guard lock(m_lock);
            job = m_job;
        }
        if (!job)
            return true;
        while (NorbPauseJob(job, FALSE) != ERROR_INVALID_HANDLE) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void Batch(UINT code, NorbMultiPartList& list) {
        if ((code == 131 || code == 135 || code == 136) && !batchNames.empty()) {
            list.ppEntries = static_cast<NorbMultiPartEntry**>(
                std::calloc(batchNames.size() + 1, sizeof(NorbMultiPartEntry*)));
            for (size_t i = 0; i < batchNames.size(); ++i) {
                list.ppEntries[i] =
                    static_cast<NorbMultiPartEntry*>(std::calloc(1, sizeof(NorbMultiPartEntry)));
                wcsncpy(list.ppEntries[i]->szName, batchNames[i].c_str(), NORB_RESUME_NAME_CHARS - 1);
            }
            list.nCount = static_cast<int32_t>(batchNames.size());
        } else if ((code == NORB_COPY_FILE_COMPLETE || code == NORB_REMOVE_FILE_COMPLETE) && list.ppEntries) {
            std::lock_guard lock(m_lock);
            for (int i = 0; i < list.nCount; ++i) {
                m_batchOutcomes.emplace_back(list.ppEntries[i]->szName, list.ppEntries[i]->dwFailure);
                std::free(list.ppEntries[i]);
            }
            std::free(list.ppEntries);
            list.ppEntries = nullptr;
            list.nCount = 0;
        }
    }

    std::vector<std::pair<std::wstring, DWORD>> m_batchOutcomes;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::pair<UINT, std::wstring>, int> m_answers;
    std::vector<JobStep> m_steps;
    std::atomic<int> m_inside{0};
    std::atomic<bool> m_overlapped{false};
    bool m_ended = false;
    bool m_afterEnd = false;
    bool m_started = false;
    HANDLE m_job = nullptr;
};

// A job's five blocks (empty paths: no block) and the rest of what it is started with.
struct JobBlocks {
    std::wstring path[5];
    std::wstring aux[5];
    HANDLE tree[5] = {};
    std::wstring viewSuffix;
    std::wstring sourceMarker, destMarker;
    DWORD minResume = 0;
    DWORD high = 0;
};

inline int StartJob(JobRecorder& recorder, DWORD low, const JobBlocks& b, HANDLE& job) {
    job = nullptr;
    const int code = NorbCreateJob(&job, L"No Name", 0, b.path[0].c_str(), b.path[1].c_str(),
                                   b.path[2].c_str(), b.path[3].c_str(), b.path[4].c_str(), b.aux[0].c_str(),
                                   b.aux[1].c_str(), b.aux[2].c_str(), b.aux[3].c_str(), b.aux[4].c_str(),
                                   b.viewSuffix.c_str(), b.sourceMarker.c_str(), b.destMarker.c_str(),
                                   b.minResume, low, b.high, -1, 0, 0, 0, 0, JobRecorder::Callback, &recorder,
                                   b.tree[0], b.tree[1], b.tree[2], b.tree[3], b.tree[4], 0, L"", L"PC-1");
    if (code == 0)
        recorder.Started(job);
    return code;
}

// Runs a job to its end (bounded); false when it did not start or end.
inline bool RunJob(JobRecorder& recorder, DWORD low, const JobBlocks& b) {
    HANDLE job = nullptr;
    const int code = StartJob(recorder, low, b, job);
    EXPECT_EQ(code, 0);
    if (code != 0)
        return false;
    const bool ended = recorder.WaitEnd();
    EXPECT_TRUE(ended) << "the job ends";
    return ended;
}

// The one-folder copy with the recorder as its callback.
inline BOOL UpdateDir(JobRecorder& recorder, const std::wstring& src, HANDLE srcTree,
                      const std::wstring& dest, HANDLE destTree, std::wstring view, HANDLE viewTree,
                      const std::wstring& destCache, HANDLE destCacheTree, int32_t& settled, DWORD& error,
                      LONG* cancel = nullptr) {
    view.resize(NORB_MAX_PATH_TEXT, L'\0');
    return NorbUpdateDir(src.c_str(), view.data(), dest.c_str(), nullptr, destCache.c_str(), srcTree, 0,
                         viewTree, 0, destTree, 0, nullptr, 0, destCacheTree, 0, 1, L"", cancel,
                         JobRecorder::Callback, &recorder, 0, 0, &settled, &error);
}

// Writes the time (a POSIX time) and size record of the existing entry at `path` of a view or
// cache tree: false when the entry cannot be opened or the record not written.
inline bool WriteRecord(HANDLE tree, const std::wstring& path, time_t when, LONGLONG size) {
    HANDLE entry = nullptr;
    if (NorbOpenFile4(path.c_str(), 2, GENERIC_WRITE, 7, OPEN_ALWAYS, 0, tree, FALSE, TRUE, L"", nullptr,
                      &entry) != 0)
        return false;
    auto info = std::make_unique<NorbViewFileInfo>();
    const ULONGLONG ticks = (static_cast<ULONGLONG>(when) + 11644473600ULL) * 10000000ULL;
    info->ftLastWriteTime = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    info->llFileSize = size;
    const bool written = NorbSetViewFileInfo(info.get(), entry, NORB_VIEW_TIME | NORB_VIEW_SIZE) == 0;
    NorbCloseFile(&entry);
    return written;
}

} // namespace norbtest
