// The address picker of the share-link mail as a user meets it: typed addresses join the
// contacts (those not there yet), a malformed list is refused whole, Enter searches or adds
// but never selects, the filter keeps the ticks of the rows it shows, Remove asks nothing,
// and the dialog service runs it for the share-link page.
#include "PromptDialogService.h"
#include "PromptResource.h"
#include "SelectAdddressDlg.h"
#include "TelvaMessageBoxDlg.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"

#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using win32test::UiDriver;

// Tests set m_window.m_contacts before calling Run, because the step starts only when the dialog
// is already waiting. What a step sees goes into locals, which the test checks after DoModal has
// returned; m_dlg outlives its window, so m_arrSelected can still be read then.
class AddressPicker : public telvatest::ControlTest {
protected:
    // Runs the dialog; `step` runs once it waits, with the dialog; the dialog's result.
    INT_PTR Run(const std::function<void(CSelectAdddressDlg&, HWND)>& step) {
        // Queued before DoModal, which holds this thread until the dialog ends: the step can only
        // run from inside the modal loop.
        win32test::WhenIdle(GetCurrentThreadId(), [this, step] {
            HWND d = m_dlg.GetSafeHwnd();
            ASSERT_TRUE(d);
            UiDriver(d).Settle(); // the list's first fill
            step(m_dlg, d);
            // The step may have ended the dialog itself. If the window is still there, the posted
            // Cancel ends the modal loop once this function has returned, so a step that chooses
            // nothing makes Run return IDCANCEL.
            if (::IsWindow(d))
                ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
        });
        return m_dlg.DoModal();
    }
    static HWND Item(HWND d, int id) { return ::GetDlgItem(d, id); }
    // Column 1 holds the address. The rows come in list order and only as far as they are shown,
    // so a filtered-out contact is missing here.
    static std::vector<std::wstring> Rows(CSelectAdddressDlg& dlg) {
        std::vector<std::wstring> rows;
        for (int i = 0; i < dlg.List().GetItemCount(); ++i)
            rows.push_back(static_cast<const wchar_t*>(dlg.List().GetItemText(i, 1)));
        return rows;
    }
    // Column 0 holds the check box. An index here means the same row as in Rows, as long as the
    // list is not refilled between the two calls.
    static std::vector<bool> Ticks(CSelectAdddressDlg& dlg) {
        std::vector<bool> ticks;
        for (int i = 0; i < dlg.List().GetItemCount(); ++i)
            ticks.push_back(dlg.List().GetCellInfo(i, 0).IsChecked());
        return ticks;
    }
    // A click on the row's address (with the header box, it flips the row's tick).
    static void ClickRow(CSelectAdddressDlg& dlg, HWND d, int row) {
        CRect cell;
        ASSERT_TRUE(dlg.List().GetCellRect(row, 1, cell));
        UiDriver(d).Click(dlg.List().m_hWnd, cell.CenterPoint());
    }
    // The click gives the box the focus before the keys arrive, as a user would. A text that ends
    // in \n presses Enter after the typing.
    static void TypeInto(HWND d, int id, const std::wstring& text) {
        UiDriver ui(d);
        ui.Click(Item(d, id));
        ui.Type(Item(d, id), text);
    }
    // The box in the header is read from the image index of column 0: 2 counts as ticked, another
    // index or a failed GetItem as not ticked.
    static bool HeaderTicked(CSelectAdddressDlg& dlg) {
        HDITEMW hdi{};
        hdi.mask = HDI_IMAGE;
        return dlg.List().m_checkHeader.GetItem(0, &hdi) && hdi.iImage == 2;
    }

    // Declared before m_dlg, so it exists before the dialog object is built and is destroyed after
    // it.
    telvatest::FakeMainWindow m_window;
    CSelectAdddressDlg m_dlg;
};

