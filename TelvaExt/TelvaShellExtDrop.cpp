// The AutoPlay drop target of the shell-extension object: the main program is started when
// it does not run, and each dropped item is handed to it for its camera import.
#include "TelvaShellExt.h"

#include "Processes.h"
#include "User.h"

#include <cstring>
#include <vector>

bool IsProcessRunning(const std::wstring& fileName, DWORD& processId) {
    std::vector<DWORD> ids(4096);
    DWORD bytes = 0;
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes))
        return false;
    const size_t count = bytes / sizeof(DWORD);
    for (size_t i = 0; i < count; ++i) {
        // Only the user's own processes open: another user's program is not ours to talk to.
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
        if (!process)
            continue;
        HMODULE module = nullptr;
        DWORD needed = 0;
        wchar_t name[2048] = {};
        const bool match = EnumProcessModules(process, &module, sizeof(module), &needed) &&
                           GetModuleBaseNameW(process, module, name, 2048) && fileName == name;
        CloseHandle(process);
        if (match) {
            processId = ids[i];
            return true;
        }
    }
    return false;
}

bool CTelvaShellExt::StartMainProgram(const std::wstring& programPath, std::wstring& fileName) {
    const size_t slash = programPath.rfind(L'\\');
    if (slash == std::wstring::npos)
        return false;
    fileName = programPath.substr(slash + 1);
    DWORD processId = 0;
    if (IsProcessRunning(fileName, processId))
        return true;
    if (m_strMainProgram.empty())
        return true;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // The program gets none of the host's handles: it outlives the host and is not its child
    // in anything but name.
    if (!CreateProcessW(m_strMainProgram.c_str(), nullptr, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &started))
        return false;
    for (int left = 10; left >= 0; --left) {
        if (m_pipe.IsConnected() || m_pipe.EnsureConnected())
            break;
        if (left > 0)
            Sleep(200);
    }
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    return true;
}

HRESULT CTelvaShellExt::DragEnter(IDataObject*, DWORD, POINTL, DWORD* pdwEffect) {
    if (pdwEffect)
        *pdwEffect = DROPEFFECT_COPY;
    return S_OK;
}

HRESULT CTelvaShellExt::DragOver(DWORD, POINTL, DWORD* pdwEffect) {
    if (pdwEffect)
        *pdwEffect = DROPEFFECT_COPY;
    return S_OK;
}

HRESULT CTelvaShellExt::DragLeave() {
    return S_OK;
}

HRESULT CTelvaShellExt::Drop(IDataObject* pDataObj, DWORD, POINTL, DWORD*) {
    if (!pDataObj)
        return S_OK;
    if (m_strMainProgram.empty()) {
        const size_t slash = g_strModulePath.rfind(L'\\');
        if (slash != std::wstring::npos)
            m_strMainProgram = g_strModulePath.substr(0, slash + 1) + L"Telva.exe";
    }
    if (m_strMainProgram.empty())
        return S_OK;
    std::wstring fileName;
    if (!StartMainProgram(m_strMainProgram, fileName))
        return S_OK;

    std::vector<std::wstring> items;
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (SUCCEEDED(pDataObj->GetData(&format, &medium))) {
        if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                wchar_t item[MAX_PATH] = {};
                if (DragQueryFileW(drop, i, item, MAX_PATH) && item[0])
                    items.emplace_back(item);
            }
            GlobalUnlock(medium.hGlobal);
        }
        ReleaseStgMedium(&medium);
    }
    // One request per item: the main program looks for the camera folder below the path
    // it is given, which a list of several joined paths would never hold.
    for (const std::wstring& item : items) {
        if (!m_pipe.IsConnected() && !m_pipe.EnsureConnected())
            break;
        TelvaPipeReply reply;
        std::memset(&reply, 0, sizeof(reply));
        m_pipe.Transact(item, &reply, TELVA_PIPE_AUTOPLAY_DROP);
    }
    return S_OK;
}
