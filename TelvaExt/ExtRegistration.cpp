#include "ExtRegistration.h"

#include "ExtHelpers.h"
#include "ExtServer.h"
#include "ExtSettings.h"
#include "ShellRegistryWriter.h"

#include <mutex>

namespace {

const wchar_t kOverlayKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers";
const wchar_t kNavigationPaneKey[] = L"Software\\classes\\CLSID\\{57D0E8CF-2552-4B76-A5C4-B1E9D413FD14}";
const wchar_t kPlaceholderItems[] =
    L"System.Shell.SFGAOFlagsStrings:=link AND System.Shell.SFGAOFlagsStrings:=placeholder";

std::mutex g_tableLock;
std::vector<OverlayRecord> g_table;

std::wstring ClsidText(REFCLSID clsid) {
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return text;
}

std::wstring IniKey(int index) {
    return L"TelvaExt_Icon" + std::to_wstring(index);
}

// "      TelvaEx_Icon<n>" with six blanks, and the one-blank name of older versions.
std::wstring OverlayKeyName(int registryNumber, int blanks) {
    return std::wstring(blanks, L' ') + L"TelvaEx_Icon" + std::to_wstring(registryNumber);
}

LSTATUS SetText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value,
                DWORD type = REG_SZ) {
    return RegSetKeyValueW(root, key.c_str(), name, type, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

LSTATUS SetTextValue(HKEY key, const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void DeleteOverlayKeys(HKEY overlays, int registryNumber, const std::wstring& clsidText) {
    RegDeleteTreeW(overlays, OverlayKeyName(registryNumber, 1).c_str());
    RegDeleteTreeW(overlays, OverlayKeyName(registryNumber, 6).c_str());
    if (!clsidText.empty())
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + clsidText).c_str());
}

// ---------------------------------------------------------------- the registry script

// One key of the script: made (after removing what was there when `forceRemove`) with its
// values; on unregistration removed with what is below it unless `noRemove`, when only
// its listed values go.
struct ScriptKey {
    HKEY root;
    std::wstring path;
    bool forceRemove = false;
    bool noRemove = false;
    std::vector<std::pair<std::wstring, std::wstring>> values; // name ("" the default) and text
};

std::vector<ScriptKey> Script() {
    const std::wstring clsid = TELVA_SHELL_EXT_CLSID_TEXT;
    const std::wstring cls = L"CLSID\\" + clsid;
    // The main program lies beside the library.
    const std::wstring program = ModuleFolder() + L"Telva.exe";
    const std::wstring autoplay = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers";
    std::vector<ScriptKey> keys = {
        {HKEY_CLASSES_ROOT, cls, true, false, {{L"", L"TelvaShellExt Class"}}},
        {HKEY_CLASSES_ROOT,
         cls + L"\\InprocServer32",
         false,
         false,
         {{L"", g_strModulePath}, {L"ThreadingModel", L"Apartment"}}},
        {HKEY_CLASSES_ROOT, cls + L"\\LocalServer32", false, false, {{L"", program + L" /autoplay"}}},
        {HKEY_CLASSES_ROOT, cls + L"\\ProgID", false, false, {{L"", L"Telva.AutoplayEventHandler.1"}}},
        {HKEY_CLASSES_ROOT,
         cls + L"\\Typelib",
         false,
         false,
         {{L"", L"{13722FD8-9AC3-4FE2-9B94-027C626DFAC4}"}}},
        {HKEY_CLASSES_ROOT,
         cls + L"\\VersionIndependentProgID",
         false,
         false,
         {{L"", L"Telva.AutoplayEventHandler"}}},
        {HKEY_CLASSES_ROOT,
         L"Directory\\shellex\\ContextMenuHandlers\\TelvaExt",
         true,
         false,
         {{L"", clsid}}},
        {HKEY_CLASSES_ROOT, L"Directory\\shellex\\CopyHookHandlers\\TelvaExt", true, false, {{L"", clsid}}},
        {HKEY_CLASSES_ROOT,
         L"Directory\\Background\\ShellEx\\ContextMenuHandlers\\TelvaExt",
         true,
         false,
         {{L"", clsid}}},
        {HKEY_CLASSES_ROOT, L"*\\shellex\\ContextMenuHandlers\\TelvaExt", true, false, {{L"", clsid}}},
        {HKEY_CLASSES_ROOT, L"Folder\\shellex\\ContextMenuHandlers\\TelvaExt", true, false, {{L"", clsid}}},
        {HKEY_CLASSES_ROOT, L"Telva.AutoplayEventHandler", true, false, {{L"", L"Telva auto play COM"}}},
        {HKEY_CLASSES_ROOT, L"Telva.AutoplayEventHandler\\CLSID", false, false, {{L"", clsid}}},
        {HKEY_CLASSES_ROOT,
         L"Telva.AutoplayEventHandler\\CurVer",
         false,
         false,
         {{L"", L"Telva.AutoplayEventHandler.1"}}},
        {HKEY_CLASSES_ROOT,
         L"Telva.AutoplayEventHandler\\shell\\import\\DropTarget",
         false,
         false,
         {{L"CLSID", clsid}}},
        {HKEY_CLASSES_ROOT, L"Telva.AutoplayEventHandler.1", true, false, {{L"", L"Telva auto play COM"}}},
        {HKEY_CLASSES_ROOT, L"Telva.AutoplayEventHandler.1\\CLSID", false, false, {{L"", clsid}}},
        {HKEY_LOCAL_MACHINE,
         L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
         false,
         true,
         {{clsid, L"TelvaExt"}}},
    };
    for (const wchar_t* event :
         {L"WPD\\Function\\{23F05BBC-15DE-4C2A-A55B-A9AF5CE412EF}",
          L"WPD\\Source\\{EF2107D5-A52A-4243-A26B-62D4176D7603}",
          L"WPD\\Source\\{9261B03C-3D78-4519-85E3-02C5E1F50BB9}", L"CameraMemoryOnArrival",
          L"MixedContentOnArrival", L"UnknownContentOnArrival", L"PlayVideoFilesOnArrival",
          L"ShowPicturesOnArrival"})
        keys.push_back({HKEY_CURRENT_USER,
                        autoplay + L"\\EventHandlers\\" + event,
                        false,
                        true,
                        {{L"TelvaAutoPlay", L""}}});
    for (const wchar_t* event :
         {L"CameraMemoryOnArrival", L"ShowPicturesOnArrival", L"PlayVideoFilesOnArrival",
          L"MixedContentOnArrival", L"UnknownContentOnArrival"})
        keys.push_back({HKEY_CURRENT_USER,
                        autoplay + L"\\EventHandlersDefaultSelection\\" + event,
                        true,
                        false,
                        {{L"", L"TelvaAutoPlay"}}});
    keys.push_back({HKEY_CURRENT_USER,
                    autoplay + L"\\Handlers\\TelvaAutoPlay",
                    false,
                    false,
                    {{L"Action", L"Import photos and videos"},
                     {L"DefaultIcon", program},
                     {L"InvokeProgID", L"Telva.AutoplayEventHandler"},
                     {L"InvokeVerb", L"import"},
                     {L"ProgID", L"Telva.AutoplayEventHandler"},
                     {L"Provider", L"Telva"}}});
    // The type library and its interface, as registering the library's type library writes them.
    const std::wstring lib = L"TypeLib\\{13722FD8-9AC3-4FE2-9B94-027C626DFAC4}";
    const std::wstring folder = ModuleFolder();
    keys.push_back({HKEY_CLASSES_ROOT, lib, true, false, {}});
    keys.push_back({HKEY_CLASSES_ROOT, lib + L"\\1.0", false, false, {{L"", L"TelvaExt 1.0 Type Library"}}});
    keys.push_back({HKEY_CLASSES_ROOT, lib + L"\\1.0\\0\\win32", false, false, {{L"", g_strModulePath}}});
    keys.push_back({HKEY_CLASSES_ROOT, lib + L"\\1.0\\FLAGS", false, false, {{L"", L"0"}}});
    keys.push_back({HKEY_CLASSES_ROOT,
                    lib + L"\\1.0\\HELPDIR",
                    false,
                    false,
                    {{L"", folder.empty() ? folder : folder.substr(0, folder.size() - 1)}}});
    const std::wstring itf = L"Interface\\{5662252D-8897-491A-AE69-8D7C3E7E8397}";
    keys.push_back({HKEY_CLASSES_ROOT, itf, true, false, {{L"", L"ITelvaExt"}}});
    keys.push_back({HKEY_CLASSES_ROOT,
                    itf + L"\\ProxyStubClsid32",
                    false,
                    false,
                    {{L"", L"{00020424-0000-0000-C000-000000000046}"}}});
    keys.push_back({HKEY_CLASSES_ROOT,
                    itf + L"\\TypeLib",
                    false,
                    false,
                    {{L"", L"{13722FD8-9AC3-4FE2-9B94-027C626DFAC4}"}, {L"Version", L"1.0"}}});
    return keys;
}

} // namespace

