// What the centres' tests share: two linked NAS devices (Office with two pairs, Home with
// one) on the shared fakes, canned rows in their pairs, a centre's window run modally with a
// step at its first idle, and readers and clicks of the page's list and controls.
#pragma once

#include "ActivityCentreDlg.h"
#include "ActivityCentrePage.h"
#include "CentreResource.h"
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "TelvaMessageBoxDlg.h"

#include "WinApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace centretest {

using win32test::UiDriver;

inline FILETIME Time(int minutes) {
    SYSTEMTIME st{2026, 5, 0, 1, 8, 0, 0, 0};
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    ULARGE_INTEGER v{};
    v.LowPart = ft.dwLowDateTime;
    v.HighPart = ft.dwHighDateTime;
    v.QuadPart += static_cast<ULONGLONG>(minutes) * 60 * 10000000ULL;
    return FILETIME{v.LowPart, v.HighPart};
}

class CentreTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        office.m_unConnectionID = 1;
        office.m_strDisplayName = L"Office";
        home.m_unConnectionID = 2;
        home.m_strDisplayName = L"Home";
        FolderPairInfo pair;
        pair.unSessionID = 11;
        pair.strMonitoredPath = L"C:\\Users\\Ann\\Sync\\";
        docs = std::make_unique<telvatest::FakeSession>(&office, pair);
        pair.unSessionID = 12;
        pair.strMonitoredPath = L"C:\\Users\\Ann\\Photos\\";
        photos = std::make_unique<telvatest::FakeSession>(&office, pair);
        pair.unSessionID = 21;
        pair.strMonitoredPath = L"C:\\Home\\";
        homePair = std::make_unique<telvatest::FakeSession>(&home, pair);
        office.AddSession(docs.get());
        office.AddSession(photos.get());
        home.AddSession(homePair.get());
        window.m_connections = {&office, &home};
        for (telvatest::FakeSession* s : {docs.get(), photos.get(), homePair.get()})
            s->m_strErrorIgnorePath = L"V:\\ignored";
    }

    // A smart-delete row of a pair: `rel` below its root, deleted `minutes` after a base.
    static SmartDeleteFileInfo Deleted(telvatest::FakeSession& pair, UINT32 connection,
                                       const std::wstring& rel, int minutes, LONGLONG size = 10,
                                       BOOL folder = FALSE) {
        SmartDeleteFileInfo row;
        row.unConnectionID = connection;
        row.unFolderPairID = pair.GetSessionID();
        row.bIsFolder = folder;
        row.strLocalRootPath = pair.GetLocalSyncPath();
        row.strLocalPath = row.strLocalRootPath + rel.c_str();
        const int slash = row.strLocalPath.ReverseFind(L'\\');
        row.strFileName = row.strLocalPath.Mid(slash + 1);
        row.n64FileSize = size;
        row.ftModifiedTime = Time(minutes - 60);
        row.ftDeletedTime = Time(minutes);
        return row;
    }
    static SyncErrorFileInfo Failed(telvatest::FakeSession& pair, UINT32 connection, const std::wstring& rel,
                                    const wchar_t* origin = L"NAS", const wchar_t* text = L"Access denied") {
        SyncErrorFileInfo row;
        row.unConnectionID = connection;
        row.unFolderPairID = pair.GetSessionID();
        row.strLocalRootPath = pair.GetLocalSyncPath();
        row.strLocalPath = row.strLocalRootPath + rel.c_str();
        row.strFileName = row.strLocalPath.Mid(row.strLocalPath.ReverseFind(L'\\') + 1);
        row.strErrorOrigin = origin;
        row.strErrorDescription = text;
        return row;
    }
    // `count` rows in Office's first pair, "f1" ... deleted one minute apart.
    void ManyDeleted(int count) {
        for (int i = 1; i <= count; ++i)
            docs->m_smartDeleteEntries.push_back(Deleted(*docs, 1, L"f" + std::to_wstring(i), i));
    }
    void ManyFailed(int count) {
        for (int i = 1; i <= count; ++i)
            docs->m_syncErrorEntries.push_back(Failed(*docs, 1, L"f" + std::to_wstring(i)));
    }

    // Runs the window for Office (or `connection`) with `step` once the page has loaded.
    template <class Window>
    INT_PTR Run(const std::function<void(Window&, CActivityCentrePage&)>& step,
                IConnectionService* connection = nullptr) {
        Window dialog(connection ? connection : &office, nullptr);
        return telvatest::RunModal(dialog, [&] {
            Pump();
            ASSERT_TRUE(dialog.Page()) << "the page was made";
            step(dialog, *dialog.Page());
        });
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

    // ---- reading the page
    static HWND Item(CWnd& page, int id) { return ::GetDlgItem(page.GetSafeHwnd(), id); }
    static std::wstring Text(CWnd& page, int id) { return UiDriver::Text(Item(page, id)); }
    static bool Enabled(CWnd& page, int id) { return UiDriver::Enabled(Item(page, id)); }
    static std::vector<std::wstring> Column(CActivityCentrePage& page, int column) {
        std::vector<std::wstring> out;
        for (int row = 0; row < page.List().GetItemCount(); ++row)
            out.push_back(page.List().GetItemText(row, column).GetString());
        return out;
    }
    static bool Ticked(CActivityCentrePage& page, int item) {
        BOOL checked = FALSE;
        return page.List().GetItemCheck(item, checked) && checked;
    }
    // The point of a cell of the list, in its client coordinates.
    static POINT CellPoint(CActivityCentrePage& page, int item, int column) {
        CRect cell;
        page.List().GetCellRect(item, column, cell);
        return POINT{cell.left + cell.Width() / 2, cell.top + cell.Height() / 2};
    }
    static void ClickCell(CActivityCentrePage& page, int item, int column) {
        UiDriver().Click(page.List().GetSafeHwnd(), CellPoint(page, item, column));
        Pump();
    }
    // A click on the header of a column.
    static void ClickHeader(CActivityCentrePage& page, int column) {
        HWND header = page.List().GetHeaderCtrl()->GetSafeHwnd();
        RECT r{};
        ::SendMessageW(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&r));
        UiDriver().Click(header, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        Pump();
    }
    static void Press(CWnd& page, int id) {
        UiDriver().Click(Item(page, id));
        Pump();
    }
    // Enter in an edit box of the page after its text is set.
    static void Enter(CWnd& page, int id, const wchar_t* text) {
        ::SetWindowTextW(Item(page, id), text);
        UiDriver().PressKey(Item(page, id), VK_RETURN);
        Pump();
    }
    // Answers the program's message box that `press` opens with the button `answer`; the
    // box's text and title.
    std::pair<std::wstring, std::wstring> Answer(int answer, const std::function<void()>& press) {
        std::pair<std::wstring, std::wstring> seen;
        const size_t before = window.OpenDialogs().size();
        win32test::WhenIdle(GetCurrentThreadId(), [&, answer, before] {
            const std::vector<HWND> open = window.OpenDialogs();
            if (open.size() <= before)
                return;
            seen = {UiDriver::Text(::GetDlgItem(open.back(), IDC_MESSAGE_BOX_TEXT)),
                    UiDriver::Text(::GetDlgItem(open.back(), IDC_MESSAGE_BOX_TITLE))};
            UiDriver().Click(::GetDlgItem(open.back(), answer));
        });
        press();
        Pump();
        return seen;
    }

    telvatest::FakeMainWindow window;
    telvatest::FakeConnection office, home;
    std::unique_ptr<telvatest::FakeSession> docs, photos, homePair;
};

} // namespace centretest
