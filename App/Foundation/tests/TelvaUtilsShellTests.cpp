// The window and shell helpers of TelvaUtils: the message box and the main window's count
// of open boxes, the folder browser and its setting, shortcuts, tooltips, scaled bitmaps,
// temporary names and the address table's search by kind.
#include "TelvaUtils.h"

#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaStringTable.h"
#include "TestEnv.h"

#include "Files.h"
#include "Gdi.h"
#include "PathMap.h"
#include "Registry.h"
#include "ShellItems.h"
#include "ShellLink.h"
#include "UserControls.h"
#include "UserTestHooks.h"

#include <functional>
#include <sys/stat.h>

namespace {

// Runs the message box, folder browser, shortcut, tooltip and bitmap helpers in one process,
// without a user. Modal calls block, so the answers are arranged beforehand: WhenIdle queues a
// callback that runs inside the box's own message loop, and ScriptPicker sets what the folder
// browser returns. m_window keeps the list and count of open boxes, m_app names the registry key
// of the browser setting, and m_dir holds the files. A second fixture leaves out the application
// and the main window to show that a box also works without them.
class TelvaUtilsShell : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_dir = ScratchFolder("shell");
    }
    // Turns a host path below m_dir into its Windows form; with no argument it gives the folder
    // itself.
    CString W(const std::string& rel = "") const {
        return CString(win32::PosixToWindowsPath(rel.empty() ? m_dir : m_dir + "/" + rel).c_str());
    }
    // Ends the newest open box, as the main window does.
    void CloseNewestBox() const {
        // The newest box stands last, so an inner box is closed before the one beneath it. The
        // message is posted and not sent, so the box ends only after the idle callback has
        // returned to its loop.
        const std::vector<HWND> open = m_window.OpenDialogs();
        ASSERT_FALSE(open.empty());
        ::PostMessageW(open.back(), WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
    }

    std::string m_dir;
    telvatest::FakeApplication m_app;
    telvatest::FakeMainWindow m_window;
};

TEST_F(TelvaUtilsShell, NestedMessageBoxesAreCountedWhileTheyRun) {
    const DWORD self = GetCurrentThreadId();
    // Starting at -1 tells a callback that never ran from a count of 0.
    LONG countInOuter = -1, countInInner = -1, countAfterInner = -1;
    int inner = 0;
    // The callback is queued first because ShowMessageBoxEx does not return before its box closes.
    // The run is: outer box open, count 1; inner box open, count 2; inner closed, count 1; outer
    // closed, count 0.
    win32test::WhenIdle(self, [&] {
        countInOuter = m_window.GetOpenBoxCount();
        win32test::WhenIdle(self, [&] {
            countInInner = m_window.GetOpenBoxCount();
            CloseNewestBox();
        });
        // This call blocks inside the outer box's callback and runs a loop of its own, where the
        // callback queued just above gets its turn.
        inner = TelvaUtils::ShowMessageBox(L"inner", IDS_SELECT_FOLDER, MB_YESNO, nullptr);
        countAfterInner = m_window.GetOpenBoxCount();
        CloseNewestBox();
    });
    EXPECT_EQ(TelvaUtils::ShowMessageBoxEx(IDS_FOLDER_INFO_TIP, IDS_SELECT_FOLDER, MB_OKCANCEL, 0), IDCANCEL);
    // A box closed by the program reports IDCANCEL even with MB_YESNO, which has no Cancel button,
    // so callers must expect more than Yes and No.
    EXPECT_EQ(inner, IDCANCEL);
    EXPECT_EQ(countInOuter, 1);
    EXPECT_EQ(countInInner, 2);
    EXPECT_EQ(countAfterInner, 1);
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);
    // The highest count is kept after the boxes are gone.
    EXPECT_EQ(m_window.MostOpenBoxes(), 2);
}

class TelvaUtilsShellAlone : public telvatest::TelvaTest {};

