// The share-link dialog against the NAS emulator with the real sharing manager and engine:
// its thread's check of the first item, the link made for the picked items (the combined
// request and the older pair of requests), and what Send and Apply do. The emulator starts
// with each test and stops after it.
#include "ShareLinkDialogFixture.h"

#include "ShareFileUserThread.h"
#include "ShareManager.h"

#include "EmulatorSignIn.h"
#include "NasEmulator.h"
#include "TelvaDebugLog.h"
#include "Debug.h"

#include <sys/stat.h>

#include <functional>

namespace {

using namespace sharelinktest;

// Runs the share-link dialog with the real manager and engine against an emulated NAS and judges
// it by its windows, its record and the requests in the emulator's journal. SetUp lays out the
// same files on both sides, signs the engine in and gives the resulting connection handle to every
// part that talks to the NAS. Tests open the dialog directly with NewDialog and RunShown, or
// through its own thread with ShareThreadTest. Message boxes block their caller, so the answer to
// one is arranged before the click that raises it.
class ShareLinkEmulatorTest : public ShareLinkDialogTest {
protected:
    void SetUp() override {
        ShareLinkDialogTest::SetUp();
        // All trace output is switched on and captured, because some tests recognise a skipped or
        // refused item by its trace line.
        SetTelvaDebugMask(0xFFFFFFFFu);
        win32test::CaptureDebugOutput(true);
        const std::string folder = ScratchFolder("nas");
        // mkdir creates a single level, so the parents stand before their children in this list.
        for (const char* dir :
             {"/shares", "/shares/Public", "/shares/Public/Sync", "/shares/Public/Sync/Docs"})
            ::mkdir((folder + dir).c_str(), 0755);
        for (const char* file : {"a.txt", "b.txt", "Docs/c.txt"})
            Write(folder + "/shares/Public/Sync/" + file);
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        options.watchSeconds = 3600;
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs and has to cope
        // with a half-built fixture.
        ASSERT_TRUE(m_nas.Start(folder, options)) << m_nas.Error();
        // The NAS reports its LAN address, with its port where it answers the engine, and
        // its cloud name; it makes links through the relay service.
        ASSERT_TRUE(m_nas.SetConfig(R"({"addresses": {"mygrovenas_hn": "nas.vorn-relays.com", "ddns_hn": "",
            "ddns_hn_list": "", "external_ip": "", "local_ip": "192.168.1.5", "host_ip": "192.168.1.5:8080",
            "local_ip_list": "192.168.1.5", "port": 8080, "sslPort": 8081, "extPort": 0, "extSslPort": 0}})"));
        // The one handle returned in m_tree is shared below by the manager, the NAS record and the
        // session, so that all of them use the same signed-in connection.
        ASSERT_EQ(telvatest::SignInEngine(win32::Utf8ToWide(m_nas.HttpUrl("/Public/Sync")), &m_tree), 0);
        m_manager.Attach(&m_connection);
        m_manager.SetServer(L"127.0.0.1", static_cast<USHORT>(m_nas.HttpPort()));
        m_manager.SetConnectionHandle(m_tree);
        m_connection.m_pShareManager = &m_manager;
        m_connection.m_nasRecord.hConnection = m_tree;
        m_connection.m_bCloudLink = TRUE;
        m_session->GetDestPathInfo()->hConnection = m_tree;
        // new.txt is created on this side only. The NAS lacks it, which makes it the item that is
        // still synchronizing.
        for (const char* file : {"a.txt", "b.txt", "new.txt"})
            MakeFile(file);
        MakeFolder("Docs");
        MakeFile("Docs/c.txt");
        // Sign-in and set-up have sent requests of their own; clearing them lets the tests count
        // from zero.
        ASSERT_TRUE(m_nas.ClearJournal());
    }
    void TearDown() override {
        // The order is the reverse of the set-up: the manager lets go of the connection before it
        // is closed, and the emulator stops last so that closing can still reach it.
        m_manager.Close();
        // The handle is still null when SetUp failed before the sign-in.
        if (m_tree)
            NorbCloseConnection(&m_tree, 1);
        m_nas.Stop();
        ShareLinkDialogTest::TearDown();
    }
    static void Write(const std::string& path) {
        FILE* f = fopen(path.c_str(), "w");
        // A failed ASSERT returns from this helper only, which is enough to keep a null file from
        // being written to.
        ASSERT_TRUE(f) << path;
        fputs("data", f);
        fclose(f);
    }
    // Counts the requests for one function since the journal was last cleared.
    size_t Sent(const std::string& func) const {
        size_t n = 0;
        for (const auto& e : m_nas.Journal())
            n += e.func == func ? 1 : 0;
        return n;
    }
    // Later requests overwrite earlier ones, so the value is that of the latest request carrying
    // the field, or empty if there was none. A test that sends two updates therefore reads the
    // second.
    std::string Form(const std::string& func, const std::string& name) const {
        std::string value;
        for (const auto& e : m_nas.Journal())
            if (e.func == func)
                for (const auto& [key, v] : e.form)
                    if (key == name)
                        value = v;
        return value;
    }
    // Unlike Form this keeps every value in order, including a field repeated within one request,
    // as "file_name" is for several picked files.
    std::vector<std::string> Forms(const std::string& func, const std::string& name) const {
        std::vector<std::string> values;
        for (const auto& e : m_nas.Journal())
            if (e.func == func)
                for (const auto& [key, v] : e.form)
                    if (key == name)
                        values.push_back(v);
        return values;
    }
    // Builds a canned answer to be added as a fault. It covers a single request: in the Apply test
    // the first update is refused and the next one reaches the emulator without the fault being
    // cleared.
    telvatest::NasFault Reply(const std::string& func, const std::string& body) const {
        telvatest::NasFault f;
        f.func = func;
        f.hasBody = true;
        f.body = body;
        return f;
    }
    // A box the dialog shows while it makes the link, before its pages show.
    std::shared_ptr<SeenBox> RunFailing() {
        // The box handler is installed first because RunShown does not return until the dialog has
        // closed, and the dialog waits for its box.
        auto box = OnNextBox();
        EXPECT_EQ(RunShown([](HWND) {}), IDOK) << "the dialog closes";
        return box;
    }
    // Keeps the calls whose target begins with "mailto:"; rfind with position 0 tests just the
    // start of the string.
    std::vector<win32test::ShellExecuteCall> MailCalls() const {
        std::vector<win32test::ShellExecuteCall> mails;
        for (const auto& call : win32test::ShellExecuteCalls())
            if (call.file.rfind(L"mailto:", 0) == 0)
                mails.push_back(call);
        return mails;
    }

