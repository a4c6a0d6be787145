// Tests that load the shell-extension library into a COM host as Explorer does, with a
// Config\Main.ini beside it.
#pragma once

#include "ComHost.h"
#include "FileBytes.h"
#include "RegistryFixture.h"
#include "ShellExtensions.h"
#include "Win32.h"
#include "TestEnv.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

class ExtHostTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        telvatest::TelvaTest::SetUp();
        ASSERT_TRUE(telvatest::MakeFolders(ProgramFolder() + "/Config"));
        WriteIni("");
    }
    void TearDown() override {
        m_host.reset();
        telvatest::TelvaTest::TearDown();
    }

    void WriteIni(const std::string& text) const { std::ofstream(IniFile()) << text; }
    std::string IniFile() const { return ProgramFolder() + "/Config/Main.ini"; }

    // Two pairs of one NAS: C:\Sync (pair 1) and C:\Photos (pair 2).
    static bool LoadSyncAndPhotosPairs() {
        return telvatest::LoadRegistryText(L"Software\\Vorn\\Telva", R"([ConnectionInfo\1\LinkInfo]
"ServerName"=sz:"NAS"
[FolderPairInfo\1]
"MonitoredPath"=sz:"C:\\Sync"
"ConnectionID"=dword:1
[FolderPairInfo\2]
"MonitoredPath"=sz:"C:\\Photos"
"ConnectionID"=dword:1
)");
    }
    // A new host with the library loaded (its DllMain run).
    ::testing::AssertionResult Start() {
        m_host.emplace();
        if (!m_host->Load())
            return ::testing::AssertionFailure() << m_host->Error();
        return ::testing::AssertionSuccess();
    }
    // The host gone and the library with it.
    void Stop() {
        m_host.reset();
        ASSERT_EQ(GetModuleHandleW(L"TelvaExt.dll"), nullptr) << "the library is still loaded";
    }
    telvatest::ComHost& Host() { return *m_host; }

    std::wstring ModulePath() const {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(m_host->Module(), path, MAX_PATH);
        return path;
    }
    // TelvaExt_Icon0 to 3 of section OverlayIcon ("" when missing).
    std::vector<std::wstring> IniOverlays() const {
        const std::wstring ini = win32::PosixToWindowsPath(IniFile());
        std::vector<std::wstring> values;
        for (int i = 0; i < 4; ++i) {
            wchar_t value[300] = {};
            GetPrivateProfileStringW(L"OverlayIcon", (L"TelvaExt_Icon" + std::to_wstring(i)).c_str(), L"",
                                     value, 300, ini.c_str());
            values.push_back(value);
        }
        return values;
    }

    static CLSID Clsid(const std::wstring& text) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromString(text.c_str(), &clsid), S_OK) << win32::WideToUtf8(text);
        return clsid;
    }
    // The overlay index an object answers, -2 when it cannot be asked.
    int OverlayIndex(IUnknown* object) const {
        IShellIconOverlayIdentifier* overlay = nullptr;
        if (FAILED(
                object->QueryInterface(IID_IShellIconOverlayIdentifier, reinterpret_cast<void**>(&overlay))))
            return -2;
        wchar_t file[MAX_PATH] = {};
        int index = -2;
        DWORD flags = 0;
        EXPECT_EQ(overlay->GetOverlayInfo(file, MAX_PATH, &index, &flags), S_OK);
        EXPECT_EQ(file, ModulePath());
        EXPECT_EQ(flags, static_cast<DWORD>(ISIOI_ICONFILE | ISIOI_ICONINDEX));
        overlay->Release();
        return index;
    }
    // The overlay index of an object of the class, made through the registry.
    int OverlayIndexOf(const std::wstring& clsid) const {
        IUnknown* object = nullptr;
        if (FAILED(m_host->Create(Clsid(clsid), nullptr, IID_IShellIconOverlayIdentifier,
                                  reinterpret_cast<void**>(&object))))
            return -3;
        const int index = OverlayIndex(object);
        object->Release();
        return index;
    }

private:
    std::optional<telvatest::ComHost> m_host;
};

// Releases a COM pointer at the end of a scope.
template <class T> struct Held {
    T* p = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p)
            p->Release();
    }
    void** Out() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
};
