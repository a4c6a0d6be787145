#include "TelvaShellExt.h"

#include "ExtHelpers.h"
#include "ExtRegistration.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace {

std::atomic<bool> g_configured{false};

// The overlay kinds' priorities (0 is the highest): error, synchronising, pencil, in sync.
const int kPriority[4] = {3, 1, 0, 2};

// The last overlay question's answer. Explorer asks the four overlay objects about the
// same path one after the other: one transaction serves them all.
struct OverlayAnswer {
    std::wstring path;
    int kind = -1; // of the object that asked
    int state = 0;
};
std::mutex g_answerLock;
OverlayAnswer g_answer;

// The overlay kind a state of the sync-state command selects: in sync, synchronising,
// error, pencil; none for anything else.
int KindOfState(int state) {
    switch (state) {
    case 3:
        return 0;
    case 2:
        return 1;
    case 1:
        return 2;
    case 4:
        return 3;
    default:
        return -1;
    }
}

} // namespace

bool IsOverlayConfigured() {
    return g_configured;
}

CTelvaShellExt::CTelvaShellExt(IUnknown* outer) : m_inner(*this), m_outer(outer ? outer : &m_inner) {
    ModuleLock();
}

CTelvaShellExt::~CTelvaShellExt() {
    m_pipe.Close();
    ModuleUnlock();
}

HRESULT CTelvaShellExt::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer && !IsEqualIID(riid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) CTelvaShellExt(outer);
    if (!object)
        return E_OUTOFMEMORY;
    object->m_inner.AddRef();
    const HRESULT hr = object->m_inner.QueryInterface(riid, ppv);
    object->m_inner.Release(); // frees the object again when the query failed
    return hr;
}

HRESULT CTelvaShellExt::Inner::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown))
        *ppv = static_cast<IUnknown*>(this);
    else if (IsEqualIID(riid, IID_IShellIconOverlayIdentifier))
        *ppv = static_cast<IShellIconOverlayIdentifier*>(&m_owner);
    else if (IsEqualIID(riid, IID_ITelvaExt))
        *ppv = static_cast<ITelvaExt*>(&m_owner);
    else if (IsEqualIID(riid, IID_IShellExtInit))
        *ppv = static_cast<IShellExtInit*>(&m_owner);
    else if (IsEqualIID(riid, IID_IContextMenu))
        *ppv = static_cast<IContextMenu*>(&m_owner);
    else if (IsEqualIID(riid, IID_IDropTarget))
        *ppv = static_cast<IDropTarget*>(&m_owner);
    else
        return E_NOINTERFACE;
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
}

ULONG CTelvaShellExt::Inner::AddRef() {
    return ++m_owner.m_refs;
}

ULONG CTelvaShellExt::Inner::Release() {
    const ULONG refs = --m_owner.m_refs;
    if (refs == 0)
        delete &m_owner;
    return refs;
}

HRESULT CTelvaShellExt::QueryInterface(REFIID riid, void** ppv) {
    return m_outer->QueryInterface(riid, ppv);
}

ULONG CTelvaShellExt::AddRef() {
    return m_outer->AddRef();
}

ULONG CTelvaShellExt::Release() {
    return m_outer->Release();
}

