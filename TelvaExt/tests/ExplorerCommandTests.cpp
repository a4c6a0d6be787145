// The four Explorer commands as the file manager asks them, against the scripted main
// program: which command shows for which selection, their sub-commands and states, and
// what invoking a sub-command sends or copies.
#include "ExtHostTest.h"
#include "ExtServer.h"
#include "RegistryFixture.h"
#include "ScriptedPipeServer.h"
#include "ShellDataObject.h"
#include "TelvaCachePipe.h"

namespace {

using telvatest::PipeAnswer;
using telvatest::ScriptedPipeServer;
using telvatest::ShellItemArray;

struct Sub {
    std::string title;
    bool enabled;
    std::string icon; // what follows the module path
};

class ExplorerCommandTest : public ExtHostTest {
protected:
    void SetUp() override {
        ExtHostTest::SetUp();
        for (const wchar_t* folder : {L"C:\\Sync", L"C:\\Sync\\Sub", L"C:\\Photos"})
            ASSERT_TRUE(CreateDirectoryW(folder, nullptr)) << GetLastError();
        for (const wchar_t* file : {L"C:\\Sync\\a.txt", L"C:\\Sync\\b.txt", L"C:\\Sync\\c.txt",
                                    L"C:\\Photos\\p.jpg", L"C:\\Photos\\q.jpg"}) {
            HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
            CloseHandle(h);
        }
        ASSERT_TRUE(LoadSyncAndPhotosPairs());
        SetList(L"C:\\Sync\tTelvaSession1,C:\\Photos");
        ASSERT_TRUE(Start());
        ASSERT_TRUE(m_server.Start());
        for (int command : {TELVA_PIPE_PAIR_VALID, TELVA_PIPE_NOT_STOPPING, TELVA_PIPE_HAS_VERSIONS,
                            TELVA_PIPE_CLOUD_FILES_BOUND, TELVA_PIPE_ROOT_CONNECTED})
            m_server.SetAnswer(command, PipeAnswer{1});
        m_server.SetAnswer(TELVA_PIPE_IS_EXCLUDED, PipeAnswer{0});
        m_server.SetAnswer(TELVA_PIPE_IS_HELD, PipeAnswer{0});
    }
    void TearDown() override {
        m_server.Stop();
        ExtHostTest::TearDown();
    }

