// The share-link dialog on its own thread's test: the dialog with its two pages over a
// pair of a fake connection whose sharing manager is the caller's (the scripted one, or the
// real one against the emulator), its local folder a scratch folder with the items the test
// makes. RunShown runs the dialog and calls the step once the link was made and the mail
// page shows; OnNextBox answers the next message box that opens and keeps its text. Every
// wait is bounded: a step that leaves the dialog open ends it with -2, a box that never
// comes is given up after 30 s.
#pragma once

#include "ShareFileAndEmail.h"
#include "ShareFileMainDlg.h"
#include "ShareLinkResource.h"
#include "ShareSettingsUpdate.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakePromptDialogs.h"
#include "FakeSession.h"
#include "TelvaMessageBoxDlg.h"

#include "Files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sharelinktest {

using win32test::UiDriver;

// A POSIX path as the program names it ("Z:\..."), with its trailing backslash.
inline CString WindowsFolder(const std::string& posix) {
    CString path = L"Z:";
    path += win32::Utf8ToWide(posix).c_str();
    path.Replace(L'/', L'\\');
    if (path.Right(1) != L"\\")
        path += L"\\";
    return path;
}

struct SeenBox {
    std::wstring text, title;
    bool seen = false;
};

class ShareLinkDialogTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_posixFolder = ScratchFolder("local");
        m_local = WindowsFolder(m_posixFolder);
        FolderPairInfo pair;
        pair.strMonitoredPath = m_local;
        pair.unSessionID = 1;
        m_session = std::make_unique<telvatest::FakeSession>(&m_connection, pair);
        wcsncpy(m_session->GetMonitoredPathInfo()->szConnectPath, m_local, SYNC_PATH_INFO_PATH_CHARS - 1);
        wcsncpy(m_session->GetDestPathInfo()->szConnectPath, L"/Public/Sync/", SYNC_PATH_INFO_PATH_CHARS - 1);
        m_session->GetDestPathInfo()->wPathSymbol = L'/';
        m_session->GetMonitoredPathInfo()->wPathSymbol = L'\\';
        m_window.SetSessionValid(m_session.get(), true);
        m_connection.m_strCurrentAddress = L"192.168.1.5";
        CShareFileMainDlg::SetTimeZoneBiasForTests(nullptr);
    }
    void TearDown() override {
        m_dlg.reset();
        m_window.SetSessionValid(m_session.get(), false);
        ControlTest::TearDown();
    }

    void MakeFile(const std::string& relative) {
        const std::string path = m_posixFolder + "/" + relative;
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_TRUE(f) << path;
        fputs("data", f);
        fclose(f);
    }
    void MakeFolder(const std::string& relative) {
        ASSERT_EQ(::mkdir((m_posixFolder + "/" + relative).c_str(), 0755), 0);
    }

    // A fresh dialog with the items (kind 1 a folder) and its two pages.
    void NewDialog(const std::vector<std::pair<CString, int>>& items) {
        m_dlg = std::make_unique<CShareFileMainDlg>();
        m_mail = std::make_unique<CShareFileAndEmail>(m_dlg.get());
        m_settings = std::make_unique<CShareSettingsUpdate>(m_dlg.get());
        for (const auto& [name, kind] : items) {
            m_dlg->m_Items.Add(name, kind);
            ++(kind == SHARE_ITEM_FOLDER ? m_dlg->m_nFolders : m_dlg->m_nFiles);
        }
        m_dlg->m_pSession = m_session.get();
        m_dlg->m_pDialogs = &m_dialogs;
        m_dlg->m_strBaseFolder = m_local;
        m_settings->m_pSession = m_session.get();
        m_dlg->m_Pages = {m_mail.get(), m_settings.get()};
    }

    // Runs the dialog; `step` runs once the mail page shows (the link made), or at once
    // when `whenShown` is false.
    INT_PTR RunShown(const std::function<void(HWND)>& step, bool whenShown = true) {
        CShareFileMainDlg& dialog = *m_dlg;
        auto alive = std::make_shared<bool>(true);
        const DWORD thread = GetCurrentThreadId();
        const ULONGLONG deadline = GetTickCount64() + 30000;
        auto poll = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> self = poll;
        *poll = [&dialog, step, alive, thread, deadline, self, whenShown, this] {
            if (!*alive || !dialog.m_hWnd)
                return;
            if (whenShown && !m_mail->m_bVisible && GetTickCount64() < deadline) {
                if (auto again = self.lock())
                    win32test::WhenIdle(thread, *again);
                return;
            }
            step(dialog.GetSafeHwnd());
            if (dialog.m_hWnd && (dialog.m_nFlags & WF_CONTINUEMODAL))
                dialog.EndDialog(-2);
        };
        win32test::WhenIdle(thread, *poll);
        const INT_PTR result = dialog.DoModal();
        *alive = false;
        return result;
    }

    // The next message box that opens is answered with the button (IDOK, IDYES, IDNO);
    // its text and title are kept in the result.
    std::shared_ptr<SeenBox> OnNextBox(int button = IDOK) {
        auto seen = std::make_shared<SeenBox>();
        const size_t before = m_window.OpenDialogs().size();
        const DWORD thread = GetCurrentThreadId();
        const ULONGLONG deadline = GetTickCount64() + 30000;
        auto poll = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> self = poll;
        m_polls.push_back(poll);
        *poll = [this, seen, before, thread, deadline, self, button] {
            // The newest box no earlier answer took.
            HWND box = nullptr;
            const std::vector<HWND> open = m_window.OpenDialogs();
            for (size_t i = before; i < open.size(); ++i)
                if (::GetDlgItem(open[i], IDC_MESSAGE_BOX_TEXT) &&
                    std::find(m_answered.begin(), m_answered.end(), open[i]) == m_answered.end())
                    box = open[i];
            if (!box) {
                if (GetTickCount64() < deadline)
                    if (auto again = self.lock())
                        win32test::WhenIdle(thread, *again);
                return;
            }
            m_answered.push_back(box);
            seen->seen = true;
            seen->text = UiDriver::Text(::GetDlgItem(box, IDC_MESSAGE_BOX_TEXT));
            seen->title = UiDriver::Text(::GetDlgItem(box, IDC_MESSAGE_BOX_TITLE));
            ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(box, button)));
        };
        win32test::WhenIdle(thread, *poll);
        return seen;
    }

    static void Click(HWND window, int id) {
        ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
    }
    static std::wstring Text(HWND window, int id) { return UiDriver::Text(::GetDlgItem(window, id)); }
    HWND Mail() const { return m_mail->GetSafeHwnd(); }
    HWND Settings() const { return m_settings->GetSafeHwnd(); }

    std::string m_posixFolder;
    CString m_local;
    telvatest::FakeMainWindow m_window;
    telvatest::FakePromptDialogs m_dialogs;
    telvatest::FakeConnection m_connection;
    std::unique_ptr<telvatest::FakeSession> m_session;
    std::unique_ptr<CShareFileMainDlg> m_dlg;
    std::unique_ptr<CShareFileAndEmail> m_mail;
    std::unique_ptr<CShareSettingsUpdate> m_settings;
    std::vector<std::shared_ptr<std::function<void()>>> m_polls;
    std::vector<HWND> m_answered;
};

} // namespace sharelinktest
