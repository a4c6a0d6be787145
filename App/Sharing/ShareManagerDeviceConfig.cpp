// The device-configuration operations: the device's configuration (read and save), the
// configuration-notify and global-notify logs, the access list, the configuration-password
// check and the user's sharing policy. Their checked form lives in CShareConfigCalls; the
// manager only says where each call goes.
#include "ShareManager.h"
#include "ShareManagerCall.h"

ShareCallTarget CShareManager::ConfigTarget(HANDLE engineConnection, const CString& host, USHORT port) {
    ShareCallTarget target;
    if (engineConnection) {
        target.hEngineConnection = engineConnection;
        target.strHost = host;
        target.wPort = port;
        target.bCallerConnection = true;
        return target;
    }
    ShareMutexLock lock;
    target.hEngineConnection = m_hEngine;
    target.strHost = m_strServer;
    target.wPort = m_wPort;
    return target;
}

int CShareManager::GetDeviceConfigInfo(const CString& deviceUID, int readMode, int checkExist,
                                       std::vector<NasConfigItem>& items, LONG* cancel,
                                       HANDLE engineConnection, const CString& host, USHORT port) {
    return m_ConfigCalls.GetDeviceConfigInfo(ConfigTarget(engineConnection, host, port), deviceUID, readMode,
                                             checkExist, items, cancel);
}

int CShareManager::SetDeviceConfigInfo(const CString& deviceUID, const CString& userName,
                                       const CString& password, int templateFlag,
                                       const std::vector<NasConfigItem>& items, LONG* cancel,
                                       HANDLE engineConnection, const CString& host, USHORT port) {
    return m_ConfigCalls.SetDeviceConfigInfo(ConfigTarget(engineConnection, host, port), deviceUID, userName,
                                             password, templateFlag, items, cancel);
}

int CShareManager::GetConfigNotifyInfo(const CString& deviceUID, const CString& userName, int lower,
                                       int upper, std::vector<ConfigNotifyEvent>& events, LONG* cancel) {
    return m_ConfigCalls.GetConfigNotifyInfo(ConfigTarget(nullptr, CString(), 0), deviceUID, userName, lower,
                                             upper, events, cancel);
}

int CShareManager::GetConfigACLInfo(NRX_TELVA_CONFIG_ACL_INFO& flags, LONG* cancel, HANDLE engineConnection,
                                    const CString& host, USHORT port) {
    return m_ConfigCalls.GetConfigACLInfo(ConfigTarget(engineConnection, host, port), flags, cancel);
}

int CShareManager::AuthConfigPassword(const CString& password, int* verdict, LONG* cancel) {
    return m_ConfigCalls.AuthConfigPassword(ConfigTarget(nullptr, CString(), 0), password, verdict, cancel);
}

int CShareManager::SetUserPolicy(int policy, LONG* cancel) {
    return m_ConfigCalls.SetUserPolicy(ConfigTarget(nullptr, CString(), 0), policy, cancel);
}
