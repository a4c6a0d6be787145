// The file-name page in the filter setting dialog as a user meets it: the rows a pattern
// text gives, "Default", "+" and "-" with the dialog's Apply, a row selected by resting the
// mouse on it, the page a NAS locks, and what the page draws.
#include "FilterByName.h"
#include "FilterSettingDlg.h"
#include "SettingsResource.h"

#include "ConnectionLinkInfo.h"
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"

#include "Clock.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using win32test::UiDriver;
using Rows = std::vector<std::wstring>;

class FilterByNamePage : public telvatest::ControlTest {
protected:
    // Runs the filter dialog with the name page showing `text`; `step` once it waits.
    INT_PTR Run(const CString& text,
                const std::function<void(CFilterSettingDlg&, CFilterByName&, HWND)>& step) {
        CFilterByName names;
        names.m_strFilterText = text;
        CFilterByType types;
        CFilterSettingDlg dialog;
        dialog.AddPage(&names);
        dialog.AddPage(&types);
        dialog.m_nByNameIndex = 0;
        dialog.m_nByTypeIndex = 1;
        dialog.m_pConnection = &m_connection;
        return telvatest::RunModal(dialog, [&] {
            step(dialog, names, dialog.m_hWnd);
            if (dialog.m_hWnd && (dialog.m_nFlags & WF_CONTINUEMODAL))
                dialog.EndDialog(IDCANCEL);
        });
    }
    static Rows RowsOf(CFilterByName& page) {
        Rows rows;
        for (int i = 0; i < page.m_listFilter.GetItemCount(); ++i)
            rows.emplace_back(page.m_listFilter.GetItemText(i, 0).GetString());
        return rows;
    }
    static bool ApplyEnabled(HWND d) { return UiDriver::Enabled(::GetDlgItem(d, IDOK)); }
    static void Press(CFilterByName& page, int id) {
        UiDriver(page.m_hWnd).Click(::GetDlgItem(page.m_hWnd, id));
    }

    telvatest::FakeMainWindow m_window;
    telvatest::FakeConnection m_connection;
};

TEST_F(FilterByNamePage, ThePatternTextGivesOneRowAPatternInTheListsOrder) {
    struct Case {
        const wchar_t* text;
        Rows rows;
    } cases[] = {
        {L"\t*.tmp\t\t*.tmp\t", {L"*.tmp", L"*.tmp"}},
        {L"", {}},
        {L"b.doc\ta.doc", {L"a.doc", L"b.doc"}},
    };
    for (const Case& c : cases) {
        Run(c.text, [&](CFilterSettingDlg&, CFilterByName& page, HWND d) {
            EXPECT_EQ(RowsOf(page), c.rows) << win32::WideToUtf8(c.text);
            EXPECT_FALSE(ApplyEnabled(d));
            EXPECT_FALSE(UiDriver::Enabled(page.m_btnRemove.m_hWnd)) << "nothing selected";
        });
    }
}

TEST_F(FilterByNamePage, DefaultPutsBackTheTwelvePatternsSortedAndEnablesApply) {
    Run(L"mine.txt", [&](CFilterSettingDlg& dialog, CFilterByName& page, HWND d) {
        Press(page, IDC_FNAME_DEFAULT);
        const Rows rows = RowsOf(page);
        ASSERT_EQ(rows.size(), 12u);
        EXPECT_TRUE(
            std::is_sorted(rows.begin(), rows.end(), [](const std::wstring& a, const std::wstring& b) {
                return CString(a.c_str()).CompareNoCase(b.c_str()) < 0;
            }));
        Rows defaults;
        CString all = TELVA_DEFAULT_FILE_FILTER;
        for (int start = 0; start <= all.GetLength();) {
            int tab = all.Find(L'\t', start);
            if (tab < 0)
                tab = all.GetLength();
            defaults.emplace_back(all.Mid(start, tab - start).GetString());
            start = tab + 1;
        }
        std::sort(defaults.begin(), defaults.end());
        Rows sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, defaults) << "the user's pattern is gone";
        EXPECT_EQ(page.m_bFilterChanged, 1);
        EXPECT_TRUE(ApplyEnabled(d));
        // The dialog reads them in the list's order.
        CString joined;
        for (const std::wstring& r : rows)
            joined += (joined.IsEmpty() ? L"" : L"\t") + CString(r.c_str());
        EXPECT_EQ(dialog.ReadNamePatterns(), joined);
    });
}

TEST_F(FilterByNamePage, PlusAddsOneEmptyRowAtATimeAndMinusNeedsASelection) {
    Run(L"*.tmp", [&](CFilterSettingDlg&, CFilterByName& page, HWND d) {
        // "-" with nothing selected and nothing changed: nothing deleted, Apply stays grey.
        Press(page, IDC_FNAME_REMOVE);
        EXPECT_EQ(RowsOf(page), (Rows{L"*.tmp"}));
        EXPECT_FALSE(ApplyEnabled(d));
        page.SendMessage(WM_COMMAND, IDC_FNAME_REMOVE);
        EXPECT_FALSE(ApplyEnabled(d));

        Press(page, IDC_FNAME_ADD);
        EXPECT_EQ(RowsOf(page), (Rows{L"", L"*.tmp"})) << "the empty row sorts to the top";
        EXPECT_EQ(page.m_bFilterChanged, 1);
        EXPECT_TRUE(ApplyEnabled(d));
        // Its editor goes without a word typed: the row stays empty.
        ::SetFocus(page.m_listFilter.m_hWnd);
        UiDriver(d).Settle();
        page.SendMessage(WM_COMMAND, IDC_FNAME_ADD);
        EXPECT_EQ(RowsOf(page), (Rows{L"", L"*.tmp"})) << "no second empty row";
        EXPECT_EQ(page.m_bFilterChanged, 0) << "and the changed flag is cleared";

        // "-" without a selection after a change: Apply enabled, nothing deleted.
        ::EnableWindow(::GetDlgItem(d, IDOK), FALSE);
        page.m_bFilterChanged = 1;
        page.m_listFilter.SetItemState(-1, 0, LVIS_SELECTED);
        page.SendMessage(WM_COMMAND, IDC_FNAME_REMOVE);
        EXPECT_EQ(RowsOf(page).size(), 2u);
        EXPECT_TRUE(ApplyEnabled(d));

        // A selected row goes.
        page.m_listFilter.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
        EXPECT_TRUE(UiDriver::Enabled(page.m_btnRemove.m_hWnd));
        Press(page, IDC_FNAME_REMOVE);
        EXPECT_EQ(RowsOf(page), (Rows{L""}));
    });
}

