// The picture guides and the region question as a user meets them: the steps and their
// buttons, the pictures by screen scale, how each ends, the guide threads' start and end
// notices, and the region chosen with Apply.
#include "QuickStartDlg.h"
#include "QuickStartThread.h"
#include "RegionDlg.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "GuideResource.h"
#include "TelvaMessageBoxDlg.h"

#include "Threads.h"

#include <gtest/gtest.h>

namespace {

using win32test::UiDriver;

class GuideTest : public telvatest::ControlTest {
protected:
    static void Click(CDialog& dialog, int id) {
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(dialog.GetDlgItem(id)->m_hWnd));
    }
    static std::vector<int> Shown(CDialog& dialog, std::initializer_list<int> ids) {
        std::vector<int> shown;
        for (int id : ids)
            if (CWnd* control = dialog.GetDlgItem(id); control && UiDriver::Visible(control->m_hWnd))
                shown.push_back(id);
        return shown;
    }
    telvatest::FakeMainWindow m_window;
};

constexpr std::initializer_list<int> kButtons = {IDC_GUIDE_BACK, IDC_GUIDE_NEXT, IDC_GUIDE_SKIP,
                                                 IDC_GUIDE_FINISH};

TEST_F(GuideTest, TheQuickStartWalksItsSixStepsAndSkipGoesToTheLast) {
    CQuickStartDlg guide;
    const INT_PTR result = telvatest::RunModal(guide, [&] {
        EXPECT_EQ(m_window.OpenDialogs(), std::vector<HWND>{guide.m_hWnd});
        EXPECT_EQ(guide.m_nStep, 1);
        EXPECT_EQ(Shown(guide, kButtons), (std::vector<int>{IDC_GUIDE_NEXT, IDC_GUIDE_SKIP}));
        EXPECT_EQ(UiDriver::Text(guide.GetDlgItem(IDC_GUIDE_TITLE)->m_hWnd), L"Welcome to Telva!");
        EXPECT_EQ(guide.m_unPictureId, 755u);
        Click(guide, IDC_GUIDE_BACK);
        EXPECT_EQ(guide.m_nStep, 1) << "no step before the first";
        Click(guide, IDC_GUIDE_NEXT);
        EXPECT_EQ(guide.m_nStep, 2);
        EXPECT_EQ(Shown(guide, kButtons), (std::vector<int>{IDC_GUIDE_BACK, IDC_GUIDE_NEXT, IDC_GUIDE_SKIP}));
        EXPECT_EQ(UiDriver::Text(guide.GetDlgItem(IDC_GUIDE_TITLE)->m_hWnd),
                  L"Space-Saving Mode Saves Disk Space");
        EXPECT_EQ(guide.m_unPictureId, 813u);
        // Back sits 8 pixels left of Next, which keeps 35 pixels to the right edge.
        const RECT next = UiDriver::Rect(guide.GetDlgItem(IDC_GUIDE_NEXT)->m_hWnd);
        const RECT back = UiDriver::Rect(guide.GetDlgItem(IDC_GUIDE_BACK)->m_hWnd);
        CRect client;
        guide.GetClientRect(&client);
        EXPECT_EQ(next.left - back.right, 8);
        EXPECT_EQ(client.right - next.right, 35);
        Click(guide, IDC_GUIDE_SKIP);
        EXPECT_EQ(guide.m_nStep, 6);
        EXPECT_EQ(Shown(guide, kButtons), (std::vector<int>{IDC_GUIDE_BACK, IDC_GUIDE_FINISH}));
        EXPECT_EQ(UiDriver::Text(guide.GetDlgItem(IDC_GUIDE_TITLE)->m_hWnd), L"Access files via Filehall");
        Click(guide, IDC_GUIDE_NEXT);
        EXPECT_EQ(guide.m_nStep, 6) << "no step after the last";
        Click(guide, IDC_GUIDE_FINISH);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(m_window.OpenDialogs().empty());
}

TEST_F(GuideTest, TheMainWindowsCloseEndsTheQuickStartWithOkAndTheSpaceSavingGuideWithCancel) {
    CQuickStartDlg quick;
    EXPECT_EQ(telvatest::RunModal(quick, [&] { quick.SendMessage(WM_TELVA_CLOSE_OPEN_DIALOGS); }), IDOK);
    CCloudQuickStartDlg cloud;
    EXPECT_EQ(telvatest::RunModal(cloud, [&] { cloud.SendMessage(WM_TELVA_CLOSE_OPEN_DIALOGS); }), IDCANCEL);
    CQuickStartDlg closed;
    EXPECT_EQ(telvatest::RunModal(closed, [&] { Click(closed, IDC_GUIDE_CLOSE); }), IDOK);
}

TEST_F(GuideTest, EachGuidePicksItsPictureByTheScreensScale) {
    const GuideStep step{0, 0, {1, 2, 3, 4}};
    const struct {
        double scale;
        UINT quick;
        SIZE quickSize; // zero: as drawn
        UINT cloud;
        bool cloudStretched;
    } cases[] = {
        {1.0, 1, {0, 0}, 1, false},      {1.1, 2, {838, 330}, 2, true},   {1.25, 2, {0, 0}, 2, true},
        {1.5, 3, {0, 0}, 3, true},       {1.75, 4, {1333, 525}, 4, true}, {2.0, 4, {0, 0}, 4, true},
        {2.5, 4, {1905, 750}, 0, false},
    };
    const SIZE panel{500, 572};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        UINT id = 0;
        SIZE size{};
        CQuickStartDlg::PickPicture(step, c.scale, id, size);
        EXPECT_EQ(id, c.quick);
        EXPECT_EQ(size.cx, c.quickSize.cx);
        EXPECT_EQ(size.cy, c.quickSize.cy);
        CCloudQuickStartDlg::PickPicture(step, c.scale, panel, id, size);
        EXPECT_EQ(id, c.cloud) << "none above 200 per cent";
        EXPECT_EQ(size.cx, c.cloudStretched ? panel.cx : 0);
    }
}

TEST_F(GuideTest, TheSpaceSavingGuideShowsItsStepDotAndItsLinkOpensTheTutorial) {
    Scale(1.5);
    CCloudQuickStartDlg guide;
    const INT_PTR result = telvatest::RunModal(guide, [&] {
        const auto dots = [&] {
            std::vector<bool> enabled;
            for (int id : {IDC_GUIDE_DOT_1, IDC_GUIDE_DOT_2, IDC_GUIDE_DOT_3})
                enabled.push_back(UiDriver::Enabled(guide.GetDlgItem(id)->m_hWnd));
            return enabled;
        };
        EXPECT_FALSE(UiDriver::Visible(guide.GetDlgItem(IDC_GUIDE_CLOSE)->m_hWnd));
        EXPECT_EQ(Shown(guide, kButtons), std::vector<int>{IDC_GUIDE_NEXT});
        EXPECT_EQ(dots(), (std::vector<bool>{true, false, false}));
        EXPECT_EQ(guide.m_unPictureId, 824u);
        EXPECT_EQ(guide.m_szPicture.cx, 750);
        // The picture panel fills the height: the window ends 1 pixel below it.
        const RECT picture = UiDriver::Rect(guide.GetDlgItem(IDC_GUIDE_PICTURE)->m_hWnd);
        CRect client;
        guide.GetClientRect(&client);
        EXPECT_EQ(picture.bottom - picture.top, 858);
        EXPECT_EQ(client.bottom - picture.bottom, 1);
        Click(guide, IDC_GUIDE_NEXT);
        Click(guide, IDC_GUIDE_NEXT);
        EXPECT_EQ(guide.m_nStep, 3);
        EXPECT_EQ(Shown(guide, kButtons), (std::vector<int>{IDC_GUIDE_BACK, IDC_GUIDE_FINISH}));
        EXPECT_EQ(dots(), (std::vector<bool>{false, false, true}));
        const RECT finish = UiDriver::Rect(guide.GetDlgItem(IDC_GUIDE_FINISH)->m_hWnd);
        EXPECT_EQ(finish.right - finish.left, 180) << "120 pixels at the scale";

        guide.SendMessage(WM_TELVA_LINK_CLICKED, 0,
                          reinterpret_cast<LPARAM>(guide.GetDlgItem(IDC_GUIDE_TEXT)));
        const auto calls = win32test::ShellExecuteCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].verb, L"open");
        EXPECT_EQ(calls[0].file, L"https://www.vorn.com/go/how-to/tutorial/con_show.php?cid=501");
        Click(guide, IDC_GUIDE_FINISH);
    });
    EXPECT_EQ(result, IDOK);
}

