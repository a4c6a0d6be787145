// The sharing centre's tests: one NAS ("Office", signed in as "ann") whose home pair holds
// the team folders (its local folder a scratch folder, its NAS folder "/home/.Telva/"), over
// the scripted sharing manager; the centre run modally with a step once its first refresh
// has been shown, and readers of its rows, buttons and empty list. Every wait is bounded: a
// step that leaves the centre open ends it with -2, a box that never comes is given up.
#pragma once

#include "SharingCenter.h"
#include "SharingCenterPage.h"
#include "SharingCenterResource.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakePromptDialogs.h"
#include "FakeSession.h"
#include "ScriptedShareManager.h"
#include "TelvaDebugLog.h"
#include "TelvaMessageBoxDlg.h"

#include "Debug.h"

#include "Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sharingtest {

using win32test::UiDriver;

inline ShareLinkRecord Link(const wchar_t* ssid, const wchar_t* path, const wchar_t* creator = L"ann",
                            const wchar_t* name = L"", const wchar_t* download = L"") {
    ShareLinkRecord link;
    link.strSsid = ssid;
    link.strItemPath = path;
    link.strCreator = creator;
    link.strLinkName = name;
    link.strDownloadLink = download;
    return link;
}

inline TeamFolderRecord Folder(int type, int status, const wchar_t* shown, const wchar_t* local,
                               const wchar_t* shareId, std::vector<const wchar_t*> members = {},
                               const wchar_t* owner = L"") {
    TeamFolderRecord f;
    f.nType = type;
    f.nStatus = status;
    f.strPath = shown;
    f.strLocalPath = local;
    f.strShareID = shareId;
    f.strNasID = L"N1";
    f.strOwner = owner;
    for (const wchar_t* m : members) {
        TeamFolderReceiver r;
        r.strName = m;
        f.receivers.push_back(r);
    }
    return f;
}

class SharingCentreTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_posix = ScratchFolder("Telva");
        m_local = L"Z:";
        m_local += win32::Utf8ToWide(m_posix).c_str();
        m_local.Replace(L'/', L'\\');
        m_local += L"\\";
        m_home.SetPair(m_local.GetString(), L"/home/.Telva/");
        m_home.m_strNasRootPath = L"/home/.Telva/";
        m_home.m_bShareRoot = TRUE;
        office = &m_home.Connection();
        office->m_unConnectionID = 1;
        office->m_strDisplayName = L"Office";
        office->m_strUserName = L"ann";
        office->m_pShareManager = &shares;
        office->m_nasRecord.hConnection = reinterpret_cast<HANDLE>(0x77);
        office->m_bTeamFolder = TRUE;
        office->AddSession(&m_home);
        window.m_connections = {office};
        window.SetSessionValid(&m_home, true);
        SetTelvaDebugMask(0xFFFFFFFFu);
        win32test::CaptureDebugOutput(true);
    }
    void TearDown() override {
        window.SetSessionValid(&m_home, false);
        ControlTest::TearDown();
    }

    // Runs the centre (start value 1: "Shared with me") with `step` once its page shows
    // what the first refresh read.
    INT_PTR Run(const std::function<void(CSharingCenter&, CSharingCenterPage&)>& step,
                BOOL sharedWithMe = FALSE) {
        CSharingCenter centre(office, sharedWithMe, nullptr, &dialogs);
        // The step waits for the page's first refresh to be shown (an idle moment inside
        // its wait box does not count).
        auto alive = std::make_shared<bool>(true);
        const DWORD thread = GetCurrentThreadId();
        const ULONGLONG deadline = GetTickCount64() + 30000;
        auto poll = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> self = poll;
        *poll = [&, alive, thread, deadline, self] {
            if (!*alive || !centre.m_hWnd)
                return;
            CSharingCenterPage* page = centre.SharingPage();
            if ((!page || page->IsBusy() || page->RefreshCount() == 0) && GetTickCount64() < deadline) {
                if (auto again = self.lock())
                    win32test::WhenIdle(thread, *again);
                return;
            }
            Pump();
            EXPECT_TRUE(page) << "the page was made";
            if (page)
                step(centre, *page);
            if (centre.m_hWnd && (centre.m_nFlags & WF_CONTINUEMODAL))
                centre.EndDialog(-2);
        };
        win32test::WhenIdle(thread, *poll);
        const INT_PTR result = centre.DoModal();
        *alive = false;
        return result;
    }
    static void Pump() {
        MSG msg{};
        for (int round = 0; round < 50; ++round) {
            bool any = false;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                any = true;
                if (!AfxPreTranslateMessage(&msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            }
            if (!any)
                return;
        }
    }
    static HWND Item(CWnd& page, int id) { return ::GetDlgItem(page.GetSafeHwnd(), id); }
    static std::wstring Text(CWnd& page, int id) { return UiDriver::Text(Item(page, id)); }
    static bool Shown(CWnd& page, int id) { return ::IsWindowVisible(Item(page, id)) != FALSE; }
    static void Press(CWnd& page, int id) {
        UiDriver().Click(Item(page, id));
        Pump();
    }
    static std::vector<std::wstring> Column(CSharingCenterPage& page, int column) {
        std::vector<std::wstring> out;
        for (int row = 0; row < page.List().GetItemCount(); ++row)
            out.push_back(page.List().GetItemText(row, column).GetString());
        return out;
    }
    // Shows the collections as they are now (what a refresh ends with).
    static void Fill(CSharingCenterPage& page) {
        page.SendMessage(WM_SHARING_FILL_LIST);
        Pump();
    }
    // The row button of that action, once the list has painted its rows.
    static CSharingEditBtnCtrl* Button(CSharingCenterPage& page, int row, int action) {
        page.List().UpdateWindow();
        SharingCenterItem* item = page.ItemOf(row);
        if (!item)
            return nullptr;
        for (CSharingEditBtnCtrl* b : item->pButtons)
            if (b && b->m_nAction == action)
                return b;
        return nullptr;
    }
    // Answers the program's message boxes that `press` opens, one button each in order; the
    // boxes' texts and titles (fewer when fewer came: the step is given up after 20 s).
    std::vector<std::pair<std::wstring, std::wstring>> AnswerAll(std::vector<int> answers,
                                                                 const std::function<void()>& press) {
        auto seen = std::make_shared<std::vector<std::pair<std::wstring, std::wstring>>>();
        auto answered = std::make_shared<std::vector<HWND>>();
        const size_t before = window.OpenDialogs().size();
        const DWORD thread = GetCurrentThreadId();
        const ULONGLONG deadline = GetTickCount64() + 20000;
        auto poll = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> self = poll;
        *poll = [this, seen, answered, answers, before, thread, deadline, self] {
            // The idle queue keeps a copy of the poll: once the test that made it has ended
            // (its fixture and polls gone), the copy touches nothing.
            if (self.expired())
                return;
            const std::vector<HWND> open = window.OpenDialogs();
            for (size_t i = before; i < open.size() && seen->size() < answers.size(); ++i) {
                HWND box = open[i];
                if (!::GetDlgItem(box, IDC_MESSAGE_BOX_TEXT) ||
                    std::find(answered->begin(), answered->end(), box) != answered->end())
                    continue;
                answered->push_back(box);
                seen->emplace_back(UiDriver::Text(::GetDlgItem(box, IDC_MESSAGE_BOX_TEXT)),
                                   UiDriver::Text(::GetDlgItem(box, IDC_MESSAGE_BOX_TITLE)));
                UiDriver().Click(::GetDlgItem(box, answers[seen->size() - 1]));
            }
            if (seen->size() < answers.size() && GetTickCount64() < deadline)
                if (auto again = self.lock())
                    win32test::WhenIdle(thread, *again);
        };
        m_polls.push_back(poll);
        win32test::WhenIdle(thread, *poll);
        press();
        Pump();
        return *seen;
    }
    std::pair<std::wstring, std::wstring> Answer(int answer, const std::function<void()>& press) {
        const auto seen = AnswerAll({answer}, press);
        return seen.empty() ? std::pair<std::wstring, std::wstring>() : seen.front();
    }
    std::vector<std::wstring> Ops() {
        std::vector<std::wstring> ops;
        for (const auto& call : shares.ShareCalls())
            ops.push_back(call.op + L":" + call.text);
        return ops;
    }

    std::vector<std::shared_ptr<std::function<void()>>> m_polls;
    telvatest::FakeMainWindow window;
    telvatest::FakePromptDialogs dialogs;
    telvatest::ScriptedShareManager shares;
    telvatest::FakeSession m_home;
    telvatest::FakeConnection* office = nullptr;
    std::string m_posix;
    CString m_local;
};

} // namespace sharingtest