const std::vector<OverlayRecord>& OverlayIdentifiers() {
    return g_table;
}

void ClearOverlayIdentifiers() {
    std::lock_guard guard(g_tableLock);
    g_table.clear();
}

bool FindOverlayRecord(REFCLSID clsid, OverlayRecord& record) {
    const std::wstring text = ClsidText(clsid);
    std::lock_guard guard(g_tableLock);
    for (const auto& r : g_table)
        if (win32::EqualsNoCase(r.clsidText, text)) {
            record = r;
            return true;
        }
    return false;
}

bool IsOverlayClsid(REFCLSID clsid) {
    OverlayRecord unused;
    return FindOverlayRecord(clsid, unused);
}

void RegisterOverlayIdentifiers() {
    ClearOverlayIdentifiers();
    // Records of older versions: what they registered goes.
    HKEY old = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (g_strRegRoot + L"\\OverlayIcon").c_str(), 0, KEY_READ, &old) ==
        ERROR_SUCCESS) {
        DWORD index = 0;
        HKEY record = nullptr;
        std::wstring name;
        while (OpenRegistrySubkeyByIndex(old, index, record, name)) {
            DWORD number = 0, type = 0, bytes = sizeof(number);
            if (RegQueryValueExW(record, L"IconIndex", nullptr, &type, reinterpret_cast<BYTE*>(&number),
                                 &bytes) != ERROR_SUCCESS ||
                type != REG_DWORD)
                number = 0;
            RegCloseKey(record);
            record = nullptr;
            RemoveOverlayIdentifierKey(name, static_cast<int>(number));
        }
        RegCloseKey(old);
        SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Vorn\\Telva\\OverlayIcon");
    }

    std::vector<std::pair<int, std::wstring>> kept; // the key's index and its value
    if (!g_strIniPath.empty())
        for (int i = 0; i < 4; ++i) {
            wchar_t value[MAX_PATH + 1] = {};
            GetPrivateProfileStringW(L"OverlayIcon", IniKey(i).c_str(), L"", value, MAX_PATH + 1,
                                     g_strIniPath.c_str());
            if (value[0])
                kept.emplace_back(i, value);
        }
    std::vector<OverlayRecord> table;
    for (int i = 0; i < 4; ++i) {
        std::wstring clsid;
        bool write = true;
        if (i < static_cast<int>(kept.size())) {
            clsid = kept[i].second;
            // A value moved up from a later key is written under its new index, so that the
            // file says what the table is and the next load finds the same four.
            write = kept[i].first != i;
        } else if (i == 0) {
            clsid = TELVA_SHELL_EXT_CLSID_TEXT;
        } else {
            GUID guid{};
            LPOLESTR text = nullptr;
            if (SUCCEEDED(CoCreateGuid(&guid)) && SUCCEEDED(StringFromCLSID(guid, &text))) {
                clsid = text;
                CoTaskMemFree(text);
            }
        }
        if (write && !g_strIniPath.empty() && !clsid.empty())
            WritePrivateProfileStringW(L"OverlayIcon", IniKey(i).c_str(), clsid.c_str(),
                                       g_strIniPath.c_str());
        if (clsid.empty())
            continue;
        table.push_back({IniKey(i), i, i + 1, clsid});
        WriteOverlayIdentifierKey(i + 1, clsid);
    }
    std::lock_guard guard(g_tableLock);
    g_table = std::move(table);
}

