// The context menu as Explorer builds and uses it, against the scripted main program: the
// items for a file, a monitored folder, an excluded item and an item outside the pairs,
// the space-saving submenu, the ids Explorer allows, the main program that hangs, and
// what choosing an item sends or copies.
#include "ExtHostTest.h"
#include "ExtServer.h"
#include "RegistryFixture.h"
#include "ScriptedPipeServer.h"
#include "ShellDataObject.h"
#include "ShellMenuText.h"
#include "TelvaCachePipe.h"
#include "TestHooks.h"
#include "User.h"

namespace {

using telvatest::PipeAnswer;
using telvatest::ScriptedPipeServer;
using telvatest::ShellDataObject;

class ContextMenuTest : public ExtHostTest {
protected:
    void SetUp() override {
        ExtHostTest::SetUp();
        for (const wchar_t* folder : {L"C:\\Sync", L"C:\\Sync\\Sub", L"C:\\Photos", L"C:\\Other"})
            ASSERT_TRUE(CreateDirectoryW(folder, nullptr)) << GetLastError();
        for (const wchar_t* file :
             {L"C:\\Sync\\a.txt", L"C:\\Sync\\b.txt", L"C:\\Sync\\c.txt", L"C:\\Other\\o.txt"})
            WriteFile(file, "data");
        ASSERT_TRUE(LoadSyncAndPhotosPairs());
        SetList(L"C:\\Sync,C:\\Photos");
        ASSERT_TRUE(Start());
        ASSERT_EQ(Host().RegisterServer(), S_OK);
        // Explorer makes the overlay objects first; the menu is offered only after that.
        ASSERT_EQ(
            Host().Create(Clsid(IniOverlays()[0]), nullptr, IID_IShellIconOverlayIdentifier, m_overlay.Out()),
            S_OK);
        ASSERT_TRUE(m_server.Start());
        m_server.SetAnswer(TELVA_PIPE_PAIR_VALID, PipeAnswer{1});
        m_server.SetAnswer(TELVA_PIPE_NOT_STOPPING, PipeAnswer{1});
        m_server.SetAnswer(TELVA_PIPE_PAIR_MODE, PipeAnswer{2});
        m_server.SetAnswer(TELVA_PIPE_IS_EXCLUDED, PipeAnswer{0});
        m_server.SetAnswer(TELVA_PIPE_HAS_VERSIONS, PipeAnswer{1});
        m_server.SetAnswer(TELVA_PIPE_IS_HELD, PipeAnswer{1});
        m_server.SetAnswer(TELVA_PIPE_SMART_DELETE_BITS, PipeAnswer{0});
        m_server.SetAnswer(TELVA_PIPE_CLOUD_FILES_BOUND, PipeAnswer{0});
    }
    void TearDown() override {
        m_menu.p ? m_menu.p->Release() : 0;
        m_menu.p = nullptr;
        m_overlay.p->Release();
        m_overlay.p = nullptr;
        m_server.Stop();
        win32test::SetClockMode(win32test::ClockMode::Real());
        ExtHostTest::TearDown();
    }

