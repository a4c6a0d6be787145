#include "KolmHelpers.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Text.h"

#include <string>

KolmHelpers* g_pKolmHelpers = nullptr;

namespace {

// Resolves one entry point; false when the library lacks it.
template <typename Fn> bool Bind(HMODULE module, Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(GetProcAddress(module, name));
    return slot != nullptr;
}

} // namespace

KolmHelpers::KolmHelpers() {
    g_pKolmHelpers = this;
    TelvaSetRelayLibrary(this);
    BOOL wow64 = FALSE;
    if (TelvaUtils::IsWow64(wow64) != 0 || !wow64) {
        TELVA_LOG(TELVA_LOG_INFO, L"KolmHelpers::KolmHelpers x86 OS");
        return;
    }
    m_hModule = LoadLibraryW(L"SkyrelP2P.dll");
    if (!m_hModule)
        return;
        // In the library's own order; binding stops at the first name it lacks.
#define KOLM_BIND(name)                                                                                      \
    if (!Bind(m_hModule, name, #name))                                                                       \
        return;
    KOLM_BIND(Skyrel_p2p_create_session)
    KOLM_BIND(Skyrel_p2p_set_connection_mode)
    KOLM_BIND(Skyrel_p2p_get_connection_mode)
    KOLM_BIND(Skyrel_p2p_set_buffer_size)
    KOLM_BIND(Skyrel_p2p_set_protocol)
    KOLM_BIND(Skyrel_p2p_set_turn_mode)
    KOLM_BIND(Skyrel_p2p_connect)
    KOLM_BIND(Skyrel_p2p_start_proxy)
    KOLM_BIND(Skyrel_p2p_start_tunnel)
    KOLM_BIND(Skyrel_p2p_close)
    KOLM_BIND(Skyrel_p2p_version)
    KOLM_BIND(Skyrel_p2p_set_site)
    KOLM_BIND(Skyrel_p2p_set_failed_timeout)
    KOLM_BIND(Skyrel_p2p_set_multipath)
    KOLM_BIND(Skyrel_p2p_set_state_change_callback)
    KOLM_BIND(Skyrel_p2p_get_state)
    KOLM_BIND(Skyrel_p2p_get_connection_stats)
    KOLM_BIND(Skyrel_p2p_free_connection_stats)
    KOLM_BIND(Skyrel_p2p_set_qos)
    KOLM_BIND(Skyrel_p2p_set_log_path)
    KOLM_BIND(Skyrel_p2p_set_log_level)
    KOLM_BIND(Skyrel_p2p_get_cloud_info)
    KOLM_BIND(Skyrel_p2p_free_cloud_info)
    KOLM_BIND(Skyrel_p2p_set_request_property)
    KOLM_BIND(Skyrel_p2p_clear_request_properties)
    KOLM_BIND(Skyrel_p2p_set_proxy)
    KOLM_BIND(Skyrel_p2p_unset_proxy)
#undef KOLM_BIND
    m_bBound = TRUE;
}

KolmHelpers::~KolmHelpers() {
    // The library stays loaded: a tunnel thread of it may still be ending.
    if (TelvaGetRelayLibrary() == this)
        TelvaSetRelayLibrary(nullptr);
    if (g_pKolmHelpers == this)
        g_pKolmHelpers = nullptr;
}

void KolmHelpers::SetSite(int site) {
    if (m_bBound)
        Skyrel_p2p_set_site(site);
}

void KolmHelpers::SetProxy(const CString& address, const CString& userName, const CString& password) {
    if (!m_bBound)
        return;
    const std::string a = win32::WideToUtf8(address.GetString()), u = win32::WideToUtf8(userName.GetString()),
                      p = win32::WideToUtf8(password.GetString());
    Skyrel_p2p_set_proxy(a.c_str(), u.c_str(), p.c_str());
}

void KolmHelpers::UnsetProxy() {
    if (m_bBound)
        Skyrel_p2p_unset_proxy();
}

void* KolmHelpers::CreateSession() {
    return m_bBound ? Skyrel_p2p_create_session() : nullptr;
}

int KolmHelpers::GetConnectionMode(void* session) {
    return m_bBound ? Skyrel_p2p_get_connection_mode(session) : -1;
}

int KolmHelpers::Connect(void* session, const char* deviceId, const char* accessToken) {
    return m_bBound ? Skyrel_p2p_connect(session, deviceId, accessToken) : TELVA_RELAY_UNBOUND;
}

int KolmHelpers::StartTunnel(void* session, int localPort, int servicePort) {
    return m_bBound ? Skyrel_p2p_start_tunnel(session, localPort, servicePort) : TELVA_RELAY_UNBOUND;
}

void KolmHelpers::CloseSession(void* session) {
    if (m_bBound && session)
        Skyrel_p2p_close(session);
}

void KolmHelpers::SetStateChangeCallback(void* session, RelayStateCallback callback, void* context) {
    if (m_bBound)
        Skyrel_p2p_set_state_change_callback(session, callback, context);
}

char* KolmHelpers::GetCloudInfo(const char* deviceName, const char* accessToken) {
    return m_bBound ? Skyrel_p2p_get_cloud_info(deviceName, accessToken) : nullptr;
}

void KolmHelpers::FreeCloudInfo(char* text) {
    if (m_bBound && text)
        Skyrel_p2p_free_cloud_info(text);
}