TEST_F(TelvaUtilsShellAlone, AMessageBoxRunsWithoutAMainWindow) {
    win32test::WhenIdle(GetCurrentThreadId(), [] {
        // No main window lists the open boxes here, so the box is found by its caption: "Telva - "
        // and the text of IDS_SELECT_FOLDER.
        if (HWND box = ::FindWindowW(nullptr, L"Telva - Please select a folder"))
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(TelvaUtils::ShowMessageBox(L"alone", IDS_SELECT_FOLDER, MB_OK, nullptr), IDOK);
}

TEST_F(TelvaUtilsShell, TheFolderBrowserFollowsTheSetting) {
    const CString key = m_app.m_registryRoot;
    auto browse = [&](const CString& initial) {
        // The result and the output argument must agree. Starting from "old" shows that a
        // cancelled browser empties the argument and does not keep the earlier choice.
        CString chosen = L"old";
        const CString result = TelvaUtils::BrowseForFolder(initial, chosen, nullptr);
        EXPECT_EQ(result, chosen);
        return result;
    };
    EXPECT_TRUE(TelvaUtils::IsNewBrowseUI()) << "no value counts as the new browser";
    // No answer has been scripted yet, which counts as cancelling.
    EXPECT_EQ(browse(L""), L"") << "cancelled";
    DWORD off = 0;
    // Only a stored 0 brings the classic browser; the setting is read again for the next call.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"UseNewBrowseUI", REG_DWORD, &off, sizeof(off)),
              ERROR_SUCCESS);
    EXPECT_FALSE(TelvaUtils::IsNewBrowseUI());
    ASSERT_EQ(::mkdir((m_dir + "/Chosen").c_str(), 0755), 0);
    win32test::ScriptPicker(std::wstring(W("Chosen").GetString()));
    EXPECT_EQ(browse(W()), W("Chosen"));

    const auto calls = win32test::PickerCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].title, L"Please select a folder");
    EXPECT_EQ(calls[0].flags, static_cast<UINT>(BIF_NEWDIALOGSTYLE | BIF_STATUSTEXT | BIF_RETURNONLYFSDIRS));
    EXPECT_EQ(calls[0].initial, L"") << "the browser's default place";
    EXPECT_EQ(calls[1].flags, static_cast<UINT>(BIF_RETURNONLYFSDIRS)) << "the classic browser";
    EXPECT_EQ(calls[1].initial, std::wstring(W().GetString())) << "the callback selected the initial folder";
    EXPECT_EQ(calls[1].status, std::wstring(W("Chosen").GetString())) << "the selection shown as status";
}

TEST_F(TelvaUtilsShell, ShortcutsAndTemporaryFiles) {
    const CString file = W("Telva.lnk");
    EXPECT_EQ(TelvaUtils::CreateShortcut(L"C:\\Sync", L"C:\\Program\\Telva.exe", file, L"A secure place", 1),
              S_OK);
    // S_OK, not S_FALSE, shows that COM is not initialised on this thread, so CreateShortcut has
    // undone any initialisation of its own.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    IShellLinkW* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    IPersistFile* persist = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(persist->Load(file, STGM_READ), S_OK);
    WCHAR text[MAX_PATH];
    int index = 0;
    link->GetPath(text, MAX_PATH, nullptr, 0);
    EXPECT_STREQ(text, L"C:\\Sync");
    link->GetIconLocation(text, MAX_PATH, &index);
    EXPECT_STREQ(text, L"C:\\Program\\Telva.exe");
    EXPECT_EQ(index, 1);
    persist->Release();
    link->Release();
    CoUninitialize();
    // A missing folder is not created; the error of the failed save is returned.
    EXPECT_EQ(TelvaUtils::CreateShortcut(L"C:\\Sync", L"", W("missing\\Telva.lnk"), L"", 0),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));

    EXPECT_EQ(TelvaUtils::GetTempFileName(L""), L"");
    EXPECT_EQ(TelvaUtils::GetTempFileName(W("missing")), L"");
    // The name is reserved by making an empty file, which is why the second call below must give
    // another one.
    const CString temp = TelvaUtils::GetTempFileName(W());
    ASSERT_FALSE(temp.IsEmpty());
    const CString name = TelvaUtils::GetLeafName(temp, L'\\');
    EXPECT_EQ(name.Left(3), L"tel");
    EXPECT_EQ(name.Right(4), L".tmp");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(temp, GetFileExInfoStandard, &data)) << "the file is made";
    EXPECT_EQ(data.nFileSizeLow, 0u);
    EXPECT_NE(TelvaUtils::GetTempFileName(W()), temp);
}