void WriteOverlayIdentifierKey(int registryNumber, const std::wstring& clsidText) {
    HKEY overlays = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOverlayKey, 0, KEY_ALL_ACCESS, &overlays) != ERROR_SUCCESS &&
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kOverlayKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &overlays,
                        nullptr) != ERROR_SUCCESS)
        return;
    SetText(overlays, OverlayKeyName(registryNumber, 6), nullptr, clsidText);
    RegCloseKey(overlays);
    const std::wstring cls = L"CLSID\\" + clsidText;
    SetText(HKEY_CLASSES_ROOT, cls + L"\\InProcServer32", nullptr, g_strModulePath);
    SetText(HKEY_CLASSES_ROOT, cls + L"\\InProcServer32", L"ThreadingModel", L"Apartment");
}

void RemoveOverlayIdentifierKey(const std::wstring& clsidText, int registryNumber) {
    if (clsidText.empty())
        return;
    HKEY overlays = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOverlayKey, 0, KEY_ALL_ACCESS, &overlays) == ERROR_SUCCESS) {
        DeleteOverlayKeys(overlays, registryNumber, std::wstring());
        RegCloseKey(overlays);
    }
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + clsidText).c_str());
}

void RemoveOverlayIdentifiers() {
    HKEY overlays = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOverlayKey, 0, KEY_ALL_ACCESS, &overlays) == ERROR_SUCCESS) {
        std::vector<OverlayRecord> table;
        {
            std::lock_guard guard(g_tableLock);
            table = g_table;
        }
        for (const auto& record : table)
            DeleteOverlayKeys(overlays, record.registryNumber, record.clsidText);
        RegCloseKey(overlays);
    }
    SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Vorn\\Telva\\OverlayIcon");
}