    telvatest::NasEmulator m_nas;
    CShareManager m_manager;
    HANDLE m_tree = nullptr;
};

// ---- the thread

// A message box another thread shows: its window, once open (bounded).
HWND WaitForBox(telvatest::FakeMainWindow& window) {
    // 2000 rounds of 10 ms give a slow thread about 20 seconds, after which the null result lets
    // the caller's ASSERT fail.
    for (int i = 0; i < 2000; ++i) {
        for (HWND open : window.OpenDialogs())
            // Shown: its set-up is done.
            if (::GetDlgItem(open, IDC_MESSAGE_BOX_TEXT) && ::IsWindowVisible(open))
                return open;
        Sleep(10);
    }
    return nullptr;
}

// Here the dialog lives on a thread of its own, so its members are read through RunOnThread. A
// test calls Start, waits for the dialog or a box, ends it, and then calls Finish, which deletes
// the thread object; the pointer must not be used after that.
class ShareThreadTest : public ShareLinkEmulatorTest {
protected:
    // The thread is created suspended and does nothing until ResumeThread. The check for null
    // keeps a failed creation from being resumed.
    CShareFileUserThread* Start(const std::vector<CString>& items, const std::vector<CString>& filtered) {
        CTelvaShellDialogs shell(&m_dialogs);
        auto* thread = static_cast<CShareFileUserThread*>(
            shell.NewShareFileUserThread(items, filtered, m_local, m_host.GetSafeHwnd(), m_session.get()));
        EXPECT_TRUE(thread);
        if (thread)
            thread->ResumeThread();
        return thread;
    }
    // Waits for the thread's end message on the host and the thread itself; its exit code.
    int Finish(CShareFileUserThread* thread) {
        // The end message is delivered to the host window on this thread, so the loop has to keep
        // handling messages while it waits; blocking on the thread handle first would keep the
        // message from arriving.
        bool told = false;
        for (int i = 0; i < 2000 && !told; ++i) {
            UiDriver().Settle();
            for (const auto& m : m_host.messages)
                told = told || m.message == WM_TELVA_SHARE_FILE_USER_ENDED;
            if (!told)
                Sleep(10);
        }
        EXPECT_TRUE(told) << "the controller is told";
        // The exit code is final and the object may be deleted only after the thread itself has
        // ended, which comes later than its message.
        EXPECT_EQ(::WaitForSingleObject(thread->m_hThread, 20000), WAIT_OBJECT_0);
        const int code = thread->m_nExitCode;
        delete thread;
        // An end message left here would make the next Finish of the same test believe that its
        // thread had ended already.
        m_host.messages.clear();
        return code;
    }
    // The thread's dialog once its mail page shows (bounded), else null.
    CShareFileMainDlg* WaitForDialog(CShareFileUserThread* thread) {
        for (int i = 0; i < 2000; ++i) {
            // The dialog pointer is null until the thread has created it, and the mail page comes
            // later still, so both are polled.
            if (CShareFileMainDlg* dialog = thread->GetDialog()) {
                bool shown = false;
                // The page's state belongs to the dialog's thread and is read there, not across
                // threads.
                win32test::RunOnThread(thread->m_nThreadID,
                                       [&] { shown = dialog->MailPage() && dialog->MailPage()->m_bVisible; });
                if (shown)
                    return dialog;
            }
            Sleep(10);
        }
        return nullptr;
    }
};

