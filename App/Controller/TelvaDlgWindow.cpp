// The main window's own behaviour (the property a second start finds it by, the frameless
// move and resize, the keys that never close it, the relaunch and exit requests) and the
// controller's small services: its second lock, questions about the connections, the
// system proxy, the clean-up of archived debug logs and the splitting of path lists.
#include "TelvaApp.h"
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "TelvaDebugLog.h"
#include "DpiScale.h"
#include "TelvaPage.h"
#include "TelvaUtils.h"

#include "FileTimeConv.h"
#include "Norb.h"
#include "Sync.h"
#include "Time.h"
#include "User.h"

#include <cwchar>
#include <memory>

namespace {

// One day in FILETIME units.
constexpr ULONGLONG kDayTicks = 864000000000ull;

// The system command of a press on the frame or the caption, by its hit-test code; 0 for
// none (the caption moves the window as a drag, 0xF014, not as a keyboard move).
UINT SizingCommand(UINT hitTest) {
    switch (hitTest) {
    case HTLEFT:
        return 0xF001;
    case HTRIGHT:
        return 0xF002;
    case HTTOP:
        return 0xF003;
    case HTTOPLEFT:
        return 0xF004;
    case HTTOPRIGHT:
        return 0xF005;
    case HTBOTTOM:
        return 0xF006;
    case HTBOTTOMLEFT:
        return 0xF007;
    case HTBOTTOMRIGHT:
        return 0xF008;
    case HTCAPTION:
        return 0xF014;
    default:
        return 0;
    }
}

} // namespace

void SplitMultiPathText(const CString& text, std::vector<CString>& out) {
    out.clear();
    int start = 0;
    const int length = text.GetLength();
    while (start <= length) {
        int tab = text.Find(L'\t', start);
        if (tab < 0)
            tab = length;
        if (tab > start)
            out.push_back(text.Mid(start, tab - start));
        start = tab + 1;
    }
}

int CTelvaDlg::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CTrayDialog::OnCreate(lpCreateStruct) == -1)
        return -1;
    SetPropW(m_hWnd, TELVA_INSTANCE_NAME, reinterpret_cast<HANDLE>(1));
    return 0;
}

BOOL CTelvaDlg::PreTranslateMessage(MSG* pMsg) {
    switch (pMsg->message) {
    case WM_KEYDOWN:
        if (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)
            return TRUE;
        break;
    case WM_MOUSEWHEEL:
        if (m_nOpenModalCount.load() == 0) {
            if (CTelvaPage* page = GetActivePage(); page && page->GetSafeHwnd()) {
                const short delta = GET_WHEEL_DELTA_WPARAM(pMsg->wParam);
                if (delta > 0)
                    page->SendMessage(WM_VSCROLL, SB_LINEUP, 0);
                else if (delta < 0)
                    page->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
            }
        }
        break;
    case WM_NCLBUTTONDBLCLK:
    case WM_LBUTTONDBLCLK: {
        POINT cursor{};
        GetCursorPos(&cursor);
        ScreenToClient(&cursor);
        if (cursor.y >= 0 && cursor.y < static_cast<int>(28 * TelvaGetDpiScale()))
            PostMessage(WM_COMMAND, 1465, 0);
        break;
    }
    case WM_NCLBUTTONDOWN:
        if (!m_bMaximized) {
            if (const UINT command = SizingCommand(m_nLastHitTest))
                SendMessage(WM_SYSCOMMAND, command, pMsg->lParam);
        }
        break;
    default:
        break;
    }
    if (pMsg->message == WM_NCLBUTTONDOWN || pMsg->message == WM_LBUTTONUP)
        m_nLastHitTest = HTCLIENT;
    return CTrayDialog::PreTranslateMessage(pMsg);
}

LRESULT CTelvaDlg::OnRelaunch(WPARAM, LPARAM) {
    if (RelaunchProgram(nullptr))
        ExitProgram();
    return 0;
}

LRESULT CTelvaDlg::OnSlientRelaunchTelva(WPARAM, LPARAM) {
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnSlientRelaunchTelva");
    if (RelaunchProgram(L"slient_launch_telva"))
        ExitProgram();
    return 0;
}

LRESULT CTelvaDlg::OnExitApp(WPARAM, LPARAM) {
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnExitApp");
    ExitProgram();
    return 0;
}

