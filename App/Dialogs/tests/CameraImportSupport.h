// What the import worker's tests share: the worker with its wizard answered by the test and
// its error boxes recorded, the main window as the worker meets it (it makes the copy
// windows on its own thread, keeps the notices and hears of the worker's end), and a run
// of the worker to its end. Every wait is bounded; a test program includes this once.
#pragma once

#include "CameraImportConfigDlg.h"
#include "CameraImportThread.h"
#include "CopyDlg.h"
#include "MessagePump.h"
#include "NoticeRecord.h"

#include "MainWindowService.h"
#include "SessionService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace importtest {

class TestImportThread : public CCameraImportThread {
    DECLARE_DYNCREATE(TestImportThread)
public:
    static inline INT_PTR s_wizardResult = IMPORT_WIZARD_IMPORT;
    static inline CameraImportChoices s_choices;
    static inline std::vector<std::pair<UINT, UINT>> s_messages;
    static inline std::atomic<int> s_wizards{0};

    static void Reset() {
        s_wizardResult = IMPORT_WIZARD_IMPORT;
        s_choices = {};
        s_messages.clear();
        s_wizards = 0;
    }

protected:
    INT_PTR RunWizard(CCameraImportConfigDlg&, CameraImportChoices& choices) override {
        ++s_wizards;
        choices = s_choices;
        return s_wizardResult;
    }
    void ShowImportMessage(UINT titleId, UINT textId) override { s_messages.emplace_back(titleId, textId); }
};
IMPLEMENT_DYNCREATE(TestImportThread, CCameraImportThread)

struct Notice {
    std::wstring title, text, path;
    WPARAM open;
};

class MainStandIn : public CWnd {
public:
    std::vector<Notice> notices;
    std::vector<CCopyModelessDlg*> shown;
    int ended = -1;
    HWND active = nullptr;

protected:
    afx_msg LRESULT OnShow(WPARAM, LPARAM lParam) {
        auto* window = reinterpret_cast<CCopyModelessDlg*>(lParam);
        EXPECT_TRUE(window->Create(IDD_COPY_PROGRESS, nullptr));
        window->ShowWindow(SW_SHOW);
        shown.push_back(window);
        return 0;
    }
    afx_msg LRESULT OnNotice(WPARAM wParam, LPARAM lParam) {
        std::unique_ptr<NoticeRecord> record(reinterpret_cast<NoticeRecord*>(lParam));
        notices.push_back({record->szTitle, record->szText, record->szPath, wParam});
        return 0;
    }
    afx_msg LRESULT OnActive(WPARAM wParam, LPARAM lParam) {
        active = wParam ? reinterpret_cast<CWnd*>(lParam)->GetSafeHwnd() : nullptr;
        return 0;
    }
    afx_msg LRESULT OnEnded(WPARAM wParam, LPARAM) {
        ended = static_cast<int>(wParam);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(MainStandIn, CWnd)
ON_MESSAGE(WM_IMPORT_SHOW_COPY_WINDOW, &MainStandIn::OnShow)
ON_MESSAGE(WM_COPY_NOTIFICATION, &MainStandIn::OnNotice)
ON_MESSAGE(WM_COPY_ACTIVE_WINDOW, &MainStandIn::OnActive)
ON_MESSAGE(WM_USER + 1503, &MainStandIn::OnEnded)
END_MESSAGE_MAP()

// Runs a worker to its end (bounded), serving its copy windows on this thread; false when
// it did not end. `runningCopies` gets the copies it still counted at its end.
inline bool RunImportWorker(MainStandIn& main, IMainWindowService* window, ISessionService* session,
                            const std::wstring& drive, BOOL fromTray,
                            const std::function<void(TestImportThread&)>& whileRunning, int* runningCopies) {
    main.ended = -1;
    auto* thread = static_cast<TestImportThread*>(
        AfxBeginThread(RUNTIME_CLASS(TestImportThread), THREAD_PRIORITY_NORMAL, 20000000, CREATE_SUSPENDED));
    if (!thread)
        return false;
    thread->m_bAutoDelete = FALSE;
    thread->m_hMainWnd = main.m_hWnd;
    thread->m_pMainWindow = window;
    thread->m_strDrive = drive.c_str();
    thread->m_bDeviceImportRequest = fromTray;
    thread->m_pImportSession = session;
    thread->ResumeThread();
    if (whileRunning)
        whileRunning(*thread);
    const bool ended = telvatest::PumpMessagesUntil([&] { return main.ended >= 0; }, 60);
    EXPECT_TRUE(ended) << "the worker tells the main window its end";
    if (ended) {
        EXPECT_EQ(::WaitForSingleObject(thread->m_hThread, 30000), WAIT_OBJECT_0);
    }
    if (runningCopies)
        *runningCopies = thread->GetRunningCopies();
    // A worker that did not end is left: its copy windows may still use it.
    if (ended)
        delete thread;
    return ended;
}

} // namespace importtest
