// The pair's side of the cache watchdog: whether a background pass is due, and the record
// of the last refresh of the destination cache.
#include "TelvaSession.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

namespace {

constexpr LONGLONG kTicksPerHour = 36000000000ll;
constexpr ULONGLONG kTicksPerSecond = 10000000ull;
// Seconds from 1601 to 1970.
constexpr ULONGLONG kEpochSeconds = 11644473600ull;

ULONGLONG TicksOf(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

BOOL CTelvaSession::LaunchWatchDog() {
    // A tree left by an interrupted pass is repaired at once, whatever the period says.
    if (!m_pWatchDogThread && m_TmpDestCachePathInfo.szPath[0]) {
        BOOL present = FALSE;
        if (NorbIsPathPresent(m_TmpDestCachePathInfo.hConnection, m_TmpDestCachePathInfo.nPathType,
                              m_TmpDestCachePathInfo.szPath, TRUE, TRUE, L"", nullptr, &present) == 0 &&
            present) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::LaunchWatchDog(%s) PathExist", m_strNasRootPath);
            return TRUE;
        }
    }
    // A period of 0 switches the periodic passes off.
    if (m_unPeriodRefreshCacheHourTime == 0 || TicksOf(m_ftLastRefreshCache) == 0)
        return FALSE;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    if (TicksOf(m_ftLastRefreshCache) >= TicksOf(now)) {
        // A time ahead of the clock (the clock was set back) would hold every pass off for
        // as long: the period starts again now.
        SaveRefreshCacheTime();
        return FALSE;
    }
    const LONGLONG hours = TelvaUtils::CountTimeUnitsBetween(&m_ftLastRefreshCache, &now, kTicksPerHour);
    if (hours > static_cast<LONGLONG>(m_unPeriodRefreshCacheHourTime)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::LaunchWatchDog(%s) ElapsedHours(%lld) Period(%d)",
                  m_strNasRootPath, hours, m_unPeriodRefreshCacheHourTime);
        return TRUE;
    }
    return FALSE;
}

void CTelvaSession::SaveRefreshCacheTime() {
    GetSystemTimeAsFileTime(&m_ftLastRefreshCache);
    const ULONGLONG seconds = TicksOf(m_ftLastRefreshCache) / kTicksPerSecond;
    if (seconds < kEpochSeconds) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::SaveRefreshCacheTime convert_file_time(Failed)(%d)",
                  m_strNasRootPath, GetLastError());
        return;
    }
    CString text;
    text.Format(L"%lld", static_cast<LONGLONG>(seconds - kEpochSeconds));
    if (const LONG result = SetPairText(L"LastRefreshCacheTime", text))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::SaveRefreshCacheTime RegSetValueEx Failed(%d)",
                  m_strNasRootPath, result);
    else
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession(%s)::SaveRefreshCacheTime UpdateRefreshCacheTIme(%s)",
                  m_strNasRootPath, text);

    // The temporary tree is the work area of a pass: a running pass keeps it.
    const CString tree(m_TmpDestCachePathInfo.szConnectPath);
    if (tree.IsEmpty() || m_pWatchDogThread)
        return;
    const int result = NorbDeleteFileByPath(m_TmpDestCachePathInfo.hConnection, tree, FALSE, L"", nullptr);
    if (result == 0)
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession(%s)::SaveRefreshCacheTime delete cache(%s)",
                  m_strNasRootPath, tree);
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::SaveRefreshCacheTime delete cache(%s) failed(%d)",
                  m_strNasRootPath, tree, result);
}