TEST_F(FilterByNamePage, RestingOnARowForItsHoverTimeSelectsItAndEnablesMinus) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    Run(L"a.doc\tb.doc", [&](CFilterSettingDlg&, CFilterByName& page, HWND) {
        EXPECT_EQ(page.m_listFilter.GetHoverTime(), 400u);
        CRect row;
        ASSERT_TRUE(page.m_listFilter.GetItemRect(1, &row, LVIR_BOUNDS));
        UiDriver ui(page.m_hWnd);
        ui.Hover(page.m_listFilter.m_hWnd, row.CenterPoint());
        ui.AdvanceClock(399);
        EXPECT_EQ(page.m_listFilter.GetNextItem(-1, LVNI_SELECTED), -1) << "not yet";
        ui.AdvanceClock(2);
        ui.Settle();
        EXPECT_EQ(page.m_listFilter.GetNextItem(-1, LVNI_SELECTED), 1);
        EXPECT_TRUE(UiDriver::Enabled(page.m_btnRemove.m_hWnd));
    });
    win32test::SetClockMode(win32test::ClockMode::Real());
}

TEST_F(FilterByNamePage, ANasThatKeepsTheFilterWithoutAPasswordLocksTheListAndItsButtons) {
    struct Case {
        int managerMode, usePassword, fileFilter;
        bool locked;
    } cases[] = {{1, 0, 0, true}, {1, 1, 0, false}, {1, 0, 1, false}, {0, 0, 0, false}};
    for (const Case& c : cases) {
        m_connection.m_configPermissions.nManagerMode = c.managerMode;
        m_connection.m_configPermissions.nUseManagerPassword = c.usePassword;
        m_connection.m_configPermissions.nBlackFileFilter = c.fileFilter;
        Run(L"*.tmp", [&](CFilterSettingDlg&, CFilterByName& page, HWND) {
            for (int id : {IDC_FNAME_LIST, IDC_FNAME_ADD, IDC_FNAME_DEFAULT})
                EXPECT_EQ(UiDriver::Enabled(::GetDlgItem(page.m_hWnd, id)), !c.locked)
                    << id << " " << c.managerMode << c.usePassword << c.fileFilter;
            EXPECT_FALSE(UiDriver::Enabled(page.m_btnRemove.m_hWnd));
        });
    }
}

TEST_F(FilterByNamePage, TheListsFrameTheButtonBarTheLineAndTheAccentBarAreDrawn) {
    Run(L"*.tmp", [&](CFilterSettingDlg&, CFilterByName& page, HWND) {
        page.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        const win32::Drawing drawn = Drawn(page.m_hWnd);
        CRect list, add, separator, accent;
        const auto rectOf = [&page](int id) {
            CRect r;
            ::GetWindowRect(::GetDlgItem(page.m_hWnd, id), &r);
            page.ScreenToClient(&r);
            return r;
        };
        list = rectOf(IDC_FNAME_LIST);
        add = rectOf(IDC_FNAME_ADD);
        separator = rectOf(IDC_SETTINGS_SEPARATOR);
        accent = rectOf(IDC_SETTINGS_UNDERLINE);
        bool frame = false, bar = false, line = false, blue = false;
        int buttonBoxes = 0;
        for (const win32::DrawOp& op : drawn) {
            const CRect r(op.rect);
            if (op.kind == win32::DrawKind::Rectangle && op.penColor == RGB(221, 221, 221) &&
                op.brushColor == RGB(250, 250, 250)) {
                if (r == CRect(list.left - 1, list.top - 1, list.right + 1, list.bottom + 1))
                    frame = true;
                else if (r.left == list.left - 1 && r.right == list.right + 1 && r.bottom == add.bottom + 1)
                    bar = true;
                else if (r.bottom == add.bottom + 1)
                    ++buttonBoxes;
            }
            if (op.kind == win32::DrawKind::Line && op.penColor == RGB(221, 221, 221) &&
                op.points.size() == 2 && op.points[0].y == separator.bottom &&
                op.points[0].x == separator.left && op.points[1].x == separator.right)
                line = true;
            if (op.kind == win32::DrawKind::FillRect && op.brushColor == RGB(26, 100, 225) && r == accent)
                blue = true;
        }
        EXPECT_TRUE(frame);
        EXPECT_TRUE(bar);
        EXPECT_EQ(buttonBoxes, 3) << "one box a button: the separators between them";
        EXPECT_TRUE(line);
        EXPECT_TRUE(blue);
    });
}

} // namespace