    static void SetList(const std::wstring& value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Vorn\\Telva", L"ShowOverlayPathList", REG_SZ,
                                  value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // A new top-level command of verb 0 to 3, made by its class factory.
    IExplorerCommand* Verb(int verb) {
        Held<IClassFactory> factory;
        EXPECT_EQ(Host().DllClassObject(CLSID_TelvaVerb[verb], IID_IClassFactory, factory.Out()), S_OK);
        IExplorerCommand* command = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IExplorerCommand, reinterpret_cast<void**>(&command)),
                  S_OK);
        return command;
    }
    static std::string Title(IExplorerCommand* command, IShellItemArray* items) {
        LPWSTR title = nullptr;
        EXPECT_EQ(command->GetTitle(items, &title), S_OK);
        const std::string text = title ? win32::WideToUtf8(title) : "(null)";
        CoTaskMemFree(title);
        return text;
    }
    // The title of verb `verb` for the paths (the command made and released here).
    std::string TitleOf(int verb, const std::vector<std::wstring>& paths) {
        ShellItemArray items(paths);
        IExplorerCommand* command = Verb(verb);
        const std::string title = Title(command, &items);
        command->Release();
        return title;
    }
    // The sub-commands after a title query, each with its state and icon; the enumerator's
    // objects kept in `objects` when given.
    std::vector<Sub> Subs(IExplorerCommand* command, std::vector<IExplorerCommand*>* objects = nullptr) {
        std::vector<Sub> subs;
        IEnumExplorerCommand* enumerator = nullptr;
        if (command->EnumSubCommands(&enumerator) != S_OK)
            return subs;
        IExplorerCommand* sub = nullptr;
        ULONG fetched = 0;
        for (int i = 0; i < 20 && enumerator->Next(1, &sub, &fetched) == S_OK; ++i) {
            EXPECT_EQ(fetched, 1u);
            EXPCMDSTATE state = 0;
            EXPECT_EQ(sub->GetState(nullptr, FALSE, &state), S_OK);
            LPWSTR icon = nullptr;
            EXPECT_EQ(sub->GetIcon(nullptr, &icon), S_OK);
            std::string iconText = win32::WideToUtf8(icon);
            CoTaskMemFree(icon);
            const std::string module = win32::WideToUtf8(ModulePath());
            if (iconText.rfind(module, 0) == 0)
                iconText = iconText.substr(module.size());
            subs.push_back({Title(sub, nullptr), state == ECS_ENABLED, iconText});
            if (objects)
                objects->push_back(sub);
            else
                sub->Release();
        }
        EXPECT_EQ(enumerator->Next(1, &sub, &fetched), E_FAIL) << "nothing after the last";
        enumerator->Release();
        return subs;
    }
    static std::string Describe(const std::vector<Sub>& subs) {
        std::string out;
        for (const Sub& s : subs)
            out += s.title + (s.enabled ? "" : " (grey)") + (s.icon.empty() ? "" : " icon" + s.icon) + "\n";
        return out;
    }
    std::vector<std::pair<int, std::u16string>> Sent(size_t from) const {
        std::vector<std::pair<int, std::u16string>> sent;
        const auto seen = m_server.Requests();
        for (size_t i = from; i < seen.size(); ++i)
            sent.emplace_back(seen[i].command, seen[i].path);
        return sent;
    }

    ScriptedPipeServer m_server{BuildCachePipeName()};
};

TEST_F(ExplorerCommandTest, EachCommandShowsItsTitleOnlyForTheSelectionsItServes) {
    const std::vector<std::wstring> file = {L"C:\\Sync\\a.txt"};
    EXPECT_EQ(TitleOf(0, file), "Telva");
    EXPECT_EQ(TitleOf(1, file), "Copy to...");
    EXPECT_EQ(TitleOf(2, file), "Move to...");
    EXPECT_EQ(TitleOf(3, file), "Space-Saving Mode");
    EXPECT_EQ(TitleOf(3, {L"C:\\Photos\\p.jpg"}), "") << "not in a space-saving pair";
    m_server.SetAnswer(TELVA_PIPE_CLOUD_FILES_BOUND, PipeAnswer{0});
    EXPECT_EQ(TitleOf(3, file), "") << "without cloud files bound";

    EXPECT_EQ(TitleOf(0, {L"C:\\Photos\\p.jpg", L"C:\\Photos\\q.jpg"}), "")
        << "several items the main program does not hold";
    m_server.SetAnswer(TELVA_PIPE_IS_HELD, PipeAnswer{1});
    EXPECT_EQ(TitleOf(0, {L"C:\\Photos\\p.jpg", L"C:\\Photos\\q.jpg"}), "Telva");

    SetList(L"C:\\Sync");
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vorn\\Telva\\FolderPairInfo\\2"), ERROR_SUCCESS);
    EXPECT_EQ(TitleOf(1, file), "") << "one pair: nowhere else to copy to";
    m_server.Stop();
    EXPECT_EQ(TitleOf(0, file), "") << "no main program";
}

TEST_F(ExplorerCommandTest, TheTelvaCommandOffersTheSharingAndSyncItemsThatApply) {
    ShellItemArray file({L"C:\\Photos\\p.jpg"});
    IExplorerCommand* command = Verb(0);
    ASSERT_EQ(Title(command, &file), "Telva");
    EXPECT_EQ(Describe(Subs(command)), "Share link\nView previous versions\n");

    ShellItemArray root({L"C:\\Photos"});
    ASSERT_EQ(Title(command, &root), "Telva");
    EXPECT_EQ(Describe(Subs(command)), "Sync with NAS for all file(s) now\n")
        << "the monitored folder itself";
    m_server.SetAnswer(TELVA_PIPE_NOT_STOPPING, PipeAnswer{0});
    EXPECT_EQ(Describe(Subs(command)), "Sync with NAS for all file(s) now (grey)\n");
    command->Release();
}

