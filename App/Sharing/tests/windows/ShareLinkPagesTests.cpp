// The share-link dialog's two pages as a user meets them, over the scripted sharing
// manager: the link shown and copied, the recipients completed and picked, the settings
// page's upload box and expiry day, and Enter in the password box.
#include "ShareLinkDialogFixture.h"

#include "ScriptedShareManager.h"

#include "UserControls.h"

#include <ctime>

namespace {

using namespace sharelinktest;

// The scripted manager takes the place of a NAS: it hands out the link that the dialog makes on
// opening and records the calls the pages make.
class ShareLinkPagesTest : public ShareLinkDialogTest {
protected:
    // The base SetUp has to run first, since it creates the scratch folder that MakeFile and
    // MakeFolder write into.
    void SetUp() override {
        ShareLinkDialogTest::SetUp();
        m_connection.m_pShareManager = &m_manager;
        // The ssid in the address and m_strSsid must stay equal, because the address test expects
        // the same ab12 both when the link is rewritten and when it is built from the ssid.
        m_manager.m_strLinkUrl = L"http://192.168.1.5:8080/share.cgi?ssid=ab12";
        m_manager.m_strSsid = L"ab12";
        m_manager.m_strLinkName = L"a.txt";
        MakeFile("a.txt");
        MakeFolder("Docs");
    }
    telvatest::ScriptedShareManager m_manager;
};

// The display limit is in bytes, so the length has to be checked on the UTF-8 form and not on the
// wide string.
std::string Utf8(const std::wstring& text) {
    return win32::WideToUtf8(text);
}

TEST_F(ShareLinkPagesTest, TheLinkIsShownCutAfterSixtyBytesAndWithAmpersandsDoubledOnScreenOnly) {
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}});
    RunShown([&](HWND) {
        EXPECT_EQ(Text(Mail(), IDC_SHARE_LINK), L"<a>http://192.168.1.5:8080/share.cgi?ssid=ab12</a>");
        // The address up to "ssid=" is 39 bytes, and 21 more make exactly 60, the longest link
        // shown without dots.
        const std::wstring sixty = L"https://nas.example.com/share.cgi?ssid=" + std::wstring(21, L'x');
        ASSERT_EQ(Utf8(sixty).size(), 60u);
        m_mail->FormatLinkText(sixty.c_str());
        EXPECT_EQ(Text(Mail(), IDC_SHARE_LINK), L"<a>" + sixty + L"</a>") << "60 bytes are shown whole";
        // With 61 bytes the first 60 stay and three dots follow, so the shown text ends up longer
        // than the link it shortens.
        m_mail->FormatLinkText((sixty + L"y").c_str());
        EXPECT_EQ(Text(Mail(), IDC_SHARE_LINK), L"<a>" + sixty + L"...</a>") << "a 61st byte is cut";

        // The shown text and the kept link part ways here: the screen gets "ab&&lang", while
        // copying and opening must still use "ab&lang".
        const CString withAmpersand = L"https://nas.example.com/share.cgi?ssid=ab&lang=en";
        m_mail->FormatLinkText(withAmpersand);
        EXPECT_EQ(Text(Mail(), IDC_SHARE_LINK), L"<a>https://nas.example.com/share.cgi?ssid=ab&&lang=en</a>");
        Click(Mail(), IDC_SHARE_COPY);
        EXPECT_EQ(win32test::ClipboardText(), std::optional<std::wstring>(withAmpersand.GetString()))
            << "the copy is the link itself";
        NMHDR click{::GetDlgItem(Mail(), IDC_SHARE_LINK), IDC_SHARE_LINK, static_cast<UINT>(NM_CLICK)};
        // Calls are compared with this starting count, so shell calls recorded earlier do not
        // matter.
        const size_t before = win32test::ShellExecuteCalls().size();
        ::SendMessageW(Mail(), WM_NOTIFY, IDC_SHARE_LINK, reinterpret_cast<LPARAM>(&click));
        auto calls = win32test::ShellExecuteCalls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().verb, L"open");
        EXPECT_EQ(calls.back().file, withAmpersand.GetString()) << "the link opened is the link itself";

        // A link from the NAS that is no web address is not handed to the shell.
        m_mail->FormatLinkText(L"file:///etc/passwd");
        ::SendMessageW(Mail(), WM_NOTIFY, IDC_SHARE_LINK, reinterpret_cast<LPARAM>(&click));
        // The count has not moved since the https click, which shows that the file: link was
        // dropped.
        EXPECT_EQ(win32test::ShellExecuteCalls().size(), before + 1);
    });
}

