#include "ShellRegistryWriter.h"

#include "ExtSettings.h"
#include "ShellProperties.h"

ShellRegistryWriter::ShellRegistryWriter(REFCLSID clsid, HKEY root) : m_root(root) {
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    m_clsidText = text;
    wchar_t path[MAX_PATH] = {};
    if (GetModuleFileNameW(g_hModule, path, MAX_PATH) && path[0])
        m_modulePath = path;
}

// Every key these writes touch lies below "Software\Classes\": each successful write or
// deletion changes a class's registration.
HRESULT ShellRegistryWriter::SetText(const std::wstring& key, const wchar_t* valueName,
                                     const std::wstring& value) {
    const LSTATUS status = RegSetKeyValueW(m_root, key.c_str(), valueName, REG_SZ, value.c_str(),
                                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    m_changed = true;
    return S_OK;
}

HRESULT ShellRegistryWriter::DeleteKey(const std::wstring& key) {
    const LSTATUS status = RegDeleteTreeW(m_root, key.c_str());
    if (status == ERROR_FILE_NOT_FOUND)
        return S_OK; // nothing to delete counts as deleted
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    m_changed = true;
    return S_OK;
}

HRESULT ShellRegistryWriter::WriteInProcServer(const std::wstring& name, const std::wstring& threadingModel) {
    if (m_modulePath.empty())
        return E_FAIL;
    const std::wstring key = L"Software\\Classes\\CLSID\\" + m_clsidText;
    HRESULT hr = SetText(key, nullptr, name);
    if (SUCCEEDED(hr))
        hr = SetText(key + L"\\InProcServer32", nullptr, m_modulePath);
    if (SUCCEEDED(hr))
        hr = SetText(key + L"\\InProcServer32", L"ThreadingModel", threadingModel);
    return hr;
}

HRESULT ShellRegistryWriter::WriteExplorerCommandVerb(const std::wstring& className, const std::wstring& verb,
                                                      const std::wstring& title) {
    const std::wstring key = L"Software\\Classes\\" + className + L"\\Shell\\" + verb;
    HRESULT hr = DeleteKey(key);
    if (SUCCEEDED(hr))
        hr = SetText(key, L"ExplorerCommandHandler", m_clsidText);
    if (SUCCEEDED(hr)) {
        _EnsureBaseProgIDVerbIsNone(className);
        hr = SetText(key, nullptr, title);
    }
    return hr;
}

void ShellRegistryWriter::_EnsureBaseProgIDVerbIsNone(const std::wstring& className) {
    const bool base = win32::EqualsNoCase(className, L"AllFileSystemObjects") ||
                      win32::EqualsNoCase(className, L"Directory") || win32::EqualsNoCase(className, L"*") ||
                      className.find(L"SystemFileAssociations\\Directory.") != std::wstring::npos;
    OutputDebugStringW(((base ? L"_EnsureBaseProgIDVerbIsNone(YES)(" : L"_EnsureBaseProgIDVerbIsNone(no)(") +
                        className + L")")
                           .c_str());
    if (base)
        SetText(L"Software\\Classes\\" + className + L"\\Shell", nullptr, L"none");
}

HRESULT ShellRegistryWriter::WriteVerbValue(const std::wstring& className, const std::wstring& verb,
                                            const std::wstring& valueName, const std::wstring& value) {
    return SetText(L"Software\\Classes\\" + className + L"\\shell\\" + verb, valueName.c_str(), value);
}

HRESULT ShellRegistryWriter::DeleteVerb(const std::wstring& className, const std::wstring& verb) {
    return DeleteKey(L"Software\\Classes\\" + className + L"\\Shell\\" + verb);
}

HRESULT ShellRegistryWriter::DeleteClassKeys() {
    HRESULT hr = DeleteKey(L"Software\\Classes\\AppID\\" + m_clsidText);
    if (SUCCEEDED(hr))
        hr = DeleteKey(L"Software\\Classes\\CLSID\\" + m_clsidText);
    return hr;
}

void ShellRegistryWriter::NotifyIfChanged() {
    if (m_changed)
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    m_changed = false;
}
