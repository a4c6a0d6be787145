// The tray window's side of the update check: scheduling, the outcome handed over from the
// checker's thread, the staged rollout and the notices.
#include "TrayDialog.h"

#include "ApplicationService.h"
#include "MainWindowService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Registry.h"
#include "SystemInfo.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

namespace {

// A DWORD of a key below HKEY_CURRENT_USER opened with `access`, created first when
// `create`; false when the key cannot be opened or the value is missing.
bool QueryDword(const CString& path, LPCWSTR name, REGSAM access, bool create, DWORD& value) {
    HKEY key = nullptr;
    const LSTATUS status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr,
                                                    REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr)
                                  : RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, &key);
    if (status != ERROR_SUCCESS)
        return false;
    DWORD type = 0, read = 0, size = sizeof(read);
    const bool found =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(read);
    RegCloseKey(key);
    if (found)
        value = read;
    return found;
}

// The hexadecimal text of the SMBIOS system UUID's last byte (offset 23 of the first
// system-information structure of 25 bytes or more); empty when the firmware has none.
CString SmbiosSeedText() {
    const UINT needed = GetSystemFirmwareTable(RSMB_PROVIDER_SIGNATURE, 0, nullptr, 0);
    if (needed <= 8)
        return CString();
    std::vector<BYTE> buffer(needed);
    const UINT got = GetSystemFirmwareTable(RSMB_PROVIDER_SIGNATURE, 0, buffer.data(), needed);
    if (got <= 8 || got > needed)
        return CString();
    DWORD declared = 0;
    memcpy(&declared, buffer.data() + 4, sizeof(declared));
    const size_t length = std::min<size_t>(declared, got - 8);
    const BYTE* data = buffer.data() + 8;
    size_t at = 0;
    while (at + 2 <= length) {
        const BYTE type = data[at];
        const BYTE formatted = data[at + 1];
        if (formatted < 4)
            break;
        if (type == 1 && formatted >= 25 && at + 23 < length) {
            CString text;
            text.Format(L"%x", data[at + 23]);
            return text;
        }
        // The strings follow the formatted part and end with two zero bytes.
        size_t next = at + formatted;
        while (next + 1 < length && (data[next] != 0 || data[next + 1] != 0))
            ++next;
        at = next + 2;
    }
    return CString();
}

} // namespace

void CTrayDialog::StartUpdateChecks() {
    if (!m_UpdateNotification.Start(&CTrayDialog::OnUpdateCheckResult, reinterpret_cast<ULONGLONG>(this)))
        return;
    srand(static_cast<unsigned>(time(nullptr)));
    // The first check waits a minute or two, so that installations started together do not
    // ask the server all at once.
    if (IsUpdateCheckEnabled())
        _SetUpdateCheckTimer(static_cast<UINT>(rand() % 60 + 60) * 1000);
}

void CTrayDialog::StopUpdateChecks() {
    m_UpdateNotification.Stop();
    KillTimer(TRAY_TIMER_UPDATE_CHECK);
    MSG msg;
    while (PeekMessageW(&msg, m_hWnd, WM_TELVA_UPDATE_NOTIFY, WM_TELVA_UPDATE_NOTIFY, PM_REMOVE))
        delete reinterpret_cast<UpdateCheckResult*>(msg.lParam);
}

BOOL CTrayDialog::IsUpdateCheckEnabled() {
    DWORD value = 0;
    if (!QueryDword(TelvaGetRegistryRoot() + L"\\Settings\\Advanced", L"EnableCheckforUpdate",
                    KEY_QUERY_VALUE, false, value))
        return TRUE;
    return value == 1;
}

void CTrayDialog::_SetUpdateCheckTimer(UINT periodMs) {
    TELVA_LOG(TELVA_LOG_INFO, L"CTrayDialog::_SetUpdateCheckTimer (%d)/min", periodMs / 60000);
    SetTimer(TRAY_TIMER_UPDATE_CHECK, periodMs, nullptr);
}

void CTrayDialog::CheckUpdateNow(int kind) {
    HANDLE check = m_UpdateNotification.GetCheckEvent();
    if (!check)
        return;
    SetEvent(check);
    KillTimer(TRAY_TIMER_UPDATE_CHECK);
    m_nManualCheckKind = kind;
}

DWORD CTrayDialog::GetForceDownloadVersion() {
    DWORD value = 0;
    return QueryDword(TelvaGetRegistryRoot(), L"ForceDownloadVersion", KEY_READ, true, value) ? value : 0;
}

BOOL CTrayDialog::IsUpdateAvailable() {
    if (GetForceDownloadVersion() != 0)
        return TRUE;
    const UpdateCheckResult& r = m_UpdateResult;
    return r.nSuccess == 1 && (r.nNewer == 1 || r.nAvailable == 1) && !r.DownloadURLs.empty();
}

