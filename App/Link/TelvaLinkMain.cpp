// TelvaLink: links the program to a NAS and pairs a local folder with the user's home sync
// folder on it, through the program's own configuration store, for the program to load at
// its next start. The password comes as the first line of the standard input, so that it
// is never seen in a command line.
//
//     TelvaLink --nas https://HOST:PORT --user NAME --folder FOLDER [--debug-level N]
//               [--nas-folder /FOLDER] [--lan-sync 1]                 (password on stdin)
//
// --debug-level sets the program's "DebugLevel" (0-11) once the link is made, so that its
// debug log tells the detail of what it does from its next start on. --nas-folder pairs that
// folder of the NAS's list in place of the home sync folder. --lan-sync 1 switches
// LAN peer sync on for the linked NAS, as its settings page does.
//
// It prints one line on success, "linked NASFOLDER" or "already linked NASFOLDER" (the
// pair's NAS folder), and ends with 0; it tells what went wrong on its error output and
// ends with 1 otherwise. It runs with the program's own per-user places (TELVA_HOME).
#include "FirstLink.h"

#include "ApplicationService.h"
#include "TelvaDlg.h"
#include "TelvaSession.h"
#include "TelvaUtils.h"

#include "Ini.h"
#include "Norb.h"
#include "PathMap.h"
#include "ProcessInfo.h"
#include "Text.h"
#include "Win32.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// The places the program keeps its settings and data in, as the program finds them.
class LinkApplication : public IApplicationService {
public:
    bool Prepare() {
        WCHAR path[2048] = {};
        GetModuleFileNameW(nullptr, path, 2048);
        CString folder = path;
        m_strProgramFolder = folder.Left(folder.ReverseFind(L'\\') + 1);
        WCHAR root[2048] = {};
        GetPrivateProfileStringW(L"Main", L"RootPath", TELVA_DEFAULT_REG_ROOT, root, 2048,
                                 m_strProgramFolder + L"Config\\Main.ini");
        m_strRegRoot = root[0] ? root : TELVA_DEFAULT_REG_ROOT;
        CString local;
        WCHAR expanded[2048] = {};
        if (!TelvaUtils::GetLocalAppDataFolder(local) ||
            ExpandEnvironmentStringsW(local, expanded, 2048) == 0)
            return false;
        local = expanded;
        TelvaUtils::RemoveTrailingSeparator(local);
        m_strDataFolder = local + L"\\Vorn\\Telva";
        if (!TelvaUtils::CreateFolder(m_strDataFolder, FALSE, nullptr))
            return false;
        m_strDataFolder += L"\\";
        return true;
    }

    CString GetRegistryRoot() const override { return m_strRegRoot; }
    CString GetProgramFolder() const override { return m_strProgramFolder; }
    CString GetDataFolder() const override { return m_strDataFolder; }
    int GetMaxLogCount() const override { return TELVA_DEFAULT_MAX_LOG_COUNT; }
    HANDLE GetClientTriggerEvent() const override { return nullptr; }
    USHORT GetMainIniPort() const override { return 0; }
    int GetNodeListLANModeLimit() const override { return 0; }
    int GetNodeListOthersModeLimit() const override { return 0; }

private:
    CString m_strRegRoot, m_strProgramFolder, m_strDataFolder;
};

int Fail(const std::string& text) {
    std::fprintf(stderr, "TelvaLink: %s\n", text.c_str());
    return 1;
}

std::string Narrow(const CString& text) {
    return win32::WideToUtf8(std::wstring(text.GetString()));
}

// A local folder as the user knows it: its POSIX path.
std::string PosixFolder(const CString& windows) {
    std::string posix;
    return win32::MapWindowsPath(windows.GetString(), posix) == 0 ? posix : Narrow(windows);
}

// "https://host:port" or "http://host:port": false for anything else.
bool ParseNas(const std::string& url, FirstLinkRequest& request) {
    std::string rest;
    if (url.rfind("https://", 0) == 0) {
        request.bSecure = TRUE;
        rest = url.substr(8);
    } else if (url.rfind("http://", 0) == 0) {
        request.bSecure = FALSE;
        rest = url.substr(7);
    } else {
        return false;
    }
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    const long port = std::strtol(rest.c_str() + colon + 1, nullptr, 10);
    if (port <= 0 || port > 65535 || rest.find('/') != std::string::npos)
        return false;
    request.strAddress = CString(win32::Utf8ToWide(rest.substr(0, colon)).c_str());
    request.usPort = static_cast<USHORT>(port);
    return true;
}

// The program reads its debug level at start-up from its registry root.
bool SetDebugLevel(const CString& root, DWORD level) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, root, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool stored = RegSetValueExW(key, L"DebugLevel", 0, REG_DWORD,
                                       reinterpret_cast<const BYTE*>(&level), sizeof level) == ERROR_SUCCESS;
    RegCloseKey(key);
    return stored;
}