namespace {

void RegisterVerb(int verb, bool registering) {
    if (!HasQuickAccessClass())
        return;
    ShellRegistryWriter writer(CLSID_TelvaVerb[verb], HKEY_LOCAL_MACHINE);
    const std::wstring key = L"Telva" + std::to_wstring(verb + 1) + L"Verb";
    if (registering) {
        if (SUCCEEDED(writer.WriteInProcServer(L"", L"Apartment")) &&
            SUCCEEDED(writer.WriteExplorerCommandVerb(L"AllSyncRootObjects", key, L""))) {
            writer.WriteVerbValue(L"AllSyncRootObjects", key, L"NeverDefault", L"");
            writer.WriteVerbValue(L"AllSyncRootObjects", key, L"AppliesTo", kPlaceholderItems);
            writer.WriteVerbValue(L"AllSyncRootObjects", key, L"DefaultAppliesTo", kPlaceholderItems);
        }
    } else {
        writer.DeleteVerb(L"AllSyncRootObjects", key);
        writer.DeleteClassKeys();
    }
    writer.NotifyIfChanged();
}

// The navigation-pane key and the values every form of it has.
bool WriteNavigationPaneBase(HKEY& key) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kNavigationPaneKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = SetTextValue(key, nullptr, L"Telva") == ERROR_SUCCESS;
    ok = SetDword(key, L"SortOrderIndex", 66) == ERROR_SUCCESS && ok;
    ok = SetDword(key, L"System.IsPinnedToNamespaceTree", 1) == ERROR_SUCCESS && ok;
    return ok;
}

bool WriteSubkey(HKEY parent, const wchar_t* name, const std::function<bool(HKEY)>& write) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = write(key);
    RegCloseKey(key);
    return ok;
}

bool WriteShellFolder(HKEY key) {
    return WriteSubkey(key, L"ShellFolder", [](HKEY k) {
        return SetDword(k, L"FolderValueFlags", 0x28) == ERROR_SUCCESS &&
               SetDword(k, L"Attributes", 0xF080004D) == ERROR_SUCCESS;
    });
}

