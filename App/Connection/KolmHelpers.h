// The process-wide binding of the relay library ("SkyrelP2P.dll"). The main window makes
// it once, before any connection starts, and it lives until the program ends; it registers
// itself as the relay library service (TelvaGetRelayLibrary) while it lives. It binds only
// under WOW64 and only when every one of the library's 27 names is found; the library, once
// loaded, is never unloaded. The entry points are written once here and read without a lock
// afterwards.
#pragma once

#include "RelayLibraryService.h"
#include "SkyrelP2P.h"

#include "Win32.h"

class KolmHelpers : public IRelayLibraryService {
public:
    KolmHelpers();
    ~KolmHelpers() override;
    KolmHelpers(const KolmHelpers&) = delete;
    KolmHelpers& operator=(const KolmHelpers&) = delete;

    void SetSite(int site) override;
    void SetProxy(const CString& address, const CString& userName, const CString& password) override;
    void UnsetProxy() override;

    BOOL IsBound() const override { return m_bBound; }
    void* CreateSession() override;
    int GetConnectionMode(void* session) override;
    int Connect(void* session, const char* deviceId, const char* accessToken) override;
    int StartTunnel(void* session, int localPort, int servicePort) override;
    void CloseSession(void* session) override;
    void SetStateChangeCallback(void* session, RelayStateCallback callback, void* context) override;
    char* GetCloudInfo(const char* deviceName, const char* accessToken) override;
    void FreeCloudInfo(char* text) override;

    HMODULE GetModule() const { return m_hModule; }

    // The entry points, in the order they are bound.
    decltype(&::Skyrel_p2p_create_session) Skyrel_p2p_create_session = nullptr;
    decltype(&::Skyrel_p2p_set_connection_mode) Skyrel_p2p_set_connection_mode = nullptr;
    decltype(&::Skyrel_p2p_get_connection_mode) Skyrel_p2p_get_connection_mode = nullptr;
    decltype(&::Skyrel_p2p_set_buffer_size) Skyrel_p2p_set_buffer_size = nullptr;
    decltype(&::Skyrel_p2p_set_protocol) Skyrel_p2p_set_protocol = nullptr;
    decltype(&::Skyrel_p2p_set_turn_mode) Skyrel_p2p_set_turn_mode = nullptr;
    decltype(&::Skyrel_p2p_connect) Skyrel_p2p_connect = nullptr;
    decltype(&::Skyrel_p2p_start_proxy) Skyrel_p2p_start_proxy = nullptr;
    decltype(&::Skyrel_p2p_start_tunnel) Skyrel_p2p_start_tunnel = nullptr;
    decltype(&::Skyrel_p2p_close) Skyrel_p2p_close = nullptr;
    decltype(&::Skyrel_p2p_version) Skyrel_p2p_version = nullptr;
    decltype(&::Skyrel_p2p_set_site) Skyrel_p2p_set_site = nullptr;
    decltype(&::Skyrel_p2p_set_failed_timeout) Skyrel_p2p_set_failed_timeout = nullptr;
    decltype(&::Skyrel_p2p_set_multipath) Skyrel_p2p_set_multipath = nullptr;
    decltype(&::Skyrel_p2p_set_state_change_callback) Skyrel_p2p_set_state_change_callback = nullptr;
    decltype(&::Skyrel_p2p_get_state) Skyrel_p2p_get_state = nullptr;
    decltype(&::Skyrel_p2p_get_connection_stats) Skyrel_p2p_get_connection_stats = nullptr;
    decltype(&::Skyrel_p2p_free_connection_stats) Skyrel_p2p_free_connection_stats = nullptr;
    decltype(&::Skyrel_p2p_set_qos) Skyrel_p2p_set_qos = nullptr;
    decltype(&::Skyrel_p2p_set_log_path) Skyrel_p2p_set_log_path = nullptr;
    decltype(&::Skyrel_p2p_set_log_level) Skyrel_p2p_set_log_level = nullptr;
    decltype(&::Skyrel_p2p_get_cloud_info) Skyrel_p2p_get_cloud_info = nullptr;
    decltype(&::Skyrel_p2p_free_cloud_info) Skyrel_p2p_free_cloud_info = nullptr;
    decltype(&::Skyrel_p2p_set_request_property) Skyrel_p2p_set_request_property = nullptr;
    decltype(&::Skyrel_p2p_clear_request_properties) Skyrel_p2p_clear_request_properties = nullptr;
    decltype(&::Skyrel_p2p_set_proxy) Skyrel_p2p_set_proxy = nullptr;
    decltype(&::Skyrel_p2p_unset_proxy) Skyrel_p2p_unset_proxy = nullptr;

private:
    HMODULE m_hModule = nullptr;
    BOOL m_bBound = FALSE;
};

// The binding object while it lives, else null.
extern KolmHelpers* g_pKolmHelpers;