TEST_F(ShareThreadTest, AFirstItemTheNasLacksIsReportedAndOpensNoDialog) {
    // Only the first item decides: a.txt is on the NAS, yet no dialog opens because new.txt in
    // front of it is not.
    CShareFileUserThread* thread = Start({L"new.txt", L"a.txt"}, {});
    HWND box = WaitForBox(m_window);
    ASSERT_TRUE(box);
    EXPECT_EQ(
        UiDriver::Text(::GetDlgItem(box, IDC_MESSAGE_BOX_TEXT)),
        L"The file (new.txt) is still synchronizing. Please wait until synchronization is complete and share "
        L"again.");
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(box, IDC_MESSAGE_BOX_TITLE)), L"Error");
    EXPECT_TRUE(::GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) << "raised above the other windows";
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // -1 tells that no dialog was opened, as against the IDOK or IDCANCEL a dialog ends with.
    EXPECT_EQ(Finish(thread), -1);
    EXPECT_EQ(Sent("get_share_link"), 0u) << "no dialog, no link";
}

TEST_F(ShareThreadTest, PickedItemsAreSortedAndACloseRequestCancelsTheDialog) {
    // A folder first: the engine looks it up as a folder (a file's look-up finds none).
    CShareFileUserThread* thread = Start({L"Docs", L"a.txt", L"gone.txt"}, {L"b.txt"});
    CShareFileMainDlg* dialog = WaitForDialog(thread);
    ASSERT_TRUE(dialog);
    // The expectations run on the dialog's thread, which is therefore not changing the list while
    // it is read.
    win32test::RunOnThread(thread->m_nThreadID, [&] {
        EXPECT_EQ(dialog->m_Items.size(), 2u);
        EXPECT_EQ(dialog->m_Items.Find(L"Docs"), SHARE_ITEM_FOLDER);
        EXPECT_EQ(dialog->m_Items.Find(L"a.txt"), SHARE_ITEM_FILE);
        EXPECT_EQ(dialog->m_Items.Find(L"gone.txt"), -1) << "an item without attributes is left out";
        // b.txt was handed over as filtered out before; it is counted but does not join the items.
        EXPECT_EQ(dialog->m_nFilteredFiles, 1);
        wchar_t caption[100] = {};
        ::GetWindowTextW(dialog->GetSafeHwnd(), caption, 100);
        EXPECT_STREQ(caption, L"Telva - Share the File(s) and Folder(s)");
    });
    // The trace names the full local path, so the message proves which item was dropped and at
    // which step.
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareFileUserThread::OnShareInitContinue ShareFile(" +
                                          std::wstring(m_local.GetString()) +
                                          L"gone.txt) invalid attribute"));
    // A posted thread message needs a message queue at the receiver, which is certain here because
    // its dialog is already showing.
    thread->PostThreadMessage(TELVA_SHARE_THREAD_MSG_CLOSE, 0, 0);
    EXPECT_EQ(Finish(thread), IDCANCEL) << "closed as its Close button closes it";

    // The next request is taken once the first ended.
    thread = Start({L"a.txt"}, {});
    ASSERT_TRUE(WaitForDialog(thread));
    thread->PostThreadMessage(TELVA_SHARE_THREAD_MSG_CLOSE, 0, 0);
    EXPECT_EQ(Finish(thread), IDCANCEL);
}