    static void WriteFile(const wchar_t* path, const char* text) {
        HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD written = 0;
        ::WriteFile(h, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
        CloseHandle(h);
    }
    static void SetList(const std::wstring& value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Vorn\\Telva", L"ShowOverlayPathList", REG_SZ,
                                  value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void ServerTexts() {
        m_server.SetAnswer(TELVA_PIPE_MENU_TEXT, PipeAnswer{-1, L"Share the link"}, 2);
        m_server.SetAnswer(TELVA_PIPE_MENU_TEXT,
                           PipeAnswer{-1, L"Delete this folder/file and its copy on the NAS"}, 5);
    }

    // A new menu object initialised with the selection: Initialize's result.
    HRESULT Select(const std::vector<std::wstring>& paths, bool withFiles = true) {
        if (m_menu.p)
            m_menu.p->Release();
        m_menu.p = nullptr;
        EXPECT_EQ(Host().Create(CLSID_TelvaShellExt, nullptr, IID_IContextMenu, m_menu.Out()), S_OK);
        Held<IShellExtInit> init;
        EXPECT_EQ(m_menu->QueryInterface(IID_IShellExtInit, init.Out()), S_OK);
        ShellDataObject data(paths, withFiles);
        const HRESULT hr = init->Initialize(nullptr, &data, nullptr);
        EXPECT_EQ(data.References(), 1u) << "the data object is not kept";
        return hr;
    }
    // The menu Explorer shows, as text (ShellMenuText.h); "[bitmap]" is the sync symbol.
    std::string Build(UINT lastId = 0x7FFF, UINT* used = nullptr) {
        HMENU menu = CreatePopupMenu();
        const HRESULT hr = m_menu->QueryContextMenu(menu, 0, 100, lastId, CMF_NORMAL);
        EXPECT_FALSE(FAILED(hr));
        if (used)
            *used = HRESULT_CODE(hr);
        std::string text = telvatest::DescribeMenu(menu, 100);
        DestroyMenu(menu);
        return text;
    }
    HRESULT Invoke(UINT offset) {
        CMINVOKECOMMANDINFO info{};
        info.cbSize = sizeof(info);
        info.lpVerb = reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(offset));
        return m_menu->InvokeCommand(&info);
    }
    // The commands the main program got since `from` (menu texts left out).
    std::vector<std::pair<int, std::u16string>> Sent(size_t from = 0) const {
        std::vector<std::pair<int, std::u16string>> sent;
        const auto seen = m_server.Requests();
        for (size_t i = from; i < seen.size(); ++i)
            if (seen[i].command != TELVA_PIPE_MENU_TEXT)
                sent.emplace_back(seen[i].command, seen[i].path);
        return sent;
    }

    Held<IShellIconOverlayIdentifier> m_overlay;
    Held<IContextMenu> m_menu;
    ScriptedPipeServer m_server{BuildCachePipeName()};
};

TEST_F(ContextMenuTest, AFileGetsItsPairActionsWithTheMainProgramsTextsOrTheLibrarysOwn) {
    ServerTexts();
    ASSERT_EQ(Select({L"C:\\Sync\\a.txt"}), S_OK);
    EXPECT_EQ(Build(), "-\n"
                       "&Telva [bitmap]\n"
                       "  Share the link #2\n"
                       "  View previous versions #1\n"
                       "  Delete this folder/file and its copy on the NAS #0\n"
                       "Copy to... [bitmap]\n"
                       "  Copy to Photos (NAS) #3\n"
                       "Move to... [bitmap]\n"
                       "  Move to Photos (NAS) #4\n"
                       "-\n");

    m_server.SetAnswer(TELVA_PIPE_MENU_TEXT, PipeAnswer{-1, L""}, 2);
    m_server.SetAnswer(TELVA_PIPE_MENU_TEXT, PipeAnswer{-1, L""}, 5);
    m_server.SetAnswer(TELVA_PIPE_PAIR_VALID, PipeAnswer{0});
    ASSERT_EQ(Select({L"C:\\Sync\\a.txt"}), S_OK);
    const std::string menu = Build();
    EXPECT_NE(menu.find("  Share link (grey) #2\n"
                        "  View previous versions (grey) #1\n"
                        "  Delete both the folder/file and its copy on the NAS #0\n"),
              std::string::npos)
        << menu << "empty texts: the library's own; an invalid pair greys the sharing items";
}

TEST_F(ContextMenuTest, TheMonitoredFolderAnExcludedItemAndAnItemOutsideEachGetTheirOwnMenu) {
    m_server.SetAnswer(TELVA_PIPE_SMART_DELETE_BITS, PipeAnswer{3});
    ASSERT_EQ(Select({L"C:\\Sync"}), S_OK);
    EXPECT_EQ(Build(), "-\n"
                       "&Telva [bitmap]\n"
                       "  Fetch all deleted folder(s) && file(s) from NAS #2\n"
                       "  Sync this folder now #1\n"
                       "  Sync with NAS for all file(s) now #0\n"
                       "Copy to... [bitmap]\n"
                       "  Copy to Photos (NAS) #3\n"
                       "Move to... [bitmap]\n"
                       "  Move to Photos (NAS) #4\n"
                       "-\n")
        << "the folder itself: no share or delete items";

    m_server.SetAnswer(TELVA_PIPE_IS_EXCLUDED, PipeAnswer{1});
    ASSERT_EQ(Select({L"C:\\Sync\\a.txt"}), S_OK);
    EXPECT_EQ(Build(), "") << "an excluded item gets nothing";

    m_server.SetAnswer(TELVA_PIPE_IS_EXCLUDED, PipeAnswer{0});
    const size_t before = m_server.Requests().size();
    ASSERT_EQ(Select({L"C:\\Other\\o.txt"}), S_OK);
    EXPECT_EQ(Build(), "-\n"
                       "Copy to... [bitmap]\n"
                       "  Copy to Sync (NAS) #0\n"
                       "  Copy to Photos (NAS) #2\n"
                       "Move to... [bitmap]\n"
                       "  Move to Sync (NAS) #1\n"
                       "  Move to Photos (NAS) #3\n"
                       "-\n");
    for (const auto& [command, path] : Sent(before))
        EXPECT_TRUE(command == TELVA_PIPE_IS_PLACEHOLDER || command == TELVA_PIPE_CLOUD_FILES_BOUND)
            << "outside the pairs only the placeholder question: " << command;

    ASSERT_EQ(Select({L"C:\\Sync\\Sub"}), S_OK);
    const std::string sub = Build();
    EXPECT_EQ(sub.find("Copy to Sync"), std::string::npos) << sub << "not into its own pair";
    EXPECT_NE(sub.find("Copy to Photos (NAS)"), std::string::npos) << sub;

    EXPECT_EQ(Select({L"C:\\Sync\\a.txt"}, false), E_FAIL) << "no file list";
    EXPECT_EQ(Select({L"C:\\Missing.txt"}), E_FAIL);
}

TEST_F(ContextMenuTest, TheSpaceSavingSubmenuAndNoIdPastTheLastAllowed) {
    m_server.SetAnswer(TELVA_PIPE_CLOUD_FILES_BOUND, PipeAnswer{1});
    ASSERT_EQ(Select({L"C:\\Sync\\a.txt"}), S_OK);
    const std::string menu = Build();
    EXPECT_NE(menu.find("Space-Saving Mode [bitmap]\n"
                        "  Always keep on this device (grey)\n"
                        "  Free up space (grey)\n"
                        "  -\n"
                        "  Learn more #5\n"
                        "-\n"),
              std::string::npos)
        << menu;

    UINT used = 0;
    EXPECT_EQ(Build(101, &used), "-\n"
                                 "&Telva [bitmap]\n"
                                 "  View previous versions #1\n"
                                 "  Delete both the folder/file and its copy on the NAS #0\n"
                                 "Space-Saving Mode [bitmap]\n"
                                 "  Always keep on this device (grey)\n"
                                 "  Free up space (grey)\n"
                                 "  -\n"
                                 "-\n");
    EXPECT_EQ(used, 2u) << "ids 100 and 101 only";
}

TEST_F(ContextMenuTest, AHangingMainProgramCostsOneTimeOutAndTheLibrarysTexts) {
    win32test::SetClockMode(win32test::ClockMode::Scaled(100));
    m_server.SetAnswer(TELVA_PIPE_PAIR_VALID, PipeAnswer{-1, L"", 0, true});
    ASSERT_EQ(Select({L"C:\\Sync\\a.txt"}), S_OK);
    const DWORD start = GetTickCount();
    const std::string menu = Build();
    const DWORD spent = GetTickCount() - start;
    EXPECT_GE(spent, 2000u);
    EXPECT_LT(spent, 4000u) << "one time-out, not one per question";
    EXPECT_EQ(menu, "-\n"
                    "&Telva [bitmap]\n"
                    "  Share link (grey) #0\n"
                    "Copy to... [bitmap]\n"
                    "  Copy to Photos (NAS) #1\n"
                    "Move to... [bitmap]\n"
                    "  Move to Photos (NAS) #2\n"
                    "-\n")
        << "no answer counts as no, and the texts are the library's";
}

TEST_F(ContextMenuTest, ChoosingAnItemSendsItsCommandOrCopiesIntoThePair) {
    ASSERT_EQ(Select({L"C:\\Sync\\a.txt"}), S_OK);
    Build();
    size_t before = m_server.Requests().size();
    EXPECT_EQ(Invoke(0), S_OK);
    EXPECT_EQ(Sent(before), (std::vector<std::pair<int, std::u16string>>{{18, u"C:\\Sync\\a.txt"}}))
        << "delete both copies of a file";
    CMINVOKECOMMANDINFO byName{};
    byName.cbSize = sizeof(byName);
    byName.lpVerb = "delete";
    EXPECT_EQ(m_menu->InvokeCommand(&byName), E_FAIL) << "a verb by name is not ours";

    char help[64] = {};
    EXPECT_EQ(m_menu->GetCommandString(2, GCS_HELPTEXTW, nullptr, help, 32), S_OK);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(help)), L"Share link");
    EXPECT_EQ(m_menu->GetCommandString(2, GCS_HELPTEXTA, nullptr, help, 64), S_OK);
    EXPECT_STREQ(help, "Share link");
    EXPECT_EQ(m_menu->GetCommandString(40, GCS_HELPTEXTW, nullptr, help, 32), E_NOTIMPL);

