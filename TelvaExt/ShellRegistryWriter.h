// Writes and removes the registry keys of one class below one root key (the verbs'
// registrations under HKEY_LOCAL_MACHINE), and announces an association change once a
// step changed a class key.
#pragma once

#include "Com.h"
#include "Win32.h"

#include <string>

class ShellRegistryWriter {
public:
    ShellRegistryWriter(REFCLSID clsid, HKEY root);

    HRESULT WriteInProcServer(const std::wstring& name, const std::wstring& threadingModel);
    HRESULT WriteExplorerCommandVerb(const std::wstring& className, const std::wstring& verb,
                                     const std::wstring& title);
    HRESULT WriteVerbValue(const std::wstring& className, const std::wstring& verb,
                           const std::wstring& valueName, const std::wstring& value);
    HRESULT DeleteVerb(const std::wstring& className, const std::wstring& verb);
    HRESULT DeleteClassKeys();
    // Announces the change when the last step changed a class key.
    void NotifyIfChanged();

    const std::wstring& ClsidText() const { return m_clsidText; }

private:
    HRESULT SetText(const std::wstring& key, const wchar_t* valueName, const std::wstring& value);
    HRESULT DeleteKey(const std::wstring& key);
    void _EnsureBaseProgIDVerbIsNone(const std::wstring& className);

    std::wstring m_clsidText;
    HKEY m_root;
    std::wstring m_modulePath;
    bool m_changed = false;
};
