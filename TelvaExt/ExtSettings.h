// What every shell-extension object reads about its surroundings: the library's own path
// and the main program's registry root (filled once when the library loads), the lists of
// synchronised folders with their display names, and the change stamp that says when the
// lists must be read again.
#pragma once

#include "Win32.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The library's full path, module handle, "Config\Main.ini" beside it and the registry root
// below HKEY_CURRENT_USER. Written while the library loads, only read afterwards.
extern std::wstring g_strModulePath;
extern HMODULE g_hModule;
extern std::wstring g_strIniPath;
extern std::wstring g_strRegRoot;

#define TELVA_DEFAULT_REG_ROOT L"Software\\Vorn\\Telva"

// The module's full path (of g_hModule); false and empty on failure.
bool GetModuleDirectory(std::wstring& path);
// The Main.ini path and the registry root: "RootPath" of section "Main", else the default.
void LoadRootPathFromIni();
// Empties the three settings texts, then fills them for the module (process attach).
void InitModuleSettings(HMODULE module);
// The module's folder with its trailing "\" (empty when the path is unknown).
std::wstring ModuleFolder();

// The folder lists one object keeps.
struct TelvaFolderLists {
    std::vector<std::wstring> monitored; // each ending in "\", in the order Telva wrote them
    std::vector<std::wstring> tagged;    // the monitored folders of space-saving pairs
    // A pair's folder (no trailing "\") and its display name, first of equal folders kept.
    std::vector<std::pair<std::wstring, std::wstring>> pairNames;
    int64_t stamp = 0; // the change stamp these lists were read at
};

// Reads ShowOverlayPathList into the monitored and tagged lists (with `reloadNames` also
// the pair names). A missing or empty value empties the folder lists; false then, and
// when the root or its key is missing (the lists left as they were).
bool LoadOverlayPathList(TelvaFolderLists& lists, bool reloadNames);
// Rebuilds the pair names from the pairs' and connections' registry keys.
void LoadFolderPairDisplayNames(std::vector<std::pair<std::wstring, std::wstring>>& names);

// The change stamp block, opened once per process (while the main program runs).
bool OpenChangeStampMapping();
void CloseChangeStampMapping();
// The stamp now; false when the block cannot be mapped.
bool ReadChangeStamp(int64_t& stamp);
// Reads the lists again when the stamp moved since they were read: true when it did.
// Each object keeps its own stamp, so every object's lists follow a change.
bool ReloadListsOnNewStamp(TelvaFolderLists& lists, bool reloadNames);