TEST_F(ExplorerCommandTest, KeepingAndFreeingUpSendTheirCommandsForOneItemOrAList) {
    for (const wchar_t* file : {L"C:\\Sync\\a.txt", L"C:\\Sync\\b.txt", L"C:\\Sync\\c.txt"})
        ASSERT_TRUE(SetFileAttributesW(file, FILE_ATTRIBUTE_PINNED)) << GetLastError();
    ShellItemArray three({L"C:\\Sync\\a.txt", L"C:\\Sync\\b.txt", L"C:\\Sync\\c.txt"});
    IExplorerCommand* command = Verb(3);
    ASSERT_EQ(Title(command, &three), "Space-Saving Mode");
    std::vector<IExplorerCommand*> subs;
    EXPECT_EQ(Describe(Subs(command, &subs)),
              "Always keep on this device icon,-206\nFree up space\nLearn more\n")
        << "all pinned: the checked keep item";
    ASSERT_EQ(subs.size(), 3u);
    EXPCMDFLAGS flags = 0;
    EXPECT_EQ(subs[1]->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, static_cast<EXPCMDFLAGS>(ECF_SEPARATORAFTER));
    size_t before = m_server.Requests().size();
    EXPECT_EQ(subs[0]->Invoke(&three, nullptr), S_OK);
    EXPECT_EQ(subs[1]->Invoke(&three, nullptr), S_OK);
    EXPECT_EQ(subs[2]->Invoke(&three, nullptr), S_OK);
    auto sent = Sent(before);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].first, TELVA_PIPE_KEEP_PINNED_LIST);
    EXPECT_EQ(sent[1].first, TELVA_PIPE_FREE_UP_LIST);
    EXPECT_EQ(sent[2], (std::pair<int, std::u16string>{TELVA_PIPE_SPACE_SAVING_HELP, u""}));
    EXPECT_NE(GetFileAttributesW(win32::Utf16ToWide(sent[0].second).c_str()), INVALID_FILE_ATTRIBUTES)
        << "a list file for the main program";
    for (auto* sub : subs)
        sub->Release();
    subs.clear();

    ShellItemArray one({L"C:\\Sync\\a.txt"});
    ASSERT_EQ(Title(command, &one), "Space-Saving Mode");
    Subs(command, &subs);
    ASSERT_EQ(subs.size(), 3u);
    before = m_server.Requests().size();
    subs[0]->Invoke(&one, nullptr);
    subs[1]->Invoke(&one, nullptr);
    sent = Sent(before);
    EXPECT_EQ(sent,
              (std::vector<std::pair<int, std::u16string>>{{TELVA_PIPE_KEEP_PINNED_PATH, u"C:\\Sync\\a.txt"},
                                                           {TELVA_PIPE_FREE_UP_PATH, u"C:\\Sync\\a.txt"}}));
    for (auto* sub : subs)
        sub->Release();

    m_server.SetAnswer(TELVA_PIPE_ROOT_CONNECTED, PipeAnswer{-1});
    ASSERT_TRUE(SetFileAttributesW(L"C:\\Sync\\a.txt", FILE_ATTRIBUTE_NORMAL));
    ASSERT_EQ(Title(command, &one), "Space-Saving Mode");
    EXPECT_EQ(Describe(Subs(command)),
              "Always keep on this device (grey)\nFree up space (grey)\nLearn more\n")
        << "not all pinned, and the pair not connected";
    command->Release();
}