HRESULT CTelvaShellExt::IsMemberOf(LPCWSTR pwszPath, DWORD) {
    if (!pwszPath || !*pwszPath)
        return S_FALSE;
    const DWORD attributes = GetFileAttributesW(pwszPath);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return S_FALSE;
    const std::wstring path = pwszPath;
    std::wstring test = path;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && test.back() != L'\\')
        test += L'\\'; // so that a monitored folder matches itself
    if (!IsOverlayConfigured())
        return S_FALSE;

    if (!m_lists.monitored.empty()) {
        ReloadListsOnNewStamp(m_lists, true);
    } else {
        // Nothing known yet, or the main program went away: only a running one has lists.
        if (!m_pipe.EnsureConnected())
            return S_FALSE;
        int64_t stamp = 0;
        if (ReadChangeStamp(stamp))
            m_lists.stamp = stamp;
        LoadOverlayPathList(m_lists, false);
        if (m_lists.monitored.empty())
            return S_FALSE;
    }
    bool inside = false;
    for (const std::wstring& folder : m_lists.monitored)
        if (test.size() >= folder.size() && win32::EqualsNoCase(test.substr(0, folder.size()), folder)) {
            inside = true;
            break;
        }
    if (!inside)
        return S_FALSE;

    {
        std::lock_guard guard(g_answerLock);
        if (g_answer.kind != -1 && g_answer.kind != m_nOverlayIndex &&
            win32::EqualsNoCase(g_answer.path, path))
            return KindOfState(g_answer.state) == m_nOverlayIndex ? S_OK : S_FALSE;
        g_answer = OverlayAnswer();
    }
    TelvaPipeReply reply;
    std::memset(&reply, 0, sizeof(reply));
    if (!m_pipe.Transact(path, &reply, TELVA_PIPE_SYNC_STATE)) {
        if (!m_pipe.IsConnected())
            m_lists.monitored.clear(); // the next question reconnects and reads the lists again
        return S_FALSE;
    }
    {
        std::lock_guard guard(g_answerLock);
        g_answer = OverlayAnswer{path, m_nOverlayIndex, reply.nResult};
    }
    return KindOfState(reply.nResult) == m_nOverlayIndex ? S_OK : S_FALSE;
}

HRESULT CTelvaShellExt::GetOverlayInfo(LPWSTR pwszIconFile, int cchMax, int* pIndex, DWORD* pdwFlags) {
    if (!pIndex || !pdwFlags)
        return E_INVALIDARG;
    if (pwszIconFile && cchMax > 0) {
        const size_t n = std::min<size_t>(g_strModulePath.size(), static_cast<size_t>(cchMax - 1));
        wmemcpy(pwszIconFile, g_strModulePath.c_str(), n);
        pwszIconFile[n] = L'\0';
    }
    *pIndex = m_nOverlayIndex;
    *pdwFlags = ISIOI_ICONFILE | ISIOI_ICONINDEX;
    return S_OK;
}

HRESULT CTelvaShellExt::GetPriority(int* pPriority) {
    if (!pPriority)
        return E_INVALIDARG;
    *pPriority = m_nOverlayIndex >= 0 && m_nOverlayIndex < 4 ? kPriority[m_nOverlayIndex] : m_nOverlayIndex;
    return S_OK;
}

HRESULT CTelvaShellExt::Configure(REFCLSID refclsid, void* lpParent) {
    OverlayRecord record;
    if (!FindOverlayRecord(refclsid, record))
        return E_FAIL;
    m_nOverlayIndex = record.overlayIndex;
    g_configured = lpParent != nullptr;
    InitExcludedNames();
    if (HasQuickAccessClass()) {
        std::wstring program = ModuleFolder();
        if (program.empty()) {
            for (const wchar_t* folder :
                 {L"C:\\Program Files (x86)\\Vorn\\Telva", L"C:\\Program Files\\Vorn\\Telva"}) {
                const DWORD attributes = GetFileAttributesW(folder);
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    program = std::wstring(folder) + L"\\";
                    break;
                }
            }
        }
        std::wstring local;
        if (!program.empty() && GetLocalAppDataPath(local)) {
            wchar_t expanded[MAX_PATH] = {};
            if (ExpandEnvironmentStringsW(local.c_str(), expanded, MAX_PATH) && expanded[0]) {
                std::wstring target = expanded;
                if (target.back() != L'\\')
                    target += L'\\';
                RegisterNamespaceFolder(program + L"Telva.exe", target + L"Vorn\\Telva\\Quick Access");
            }
        }
    }
    int64_t stamp = 0;
    if (ReadChangeStamp(stamp))
        m_lists.stamp = stamp;
    LoadOverlayPathList(m_lists, true);
    return S_OK;
}
