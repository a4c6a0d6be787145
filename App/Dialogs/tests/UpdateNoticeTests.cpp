// The update check's notice as the prompt thread fills it, through the program's dialog
// service: its three uses (a newer version, a failed check, no update), the "Don't ask me
// again" box and what is kept of it, the support link, and the ways it is closed.
#include "CheckUpdateDlg.h"
#include "PromptDialogService.h"
#include "PromptResource.h"
#include "TelvaStringTable.h"
#include "TelvaMessageBoxDlg.h"

#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"

#include "PathMap.h"
#include "Registry.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using win32test::UiDriver;

constexpr wchar_t kNewer[] = L"A newer version (5.1.3.1101) of Telva is available.";
constexpr wchar_t kNote[] =
    L"Note: You can disable automatic checking for updates in Settings > Advanced > Notifications.";

// Each notice goes through m_dialogs, which registers it with m_window, and that is how a step
// finds its window. The stored "don't ask" value is the state the notices share: it presets the
// box and can be written at closing.
class UpdateNoticeTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_dialogs.m_bAskWithoutDisplay = true;
        m_app.m_programFolder = (win32::PosixToWindowsPath(ProgramFolder()) + L"\\").c_str();
        // The folder has to exist first, since opening a file stream does not create one. The
        // HelpdeskSite entry is the front part of the address that the support link test expects.
        std::filesystem::create_directories(ProgramFolder() + "/Config");
        std::ofstream(ProgramFolder() + "/Config/Main.ini")
            << "[Help]\nHelpdeskSite=https://help.vorn.test\n";
    }
    // The notice as the prompt thread fills it for a newer version (update mode 1) or for
    // another use (OK only, no box).
    static void Fill(NoticePrompt& notice, const CString& text, bool newer) {
        notice.strTitle = L"Vorn Telva Client 5.1.2";
        notice.strText = text;
        notice.strCaption = L"Telva";
        // One flag sets two fields with opposite senses: a newer version gives update mode 1 and
        // hide 0, another use gives mode 0 and hide 1.
        notice.nUpdateMode = newer ? 1 : 0;
        notice.bHideCheckBox = newer ? 0 : 1;
    }
    // The step is queued before DoModal, which blocks until the notice closes, and so runs inside
    // the modal loop. It has to close the notice itself, or DoModal would not return.
    INT_PTR Ask(NoticePrompt& prompt, const std::function<void(HWND)>& step) {
        win32test::WhenIdle(GetCurrentThreadId(), [this, step] {
            const std::vector<HWND> open = m_window.OpenDialogs();
            // Guards back() below, which must not be called on an empty list.
            ASSERT_FALSE(open.empty()) << "the notice registers as open";
            step(open.back());
        });
        return m_dialogs.DoModal(prompt);
    }
    static std::wstring Text(HWND d, int id) { return UiDriver::Text(::GetDlgItem(d, id)); }
    static bool Shown(HWND d, int id) { return UiDriver::Visible(::GetDlgItem(d, id)); }
    // The command goes to the dialog and not to the button, so it works whether or not the button
    // is shown. It does not change a check box's state.
    static void Click(HWND d, int id) {
        ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(d, id)));
    }
    static void SetDontAsk(DWORD value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, TELVA_DEFAULT_REG_ROOT, L"NotShowAppUpdateWarningMsg",
                                  REG_DWORD, &value, sizeof(value)),
                  0);
    }
    // The stored value, or -1 when there is none.
    static long DontAsk() {
        DWORD value = 0, size = sizeof(value), type = 0;
        // Any type is accepted, so a value of the wrong type that fits in four bytes fails the
        // check below instead of passing for a missing one.
        if (RegGetValueW(HKEY_CURRENT_USER, TELVA_DEFAULT_REG_ROOT, L"NotShowAppUpdateWarningMsg", RRF_RT_ANY,
                         &type, &value, &size) != ERROR_SUCCESS)
            return -1;
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        return static_cast<long>(value);
    }

    telvatest::FakeApplication m_app;
    telvatest::FakeMainWindow m_window;
    CTelvaPromptDialogs m_dialogs;
};

TEST_F(UpdateNoticeTest, ANewerVersionOffersTheUpdateWithTheBoxAndTheSettingsNote) {
    // A stored 1 only presets the box here; the notice is still shown when asked for.
    SetDontAsk(1);
    NoticePrompt notice;
    Fill(notice, kNewer, true);
    const INT_PTR result = Ask(notice, [](HWND d) {
        wchar_t caption[128] = {};
        ::GetWindowTextW(d, caption, 128);
        // strCaption supplies the front of the title bar's text, while strTitle becomes the
        // headline inside the notice.
        EXPECT_STREQ(caption, L"Telva - Telva Update");
        EXPECT_EQ(Text(d, IDC_UPDATE_HEADLINE), L"Vorn Telva Client 5.1.2");
        EXPECT_EQ(Text(d, IDC_UPDATE_MESSAGE), std::wstring(kNewer) + L"\n\n" + kNote)
            << "an empty line, then 683";
        EXPECT_TRUE(Shown(d, IDC_UPDATE_UPDATE));
        EXPECT_TRUE(Shown(d, IDCANCEL));
        EXPECT_FALSE(Shown(d, IDOK));
        EXPECT_TRUE(Shown(d, IDC_UPDATE_DONT_ASK));
        EXPECT_EQ(UiDriver::Checked(::GetDlgItem(d, IDC_UPDATE_DONT_ASK)), BST_CHECKED)
            << "preset from the registry";
        // Update 8 pixels left of Cancel, Cancel 35 from the right and 25 from the bottom.
        RECT client, update = UiDriver::Rect(::GetDlgItem(d, IDC_UPDATE_UPDATE)),
                     cancel = UiDriver::Rect(::GetDlgItem(d, IDCANCEL));
        ::GetClientRect(d, &client);
        EXPECT_EQ(client.right - cancel.right, 35);
        EXPECT_EQ(client.bottom - cancel.bottom, 25);
        EXPECT_EQ(cancel.left - update.right, 8);
        // The box 20 pixels below the wrapped message, and above the buttons.
        const RECT message = UiDriver::Rect(::GetDlgItem(d, IDC_UPDATE_MESSAGE)),
                   box = UiDriver::Rect(::GetDlgItem(d, IDC_UPDATE_DONT_ASK));
        EXPECT_EQ(box.top - message.bottom, 20);
        // The box's place depends on how many lines the message wraps to, so this checks that it
        // does not run into the buttons.
        EXPECT_LE(box.bottom, update.top);
        Click(d, IDC_UPDATE_UPDATE);
    });
    // The Update button ends the notice with IDOK, the same result that the OK button gives in the
    // other uses.
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(m_window.OpenDialogs().empty());
}