TEST_F(ExplorerCommandTest, CopyToOffersTheOtherPairsAndCopiesIntoTheChosenOne) {
    ShellItemArray file({L"C:\\Sync\\a.txt"});
    IExplorerCommand* command = Verb(1);
    ASSERT_EQ(Title(command, &file), "Copy to...");
    std::vector<IExplorerCommand*> subs;
    EXPECT_EQ(Describe(Subs(command, &subs)), "Copy to Photos (NAS)\n") << "not into its own pair";
    ASSERT_EQ(subs.size(), 1u);
    GUID first{}, second{};
    EXPECT_EQ(subs[0]->GetCanonicalName(&first), S_OK);
    EXPECT_EQ(subs[0]->Invoke(&file, nullptr), S_OK);
    EXPECT_NE(GetFileAttributesW(L"C:\\Photos\\a.txt"), INVALID_FILE_ATTRIBUTES) << "copied";
    EXPECT_NE(GetFileAttributesW(L"C:\\Sync\\a.txt"), INVALID_FILE_ATTRIBUTES);
    subs[0]->Release();
    subs.clear();
    Subs(command, &subs);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0]->GetCanonicalName(&second), S_OK);
    EXPECT_FALSE(IsEqualGUID(first, second)) << "each target its own new name";
    subs[0]->Release();
    command->Release();

    command = Verb(2);
    ShellItemArray two({L"C:\\Photos\\p.jpg", L"C:\\Photos\\q.jpg"});
    ASSERT_EQ(Title(command, &two), "Move to...");
    subs.clear();
    EXPECT_EQ(Describe(Subs(command, &subs)), "Move to Sync (NAS)\n");
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0]->Invoke(&two, nullptr), S_OK);
    EXPECT_NE(GetFileAttributesW(L"C:\\Sync\\q.jpg"), INVALID_FILE_ATTRIBUTES) << "moved";
    EXPECT_EQ(GetFileAttributesW(L"C:\\Photos\\p.jpg"), INVALID_FILE_ATTRIBUTES);
    subs[0]->Release();
    command->Release();
}

TEST_F(ExplorerCommandTest, ALiveCommandKeepsTheLibraryAndItsSiteIsItsOwn) {
    IExplorerCommand* command = Verb(0);
    EXPECT_EQ(Host().CanUnloadNow(), S_FALSE) << "a live command keeps the library";
    Held<IObjectWithSite> site;
    ASSERT_EQ(command->QueryInterface(IID_IObjectWithSite, site.Out()), S_OK);
    Held<IUnknown> none;
    EXPECT_EQ(site->GetSite(IID_IUnknown, none.Out()), E_FAIL);
    EXPECT_EQ(site->SetSite(command), S_OK);
    EXPECT_EQ(site->GetSite(IID_IExplorerCommand, none.Out()), S_OK);
    EXPECT_EQ(site->SetSite(nullptr), S_OK);
    Held<IObjectWithSelection> selection;
    ASSERT_EQ(command->QueryInterface(IID_IObjectWithSelection, selection.Out()), S_OK);
    ShellItemArray file({L"C:\\Sync\\a.txt"});
    EXPECT_EQ(selection->SetSelection(&file), S_OK);
    ShellItemArray empty({});
    EXPECT_EQ(selection->SetSelection(&empty), E_NOTIMPL);
    m_server.SetAnswer(TELVA_PIPE_IS_EXCLUDED, PipeAnswer{1});
    EXPECT_EQ(selection->SetSelection(&file), E_NOTIMPL) << "an item the main program excludes";
    LPWSTR tip = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(command->GetToolTip(nullptr, &tip), E_NOTIMPL);
    EXPECT_EQ(tip, nullptr);
    none.p ? none.p->Release() : 0;
    none.p = nullptr;
    selection.p->Release();
    selection.p = nullptr;
    site.p->Release();
    site.p = nullptr;
    command->Release();
    EXPECT_EQ(Host().CanUnloadNow(), S_OK);
}

} // namespace