TEST_F(ShareThreadTest, ARemovedSessionOpensTheDialogWithoutItemsWhichFailsAndCloses) {
    // The session is marked invalid before the thread starts, so the thread finds it gone when it
    // looks it up.
    m_window.SetSessionValid(m_session.get(), false);
    CShareFileUserThread* thread = Start({L"a.txt"}, {});
    HWND box = WaitForBox(m_window);
    ASSERT_TRUE(box);
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(box, IDC_MESSAGE_BOX_TEXT)), L"Failed to create Sharing Link(s).");
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The dialog did open and closed itself after the failure, so the code is IDOK and not the -1
    // of a request refused beforehand.
    EXPECT_EQ(Finish(thread), IDOK);
    EXPECT_EQ(Sent("get_share_link"), 0u);
}

// ---- making the link

TEST_F(ShareLinkEmulatorTest, TheCaptionNamesWhatWasPicked) {
    // The folder and file cases each have their own caption, and a mixture names both.
    const std::pair<std::vector<std::pair<CString, int>>, std::wstring> cases[] = {
        {{{L"a.txt", SHARE_ITEM_FILE}}, L"Telva - Share the File(s)"},
        {{{L"Docs", SHARE_ITEM_FOLDER}}, L"Telva - Share the Folder(s)"},
        {{{L"Docs", SHARE_ITEM_FOLDER}, {L"a.txt", SHARE_ITEM_FILE}},
         L"Telva - Share the File(s) and Folder(s)"},
    };
    for (const auto& [items, caption] : cases) {
        NewDialog(items);
        // `caption = caption` makes a copy for the lambda, because C++17 does not allow a
        // structured binding to be captured directly.
        RunShown([&, caption = caption](HWND d) {
            EXPECT_EQ(UiDriver::Text(d), caption);
            // The text is checked twice: once as the window's title and once in the caption
            // control that the dialog shows itself.
            EXPECT_EQ(Text(d, IDC_SHARE_CAPTION), caption);
        });
    }
}