TEST_F(AddressPicker, TypedAddressesJoinTheContactsOnlyWhenNewAndAMalformedListIsRefusedWhole) {
    m_window.m_contacts = {L"a@x.com"};
    std::vector<std::wstring> rowsAfterAdd, seenBox;
    std::wstring emailAfterAdd, emailAfterRefusal;
    Run([&](CSelectAdddressDlg& dlg, HWND d) {
        EXPECT_EQ(UiDriver::Text(Item(d, IDC_ADDRESS_EMAIL)),
                  CSelectAdddressDlg::ExampleAddress().GetString());
        UiDriver(d).Click(Item(d, IDC_ADDRESS_ADD));
        EXPECT_TRUE(m_window.m_addedContacts.empty()) << "the placeholder is no address";
        TypeInto(d, IDC_ADDRESS_EMAIL, L"A@X.com;b@y.com");
        UiDriver(d).Click(Item(d, IDC_ADDRESS_ADD));
        rowsAfterAdd = Rows(dlg);
        emailAfterAdd = UiDriver::Text(Item(d, IDC_ADDRESS_EMAIL));

        // A blank after the separator makes the whole list fail; the box keeps it.
        const size_t before = m_window.OpenDialogs().size();
        // Must be queued before the click on Add, since the refusal is a modal box and the click
        // returns only after the box has closed. A longer open-dialog list than before shows that
        // the box is up; the newest window is the last one.
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            const std::vector<HWND> open = m_window.OpenDialogs();
            if (open.size() <= before)
                return;
            // Text and title are read while the box still exists, and the checks follow after the
            // run.
            seenBox = {UiDriver::Text(Item(open.back(), IDC_MESSAGE_BOX_TEXT)),
                       UiDriver::Text(Item(open.back(), IDC_MESSAGE_BOX_TITLE))};
            ::PostMessageW(open.back(), WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
        });
        TypeInto(d, IDC_ADDRESS_EMAIL, L"c@x.com; d@y.com");
        UiDriver(d).Click(Item(d, IDC_ADDRESS_ADD));
        emailAfterRefusal = UiDriver::Text(Item(d, IDC_ADDRESS_EMAIL));
    });
    ASSERT_EQ(m_window.m_addedContacts.size(), 1u);
    EXPECT_EQ(m_window.m_addedContacts[0], std::vector<CString>{L"b@y.com"});
    EXPECT_EQ(rowsAfterAdd, (std::vector<std::wstring>{L"a@x.com", L"b@y.com"})) << "the list was reloaded";
    EXPECT_EQ(emailAfterAdd, L"");
    EXPECT_EQ(seenBox, (std::vector<std::wstring>{
                           L"The e-mail address format is incorrect. Please try again!", L"Error"}));
    EXPECT_EQ(emailAfterRefusal, L"c@x.com; d@y.com");
}

TEST_F(AddressPicker, EnterSearchesInTheSearchBoxAddsInTheEmailBoxAndNeverSelects) {
    m_window.m_contacts = {L"ann@x.com", L"bob@y.org", L"cy@x.com"};
    std::vector<std::wstring> filtered, added, cleared;
    bool stillOpen = false;
    const INT_PTR result = Run([&](CSelectAdddressDlg& dlg, HWND d) {
        // Ticks ann first, so that Select would have something to return. If the dialog stays open
        // on Enter later, that is not for want of a ticked row.
        ClickRow(dlg, d, 0);
        TypeInto(d, IDC_ADDRESS_SEARCH, L"X.COM\n");
        filtered = Rows(dlg);
        TypeInto(d, IDC_ADDRESS_EMAIL, L"dee@x.com\n");
        added = Rows(dlg);
        UiDriver(d).PressKey(Item(d, IDC_ADDRESS_LIST), VK_RETURN);
        stillOpen = ::IsWindow(d) != FALSE;
        // The search box's button, now in clear mode, shows every contact again.
        UiDriver(d).Click(Item(d, IDC_ADDRESS_EMAIL));
        ::SendMessageW(d, WM_TELVA_SEARCH_EDIT_CLEAR, 0, 2);
        UiDriver(d).Settle();
        cleared = Rows(dlg);
        EXPECT_EQ(UiDriver::Text(Item(d, IDC_ADDRESS_SEARCH)), L"Search") << "the placeholder is back";
    });
    // This IDCANCEL is the one Run posts at the end; an Enter that selected would have given IDOK.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(filtered, (std::vector<std::wstring>{L"ann@x.com", L"cy@x.com"})) << "the filter ignores case";
    EXPECT_EQ(added, (std::vector<std::wstring>{L"ann@x.com", L"cy@x.com", L"dee@x.com"}));
    EXPECT_TRUE(stillOpen) << "Enter in the list selects nothing";
    EXPECT_EQ(cleared, (std::vector<std::wstring>{L"ann@x.com", L"bob@y.org", L"cy@x.com", L"dee@x.com"}));
}