bool WriteShell32Server(HKEY key) {
    return WriteSubkey(key, L"InProcServer32", [](HKEY k) {
        return SetTextValue(k, nullptr, L"%SYSTEMROOT%\\system32\\shell32.dll", REG_EXPAND_SZ) ==
               ERROR_SUCCESS;
    });
}

} // namespace

void RegisterVerb1(bool registering) {
    RegisterVerb(0, registering);
}
void RegisterVerb2(bool registering) {
    RegisterVerb(1, registering);
}
void RegisterVerb3(bool registering) {
    RegisterVerb(2, registering);
}
void RegisterVerb4(bool registering) {
    RegisterVerb(3, registering);
}

void RegisterNavigationPaneFolder() {
    if (!HasQuickAccessClass())
        return;
    HKEY key = nullptr;
    WriteNavigationPaneBase(key);
    if (!key)
        return;
    WriteShell32Server(key);
    WriteShellFolder(key);
    RegCloseKey(key);
}

void RemoveNavigationPaneFolder() {
    if (HasQuickAccessClass())
        SHDeleteKeyW(HKEY_CURRENT_USER, kNavigationPaneKey);
}

bool RegisterNamespaceFolder(const std::wstring& iconFile, const std::wstring& targetFolder) {
    if (iconFile.empty() || targetFolder.empty())
        return false;
    HKEY key = nullptr;
    bool ok = WriteNavigationPaneBase(key);
    if (!key)
        return false;
    ok = WriteSubkey(key, L"DefaultIcon",
                     [&](HKEY k) { return SetTextValue(k, nullptr, iconFile + L",0") == ERROR_SUCCESS; }) &&
         ok;
    ok = WriteShell32Server(key) && ok;
    ok = WriteSubkey(key, L"Instance",
                     [](HKEY k) {
                         return SetTextValue(k, L"CLSID", L"{0E5AAE11-A475-4c5b-AB00-C66DE400274E}") ==
                                ERROR_SUCCESS;
                     }) &&
         ok;
    ok = WriteSubkey(key, L"Instance\\InitPropertyBag",
                     [&](HKEY k) {
                         return SetTextValue(k, L"TargetFolderPath", targetFolder) == ERROR_SUCCESS &&
                                SetDword(k, L"Attributes", 17) == ERROR_SUCCESS;
                     }) &&
         ok;
    ok = WriteShellFolder(key) && ok;
    RegCloseKey(key);
    return ok;
}

HRESULT RegisterServerScript() {
    for (const ScriptKey& key : Script()) {
        if (key.forceRemove)
            RegDeleteTreeW(key.root, key.path.c_str());
        HKEY made = nullptr;
        LSTATUS status = RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                         &made, nullptr);
        if (status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
        for (const auto& [name, value] : key.values) {
            status = SetTextValue(made, name.empty() ? nullptr : name.c_str(), value);
            if (status != ERROR_SUCCESS)
                break;
        }
        RegCloseKey(made);
        if (status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

HRESULT UnregisterServerScript() {
    // Shared parents (the handler lists, the AutoPlay event keys) stay; what the script
    // made goes.
    for (const ScriptKey& key : Script()) {
        if (key.noRemove) {
            for (const auto& value : key.values)
                SHDeleteValueW(key.root, key.path.c_str(),
                               value.first.empty() ? nullptr : value.first.c_str());
            continue;
        }
        const LSTATUS status = RegDeleteTreeW(key.root, key.path.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

HRESULT RegisterTelvaExt() {
    RegisterNavigationPaneFolder();
    RegisterVerb1(true);
    RegisterVerb4(true);
    RegisterVerb2(true);
    RegisterVerb3(true);
    return RegisterServerScript();
}

HRESULT UnregisterTelvaExt() {
    RemoveOverlayIdentifiers();
    RemoveNavigationPaneFolder();
    RegisterVerb1(false);
    RegisterVerb4(false);
    RegisterVerb2(false);
    RegisterVerb3(false);
    return UnregisterServerScript();
}
