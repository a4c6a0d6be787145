// The shell extension's shared helpers: which names and folders it leaves alone, its menu
// texts (asked from the main program, its own as fallback), the selection list file that
// carries many selected items to the main program, and small string, registry and
// system helpers.
#pragma once

#include "Win32.h"

#include <string>
#include <vector>

class CTelvaCachePipe;

// Exclusions. A monitored folder contains a path when the path starts with it, letter case
// aside, as on the file system.
void InitExcludedNames();
bool IsExcludedName(const std::wstring& path);
bool IsOutsideOrInExcludedFolder(const std::vector<std::wstring>* monitored, const std::wstring& path,
                                 bool isFile);
bool IsInternalFileName(const std::wstring& path);

// The text of one of the library's own string ids: the main program's text for it when a
// pipe client is given and answers, else the library's own.
void LoadMenuText(std::wstring& text, UINT id, CTelvaCachePipe* pipe);
int MapStringIdToTextIndex(UINT id);

// Writes the selection list file (UTF-16LE, no byte-order mark, prefix "ext" in the user's
// temporary folder): the count, and under the limit (-1: none) the base folder, the
// eligible items and the excluded ones relative to it. `fileName` is empty when nothing
// was written; the main program reads the file and deletes it.
void WriteSelectionListFile(std::wstring& fileName, const std::vector<std::wstring>& eligible,
                            const std::vector<std::wstring>& excluded, int limit, int count);

// "C:\" (with or without one more backslash), and "\\server" or "\\server\share" with
// nothing below: places that are never copied or moved.
bool IsDriveRoot(const std::wstring& path);
// Whether `text` begins with `prefix`, letter case aside.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);
std::wstring WithoutTrailingSlash(std::wstring path);
// Whether the path is one of the monitored folders itself (trailing backslashes aside).
bool IsMonitoredFolderItself(const std::vector<std::wstring>& monitored, const std::wstring& path);
bool IsNetworkRoot(const std::wstring& path);
// Copies (or moves) each source into `target` under its own last name, through the shell,
// which shows its own progress and errors. Sources without a last name and the target
// itself are left out; nothing happens when none is left.
void CopyOrMoveInto(const std::vector<std::wstring>& sources, const std::wstring& target, bool move);

bool GetLocalAppDataPath(std::wstring& path);
bool HasQuickAccessClass();
bool IsVistaOrLater();

void SplitString(wchar_t separator, const std::wstring& text, std::vector<std::wstring>& pieces);
std::wstring ToUpperCopy(const std::wstring& text);
std::wstring GetParentPath(const std::wstring& path);
std::wstring LoadResourceString(UINT id, HMODULE module);
// Opens the subkey at `index` of `parent` (and moves the index on): false when there is none.
bool OpenRegistrySubkeyByIndex(HKEY parent, DWORD& index, HKEY& key, std::wstring& name);