TEST_F(TelvaUtilsShell, FindListItemByIdFindsOrErasesByKind) {
    auto table = [] {
        std::vector<PingAddressEntry> t(5);
        // Kind 1 stands at positions 1, 3 and 4.
        const int kinds[] = {2, 1, 3, 1, 1};
        for (size_t i = 0; i < t.size(); ++i) {
            t[i].nKind = kinds[i];
            t[i].strAddress.Format(L"10.0.0.%d", static_cast<int>(i));
        }
        return t;
    };
    auto kinds = [](const std::vector<PingAddressEntry>& t) {
        std::vector<int> k;
        for (const auto& e : t)
            k.push_back(e.nKind);
        return k;
    };
    std::vector<PingAddressEntry> t = table();
    EXPECT_EQ(TelvaUtils::FindListItemById(1, &t, FALSE, FALSE), 1);
    EXPECT_EQ(t.size(), 5u);
    EXPECT_EQ(TelvaUtils::FindListItemById(1, &t, TRUE, FALSE), 1);
    EXPECT_EQ(kinds(t), (std::vector<int>{2, 3, 1, 1})) << "only the first goes";
    t = table();
    // Each removal shifts the rest: from 2 1 3 1 1 the first goes at 1, leaving 2 3 1 1, and the
    // next two both go at 2. The result is the position at the moment of the last removal, not the
    // 4 of the original table.
    EXPECT_EQ(TelvaUtils::FindListItemById(1, &t, TRUE, TRUE), 2) << "where the last one stood";
    EXPECT_EQ(kinds(t), (std::vector<int>{2, 3}));
    EXPECT_EQ(TelvaUtils::FindListItemById(4, &t, TRUE, TRUE), -1);
    std::vector<PingAddressEntry> empty;
    EXPECT_EQ(TelvaUtils::FindListItemById(1, &empty, FALSE, FALSE), -1);
    // A missing table is treated like an empty one.
    EXPECT_EQ(TelvaUtils::FindListItemById(1, nullptr, FALSE, FALSE), -1);
}

TEST_F(TelvaUtilsShell, TooltipsScaledBitmapsAndTheForegroundWindow) {
    HWND parent = ::CreateWindowExW(0, L"Static", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                    nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    TOOLINFOW record{};
    const CString text = L"A secure place";
    HWND tip = TelvaUtils::CreateToolTip(parent, 250, text, &record, RECT{10, 10, 60, 30});
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(::SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 250);
    EXPECT_EQ(::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(record.hwnd, parent);
    // TTF_SUBCLASS lets the tooltip watch the parent's mouse messages itself, so the parent need
    // not relay them.
    EXPECT_EQ(record.uFlags, static_cast<UINT>(TTF_SUBCLASS | TTF_CENTERTIP));
    EXPECT_EQ(record.rect.right, 60);
    EXPECT_EQ(::GetWindow(tip, GW_OWNER), parent);
    ::DestroyWindow(tip);

    HDC screen = ::GetDC(nullptr);
    HBITMAP source = ::CreateCompatibleBitmap(screen, 16, 8);
    ::ReleaseDC(nullptr, screen);
    // Width doubles while height grows 2.5 times, so the proportions are not kept. The result is a
    // new bitmap, and both it and the source are left to the caller to delete.
    HBITMAP scaled = TelvaUtils::ScaleBitmap(source, 32, 20);
    BITMAP info{};
    ASSERT_TRUE(::GetObjectW(scaled, sizeof(info), &info));
    EXPECT_EQ(info.bmWidth, 32);
    EXPECT_EQ(info.bmHeight, 20);
    ::DeleteObject(scaled);
    ::DeleteObject(source);

    TelvaUtils::ForceForegroundWindow(parent);
    // The window was created without WS_VISIBLE, so it can only be visible because the call showed
    // it.
    EXPECT_TRUE(::IsWindowVisible(parent));
    ::DestroyWindow(parent);
}

} // namespace
