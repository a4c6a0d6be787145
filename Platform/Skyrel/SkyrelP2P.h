// The relay library as the program loads it by name ("SkyrelP2P.dll", libSkyrelP2P.so): a
// session reaches a cloud device by its device id and an account-service access token, and
// its tunnel listens on 127.0.0.1 at a free port, forwarding every TCP connection made
// there to the device's service port. It also gathers a device's cloud information (its
// device record, its network resources and the public address) from the account service
// in one text.
//
// This stand-in learns where each device is from a settings file named by the environment
// variable SKYREL_P2P_CONFIG (JSON, read again at every call, so a test may change it at any
// time):
//   "account_host": "127.0.0.1:port"   the account service (HTTPS)
//   "ca_file": "/path/ca.pem"           what vouches for its certificate (else the system's)
//   "public_ip": "203.0.113.9"          the public address cloud information reports
//   "devices": [{
//       "device_id": "D-1",
//       "host": "127.0.0.1",             where the device's services are
//       "ports": {"5001": 41235},        service port -> port at the host (else the same)
//       "mode": 2,                       1 peer-to-peer, 2 relay, 3 LAN
//       "tokens": ["at-1"],              the tokens accepted (absent: any non-empty one)
//       "refused_tokens": ["at-old"],    tokens refused
//       "connect_results": [-5, 0],      what the next connects answer, in turn (0: as usual,
//                                        -3: connects and answers -3)
//       "tunnel_results": [0],           what the next tunnel starts answer (-1: as usual)
//       "broken": false                  true: open sessions fail (state 6)
//   }]
// A connected session whose token becomes refused reports state 7 (auth error). State
// changes come on the library's own thread, never on the caller's.
//
// The functions are C functions; the program binds them by name. Results: 0 success, -1 a
// refused token, -2 an unknown device or session, -3 already connected, -4 not connected,
// -5 a tunnel that cannot listen.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The states a session goes through.
#define SKYREL_STATE_NEW 1
#define SKYREL_STATE_SIGNALING 2
#define SKYREL_STATE_CONNECTING 3
#define SKYREL_STATE_CONNECTED 4
#define SKYREL_STATE_DISCONNECTED 5
#define SKYREL_STATE_FAILED 6
#define SKYREL_STATE_AUTH_ERROR 7

typedef void (*Skyrel_p2p_state_callback)(int state, void* context);

// What a session has carried so far.
typedef struct SkyrelConnectionStats {
    long long bytesToDevice;
    long long bytesFromDevice;
    int connections; // accepted at the tunnel
    int mode;
} SkyrelConnectionStats;

void* Skyrel_p2p_create_session(void);
int Skyrel_p2p_set_connection_mode(void* session, int mode);
// 1 peer-to-peer, 2 relay, 3 LAN; -1 when the session is not connected.
int Skyrel_p2p_get_connection_mode(void* session);
int Skyrel_p2p_set_buffer_size(void* session, int bytes);
int Skyrel_p2p_set_protocol(void* session, int protocol);
int Skyrel_p2p_set_turn_mode(void* session, int mode);
int Skyrel_p2p_connect(void* session, const char* deviceId, const char* accessToken);
// The same forwarding as a tunnel to the device's first service port: the local port.
int Skyrel_p2p_start_proxy(void* session, int localPort);
// Listens on 127.0.0.1 (localPort, 0: a free port) and forwards to the service port: the
// port it listens on, or a result at or below 0.
int Skyrel_p2p_start_tunnel(void* session, int localPort, int servicePort);
// Ends the session, its tunnel and every connection it forwards; no state change comes
// after it returns.
void Skyrel_p2p_close(void* session);
const char* Skyrel_p2p_version(void);
int Skyrel_p2p_set_site(int site);
int Skyrel_p2p_set_failed_timeout(void* session, int milliseconds);
int Skyrel_p2p_set_multipath(void* session, int enabled);
int Skyrel_p2p_set_state_change_callback(void* session, Skyrel_p2p_state_callback callback, void* context);
int Skyrel_p2p_get_state(void* session);
SkyrelConnectionStats* Skyrel_p2p_get_connection_stats(void* session);
void Skyrel_p2p_free_connection_stats(SkyrelConnectionStats* stats);
int Skyrel_p2p_set_qos(void* session, int level);
int Skyrel_p2p_set_log_path(const char* path);
int Skyrel_p2p_set_log_level(int level);
// The device's aggregate cloud information (UTF-8 JSON: "device", "network", "geo_info",
// each {"data": reply text, "status_code", "error"}), released with
// Skyrel_p2p_free_cloud_info; null when the account service cannot be reached.
char* Skyrel_p2p_get_cloud_info(const char* deviceName, const char* accessToken);
void Skyrel_p2p_free_cloud_info(char* text);
int Skyrel_p2p_set_request_property(const char* name, const char* value);
int Skyrel_p2p_clear_request_properties(void);
// The proxy ("host:port") the account-service requests go through.
int Skyrel_p2p_set_proxy(const char* address, const char* userName, const char* password);
int Skyrel_p2p_unset_proxy(void);

#ifdef __cplusplus
}
#endif
