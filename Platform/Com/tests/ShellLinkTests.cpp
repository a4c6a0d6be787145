// Shortcuts: the shell link object saved as a small file and read back.
#include "ShellLink.h"

#include "FileBytes.h"
#include "TestEnv.h"
#include "Win32.h"

#include <string>

namespace {

class ShellLinkTest : public telvatest::TelvaTest {
protected:
    // S_OK also shows that COM was not yet initialised on this thread, as a repeated CoInitialize
    // answers S_FALSE.
    void SetUp() override {
        TelvaTest::SetUp();
        m_dir = ScratchFolder("links");
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    // Undoes SetUp in reverse order, COM first and the base environment last.
    void TearDown() override {
        CoUninitialize();
        TelvaTest::TearDown();
    }
    // Only the folder is converted from a POSIX path; the relative part is just widened, so a
    // subfolder in it needs a backslash.
    std::wstring W(const std::string& rel) const {
        return win32::PosixToWindowsPath(m_dir) + L"\\" + win32::Utf8ToWide(rel);
    }

    static IShellLinkW* NewLink() {
        IShellLinkW* link = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)),
                  S_OK);
        return link;
    }
    // The interface comes with a reference of its own, so callers release both this and the link.
    static IPersistFile* Persist(IShellLinkW* link) {
        IPersistFile* persist = nullptr;
        EXPECT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
        return persist;
    }

    std::string m_dir;
};

TEST_F(ShellLinkTest, ASavedShortcutReadsBackWithItsFields) {
    IShellLinkW* link = NewLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->SetPath(L"C:\\Sync\\Caf\u00e9"), S_OK);
    EXPECT_EQ(link->SetDescription(L"A secure place"), S_OK);
    EXPECT_EQ(link->SetIconLocation(L"C:\\Program\\Telva.exe", 1), S_OK);
    IPersistFile* persist = Persist(link);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    // TRUE makes the file the object's current one, which GetCurFile then reports, and the object
    // is no longer dirty.
    EXPECT_EQ(persist->Save(W("Telva.lnk").c_str(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    LPOLESTR current = nullptr;
    EXPECT_EQ(persist->GetCurFile(&current), S_OK);
    EXPECT_EQ(std::wstring(current), W("Telva.lnk")) << "remembered";
    // GetCurFile allocates the text with the COM task allocator, so the caller frees it.
    CoTaskMemFree(current);
    persist->Release();
    link->Release();

    // A fresh object has none of the fields set above, so what it returns must come from the file.
    IShellLinkW* again = NewLink();
    IPersistFile* loader = Persist(again);
    EXPECT_EQ(loader->Load(W("Telva.lnk").c_str(), STGM_READ), S_OK);
    WCHAR text[MAX_PATH] = {};
    EXPECT_EQ(again->GetPath(text, MAX_PATH, nullptr, 0), S_OK);
    EXPECT_STREQ(text, L"C:\\Sync\\Caf\u00e9");
    EXPECT_EQ(again->GetDescription(text, MAX_PATH), S_OK);
    EXPECT_STREQ(text, L"A secure place");
    // -1 is not the saved index, so the 1 below must have been written by the call.
    int index = -1;
    EXPECT_EQ(again->GetIconLocation(text, MAX_PATH, &index), S_OK);
    EXPECT_STREQ(text, L"C:\\Program\\Telva.exe");
    EXPECT_EQ(index, 1);
    loader->Release();
    again->Release();
}

TEST_F(ShellLinkTest, SavingAndLoadingFailAsTheFileSystemAnswers) {
    IShellLinkW* link = NewLink();
    IPersistFile* persist = Persist(link);
    EXPECT_EQ(persist->Save(W("missing\\Telva.lnk").c_str(), TRUE), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    // A null name means the current file. The failed save before it must not have set one, or this
    // would not be refused.
    EXPECT_EQ(persist->Save(nullptr, TRUE), E_INVALIDARG) << "no current file yet";
    EXPECT_EQ(persist->Load(W("none.lnk").c_str(), STGM_READ), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    telvatest::WriteFileBytes(m_dir + "/plain.lnk", "not a shortcut");
    EXPECT_EQ(persist->Load(W("plain.lnk").c_str(), STGM_READ), E_FAIL);
    // The buffer starts with a character in it, so the empty text below shows that it is cleared
    // even when there is no target. The failed loads must not have left a path in the link.
    WCHAR text[8] = {L'x'};
    EXPECT_EQ(link->GetPath(text, 8, nullptr, 0), S_FALSE) << "no target";
    EXPECT_STREQ(text, L"");
    persist->Release();
    link->Release();
}

} // namespace