TEST_F(ShareLinkEmulatorTest, ItemsOutsideTheFirstItemsFolderAreSkippedAndCountedAsFailed) {
    // The first item fixes the folder of the link, /Public/Sync. c.txt lies one level deeper, in
    // /Public/Sync/Docs, and so cannot join it.
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}, {L"b.txt", SHARE_ITEM_FILE}, {L"Docs\\c.txt", SHARE_ITEM_FILE}});
    RunShown([&](HWND) {
        EXPECT_EQ(Forms("get_share_link", "file_name"), (std::vector<std::string>{"a.txt", "b.txt"}));
        EXPECT_EQ(Form("get_share_link", "path"), "/Public/Sync");
        EXPECT_EQ(Form("get_share_link", "hostname"), "192.168.1.5")
            << "the engine's address without its port";
        EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareFileMainDlg::CreateandShareLinkProc Skip "
                                              L"(ShareDir=/Public/Sync)(SharePath=/Public/Sync/Docs/c.txt)"));
        EXPECT_EQ(m_dlg->m_FailedItems.size(), 1u);
        EXPECT_EQ(m_dlg->m_FailedItems.Find(L"Docs\\c.txt"), SHARE_ITEM_FILE);
        EXPECT_EQ(m_dlg->m_nFailedFiles, 1);
        // The page counts what was picked, so the skipped file is included: two shared and one
        // failed make three.
        EXPECT_EQ(Text(Mail(), IDC_SHARE_COUNTS), L"3 file(s)");
        EXPECT_TRUE(UiDriver::Visible(::GetDlgItem(Mail(), IDC_SHARE_DETAILS))) << "the details button shows";
        EXPECT_NE(Text(Mail(), IDC_SHARE_LINK).find(L"/share.cgi?ssid="), std::wstring::npos);
        const auto notices = m_window.FileNotices();
        // back() on an empty list would be undefined, hence the ASSERT before it.
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back().captionId, 264u);
        EXPECT_EQ(notices.back().textId, 265u);
        EXPECT_EQ(std::wstring(notices.back().name.GetString()), L"a.txt");
        EXPECT_EQ(m_connection.m_shareLinkChoices.size(), 1u) << "the host is kept as the last choice";
    });
}

TEST_F(ShareLinkEmulatorTest, AnOlderNasGetsTheLinkAndThenRegistersIt) {
    // With this flag off the dialog needs two requests, one to get a link and one to register it,
    // instead of the combined one.
    m_connection.m_bGetandCreateLink = FALSE;
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}});
    RunShown([&](HWND) {
        ASSERT_EQ(Sent("get_share_link"), 1u);
        EXPECT_EQ(Form("get_share_link", "download_type"), "create_download_link");
        ASSERT_EQ(Sent("share_file"), 1u);
        // The address is taken from the second request and compared with the record, which shows
        // that the link was passed on unchanged between the two steps.
        const std::string url = Form("share_file", "link_url");
        EXPECT_NE(url.find("/share.cgi?ssid="), std::string::npos);
        EXPECT_EQ(win32::Utf8ToWide(url), std::wstring(m_dlg->m_Record.strLinkUrl.GetString()))
            << "the link registered is the link made";
        EXPECT_EQ(std::wstring(m_dlg->m_Record.strLinkName.GetString()), L"a.txt");
        EXPECT_FALSE(m_dlg->m_Record.strSsid.IsEmpty());
    });
}

TEST_F(ShareLinkEmulatorTest, ALinkWithoutItsIdOrARefusedOneFailsWithItsMessage) {
    m_connection.m_bGetandCreateLink = FALSE;
    // The answer reports success, but its address has "id=" where a link has "ssid=", so no link
    // ID can be read and the registration must not follow.
    m_nas.AddFault(Reply("get_share_link",
                         R"({"status":"1","expire_time":"0","link_url":"http:\/\/x\/share.cgi?id=1"})"));
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}});
    EXPECT_EQ(RunFailing()->text, L"Failed to create the shared link (a.txt).");
    EXPECT_EQ(Sent("share_file"), 0u) << "nothing registered";

    // The link made, its registration refused.
    m_nas.AddFault(Reply("share_file", R"({"status":5})"));
    // A failed dialog has closed, so each case needs a new one.
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}});
    EXPECT_EQ(RunFailing()->text, L"Failed to create the shared link (a.txt).");
    EXPECT_TRUE(telvatest::DebugOutputHas(
        L"CShareFileMainDlg::CreateandShareLinkProc CreateShareLink(/Public/Sync/a.txt)"));

    m_connection.m_bGetandCreateLink = TRUE;

    // The combined request has no second step. Its refusal gives the general message, without the
    // name of the item.
    m_nas.AddFault(Reply("get_share_link", R"({"status":5})"));
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}});
    EXPECT_EQ(RunFailing()->text, L"Failed to create Sharing Link(s).");
}

