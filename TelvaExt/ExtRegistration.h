// Everything the shell extension writes so that Explorer finds it: the four overlay
// identifiers (their class ids kept in Main.ini), the class and handler keys of its
// registry script, the type library, the Explorer-command verbs for placeholders and the
// navigation-pane folder.
#pragma once

#include "Com.h"
#include "Win32.h"

#include <functional>
#include <string>
#include <vector>

struct OverlayRecord {
    std::wstring iniKey;    // "TelvaExt_Icon<index>"
    int overlayIndex = 0;   // 0 to 3
    int registryNumber = 1; // the index + 1, in the registry key names
    std::wstring clsidText; // brace form
};

// The table, built at every library load.
const std::vector<OverlayRecord>& OverlayIdentifiers();
void ClearOverlayIdentifiers();
// By the class id's text, letter case aside.
bool IsOverlayClsid(REFCLSID clsid);
bool FindOverlayRecord(REFCLSID clsid, OverlayRecord& record);

void RegisterOverlayIdentifiers();
void WriteOverlayIdentifierKey(int registryNumber, const std::wstring& clsidText);
void RemoveOverlayIdentifiers();
void RemoveOverlayIdentifierKey(const std::wstring& clsidText, int registryNumber);

void RegisterVerb1(bool registering);
void RegisterVerb2(bool registering);
void RegisterVerb3(bool registering);
void RegisterVerb4(bool registering);

void RegisterNavigationPaneFolder();
void RemoveNavigationPaneFolder();
bool RegisterNamespaceFolder(const std::wstring& iconFile, const std::wstring& targetFolder);

// The registry script with the type library: S_OK, or the first write's failure.
HRESULT RegisterServerScript();
HRESULT UnregisterServerScript();

// DllRegisterServer and DllUnregisterServer.
HRESULT RegisterTelvaExt();
HRESULT UnregisterTelvaExt();