// A guide thread as the main window starts it: it shows its guide (when asked to), counts it
// as an open modal dialog, closes it on WM_USER+888 and tells the main window at its end.
class GuideThreadTest : public GuideTest {
protected:
    template <class Thread> Thread* Start(HWND notify, const std::function<void(Thread&)>& set) {
        auto* thread = static_cast<Thread*>(
            AfxBeginThread(RUNTIME_CLASS(Thread), THREAD_PRIORITY_NORMAL, 100000, CREATE_SUSPENDED));
        EXPECT_NE(thread, nullptr);
        thread->m_bAutoDelete = FALSE;
        thread->m_hNotifyWnd = notify;
        set(*thread);
        thread->ResumeThread();
        return thread;
    }
    // Pumps the host until the notice arrives (bounded).
    bool NoticeArrives(UINT message) {
        for (int i = 0; i < 5000; ++i) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            for (const auto& m : m_host.messages)
                if (m.message == message)
                    return true;
            Sleep(2);
        }
        return false;
    }
    static bool Eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 5000 && !done(); ++i)
            Sleep(2);
        return done();
    }
};

TEST_F(GuideThreadTest, AGuideIsClosedByItsThreadMessageAndItsEndIsTold) {
    auto* quick = Start<CQuickStartThread>(m_host.m_hWnd, [](CQuickStartThread&) {});
    ASSERT_TRUE(Eventually([&] { return quick->GetOpenGuide() && quick->GetOpenGuide()->GetSafeHwnd(); }));
    EXPECT_EQ(m_window.GetOpenBoxCount(), 1);
    PostThreadMessageW(quick->m_nThreadID, WM_TELVA_GUIDE_CLOSE, 0, 0);
    EXPECT_TRUE(NoticeArrives(WM_TELVA_QUICK_START_COMPLETE));
    EXPECT_EQ(WaitForSingleObject(quick->m_hThread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);
    delete quick;

    // Not to be shown: nothing opens, the end is still told.
    auto* hidden = Start<CQuickStartThread>(m_host.m_hWnd, [](CQuickStartThread& t) { t.m_bShow = FALSE; });
    EXPECT_TRUE(NoticeArrives(WM_TELVA_QUICK_START_COMPLETE));
    EXPECT_EQ(WaitForSingleObject(hidden->m_hThread, 10000), WAIT_OBJECT_0);
    delete hidden;

    auto* cloud =
        Start<CCloudQuickStartThread>(m_host.m_hWnd, [](CCloudQuickStartThread& t) { t.m_nMode = 1; });
    EXPECT_TRUE(NoticeArrives(WM_TELVA_CLOUD_QUICK_START_COMPLETE)) << "mode 1 shows no guide";
    EXPECT_EQ(WaitForSingleObject(cloud->m_hThread, 10000), WAIT_OBJECT_0);
    delete cloud;
}

TEST_F(GuideThreadTest, AThreadWithoutANotifyWindowEndsAtOnceAndTellsNothing) {
    auto* thread = Start<CQuickStartThread>(nullptr, [](CQuickStartThread&) {});
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
    delete thread;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&msg);
    EXPECT_TRUE(m_host.Of(WM_TELVA_QUICK_START_COMPLETE, WM_TELVA_QUICK_START_COMPLETE).empty());
}