// ---- Send

// The parts of a "mailto:" address, decoded.
struct MailParts {
    std::wstring to, subject, body;
};

// Collects bytes first and converts them from UTF-8 at the end, because one character can span
// several escapes: "%C3%A9" gives two bytes and then a single é.
std::wstring Decoded(const std::wstring& part) {
    std::string bytes;
    for (size_t i = 0; i < part.size(); ++i) {
        // The length check lets an escape at the very end through and copies a percent sign
        // without two characters after it as it stands. The loop's own step adds to the 2 below,
        // so three characters are consumed.
        if (part[i] == L'%' && i + 2 < part.size()) {
            bytes += static_cast<char>(
                std::stoi(std::string(part.begin() + i + 1, part.begin() + i + 3), nullptr, 16));
            i += 2;
        } else {
            bytes += static_cast<char>(part[i]);
        }
    }
    return win32::Utf8ToWide(bytes);
}

// The offsets are the lengths of the fixed parts: 7 for "mailto:", 9 for "?subject=" and 6 for
// "&body=". In "mailto:a?subject=S&body=B" the question mark is at 8 and the ampersand at 18, so
// the subject is the 18 - 8 - 9 = 1 character from position 17.
MailParts Parts(const std::wstring& url) {
    MailParts parts;
    const size_t query = url.find(L'?');
    parts.to = Decoded(url.substr(7, query - 7));
    // The search is made in the text before decoding, where an ampersand typed by the user is
    // still escaped and cannot be taken for the separator.
    const size_t body = url.find(L"&body=");
    parts.subject = Decoded(url.substr(query + 9, body - query - 9));
    parts.body = Decoded(url.substr(body + 6));
    return parts;
}

