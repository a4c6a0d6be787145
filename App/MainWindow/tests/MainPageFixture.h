// The main page inside its container over fake connections, for the page's tests.
#pragma once

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakePageFactory.h"
#include "FakePromptDialogs.h"
#include "FakeSession.h"
#include "TelvaMain.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"

#include "WinApp.h"

#include <memory>
#include <string>
#include <vector>

namespace telvatest {

using win32test::UiDriver;

// Not null, which is enough for a connection that counts as open, but not a handle the engine has
// given out.
inline HANDLE const kEngine = reinterpret_cast<HANDLE>(0x10);

// SetUp only wires the objects together; the windows come with Open, so a test can first change
// the scale or other state that is read at creation.
class MainPageTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_page.m_pDialogs = &m_dialogs;
        m_container.m_MainPages.Add(TELVA_PAGE_MAIN, &m_page);
        m_container.m_nAnchorId = IDC_TITLE_STRIP;
        m_app.m_pMainWnd = &m_container;
    }
    void Open() { ASSERT_TRUE(m_container.Create(IDD_TELVA_DIALOG, nullptr)); }
    void TearDown() override {
        // The pointer is cleared before its window goes. Destroying the container normally takes
        // the page's window along, hence the second check. A quit message left in the queue would
        // end the next test's message loop.
        m_app.m_pMainWnd = nullptr;
        if (m_container.GetSafeHwnd())
            m_container.DestroyWindow();
        if (m_page.GetSafeHwnd())
            m_page.DestroyWindow();
        telvatest::DropQuitMessages();
        ControlTest::TearDown();
    }
    // A connected, enabled and idle connection of the main window.
    FakeConnection& Add(UINT id, const wchar_t* name) {
        // Each connection is a separate heap object, so the returned reference stays valid when
        // the vector grows. The main window only borrows the pointer, and a row appears with the
        // next Rebuild.
        m_connections.push_back(std::make_unique<FakeConnection>());
        FakeConnection& c = *m_connections.back();
        c.m_unConnectionID = id;
        c.m_strDisplayName = name;
        c.m_strUserName = L"ann";
        c.m_strPCName = L"DESK-1";
        c.GetNasPathInfo()->hConnection = kEngine;
        c.m_pageFacts.bEnabled = TRUE;
        c.m_pageFacts.bConnected = TRUE;
        c.m_pageFacts.nStatusKind = 3;
        c.m_pageFacts.strConfiguredAddress = L"192.168.1.20";
        c.m_pageFacts.strStatusText = L"Up to date";
        m_window.m_connections.push_back(&c);
        return c;
    }
    void Rebuild() {
        m_page.SendMessage(WM_TELVA_MAIN_REBUILD);
        UiDriver().Settle();
    }
    void Select(int row) {
        m_page.m_lstNAS.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        UiDriver().Settle();
    }
    std::wstring Text(UINT id) const { return UiDriver::Text(::GetDlgItem(m_page.m_hWnd, id)); }
    // Shown within the page (the container itself stays hidden here).
    bool Shown(UINT id) const {
        // Reads the control's own style bit, because IsWindowVisible also asks the parents and
        // would be false here.
        return (::GetWindowLongW(::GetDlgItem(m_page.m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    bool Enabled(UINT id) const { return UiDriver::Enabled(::GetDlgItem(m_page.m_hWnd, id)); }
    int RowImage(int row) const {
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        m_page.m_lstNAS.GetItem(&item);
        return item.iImage;
    }
    void Post(UINT message, WPARAM wParam, LPARAM lParam) {
        m_page.PostMessage(message, wParam, lParam);
        UiDriver().Settle();
    }

    CWinApp m_app{L"Telva"};
    telvatest::FakeMainWindow m_window;
    telvatest::FakePageFactory m_factory;
    telvatest::FakePromptDialogs m_dialogs;
    std::vector<std::unique_ptr<FakeConnection>> m_connections;
    // Declared after the fakes and the connections, so the page is destroyed before the objects it
    // points to.
    CTelvaMain m_page;
    CTelvaPageDlg m_container{IDD_TELVA_DIALOG, nullptr};
};

} // namespace telvatest