TEST_F(GuideTest, TheRegionIsGlobalFirstAndChosenOnlyWithApply) {
    CRegionDlg region;
    EXPECT_EQ(telvatest::RunModal(
                  region,
                  [&] {
                      HWND box = region.GetDlgItem(IDC_REGION_BOX)->m_hWnd;
                      EXPECT_EQ(UiDriver::Items(box), (std::vector<std::wstring>{L"Global", L"China"}));
                      EXPECT_EQ(UiDriver::Selection(box), 0);
                      EXPECT_EQ(m_window.OpenDialogs(), std::vector<HWND>{region.m_hWnd});
                      ::SendMessageW(box, CB_SETCURSEL, 1, 0);
                      Click(region, IDOK);
                  }),
              IDOK);
    EXPECT_EQ(region.m_nRegion, 2);

    CRegionDlg global;
    EXPECT_EQ(telvatest::RunModal(global, [&] { Click(global, IDOK); }), IDOK);
    EXPECT_EQ(global.m_nRegion, 1);

    CRegionDlg closed;
    closed.m_strCulture = L"ja-jp";
    EXPECT_EQ(telvatest::RunModal(closed,
                                  [&] {
                                      closed.SendMessage(
                                          WM_TELVA_LINK_CLICKED, 0,
                                          reinterpret_cast<LPARAM>(closed.GetDlgItem(IDC_REGION_LINK)));
                                      closed.SendMessage(WM_TELVA_CLOSE_OPEN_DIALOGS);
                                  }),
              IDCANCEL);
    EXPECT_EQ(closed.m_nRegion, 0) << "nothing chosen";
    const auto calls = win32test::ShellExecuteCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].file.find(L"/go/how-to/faq/article/"), std::wstring::npos);
    EXPECT_EQ(calls[0].file.substr(calls[0].file.size() - 11), L"?lang=ja-jp");
}

TEST_F(GuideThreadTest, AModelessRegionQuestionPostsItsAnswerAndDestroysItsWindow) {
    constexpr UINT kAnswer = WM_USER + 3001;
    CRegionDlg region;
    ASSERT_TRUE(region.CreateModeless(m_host.m_hWnd, kAnswer));
    EXPECT_EQ(region.GetParent(), nullptr);
    EXPECT_TRUE(region.IsWindowVisible());
    EXPECT_EQ(m_window.OpenDialogs(), std::vector<HWND>{region.m_hWnd});
    ::SendMessageW(region.GetDlgItem(IDC_REGION_BOX)->m_hWnd, CB_SETCURSEL, 1, 0);
    Click(region, IDOK);
    EXPECT_EQ(region.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(m_window.OpenDialogs().empty());
    ASSERT_TRUE(NoticeArrives(kAnswer));
    for (const auto& m : m_host.messages)
        if (m.message == kAnswer)
            EXPECT_EQ(m.wParam, 2u);

    CRegionDlg closed;
    m_host.messages.clear();
    ASSERT_TRUE(closed.CreateModeless(m_host.m_hWnd, kAnswer));
    closed.SendMessage(WM_TELVA_CLOSE_OPEN_DIALOGS);
    EXPECT_EQ(closed.GetSafeHwnd(), nullptr);
    ASSERT_TRUE(NoticeArrives(kAnswer));
    for (const auto& m : m_host.messages)
        if (m.message == kAnswer)
            EXPECT_EQ(m.wParam, 0u) << "nothing chosen";
}

} // namespace