TEST_F(ShareLinkPagesTest, RecipientsAreCompletedFromTheContactsAndPickedAfterTheLastSeparator) {
    m_window.m_contacts = {L"JOHN@X.COM", L"mary@y.org"};
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}});
    RunShown([&](HWND) {
        HWND to = ::GetDlgItem(Mail(), IDC_SHARE_TO);
        // The placeholder reads back as ordinary text of the box, so whether a recipient was
        // entered has to be asked of RecipientsHoldText and not judged by the text.
        EXPECT_EQ(UiDriver::Text(to), L"name@example.com") << "the placeholder";
        EXPECT_FALSE(m_mail->RecipientsHoldText());
        UiDriver().Type(to, L"jo");
        EXPECT_EQ(UiDriver::Text(to), L"joHN@X.COM") << "the typed letters, then the stored rest";
        DWORD start = 0, end = 0;
        ::SendMessageW(to, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(std::make_pair(start, end), std::make_pair(DWORD(2), DWORD(10))) << "the rest selected";

        ::SetWindowTextW(to, L"JOHN@X.COM,ann@z.org");
        ::SendMessageW(to, EM_SETSEL, 20, 20);
        UiDriver().Type(to, L",m");
        EXPECT_EQ(UiDriver::Text(to), L"JOHN@X.COM,ann@z.org,mary@y.org")
            << "only the last token is completed";

        // The script stands in for the address picker: it fills Chosen and returns IDOK as if the
        // user had confirmed. The cast holds because the script is registered for this kind of
        // prompt.
        m_dialogs.Script(TELVA_PROMPT_DIALOG_SELECT_ADDRESS, [](PromptDialog& prompt) {
            static_cast<SelectAddressPrompt&>(prompt).Chosen = {L"p@q.com", L"r@s.com"};
            return static_cast<INT_PTR>(IDOK);
        });
        ::SetWindowTextW(to, L"ann@z.org;");
        ::SendMessageW(Mail(), WM_TELVA_TEXT_LINK_CLICKED, 0, 0);
        // The text already ends in a separator, so the first address follows directly; the picked
        // addresses are joined to one another by a comma.
        EXPECT_EQ(UiDriver::Text(to), L"ann@z.org;p@q.com,r@s.com") << "no separator after a semicolon";
        m_dialogs.Script(TELVA_PROMPT_DIALOG_SELECT_ADDRESS, [](PromptDialog& prompt) {
            static_cast<SelectAddressPrompt&>(prompt).Chosen = {L"t@u.com"};
            return static_cast<INT_PTR>(IDOK);
        });
        ::SetWindowTextW(to, L"ann@z.org");
        ::SendMessageW(Mail(), WM_TELVA_TEXT_LINK_CLICKED, 0, 0);
        EXPECT_EQ(UiDriver::Text(to), L"ann@z.org,t@u.com") << "a comma after a letter";
        EXPECT_EQ(m_window.GetOpenBoxCount(), 0) << "the picker was counted while it ran";
    });
}