TEST_F(AddressPicker, TheFilterKeepsShownTicksHiddenRowsLoseThemAndSelectReturnsTheShownTickedRows) {
    m_window.m_contacts = {L"ann@x.com", L"bob@y.org", L"cy@x.com"};
    std::vector<bool> ticksFiltered, ticksAfter;
    bool selectEnabled = false;
    int counted = -1;
    const INT_PTR result = Run([&](CSelectAdddressDlg& dlg, HWND d) {
        EXPECT_FALSE(UiDriver::Enabled(Item(d, IDOK)));
        EXPECT_FALSE(UiDriver::Enabled(Item(d, IDC_ADDRESS_REMOVE)));
        // Ticks ann and bob, which brings the count to 2 and enables Select. The filter below then
        // hides bob and leaves ann (ticked) and cy (not ticked).
        ClickRow(dlg, d, 0);
        ClickRow(dlg, d, 1);
        EXPECT_TRUE(UiDriver::Enabled(Item(d, IDOK)));
        TypeInto(d, IDC_ADDRESS_SEARCH, L"x.com\n");
        ticksFiltered = Ticks(dlg);
        ::SendMessageW(d, WM_TELVA_SEARCH_EDIT_CLEAR, 0, 2);
        UiDriver(d).Settle();
        ticksAfter = Ticks(dlg);
        // The count is not taken afresh from the rows: bob is back without his tick and one row is
        // ticked, yet the count is still 2.
        counted = dlg.CheckedCount();
        selectEnabled = UiDriver::Enabled(Item(d, IDOK));
        UiDriver(d).Click(Item(d, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(ticksFiltered, (std::vector<bool>{true, false}));
    EXPECT_EQ(ticksAfter, (std::vector<bool>{true, false, false})) << "bob was hidden and lost his tick";
    EXPECT_EQ(counted, 2) << "the count keeps counting him";
    EXPECT_TRUE(selectEnabled);
    EXPECT_EQ(m_dlg.m_arrSelected, std::vector<CString>{L"ann@x.com"});
}

TEST_F(AddressPicker, RemoveAsksNothingKeepsTheCountAndTheHeaderBoxFollowsTheRows) {
    m_window.m_contacts = {L"ann@x.com", L"bob@y.org"};
    // Each flag starts as the opposite of what is expected, so a step that did not run fails the
    // test.
    bool headerAll = false, headerAfterOne = true, headerAfterRemove = true, selectAfterRemove = false;
    std::vector<std::wstring> rowsAfterRemove;
    const INT_PTR result = Run([&](CSelectAdddressDlg& dlg, HWND d) {
        CRect head;
        ASSERT_TRUE(dlg.List().m_checkHeader.GetItemRect(0, &head));
        // A click on the header box of column 0 ticks both rows at once and brings the count to 2.
        UiDriver(d).Click(dlg.List().m_checkHeader.m_hWnd, head.CenterPoint());
        headerAll = Ticks(dlg) == std::vector<bool>{true, true} && dlg.CheckedCount() == 2;
        // Takes bob's tick away, so ann is the one row that Remove applies to. The header box goes
        // clear as soon as one row is not ticked.
        ClickRow(dlg, d, 1);
        headerAfterOne = HeaderTicked(dlg);
        const size_t boxes = m_window.OpenDialogs().size();
        UiDriver(d).Click(Item(d, IDC_ADDRESS_REMOVE));
        EXPECT_EQ(m_window.OpenDialogs().size(), boxes) << "no question";
        rowsAfterRemove = Rows(dlg);
        headerAfterRemove = HeaderTicked(dlg);
        // The count went from 2 to 1 with bob's click and stays 1 when ann's row goes. Select is
        // therefore still enabled with no ticked row left, and pressing it gives IDOK with an
        // empty selection.
        selectAfterRemove = UiDriver::Enabled(Item(d, IDOK));
        UiDriver(d).Click(Item(d, IDOK));
    });
    EXPECT_TRUE(headerAll);
    EXPECT_FALSE(headerAfterOne);
    EXPECT_EQ(m_window.m_removedContacts, std::vector<CString>{L"ann@x.com"});
    EXPECT_EQ(rowsAfterRemove, std::vector<std::wstring>{L"bob@y.org"});
    EXPECT_FALSE(headerAfterRemove);
    EXPECT_TRUE(selectAfterRemove) << "the count still holds the removed row's tick";
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(m_dlg.m_arrSelected.empty());
}

// "Every row is ticked" holds trivially for a list with no rows, so the header box needs this case
// of its own. The contacts stay empty, and the flag starts as true so that the reload has to prove
// it clear.
TEST_F(AddressPicker, OnAnEmptyListTheHeaderBoxIsClear) {
    bool header = true;
    Run([&](CSelectAdddressDlg& dlg, HWND d) {
        ::SendMessageW(d, WM_TELVA_RELOAD_ADDRESSES, 0, 0);
        header = HeaderTicked(dlg);
        EXPECT_EQ(dlg.List().GetItemCount(), 0);
    });
    EXPECT_FALSE(header);
}

// The service builds the dialog itself here, so there is no dialog object to ask: the test finds
// the window through m_window.OpenDialogs() and works on handles.
class AddressPickerService : public telvatest::ControlTest {
protected:
    telvatest::FakeMainWindow m_window;
    CTelvaPromptDialogs m_dialogs;
};

TEST_F(AddressPickerService, TheServiceHandsBackTheChosenAddressesAndWithoutADisplayNone) {
    m_window.m_contacts = {L"ann@x.com", L"bob@y.org"};
    EXPECT_TRUE(m_dialogs.Serves(TELVA_PROMPT_DIALOG_SELECT_ADDRESS));
    SelectAddressPrompt unasked;
    EXPECT_EQ(m_dialogs.DoModal(unasked), IDCANCEL) << "headless, as Escape answers";
    EXPECT_TRUE(unasked.Chosen.empty());

    // From here on the service runs the dialog even without a display. The step queued below has
    // to press Select, or DoModal would go on waiting.
    m_dialogs.m_bAskWithoutDisplay = true;
    SelectAddressPrompt prompt;
    win32test::WhenIdle(GetCurrentThreadId(), [this] {
        const std::vector<HWND> open = m_window.OpenDialogs();
        ASSERT_FALSE(open.empty());
        HWND d = open.back();
        EXPECT_EQ(UiDriver::Text(::GetDlgItem(d, IDC_ADDRESS_CAPTION)), L"Mail To");
        CRect head;
        // With only handles to go by, the header and the rectangle of its first item are asked for
        // by message. The click on that item ticks both contacts, so both come back in
        // prompt.Chosen.
        HWND header =
            reinterpret_cast<HWND>(::SendMessageW(::GetDlgItem(d, IDC_ADDRESS_LIST), LVM_GETHEADER, 0, 0));
        ASSERT_TRUE(header);
        ASSERT_TRUE(::SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&head)));
        UiDriver(d).Click(header, head.CenterPoint());
        UiDriver(d).Click(::GetDlgItem(d, IDOK));
    });
    EXPECT_EQ(m_dialogs.DoModal(prompt), IDOK);
    EXPECT_EQ(prompt.Chosen, (std::vector<CString>{L"ann@x.com", L"bob@y.org"}));
}

} // namespace
