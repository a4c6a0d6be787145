// The sharing manager's device-configuration calls: the device configuration (read and
// save), the configuration-notify and global-notify logs, the access list, the
// configuration-password check and the user's sharing policy. The sharing manager answers
// its callers through these, so the wrappers' one common form lives here once.
//
// Each call checks its arguments (87, nothing sent), that it has an engine connection, a
// host and a port (50), that sharing is enabled unless the caller gave the connection
// (50), copies the endpoint of the engine connection for this call alone (-1 when the copy
// fails) and releases the copy afterwards. The reads are repeated while the request
// answers 4 or 12 (three tries; two for the access list and the password check), not after
// a cancel, a loss of sharing or of the network. The result is 0 when the request
// succeeded and the NAS accepted it; else 53 (the NAS unreachable while the network is up)
// or 1231 (the network down) for a failed exchange; for the configuration reads and the
// save 2 when the NAS keeps no configuration for the device; for the access list and the
// password check 1201 when the service is unavailable and the NAS's own status when it
// refused; 1235 when the call was cancelled, -1 otherwise.
#pragma once

#include "CString.h"
#include "ConfigJson.h"
#include "NRXConfigRequests.h"
#include "NasSettingItems.h"
#include "WinTypes.h"

#include <functional>
#include <vector>

// Where one call goes: the engine connection whose endpoint it copies, host and port.
// A connection the caller gives for this call (the login's, before sharing is up) is used
// without the test that sharing is enabled.
struct ShareCallTarget {
    HANDLE hEngineConnection = nullptr;
    CString strHost;
    USHORT wPort = 0;
    bool bCallerConnection = false;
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

    // Whether an event of the notify log concerns this device and user (when they are
    // given); a share event (action 5) concerns every one. A dropped event is logged.
    static bool KeepNotifyEvent(const CString& deviceUID, const CString& userName,
                                const ConfigNotifyEvent& e);

private:
    BOOL IsShareEnable() const { return m_isShareEnable && m_isShareEnable(); }
    // Runs `request` on a copy of the target's endpoint, at most `tries` times while it
    // answers 4 or 12 and neither a cancel, a loss of sharing nor of the network stops it
    // (*networkLost tells the last); the last request result, with the NAS's status in
    // *status. -1 with *status -1 when the endpoint cannot be copied.
    int Run(LPCWSTR name, const ShareCallTarget& target, int tries, LONG* cancel, int* status,
            bool* networkLost, const std::function<int(NRXConnectionInfo*, int*)>& request) const;
    // The configuration calls report a missing configuration (-4) as 2; the queries an
    // unavailable service as 1201 and the NAS's own status as it is.
    enum class Mapping { Config, Query };
    static int Result(int request, int status, bool networkLost, Mapping mapping, LONG* cancel);

    std::function<BOOL()> m_isShareEnable;
};