TEST_F(ShareLinkPagesTest, TheUploadBoxShowsForOneFolderOnFirmware42OrWithTheUploadFlag) {
    struct Case {
        const char* name;
        std::vector<std::pair<CString, int>> items;
        const wchar_t* firmware;
        BOOL uploadFlag;
        bool shown;
    };
    // The last case meets both the firmware and the flag condition and still expects no box, since
    // the selection has to be a single folder.
    const Case cases[] = {
        {"one folder below 4.2", {{L"Docs", SHARE_ITEM_FOLDER}}, L"4.1.3", FALSE, false},
        {"one folder at 4.2", {{L"Docs", SHARE_ITEM_FOLDER}}, L"4.2.0", FALSE, true},
        {"one folder with the upload flag", {{L"Docs", SHARE_ITEM_FOLDER}}, L"4.1.3", TRUE, true},
        {"a folder and a file",
         {{L"Docs", SHARE_ITEM_FOLDER}, {L"a.txt", SHARE_ITEM_FILE}},
         L"5.0.0",
         TRUE,
         false},
    };
    // Both start at -1, so if no step ran the difference would be 0 and the final check would
    // fail. A later case overwrites the gap of an earlier one with the same visibility.
    int shownGap = -1, hiddenGap = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Firmware and flag are set before the dialog is built and run, so the settings page finds
        // them in place.
        m_connection.m_strNasFirmwareVersion = c.firmware;
        m_connection.m_bShareLinkUpload = c.uploadFlag;
        NewDialog(c.items);
        RunShown([&](HWND d) {
            Click(d, IDC_SHARE_SETTINGS_TAB);
            // A failed ASSERT leaves just this lambda; RunShown then ends the dialog and the loop
            // goes on to the next case.
            ASSERT_TRUE(Settings());
            EXPECT_EQ(UiDriver::Visible(::GetDlgItem(Settings(), IDC_SHARE_UPLOAD)), c.shown);
            // The SSL box's place below the link name: 25 pixels higher without the box.
            const int gap = UiDriver::Rect(::GetDlgItem(Settings(), IDC_SHARE_SSL)).top -
                            UiDriver::Rect(::GetDlgItem(Settings(), IDC_SHARE_LINK_NAME_EDIT)).top;
            (c.shown ? shownGap : hiddenGap) = gap;
        });
    }
    EXPECT_EQ(shownGap - hiddenGap, 25);
}

// The C library counts years from 1900 and months from 0, so 17 May 2030 goes in as 130, 4, 17. A
// tm_isdst of -1 lets mktime work out daylight saving for that day, which keeps the result at
// local time in any zone.
time_t LocalTime(int year, int month, int day, int hour, int minute) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return mktime(&parts);
}

TEST_F(ShareLinkPagesTest, TheExpiryIsThePickedDayAtLocalMidnightAndEnterInThePasswordApplies) {
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}});
    RunShown([&](HWND d) {
        Click(d, IDC_SHARE_SETTINGS_TAB);
        const time_t now = time(nullptr);
        // The page took its own time when it was set up, a little before now was read, hence a
        // tolerance of two minutes instead of equality.
        EXPECT_NEAR(static_cast<double>(m_settings->m_llDefaultDate),
                    static_cast<double>(ShareLinkMonthAhead(static_cast<LONGLONG>(now))), 120.0)
            << "the picker starts a month on";
        // The date stays disabled until the valid-until box is ticked, so the clicks below have to
        // come before a day is picked.
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(Settings(), IDC_SHARE_EXPIRY_DATE)));
        Click(Settings(), IDC_SHARE_MORE);
        Click(Settings(), IDC_SHARE_VALID_UNTIL);
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(Settings(), IDC_SHARE_EXPIRY_DATE)));
        // The fields run year, month, day of week, day, so the 0 is the weekday. The time of
        // 15:42:07 is there to be dropped: the expiry must come out as 00:00 on the 17th.
        SYSTEMTIME picked{2030, 5, 0, 17, 15, 42, 7, 0};
        ::SendMessageW(::GetDlgItem(Settings(), IDC_SHARE_EXPIRY_DATE), DTM_SETSYSTEMTIME, GDT_VALID,
                       reinterpret_cast<LPARAM>(&picked));
        // This call copies the controls into the members, so it has to come before m_bHasExpiry
        // and m_llExpiry are read.
        EXPECT_TRUE(m_settings->CollectSettings()) << "the page was changed";
        EXPECT_TRUE(m_settings->m_bHasExpiry);
        EXPECT_EQ(m_settings->m_llExpiry, static_cast<LONGLONG>(LocalTime(2030, 5, 17, 0, 0)));
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, IDC_SHARE_MAIN_BUTTON))) << "Apply is offered";

        // The answer is armed before typing, because Enter opens the result box and something must
        // already be waiting to close it.
        auto box = OnNextBox();
        UiDriver().Type(::GetDlgItem(Settings(), IDC_SHARE_PASSWORD), L"pw\n");
        // Settle lets pending messages run, so the box can open and be answered. The loop gives up
        // after 300 rounds, at least three seconds, and the checks below then fail instead of
        // hanging.
        for (int i = 0; i < 300 && !box->seen; ++i) {
            UiDriver().Settle();
            Sleep(10);
        }
        // The comparison adds 0 or 1, so other recorded calls, such as the one that made the link,
        // do not count.
        int updates = 0;
        for (const auto& call : m_manager.ShareCalls())
            updates += call.op == L"UpdateShareLink";
        EXPECT_EQ(updates, 1) << "Enter ran Apply";
        EXPECT_EQ(box->text, L"The shared link (a.txt) was updated successfully.");
        EXPECT_EQ(Text(Settings(), IDC_SHARE_PASSWORD), L"pw") << "the Enter key did not reach the box";
        // After the update the page has nothing left to apply, so the button is disabled again.
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, IDC_SHARE_MAIN_BUTTON)));
    });
}