    // Copy into the other pair: the shell copies the file there.
    EXPECT_EQ(Invoke(3), S_OK);
    EXPECT_NE(GetFileAttributesW(L"C:\\Photos\\a.txt"), INVALID_FILE_ATTRIBUTES) << "copied";
    EXPECT_NE(GetFileAttributesW(L"C:\\Sync\\a.txt"), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(Select({L"C:\\Sync\\b.txt"}), S_OK);
    Build();
    EXPECT_EQ(Invoke(4), S_OK);
    EXPECT_NE(GetFileAttributesW(L"C:\\Photos\\b.txt"), INVALID_FILE_ATTRIBUTES) << "moved";
    EXPECT_EQ(GetFileAttributesW(L"C:\\Sync\\b.txt"), INVALID_FILE_ATTRIBUTES);

    // Three files shared at once: a list file for the main program.
    ASSERT_EQ(Select({L"C:\\Sync\\a.txt", L"C:\\Sync\\c.txt", L"C:\\Sync\\Sub"}), S_OK);
    EXPECT_NE(Build().find("  Share link #0\n"), std::string::npos);
    before = m_server.Requests().size();
    EXPECT_EQ(Invoke(0), S_OK);
    const auto sent = Sent(before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, TELVA_PIPE_SHARE_LINK_LIST);
    EXPECT_NE(GetFileAttributesW(win32::Utf16ToWide(sent[0].second).c_str()), INVALID_FILE_ATTRIBUTES)
        << "the list file is there for the main program to read";

    m_server.SetAnswer(TELVA_PIPE_CLOUD_FILES_BOUND, PipeAnswer{1});
    ASSERT_EQ(Select({L"C:\\Sync\\a.txt"}), S_OK);
    Build();
    before = m_server.Requests().size();
    EXPECT_EQ(Invoke(5), S_OK);
    EXPECT_EQ(Sent(before), (std::vector<std::pair<int, std::u16string>>{{55, u""}})) << "learn more";
}

} // namespace
