// The share-to-users and sharing-status dialogs' tests: the pair of the share-link tests
// (its local folder a scratch folder, its NAS folder "/Public/Sync/"), signed in as
// "alice", over a sharing manager the test gives. Drive runs a dialog modally and each
// step once the dialog is idle (no load running, no wait box); a step posts what it does,
// so its effects come in the dialog's own loop. Every wait is bounded: steps left undone
// after 60 s end the dialog with -2.
#pragma once

#include "ShareLinkDialogFixture.h"
#include "SharePagedDlg.h"
#include "ShareUsersResource.h"

#include "ScriptedShareManager.h"

#include <deque>

namespace shareuserstest {

using sharelinktest::SeenBox;

class ShareUsersTest : public sharelinktest::ShareLinkDialogTest {
protected:
    void SetUp() override {
        ShareLinkDialogTest::SetUp();
        m_connection.m_strUserName = L"alice";
        m_connection.m_pShareManager = &m_scripted;
        m_session->m_strLocalSyncPath = m_local;
        m_session->m_strNasRootPath = L"/Public/Sync/";
        m_folder = m_local + L"Docs";
        MakeFolder("Docs");
    }

    using Step = std::function<void(HWND)>;
    INT_PTR Drive(CSharePagedDlg& dialog, std::vector<Step> steps) {
        auto queue = std::make_shared<std::deque<Step>>(steps.begin(), steps.end());
        auto alive = std::make_shared<bool>(true);
        const DWORD thread = GetCurrentThreadId();
        const ULONGLONG deadline = GetTickCount64() + 60000;
        auto poll = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> self = poll;
        *poll = [this, &dialog, queue, alive, thread, deadline, self] {
            if (!*alive || !dialog.m_hWnd)
                return;
            const bool ready = !dialog.IsLoading() && !dialog.IsWaiting() && !BoxOpen();
            if (ready && !queue->empty()) {
                Step step = queue->front();
                queue->pop_front();
                step(dialog.GetSafeHwnd());
            } else if (ready || GetTickCount64() >= deadline) {
                if (dialog.m_hWnd && (dialog.m_nFlags & WF_CONTINUEMODAL))
                    dialog.EndDialog(-2);
                return;
            }
            if (auto again = self.lock())
                win32test::WhenIdle(thread, *again);
        };
        win32test::WhenIdle(thread, *poll);
        const INT_PTR result = dialog.DoModal();
        *alive = false;
        EXPECT_TRUE(queue->empty()) << queue->size() << " steps left undone";
        return result;
    }

    // A message box shows.
    bool BoxOpen() const {
        for (HWND open : m_window.OpenDialogs())
            if (::IsWindow(open) && ::GetDlgItem(open, IDC_MESSAGE_BOX_TEXT))
                return true;
        return false;
    }
    static void Post(HWND dialog, int id) {
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
    }
    // Types the text into the page box and presses Enter there.
    static void EnterPage(HWND dialog, const wchar_t* text) {
        HWND box = ::GetDlgItem(dialog, IDC_USERS_PAGE);
        ::SetWindowTextW(box, text);
        ::PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
    }
    // Types a search and presses Enter in the box.
    static void Search(HWND dialog, const wchar_t* text) {
        HWND box = ::GetDlgItem(dialog, IDC_USERS_SEARCH);
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_USERS_SEARCH, EN_SETFOCUS),
                       reinterpret_cast<LPARAM>(box));
        ::SetWindowTextW(box, text);
        ::PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
    }
    static void ChooseFromList(HWND dialog, int id, int item) {
        HWND box = ::GetDlgItem(dialog, id);
        ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
    }
    // Clicks a row's check box as the user does.
    static void ClickBox(CSharePagedDlg& dialog, int row) {
        CRect box;
        ASSERT_TRUE(dialog.UserList().GetCheckRect(row, 0, box));
        const LPARAM at = MAKELPARAM(box.CenterPoint().x, box.CenterPoint().y);
        ::PostMessageW(dialog.UserList().GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(dialog.UserList().GetSafeHwnd(), WM_LBUTTONUP, 0, at);
    }
    static std::vector<std::wstring> Column(CSharePagedDlg& dialog, int column) {
        std::vector<std::wstring> texts;
        CUserListCtrl& list = dialog.UserList();
        for (int row = 0; row < list.GetItemCount(); ++row)
            texts.push_back(static_cast<const wchar_t*>(list.GetItemText(row, column)));
        return texts;
    }
    static bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }

    static std::vector<ShareUserEntry> Users(int count, const wchar_t* prefix = L"user") {
        std::vector<ShareUserEntry> users;
        for (int i = 1; i <= count; ++i) {
            ShareUserEntry user;
            user.strName.Format(L"%s%03d", prefix, i);
            user.strDescription.Format(L"Person %d", i);
            users.push_back(user);
        }
        return users;
    }

    telvatest::ScriptedShareManager m_scripted;
    CString m_folder;
};

} // namespace shareuserstest