// The port sources are taken away one after another to show their order: the port the NAS
// reported, the connection's port, then a default that depends on the region.
TEST_F(ShareLinkPagesTest, TheLinkAddressTakesTheChosenHostItsPortAndTheNodePrefix) {
    m_connection.m_connectTypes = {{L"10.0.0.2", 1}};
    NewDialog({{L"a.txt", SHARE_ITEM_FILE}});
    RunShown([&](HWND d) {
        Click(d, IDC_SHARE_SETTINGS_TAB);
        // A reference, not a copy: changes made to the record below are what BuildLinkUrl reads on
        // its next call.
        ShareLinkRequest& record = m_dlg->m_Record;
        // From this address just the path and query survive. Scheme and host are replaced, port
        // 8080 is dropped, and node2 goes in before share.cgi.
        record.strLinkUrl = L"http://192.168.1.5:8080/share.cgi?ssid=ab12";
        record.strLinkPrefix = L"node2";
        m_settings->m_strChosenHost = L"10.0.0.2";
        m_settings->m_bSSL = TRUE;
        m_dlg->m_AddressInfo.nPorts[1] = 5443;
        EXPECT_EQ(std::wstring(m_settings->BuildLinkUrl().GetString()),
                  L"https://10.0.0.2:5443/node2/share.cgi?ssid=ab12")
            << "the LAN https port the NAS reported";
        // Zero counts as not reported, so the search moves on to the connection's port, 6001.
        m_dlg->m_AddressInfo.nPorts[1] = 0;
        m_connection.m_typePorts[{1, 1}] = 6001;
        EXPECT_EQ(std::wstring(m_settings->BuildLinkUrl().GetString()),
                  L"https://10.0.0.2:6001/node2/share.cgi?ssid=ab12")
            << "then the connection's";
        m_connection.m_typePorts.clear();
        // With no port from either source the region decides: 2 gives 5001, and 0 gives 443, which
        // is written out although it is the https default.
        m_window.m_region = 2;
        EXPECT_EQ(std::wstring(m_settings->BuildLinkUrl().GetString()),
                  L"https://10.0.0.2:5001/node2/share.cgi?ssid=ab12");
        m_window.m_region = 0;
        EXPECT_EQ(std::wstring(m_settings->BuildLinkUrl().GetString()),
                  L"https://10.0.0.2:443/node2/share.cgi?ssid=ab12")
            << "then the default";
        // This address has no share.cgi part to carry over, so the path is built anew around ab12;
        // host, port and prefix come out as before.
        record.strLinkUrl = L"http://elsewhere/x";
        EXPECT_EQ(std::wstring(m_settings->BuildLinkUrl().GetString()),
                  L"https://10.0.0.2:443/node2/share.cgi?ssid=ab12")
            << "a link of another form is made from the ssid";
        // The cloud host bypasses the rewriting altogether: the address stays http although m_bSSL
        // is still TRUE, and no port or prefix is added.
        m_settings->m_strChosenHost = kCloudLinkHost;
        EXPECT_EQ(std::wstring(m_settings->BuildLinkUrl().GetString()), L"http://elsewhere/x")
            << "the cloud link keeps the NAS's address";
    });
}

} // namespace