TEST_F(UpdateNoticeTest, TheBoxIsKeptOnlyWhenTickedAndNeverUndone) {
    // Left clear: nothing is written.
    NoticePrompt first;
    // The three notices build on each other and must stay in this order: nothing stored, then 1
    // written, then 1 kept.
    Fill(first, kNewer, true);
    EXPECT_EQ(Ask(first, [](HWND d) { Click(d, IDCANCEL); }), IDCANCEL);
    // A clear box leaves no value at all, rather than a stored 0.
    EXPECT_EQ(DontAsk(), -1);
    // Ticked at closing: 1, whatever closed it.
    NoticePrompt second;
    Fill(second, kNewer, true);
    EXPECT_EQ(Ask(second,
                  [](HWND d) {
                      EXPECT_EQ(UiDriver::Checked(::GetDlgItem(d, IDC_UPDATE_DONT_ASK)), BST_UNCHECKED);
                      // A real click is needed, because the box must change its own state before
                      // the notice reads it at closing.
                      UiDriver(d).Click(::GetDlgItem(d, IDC_UPDATE_DONT_ASK));
                      Click(d, IDC_UPDATE_CLOSE);
                  }),
              IDCANCEL)
        << "the close button counts as Cancel";
    EXPECT_EQ(DontAsk(), 1);
    // Cleared again: the earlier 1 stays.
    NoticePrompt third;
    Fill(third, kNewer, true);
    EXPECT_EQ(Ask(third,
                  [](HWND d) {
                      // This notice opens ticked from the stored 1, so a single click clears it.
                      // Closing with a clear box writes nothing, and the value therefore stays 1
                      // and does not become 0.
                      UiDriver(d).Click(::GetDlgItem(d, IDC_UPDATE_DONT_ASK));
                      EXPECT_EQ(UiDriver::Checked(::GetDlgItem(d, IDC_UPDATE_DONT_ASK)), BST_UNCHECKED);
                      ::SendMessageW(d, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
                  }),
              IDCANCEL)
        << "the main window's close of its dialogs cancels";
    EXPECT_EQ(DontAsk(), 1);
}

TEST_F(UpdateNoticeTest, AFailedCheckAndNoUpdateShowOkOnlyAndTheLinkOpensTheSupportPage) {
    NoticePrompt failed;
    // The text comes from the string table with its link markup in it, so the message control
    // itself offers the link.
    Fill(failed, TelvaLoadString(IDS_PROMPT_UPDATE_CHECK_FAILED), false);
    EXPECT_EQ(Ask(failed,
                  [](HWND d) {
                      EXPECT_EQ(Text(d, IDC_UPDATE_MESSAGE),
                                L"Unable to check for update. <a>Contact Vorn support</a>.")
                          << "no note after it";
                      EXPECT_TRUE(Shown(d, IDOK));
                      EXPECT_FALSE(Shown(d, IDC_UPDATE_UPDATE));
                      EXPECT_FALSE(Shown(d, IDCANCEL));
                      EXPECT_FALSE(Shown(d, IDC_UPDATE_DONT_ASK));
                      UiDriver(d).Click(::GetDlgItem(d, IDC_UPDATE_MESSAGE));
                      // Lets the click on the link be dealt with while the notice is still open,
                      // before OK closes it.
                      UiDriver(d).Settle();
                      Click(d, IDOK);
                  }),
              IDOK);
    const auto calls = win32test::ShellExecuteCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, L"open");
    // The front part comes from the HelpdeskSite entry written in SetUp, and the notice's side
    // adds the path to the ticket page.
    EXPECT_EQ(calls[0].file, L"https://help.vorn.test/index.php?/Tickets/Submit");
    EXPECT_EQ(DontAsk(), -1) << "a notice without the box writes nothing";

    NoticePrompt none;
    // The same OK-only use with a text that has no link, so only the message and the buttons are
    // checked.
    Fill(none, TelvaLoadString(IDS_PROMPT_NO_UPDATE), false);
    EXPECT_EQ(Ask(none,
                  [](HWND d) {
                      EXPECT_EQ(Text(d, IDC_UPDATE_MESSAGE), L"No update available.");
                      EXPECT_TRUE(Shown(d, IDOK));
                      EXPECT_FALSE(Shown(d, IDC_UPDATE_UPDATE));
                      Click(d, IDOK);
                  }),
              IDOK);
}

} // namespace