LRESULT CTelvaDlg::OnCheckMemory(WPARAM, LPARAM) {
    CheckMemory(nullptr);
    return 0;
}

LRESULT CTelvaDlg::OnTrayTooltip(WPARAM, LPARAM lParam) {
    SetTrayTipText(static_cast<UINT>(lParam));
    return 0;
}

void CTelvaDlg::LockSessions() {
    if (!m_bExiting && m_hSessionsMutex)
        WaitForSingleObject(m_hSessionsMutex, INFINITE);
}

void CTelvaDlg::UnlockSessions() {
    if (m_hSessionsMutex)
        ReleaseMutex(m_hSessionsMutex);
}

BOOL CTelvaDlg::HasEnabledConnection() {
    ConnectionWalk walk(*this);
    for (IConnectionService* connection : walk.Connections())
        if (connection && connection->GetTrayValues().bEnabled)
            return TRUE;
    return FALSE;
}

BOOL CTelvaDlg::AreAllSessionsIdle() {
    ConnectionWalk walk(*this);
    if (walk.Connections().empty())
        return FALSE;
    for (IConnectionService* connection : walk.Connections())
        if (connection && !connection->AreSessionsIdle())
            return FALSE;
    return TRUE;
}

BOOL CTelvaDlg::IsCloudHostName(CString strName) {
    if (!TelvaUtils::IsCloudDeviceName(strName))
        return FALSE;
    ConnectionWalk walk(*this);
    for (IConnectionService* connection : walk.Connections())
        if (connection && connection->GetServerName().CompareNoCase(strName) == 0)
            return TRUE;
    return FALSE;
}

void CTelvaDlg::GetProxyInfo(const NorbProxyInfo* pRecord) {
    if (m_ActiveProxy.nMode != TELVA_PROXY_AUTOMATIC)
        return;
    NorbProxyInfo record{};
    if (pRecord) {
        record = *pRecord;
    } else {
        ConnectionWalk walk(*this);
        for (IConnectionService* connection : walk.Connections()) {
            HANDLE engine = connection ? connection->GetNasEngineConnection() : nullptr;
            if (engine && NorbGetProxyInfo(engine, &record) != 0)
                break;
        }
    }
    if (record.nProxyMode != 1 || !record.szProxyServer[0])
        return;
    // "host:port": a text without a colon, or one that starts with it, names no proxy.
    const CString text = record.szProxyServer;
    const int colon = text.ReverseFind(L':');
    if (colon <= 0)
        return;
    m_ActiveProxy.strAddress = text;
    m_ActiveProxy.strHost = text.Left(colon);
    m_ActiveProxy.nPort = _wtoi(text.Mid(colon + 1));
    m_bProxyInUse = TRUE;
}

void CTelvaDlg::ToggleAllSyncStatus() {
    const BOOL active = !m_bAnyConnectionActive.load();
    m_bAnyConnectionActive = active;
    PostMessage(WM_TELVA_SET_ALL_SYNC_STATUS, active, 0);
}

void CTelvaDlg::CleanDebugLogFolder() {
    IApplicationService* app = TelvaGetApp();
    const CString folder = app ? app->GetDataFolder() : CString();
    if (folder.IsEmpty())
        return;
    HANDLE handle = nullptr;
    if (NorbOpenFile(folder, 2, 0, 7, OPEN_EXISTING, 0, nullptr, TRUE, FALSE, L"", nullptr, &handle) != 0)
        return;
    auto entry = std::make_unique<NorbFileInfo>();
    CString pattern;
    pattern.Format(L"%s*", L"Telva_debug_logs");
    const int found = NorbFindFirstFile(handle, 0xC1, pattern, -1, 0, nullptr, entry.get());
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    for (int result = found; result == 0; result = NorbFindNextFile(handle, 0xC1, -1, 0, nullptr, entry.get())) {
        if (entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        // Whole days since the archive was written; one of exactly 7 days stays.
        const ULONGLONG written = win32::FileTimeToU64(entry->ftLastWriteTime);
        const ULONGLONG current = win32::FileTimeToU64(now);
        const ULONGLONG days = current > written ? (current - written) / kDayTicks : 0;
        if (days > 7)
            NorbDeleteFileByPath(nullptr, entry->szPathName, FALSE, L"", nullptr);
    }
    if (found == 0)
        NorbFindClose(handle);
    NorbCloseFile(&handle);
}
