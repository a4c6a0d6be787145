// The debug-log archiver: every pass the log writers push their files, and when the largest
// log outgrows the limit ("ArchiveDebugLogSize") the logs are packed into an archive and
// started afresh; then stale LAN engine entries go and idle LAN peer connections that no
// longer answer are closed. The period between passes is "ArchiveDebugLogTime".
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "NRXShareLog.h"
#include "ProgramVersion.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VHttpServerLog.h"
#include "WorkerThread.h"

#include "Norb.h"
#include "Registry.h"
#include "Scrivlog.h"
#include "Win32.h"

#include <cwchar>

namespace {

constexpr LONGLONG kDefaultLogLimit = 10485760;
constexpr DWORD kDefaultArchivePeriodMs = 600000;
constexpr LONGLONG kDefaultPeerIdleSeconds = 3600;
constexpr unsigned kArchiveStack = 50000;

const wchar_t* const kLogFiles[] = {
    L"TelvaLog.log",       L"TelvaSysLog.log",         L"TelvaDllLog.log",           L"TelvaFileDllLog.log",
    L"TelvaNRXLibLog.log", L"TelvaNRXShareLibLog.log", L"TelvaHttpServerDllLog.log", L"TelvaAutoTestLog.log",
};

int LogId(const std::atomic<CTelvaLogHandle*>& holder) {
    const CTelvaLogHandle* h = holder.load(std::memory_order_acquire);
    return h ? h->m_nLogId : -1;
}

// The value under the program's key: its text, or its number.
bool ReadRootValue(const CString& root, LPCWSTR name, CString* text, DWORD* number) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, root, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool read = false;
    if (text) {
        WCHAR buffer[1024] = {};
        DWORD bytes = sizeof(buffer) - sizeof(WCHAR);
        read = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes) ==
               ERROR_SUCCESS;
        *text = buffer;
    } else if (number) {
        DWORD bytes = sizeof(*number);
        read = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(number), &bytes) ==
               ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return read;
}

LONGLONG SecondsOf(const FILETIME& t) {
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) /
                                 10000000ULL);
}

} // namespace

LONGLONG CTelvaDlg::ReadArchiveLogLimit() const {
    CString text;
    if (!ReadRootValue(m_strRegRoot, L"ArchiveDebugLogSize", &text, nullptr))
        return kDefaultLogLimit;
    const LONGLONG limit = std::wcstoll(text, nullptr, 10);
    return limit > 0 ? limit : kDefaultLogLimit;
}

DWORD CTelvaDlg::ReadArchivePeriod() const {
    DWORD period = 0;
    if (!ReadRootValue(m_strRegRoot, L"ArchiveDebugLogTime", nullptr, &period) || period == 0)
        return kDefaultArchivePeriodMs;
    return period;
}

BOOL CTelvaDlg::ArchiveDebugLogsIfLarge() {
    const IApplicationService* app = TelvaGetApp();
    CString folder = app ? app->GetDataFolder() : CString();
    const int mainLog = LogId(g_pTelvaMainLog), sysLog = LogId(g_pTelvaSysInfoLog);
    if (folder.IsEmpty() || mainLog < 0 || sysLog < 0)
        return FALSE;
    if (folder[folder.GetLength() - 1] != L'\\')
        folder += L'\\';
    vReopen(mainLog);
    vReopen(sysLog);
    if (LogId(g_pTelvaAutoTestLog) >= 0)
        vReopen(LogId(g_pTelvaAutoTestLog));
    NorbReOpenLogFile();
    NRXShareReOpenLogFile();
    VHttpServerReOpenLogFile();
    LONGLONG largest = 0;
    for (const wchar_t* name : kLogFiles) {
        LONGLONG size = 0;
        if (TelvaUtils::GetFileSizeEx(&size, FALSE, folder + name) == 0 && size > largest)
            largest = size;
    }
    if (largest <= ReadArchiveLogLimit())
        return FALSE;
    CString archive;
    TelvaUtils::CollectDebugLogs(archive);
    // The self-test log is the tests' record and stays whole.
    TelvaUtils::RestartDebugLogs(L"CTelvaDlg::ArchiveDebugLogThread", false);
    return TRUE;
}

void CTelvaDlg::CloseIdleLanPeers() {
    LONGLONG idleLimit = kDefaultPeerIdleSeconds;
    {
        // The walk keeps the connection from deletion while it is used; the pool needs none.
        const ConnectionWalk walk(*this);
        if (IConnectionService* lan = LanSyncConnectionOf(walk.Connections())) {
            lan->ForEachSession([](ISessionService* session) { session->ExpireLanEngines(); });
            idleLimit = lan->GetLanConnectionIdleSeconds();
        }
    }
    std::vector<HANDLE> closing;
    {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        WaitForSingleObject(m_hSessionsMutex, INFINITE);
        for (size_t i = m_LanConnectionPool.size(); i-- > 0;) {
            HANDLE peer = m_LanConnectionPool[i].second;
            // A connection lent to a transfer is the transfer's until it comes back.
            if (NorbConnectionInUse(peer) == 1)
                continue;
            FILETIME last{};
            bool keep;
            if (NorbGetServerLastAccessTime(peer, &last) != 0 ||
                std::max<LONGLONG>(0, SecondsOf(now) - SecondsOf(last)) <= idleLimit) {
                keep = NorbCheckAuth(peer) != 0;
            } else {
                LONG exiting = m_bExiting ? 1 : 0;
                keep = NorbValidateConnection(peer, 0, 0, nullptr, &exiting, nullptr, nullptr) != 0;
            }
            if (keep)
                continue;
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::ArchiveDebugLogThread CloseConnection(%s)",
                      m_LanConnectionPool[i].first);
            closing.push_back(peer);
            m_LanConnectionPool.erase(m_LanConnectionPool.begin() + static_cast<std::ptrdiff_t>(i));
        }
        ReleaseMutex(m_hSessionsMutex);
    }
    for (HANDLE& peer : closing)
        NorbCloseConnection(&peer, 0);
}

unsigned __stdcall CTelvaDlg::ArchiveDebugLogThread(void* parameter) {
    auto* dlg = static_cast<CTelvaDlg*>(parameter);
    do {
        if (dlg->m_bExiting)
            break;
        dlg->ArchiveDebugLogsIfLarge();
        dlg->CloseIdleLanPeers();
        if (!dlg->m_hArchiveLogEvent) {
            dlg->m_bStopArchiveLog = 1;
            break;
        }
        WaitForSingleObject(dlg->m_hArchiveLogEvent, dlg->ReadArchivePeriod());
    } while (!dlg->m_bExiting && !dlg->m_bStopArchiveLog);
    return 0;
}

DWORD CTelvaDlg::StartArchiveDebugLogThread() {
    return telvaworker::Start(m_hArchiveLogThread, m_hArchiveLogEvent, m_bStopArchiveLog, kArchiveStack,
                              &CTelvaDlg::ArchiveDebugLogThread, this,
                              L"CTelvaDlg::StartArchiveDebugLogThread Create event failed(%d)!",
                              L"CTelvaDlg::StartArchiveDebugLogThread Create thread failed(%d)");
}

void CTelvaDlg::StopArchiveDebugLogThread() {
    telvaworker::Stop(m_hArchiveLogThread, m_hArchiveLogEvent, m_bStopArchiveLog, 500);
}