TEST_F(ShareLinkEmulatorTest, SendHandsTheMailToTheMailProgramAndAppliesAChangedNameFirst) {
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}});
    const INT_PTR result = RunShown([&](HWND d) {
        // The focus is simulated twice, for the control and as a notice to the page, so that the
        // page gives up its placeholder before the text is set.
        HWND to = ::GetDlgItem(Mail(), IDC_SHARE_TO);
        ::SendMessageW(to, WM_SETFOCUS, 0, 0);
        ::SendMessageW(Mail(), WM_COMMAND, MAKEWPARAM(IDC_SHARE_TO, EN_SETFOCUS),
                       reinterpret_cast<LPARAM>(to));
        ::SetWindowTextW(to, L"ab.c");
        auto box = OnNextBox();
        // A rejected address leaves the dialog open and sends nothing, which is why the same run
        // can correct it and send again.
        Click(d, IDC_SHARE_MAIN_BUTTON);
        EXPECT_EQ(box->text, L"The e-mail address format is incorrect. Please try again!");
        EXPECT_TRUE(MailCalls().empty());
        EXPECT_TRUE(m_dlg->m_Record.strRecipients.IsEmpty()) << "the record keeps what it had";

        ::SetWindowTextW(to, L"ann@example.com, bob@example.org");
        ::SetDlgItemTextW(Mail(), IDC_SHARE_MESSAGE, L"Here & there?\r\nBye");
        ::SetDlgItemTextW(Mail(), IDC_SHARE_LINK_NAME_EDIT, L"Q&A notes");
        // This second click does all the work: it applies the new name, opens the mail and closes
        // the dialog.
        Click(d, IDC_SHARE_MAIN_BUTTON);
    });
    EXPECT_EQ(result, IDOK) << "a sent mail closes the dialog";
    ASSERT_EQ(Sent("update_share_link"), 1u) << "the new name went to the NAS first";
    EXPECT_EQ(Form("update_share_link", "link_name"), "Q&A notes");
    const auto mails = MailCalls();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].verb.empty());
    const MailParts parts = Parts(mails[0].file);
    // The space typed after the comma is gone from the recipients.
    EXPECT_EQ(parts.to, L"ann@example.com,bob@example.org");
    EXPECT_EQ(parts.subject, L"To Share With You!");
    // The ampersands and line breaks in the message and the name must survive the escaping, so the
    // start of the body is compared in full.
    EXPECT_EQ(parts.body.rfind(L"Here & there?\r\nBye\r\n   Link name: Q&A notes\r\n", 0), 0u)
        << "the message as the user left it";
    EXPECT_NE(parts.body.find(L"        1. " + std::wstring(m_dlg->m_Record.strLinkUrl.GetString())),
              std::wstring::npos);
    EXPECT_EQ(parts.body.find(L"Password:"), std::wstring::npos);
    const std::wstring signature = L"Sent from my NAS 192.168.1.5";
    // The signature has to be the very end of the body, so the tail of the same length is
    // compared.
    EXPECT_EQ(parts.body.substr(parts.body.size() - signature.size()), signature);
    EXPECT_EQ(m_window.m_addedContacts.size(), 1u) << "the addresses join the contacts";
}

TEST_F(ShareLinkEmulatorTest, SendWithTheNameUnchangedAndThePlaceholderMailsAtOnce) {
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}});
    // No box handler is installed, because an unchanged name needs no update and therefore raises
    // no message.
    EXPECT_EQ(RunShown([&](HWND d) { Click(d, IDC_SHARE_MAIN_BUTTON); }), IDOK) << "no box to answer";
    EXPECT_EQ(Sent("update_share_link"), 0u);
    const auto mails = MailCalls();
    ASSERT_EQ(mails.size(), 1u);
    // With the placeholder still in the field the address part must stay empty, so the question
    // mark follows "mailto:" directly.
    EXPECT_EQ(mails[0].file.rfind(L"mailto:?subject=", 0), 0u) << "no recipients";
}

// ---- Apply

