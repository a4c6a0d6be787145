// The set-up of the dispatch and executor tests: the intake set-up of a pair that may work
// (valid, connected, special-character names off so that the job flags show only what a
// case sets), the application the job starts need, a pool of dispatch slots, and actions
// with their own contexts between the pair's local folder and its NAS tree (a second local
// tree). Dispatch threads and jobs are waited for, bounded, before the session goes.
#pragma once

#include "IntakeTestSupport.h"

#include "FakeApplication.h"

#include "Clock.h"

#include <memory>

namespace sessiontest {

// An action with a context of its own, as a dispatch slot holds one.
struct TestAction {
    CFileAction action;
    CActionContext context;
    TestAction() {
        action.Reset();
        context.Reset();
        action.pContext = &context;
    }
    ~TestAction() { action.pContext = nullptr; }
    TestAction(const TestAction&) = delete;
    TestAction& operator=(const TestAction&) = delete;
};

class ActionTest : public IntakeTest {
protected:
    void TearDown() override {
        win32test::SetClockMode(win32test::ClockMode::Real());
        if (m_session) {
            WaitQuiet(*m_session);
            // The jobs' last reports wake the action threads through the event: they end
            // before the test takes its event back.
            m_session->m_BackManager.DrainJobs();
            m_session->m_hDownloadEvent = nullptr;
        }
        if (m_downloadEvent)
            CloseHandle(m_downloadEvent);
        IntakeTest::TearDown();
    }

    // The pair, ready to work, without its action tables unless asked.
    CTelvaSession& OpenLive(bool withTable = false) {
        m_connection.m_bSpecialCharFileSetting = FALSE;
        SetTelvaDebugMask(TELVA_LOG_ERROR | 0x2 | TELVA_LOG_INFO | TELVA_LOG_DETAIL);
        CTelvaSession& s = OpenIntake(withTable);
        s.m_bIsValidSession = 1;
        m_connection.SetReady(true);
        m_downloadEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        s.m_hDownloadEvent = m_downloadEvent;
        m_window.m_unUploadLimit = 8;
        m_window.m_unDownloadLimit = 8;
        m_window.m_unFolderFirstLimit = 8;
        m_window.SetActionSlots(4, [] { return new CActionContext; });
        return s;
    }

    // A NAS path of the pair's NAS tree ("d\\f.txt").
    CString N(const std::string& rel) const {
        CString path = W("nas\\" + rel);
        path.Replace(L'/', L'\\');
        return path;
    }
    void TouchNas(const std::string& rel, const std::string& bytes = "") {
        telvatest::WriteFileBytes(P("nas/" + rel), bytes);
    }

    // An upload of a local path to the NAS tree (one destination), or a download of a NAS
    // path to the local folder.
    void Upload(TestAction& a, CTelvaSession& s, DWORD code, const std::string& rel, BOOL isDir = FALSE) {
        a.action.Action = code;
        a.action.FileName = L(rel);
        a.action.IsDir = isDir;
        a.context.pSrcPathInfo = s.GetPathInfoSlot(&s.m_MonitoredPathInfo);
        a.context.pDestPathInfo = s.GetPathInfoSlot(&s.m_DestPathInfo);
        a.context.pViewPathInfo = s.GetPathInfoSlot(&s.m_ViewPathInfo);
        a.context.SyncType = 1;
        a.context.AryDestination.Add(N(rel));
        a.context.AryView.Add(s.MapLocalToView(L(rel), isDir));
    }
    void Download(TestAction& a, CTelvaSession& s, DWORD code, const std::string& rel, BOOL isDir = FALSE) {
        a.action.Action = code;
        a.action.FileName = N(rel);
        a.action.IsDir = isDir;
        a.context.pSrcPathInfo = s.GetPathInfoSlot(&s.m_DestPathInfo);
        a.context.pDestPathInfo = s.GetPathInfoSlot(&s.m_MonitoredPathInfo);
        a.context.pViewPathInfo = s.GetPathInfoSlot(&s.m_ViewPathInfo);
        a.context.SyncType = 2;
        a.context.IsDuringRestore = 1;
        a.context.AryDestination.Add(L(rel));
        a.context.AryView.Add(s.MapLocalToView(L(rel), isDir));
    }
    // A queued copy of an action, for the stores the action threads drain.
    static CFileAction* Queued(const TestAction& a) {
        auto* action = new CFileAction;
        action->Reset();
        action->CopyFrom(&a.action);
        auto* context = new CActionContext;
        context->Reset();
        context->CopyFrom(&a.context);
        action->pContext = context;
        return action;
    }

    // The pair's dispatch threads and jobs have ended (bounded).
    static void WaitQuiet(CTelvaSession& s) {
        for (int i = 0; i < 2000 && (s.m_unRunningDispatchThreads != 0 || s.m_unRunningJobs != 0); ++i)
            Sleep(5);
    }

    size_t Jobs() const { return m_engine.JobCreations().size(); }
    fakenorb::JobCreation LastJob() const {
        const auto jobs = m_engine.JobCreations();
        return jobs.empty() ? fakenorb::JobCreation{} : jobs.back();
    }
    size_t FolderCalls() const {
        size_t n = 0;
        for (const auto& call : m_engine.JobCallbacks())
            n += call.code == NORB_COPY_DIR_ENTER;
        return n;
    }

    telvatest::FakeApplication m_app;
    HANDLE m_downloadEvent = nullptr;
};

} // namespace sessiontest