WCHAR CTrayDialog::GetCanaryDeploymentSeed() {
    CString text;
    DWORD test = 0;
    if (QueryDword(TelvaGetRegistryRoot(), L"DeploymentTest", KEY_READ, true, test)) {
        text.Format(L"%x", test & 0xF);
        TELVA_LOG(TELVA_LOG_INFO, L"CTrayDialog::GetCanaryDeploymentSeed Register(DeploymentTest)(%s)", text);
    } else if (!(text = SmbiosSeedText()).IsEmpty()) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTrayDialog::GetCanaryDeploymentSeed Register(DeploymentTest)(%s)", text);
    } else {
        TelvaUtils::CreateNRXLoginUID3(text, L"Telva");
        TELVA_LOG(TELVA_LOG_INFO, L"CTrayDialog::GetCanaryDeploymentSeed LoginUID(%s)", text);
    }
    const WCHAR seed = text.IsEmpty() ? 0 : text[text.GetLength() - 1];
    TELVA_LOG(TELVA_LOG_INFO, L"CTrayDialog::GetCanaryDeploymentSeed Seed(%c)", seed);
    return seed;
}

void CTrayDialog::OnUpdateCheckResult(UpdateCheckResult* result) {
    if (!result || !result->ullContext)
        return;
    auto* tray = reinterpret_cast<CTrayDialog*>(result->ullContext);
    // The window's thread owns the last outcome: it gets a copy of its own rather than the
    // worker writing into what the tray menu may be reading.
    auto* copy = new (std::nothrow) UpdateCheckResult;
    if (!copy)
        return;
    try {
        *copy = *result;
    } catch (const std::bad_alloc&) {
        delete copy;
        return;
    }
    if (!::PostMessageW(tray->m_hWnd, WM_TELVA_UPDATE_NOTIFY, 0, reinterpret_cast<LPARAM>(copy)))
        delete copy;
}

LRESULT CTrayDialog::OnUpdateNotify(WPARAM, LPARAM lParam) {
    std::unique_ptr<UpdateCheckResult> outcome(reinterpret_cast<UpdateCheckResult*>(lParam));
    if (outcome) {
        const int available = m_UpdateResult.nAvailable;
        m_UpdateResult = std::move(*outcome);
        m_UpdateResult.nAvailable = available;
    }
    UpdateCheckResult& r = m_UpdateResult;
    const bool manual = m_nManualCheckKind != 0;
    IMainWindowService* window = TelvaGetMainWindow();
    bool announce = true;
    if (manual) {
        r.nAvailable = r.nNewer;
    } else {
        if (r.nNewer == 1 && !r.strDeployment.IsEmpty()) {
            const WCHAR seed = GetCanaryDeploymentSeed();
            TELVA_LOG(TELVA_LOG_INFO, L"CTrayDialog::OnUpdateNotify UID(%c) Deployment(%s)", seed,
                      r.strDeployment);
            const wchar_t digits[2] = {seed, 0};
            wchar_t* end = nullptr;
            const unsigned long number = wcstoul(digits, &end, 16);
            const int index = static_cast<int>((end == digits ? 0 : number) % r.strDeployment.GetLength());
            const WCHAR bucket = r.strDeployment[index];
            if (bucket == L'0') {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTrayDialog::OnUpdateNotify seed(%d)(%c) Ignored new build notify", index,
                          bucket);
                r.nNewer = 0;
            }
        }
        if (r.nNewer == 0 && GetForceDownloadVersion() == 0)
            announce = false;
    }
    if (announce) {
        if (window) {
            if (!manual) {
                DWORD silent = 0;
                if (!QueryDword(TelvaGetRegistryRoot(), L"NotShowAppUpdateWarningMsg", KEY_READ | KEY_WRITE,
                                true, silent) ||
                    silent == 0)
                    window->QueueAppPrompt(TELVA_PROMPT_NEWER_AFTER_AUTOMATIC_CHECK);
            } else if (r.nSecureChannelFailure == 1) {
                window->QueueAppPrompt(TELVA_PROMPT_UPDATE_CHECK_FAILED);
            } else if (r.nNewer == 1 || GetForceDownloadVersion() != 0) {
                window->QueueAppPrompt(TELVA_PROMPT_NEWER_AFTER_MANUAL_CHECK);
            } else {
                window->QueueAppPrompt(TELVA_PROMPT_NO_UPDATE);
            }
        }
        m_nManualCheckKind = 0;
    }

    KillTimer(TRAY_TIMER_UPDATE_CHECK);
    if (window && window->IsUpdateCheckSettingOn()) {
        ULONGLONG period = TRAY_UPDATE_CHECK_PERIOD_MS;
        DWORD seconds = 0;
        if (QueryDword(TelvaGetRegistryRoot(), L"SoftwareCheckUpdateIntervalSec", KEY_READ, true, seconds) &&
            seconds != 0) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTrayDialog::OnUpdateNotify TELVA_CHECK_UPDATE_INTERVAL_SEC(%d)",
                      seconds);
            period = static_cast<ULONGLONG>(seconds) * 1000;
        }
        // A timer runs at most 0x7FFFFFFF ms (about 24.8 days), as Windows clamps it.
        _SetUpdateCheckTimer(static_cast<UINT>(std::min<ULONGLONG>(period, 0x7FFFFFFFu)));
    }
    return 0;
}