TEST_F(ShareLinkEmulatorTest, ApplyUpdatesTheLinkAndReportsTheOutcome) {
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}});
    RunShown([&](HWND d) {
        Click(d, IDC_SHARE_SETTINGS_TAB);
        HWND combo = ::GetDlgItem(Settings(), IDC_SHARE_HOST);
        EXPECT_EQ(UiDriver::Items(combo),
                  (std::vector<std::wstring>{L"192.168.1.5", L"nas.vorn-relays.com", L"Nimbra Link"}));
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, IDC_SHARE_MAIN_BUTTON))) << "nothing to apply yet";
        // Kept for the check after the cloud link was applied, which must leave this address as it
        // was.
        const CString before = m_dlg->m_Record.strLinkUrl;

        // A refused update: the message, and Apply stays on.
        UiDriver().Select(combo, L"Nimbra Link");
        // Any changed setting switches the button on; it goes off again only when an update has
        // succeeded.
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, IDC_SHARE_MAIN_BUTTON)));
        m_nas.AddFault(Reply("update_share_link", R"({"status":5})"));
        auto failed = OnNextBox();
        Click(d, IDC_SHARE_MAIN_BUTTON);
        EXPECT_EQ(failed->text, L"Failed to update the shared link (a.txt).");
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, IDC_SHARE_MAIN_BUTTON)));
        EXPECT_EQ(Form("update_share_link", "ht"), "11") << "the cloud link names no host";

        // The canned refusal was used up by the first click, so the same click now gets the
        // emulator's own answer.
        auto done = OnNextBox();
        Click(d, IDC_SHARE_MAIN_BUTTON);
        EXPECT_EQ(done->text, L"The shared link (a.txt) was updated successfully.");
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, IDC_SHARE_MAIN_BUTTON)));
        ASSERT_FALSE(m_connection.m_shareLinkChoices.empty());
        EXPECT_TRUE(m_connection.m_shareLinkChoices.back().host.IsEmpty());
        EXPECT_EQ(m_connection.m_shareLinkChoices.back().kind, 7) << "the cloud link is kept as the choice";
        EXPECT_EQ(m_dlg->m_Record.strLinkUrl, before) << "the cloud link keeps the NAS's address";

        // https on the LAN address: its port from the NAS.
        UiDriver().Select(combo, L"192.168.1.5");
        UiDriver().Click(::GetDlgItem(Settings(), IDC_SHARE_SSL));
        auto again = OnNextBox();
        Click(d, IDC_SHARE_MAIN_BUTTON);
        EXPECT_EQ(again->text, L"The shared link (a.txt) was updated successfully.");
        const std::wstring url = m_dlg->m_Record.strLinkUrl.GetString();
        // Port 8081 is the "sslPort" the emulator was configured with in SetUp; the plain port
        // 8080 would be wrong for https.
        EXPECT_EQ(url.rfind(L"https://192.168.1.5:8081/share.cgi?ssid=", 0), 0u)
            << std::string(url.begin(), url.end());
        // The expected text is built with the dialog's own shortening of the address, so the test
        // checks that the link is the new one and not how it is shortened.
        EXPECT_EQ(Text(Mail(), IDC_SHARE_LINK),
                  L"<a>" + CShareFileAndEmail::ShownLinkText(url.c_str()) + L"</a>")
            << "the mail page shows the new link";
    });
}

TEST_F(ShareLinkEmulatorTest, LeavingChangedSettingsAsksAndNoAppliesWhileYesRestores) {
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}});
    RunShown([&](HWND d) {
        Click(d, IDC_SHARE_SETTINGS_TAB);
        UiDriver().Click(::GetDlgItem(Settings(), IDC_SHARE_SSL));
        // Yes means leaving without saving, so the change is dropped and no request is sent.
        auto question = OnNextBox(IDYES);
        Click(d, IDC_SHARE_MAIL_TAB);
        EXPECT_EQ(question->text, L"Are you sure you want to leave without saving changed settings?");
        EXPECT_EQ(Sent("update_share_link"), 0u);
        EXPECT_EQ(::IsDlgButtonChecked(Settings(), IDC_SHARE_SSL), BST_UNCHECKED)
            << "Yes restores the controls";
        // With the mark cleared, the page counts as unchanged again and can be left without a
        // question.
        EXPECT_FALSE(m_settings->m_bModified);

        Click(d, IDC_SHARE_SETTINGS_TAB);
        // The box was restored to unchecked, so this click checks it again and the update carries
        // "true".
        UiDriver().Click(::GetDlgItem(Settings(), IDC_SHARE_SSL));
        auto asked = OnNextBox(IDNO);
        // One click on the tab raises two boxes in turn, the question and then the outcome, so
        // both handlers are installed beforehand and in that order.
        auto result = OnNextBox();
        Click(d, IDC_SHARE_MAIL_TAB);
        EXPECT_TRUE(asked->seen);
        EXPECT_EQ(Sent("update_share_link"), 1u) << "No applies";
        EXPECT_EQ(Form("update_share_link", "ssl"), "true");
        EXPECT_EQ(result->text, L"The shared link (a.txt) was updated successfully.");
        // After the settings were applied the change of page that was asked for still takes place.
        EXPECT_TRUE(m_mail->m_bVisible);
    });
}

} // namespace
