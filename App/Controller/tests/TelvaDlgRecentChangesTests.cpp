// The recently changed files of the tray pop-up: single adds and batches within the list's
// limit, removal, and the refresh that drops entries whose file or pair is gone.
#include "ConfigFixture.h"

#include "ConfigKey.h"

#include "Win32.h"

namespace configtest {
namespace {

// Each test feeds entries to the dialog through AddRecentChange or AddRecentChanges and reads the
// result straight from m_ChangedFileHistory, where the oldest entry comes first. SetUp gives the
// dialog one connection whose pair, session 7, watches C:\Sync, and Entry builds files of that
// pair unless told another session. GetRecentChangedFiles hands the kept entries out the other way
// round, newest first.
class RecentChanges : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        auto* connection = new telvatest::FakeConnection;
        connection->m_unConnectionID = 1;
        FolderPairInfo pair;
        pair.unSessionID = 7;
        pair.unConnectionID = 1;
        pair.nEnable = 1;
        pair.strMonitoredPath = L"C:\\Sync";
        connection->AddSession(pair);
        m_dlg->m_ConnectionArray.Add(1, connection);
    }
    static PathEventRecord Entry(const std::wstring& name, UINT32 session = 7) {
        PathEventRecord e;
        e.unSessionID = session;
        // The time is the same for every entry, so the order the tests see can come only from the
        // order of the adds.
        e.ftTime = TelvaSecondsToFileTime(1700000000);
        e.strPath = (L"C:\\Sync\\" + name).c_str();
        return e;
    }
    void AddFiles(int from, int to) {
        for (int i = from; i <= to; ++i) {
            const PathEventRecord e = Entry(L"f" + std::to_wstring(i));
            m_dlg->AddRecentChange(&e, FALSE);
        }
    }
    std::vector<std::wstring> Listed() const {
        std::vector<std::wstring> names;
        for (const PathEventRecord& e : m_dlg->m_ChangedFileHistory)
            names.emplace_back(e.strPath.Mid(8).GetString());
        return names;
    }
    static std::vector<std::wstring> Names(const char* prefix, int from, int to) {
        std::vector<std::wstring> names;
        for (int i = from; i <= to; ++i)
            names.push_back(win32::Utf8ToWide(prefix) + std::to_wstring(i));
        return names;
    }
};

TEST_F(RecentChanges, TheListKeepsTheNewestTenAndAListedPathMovesToTheEnd) {
    AddFiles(1, 10);
    AddFiles(11, 11);
    EXPECT_EQ(Listed(), Names("f", 2, 11)) << "the oldest made room";
    // f5 is already listed among f2 to f11, so it is moved and nothing drops out: f2 to f4, f6 to
    // f11, then f5, still ten.
    AddFiles(5, 5);
    std::vector<std::wstring> moved = Names("f", 2, 4);
    for (const std::wstring& n : Names("f", 6, 11))
        moved.push_back(n);
    moved.push_back(L"f5");
    EXPECT_EQ(Listed(), moved);

    PathEventRecord noSession = Entry(L"x", 0), noPath = Entry(L"");
    // Entry with an empty name still yields the folder C:\Sync\, so the path has to be emptied by
    // hand to test an entry without one.
    noPath.strPath.Empty();
    m_dlg->AddRecentChange(&noSession, FALSE);
    m_dlg->AddRecentChange(&noPath, FALSE);
    m_dlg->AddRecentChange(nullptr, FALSE);
    EXPECT_EQ(Listed(), moved);
}

