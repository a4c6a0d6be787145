// The sharing manager's device-configuration calls: the device configuration (read and
// save), the configuration-notify and global-notify logs, the access list, the
// configuration-password check and the user's sharing policy. The sharing manager answers
// its callers through these, so the wrappers' one common form lives here once.
//
// Each call checks its arguments (87, nothing sent), that sharing is enabled (50), copies
// the endpoint of the engine connection it is given for this call alone (-1 when the copy
// fails; 50 without an engine connection) and releases the copy afterwards. The reads are
// repeated while the request answers 4 or 12, three attempts at most, not after a cancel,
// a loss of sharing or of the network. The result is 0 when the request succeeded and the
// NAS accepted it; else 53 (the NAS unreachable while the network is up) or 1231 (the
// network down) for a failed exchange, 2 when the NAS keeps no configuration for the
// device (save, device read, notify read), 1235 when the call was cancelled, -1 otherwise.
#pragma once

#include "CString.h"
#include "ConfigJson.h"
#include "NRXConfigRequests.h"
#include "NasSettingItems.h"
#include "WinTypes.h"

#include <functional>
#include <vector>

// Where one call goes: the engine connection whose endpoint it copies, host and port.
struct ShareCallTarget {
    HANDLE hEngineConnection = nullptr;
    CString strHost;
    USHORT wPort = 0;
};

class CShareConfigCalls {
public:
    // `isShareEnable` answers whether the manager's connection exists and is connected.
    explicit CShareConfigCalls(std::function<BOOL()> isShareEnable)
        : m_isShareEnable(std::move(isShareEnable)) {}

    int GetDeviceConfigInfo(const ShareCallTarget& target, const CString& deviceUID, int readMode,
                            int checkExist, std::vector<NasConfigItem>& items, LONG* cancel) const;
    int SetDeviceConfigInfo(const ShareCallTarget& target, const CString& deviceUID, const CString& userName,
                            const CString& password, int templateFlag,
                            const std::vector<NasConfigItem>& items, LONG* cancel) const;
    int GetConfigNotifyInfo(const ShareCallTarget& target, const CString& deviceUID, const CString& userName,
                            int lower, int upper, std::vector<ConfigNotifyEvent>& events, LONG* cancel) const;
    int GetConfigACLInfo(const ShareCallTarget& target, NRX_TELVA_CONFIG_ACL_INFO& flags, LONG* cancel) const;
    int AuthConfigPassword(const ShareCallTarget& target, const CString& password, int* verdict,
                           LONG* cancel) const;
    int SetUserPolicy(const ShareCallTarget& target, int policy, LONG* cancel) const;

private:
    BOOL IsShareEnable() const { return m_isShareEnable && m_isShareEnable(); }
    // Runs `request` on a copy of the target's endpoint, repeating it as the reads are
    // (with `repeat`); the last request result, with the NAS's status in *status. -1 with
    // *status -1 when the endpoint cannot be copied.
    int Run(LPCWSTR name, const ShareCallTarget& target, bool repeat, LONG* cancel, int* status,
            const std::function<int(NRXConnectionInfo*, int*)>& request) const;
    // The common result of a call from the request's result and the NAS's status.
    static int Result(int request, int status, bool noConfigIsTwo, LONG* cancel);

    std::function<BOOL()> m_isShareEnable;
};