// The linked connections' LAN-sync setting, as the connection stores it when the user
// switches LAN sync on.
bool SetLanSync(CTelvaDlg& dlg) {
    bool stored = dlg.m_ConnectionArray.GetCount() > 0;
    for (int i = 0; i < dlg.m_ConnectionArray.GetCount(); ++i) {
        IConnectionService* connection = dlg.m_ConnectionArray.GetAt(i);
        HKEY key = nullptr;
        const CString path = connection ? connection->GetRegPath() + L"\\Settings\\Mode" : CString();
        if (path.IsEmpty() || RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr,
                                              &key, nullptr) != ERROR_SUCCESS) {
            stored = false;
            continue;
        }
        const DWORD on = 1;
        stored = RegSetValueExW(key, L"LANSync", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on),
                                sizeof on) == ERROR_SUCCESS &&
                 stored;
        RegCloseKey(key);
    }
    return stored;
}

} // namespace

int main(int argc, char** argv) {
    FirstLinkRequest request;
    std::string nas, folder, debugLevel, lanSync;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--nas")
            nas = argv[i + 1];
        else if (name == "--user")
            request.strUserName = CString(win32::Utf8ToWide(argv[i + 1]).c_str());
        else if (name == "--folder")
            folder = argv[i + 1];
        else if (name == "--debug-level")
            debugLevel = argv[i + 1];
        else if (name == "--lan-sync")
            lanSync = argv[i + 1];
        else if (name == "--nas-folder")
            request.strNasFolder = CString(win32::Utf8ToWide(argv[i + 1]).c_str());
        else
            return Fail("unknown argument " + name);
    }
    char* levelEnd = nullptr;
    const long level = debugLevel.empty() ? -1 : std::strtol(debugLevel.c_str(), &levelEnd, 10);
    if (argc % 2 == 0 || !ParseNas(nas, request) || request.strUserName.IsEmpty() || folder.empty() ||
        folder[0] != '/' || (!debugLevel.empty() && (*levelEnd != 0 || level < 0 || level > 11)) ||
        (!lanSync.empty() && lanSync != "1"))
        return Fail("usage: TelvaLink --nas https://HOST:PORT --user NAME --folder /ABSOLUTE/FOLDER "
                    "[--debug-level 0-11] [--nas-folder /FOLDER] [--lan-sync 1] (password on stdin)");
    std::string password;
    if (!std::getline(std::cin, password) || password.empty())
        return Fail("no password on the standard input");
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    request.strPassword = CString(win32::Utf8ToWide(password).c_str());
    request.strLocalFolder = CString(win32::PosixToWindowsPath(folder).c_str());

    LinkApplication app;
    TelvaSetApp(&app);
    if (!app.Prepare())
        return Fail("the program's data folder cannot be made");
    // The engine as the program starts it, without logs of its own: the program's logs are
    // the program's.
    const std::string trust = Narrow(app.GetProgramFolder() + L"Cert\\cert.pem");
    NorbInitialize(0, app.GetDataFolder(), 0, FALSE, FALSE, trust.c_str(), "Vorn Telva for Windows", FALSE);
    int code = 0;
    {
        // Sessions of the stored pair are made by the program's own session maker.
        CTelvaSessionFactory sessions;
        CTelvaDlg dlg;
        dlg.m_strInfoRoot = app.GetDataFolder() + L"FolderPairs";
        const FirstLinkOutcome outcome = TelvaFirstLink(dlg, request);
        switch (outcome.result) {
        case FirstLinkResult::Linked:
            std::printf("linked %s\n", Narrow(outcome.strNasFolder).c_str());
            break;
        case FirstLinkResult::AlreadyLinked:
            std::printf("already linked %s\n", Narrow(outcome.strNasFolder).c_str());
            break;
        case FirstLinkResult::FolderTaken:
            code = Fail(folder + " cannot be paired: " + PosixFolder(outcome.strOtherFolder) +
                        " is paired already (with this NAS or within this folder)");
            break;
        case FirstLinkResult::SignInFailed:
            code = Fail("the NAS did not sign the user in (" + std::to_string(outcome.nEngineCode) + ")" +
                        (outcome.strMessage.IsEmpty() ? std::string() : ": " + Narrow(outcome.strMessage)));
            break;
        case FirstLinkResult::StoreFailed:
            code = Fail("the connection could not be stored");
            break;
        }
        if (code == 0 && level >= 0 && !SetDebugLevel(app.GetRegistryRoot(), static_cast<DWORD>(level)))
            code = Fail("the debug level could not be stored");
        if (code == 0 && !lanSync.empty() && !SetLanSync(dlg))
            code = Fail("LAN sync could not be switched on");
        std::fflush(stdout);
    }
    NorbUnInitialize();
    TelvaSetApp(nullptr);
    return code;
}