// A batch of 15 is over the limit of ten, so its last ten, b6 to b15, are all that is left. A
// batch of 3 after 9 listed files makes 12, so the two oldest, f1 and f2, go and f3 to f9 stay
// ahead of b1 to b3.
TEST_F(RecentChanges, ABatchReplacesTheListOrMakesRoomForItself) {
    const struct {
        int listed, batch;
        std::vector<std::wstring> after;
    } cases[] = {
        {9, 15, Names("b", 6, 15)},
        {9, 3,
         [] {
             auto v = Names("f", 3, 9);
             for (const std::wstring& n : Names("b", 1, 3))
                 v.push_back(n);
             return v;
         }()},
    };
    for (const auto& c : cases) {
        m_dlg->m_ChangedFileHistory.clear();
        AddFiles(1, c.listed);
        std::vector<PathEventRecord> batch;
        for (int i = 1; i <= c.batch; ++i)
            batch.push_back(Entry(L"b" + std::to_wstring(i)));
        m_dlg->AddRecentChanges(batch);
        EXPECT_EQ(Listed(), c.after) << c.batch;
    }
}

TEST_F(RecentChanges, TheRefreshDropsGoneFilesAndPairsAndStoresTheRest) {
    AddFiles(1, 3);
    // Session 99 belongs to no pair. Its file is reported present below, so the missing pair is
    // the one reason left for dropping it.
    const PathEventRecord otherPair = Entry(L"other", 99);
    m_dlg->AddRecentChange(&otherPair, FALSE);
    m_script.SetPresent(L"C:\\Sync\\f1", true);
    m_script.SetPresent(L"C:\\Sync\\f2", false); // the user deleted it
    m_script.SetPresent(L"C:\\Sync\\f3", true);
    m_script.SetPresent(L"C:\\Sync\\other", true);
    std::vector<PathEventRecord> shown;
    m_dlg->GetRecentChangedFiles(shown);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].strPath, L"C:\\Sync\\f3") << "newest first";
    EXPECT_EQ(shown[1].strPath, L"C:\\Sync\\f1");
    EXPECT_EQ(Listed(), (std::vector<std::wstring>{L"f1", L"f3"}));
    const std::string stored = Dump();
    EXPECT_NE(stored.find("\"Count\"=dword:2\n"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("f2,"), std::string::npos) << stored;

    // The removal is stored at once: the count in the dump falls to 1 with no refresh in between.
    m_dlg->RemoveRecentPath(L"C:\\Sync\\f1");
    EXPECT_EQ(Listed(), (std::vector<std::wstring>{L"f3"}));
    EXPECT_NE(Dump().find("\"Count\"=dword:1\n"), std::string::npos);
}

TEST_F(RecentChanges, ThePopUpIsToldOnceAfterTheLastOfSeveralAdds) {
    HWND popup =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(popup, nullptr);
    m_dlg->m_hTrayPopupWnd = popup;
    // Counts the notices and takes them off the queue, so the next call counts from zero.
    auto notices = [&] {
        int n = 0;
        MSG msg;
        while (PeekMessageW(&msg, popup, WM_USER + 2900, WM_USER + 2900, PM_REMOVE))
            ++n;
        return n;
    };
    const PathEventRecord a = Entry(L"a"), b = Entry(L"b"), c = Entry(L"c");
    // TRUE says that more adds follow, which holds the notice back until the add with FALSE.
    m_dlg->AddRecentChange(&a, TRUE);
    m_dlg->AddRecentChange(&b, TRUE);
    m_dlg->AddRecentChange(&c, FALSE);
    EXPECT_EQ(notices(), 0) << "a hidden pop-up is not told";
    ShowWindow(popup, SW_SHOWNOACTIVATE);
    m_dlg->AddRecentChange(&a, TRUE);
    m_dlg->AddRecentChange(&b, TRUE);
    m_dlg->AddRecentChange(&c, FALSE);
    EXPECT_EQ(notices(), 1);

    m_dlg->AddRecentChanges({Entry(L"d")});
    EXPECT_EQ(notices(), 0) << "a batch leaves the refresh to the pop-up's timer";
    EXPECT_TRUE(m_dlg->m_bPopupListDirty);
    m_dlg->m_hTrayPopupWnd = nullptr;
    DestroyWindow(popup);
}

} // namespace
} // namespace configtest
