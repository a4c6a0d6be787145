// The shell extension as a COM server: its class ids, its own interface ITelvaExt, the
// counts that decide when the library may unload, and the class-object look-up behind
// DllGetClassObject.
#pragma once

#include "Com.h"
#include "ShellExtensions.h"

#include <atomic>

// {17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}: the shell-extension class and overlay identifier 0.
extern const CLSID CLSID_TelvaShellExt;
#define TELVA_SHELL_EXT_CLSID_TEXT L"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}"
// The four Explorer-command verbs, Telva1Verb to Telva4Verb.
extern const CLSID CLSID_TelvaVerb[4];
extern const IID IID_ITelvaExt;
extern const GUID LIBID_TELVAEXTLib;

struct ITelvaExt : IUnknown {
    // Tells an object (or the overlay factory) which class id it was made for.
    virtual HRESULT STDMETHODCALLTYPE Configure(REFCLSID refclsid, void* lpParent) = 0;

protected:
    ~ITelvaExt() = default;
};

// The module's lock count (live shell-extension objects, outside references to the overlay
// factories and their locks) and the server count (live verb factories, their locks, and
// every live verb object and enumerator, so that no code unloads under them).
void ModuleLock();
void ModuleUnlock();
long ModuleLockCount();
void ServerAddRef();
void ServerRelease();
long ServerRefCount();

// DllGetClassObject and DllCanUnloadNow.
HRESULT GetTelvaClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT CanUnloadTelvaExt();

// Makes the verb of index 0 to 3 for an interface.
using VerbCreator = HRESULT (*)(int verb, REFIID riid, void** ppv);
HRESULT CreateExplorerCommandVerb(int verb, REFIID riid, void** ppv);
