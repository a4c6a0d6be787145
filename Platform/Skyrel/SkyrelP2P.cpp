// The relay library: sessions, their tunnels on 127.0.0.1 and the cloud information of a
// device. Each session runs one thread of its own, which reports the state changes and
// watches the settings for a broken device or a refused token; each tunnel runs an accept
// thread and, per forwarded connection, one thread for each direction, so a slow reader on
// one side never stalls the other direction.
#include "SkyrelP2P.h"
#include "SkyrelCloudInfo.h"

#include <curl/curl.h>
#include <json/json.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define SKYREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kRefused = -1, kUnknown = -2, kAlready = -3, kNotConnected = -4, kCannotListen = -5;

struct Device {
    std::string id, host;
    std::map<int, int> ports;
    int mode = 2;
    bool anyToken = true;
    std::set<std::string> tokens, refused;
    std::vector<int> connectResults, tunnelResults;
    std::string script; // the scripted results as written, which key their counters
    bool broken = false;
};

struct Settings {
    std::string accountHost, caFile, publicIp;
    std::vector<Device> devices;
    const Device* Find(const std::string& id) const {
        for (const Device& d : devices)
            if (d.id == id)
                return &d;
        return nullptr;
    }
};

Settings ReadSettings() {
    Settings s;
    const char* path = getenv("SKYREL_P2P_CONFIG");
    if (!path || !*path)
        return s;
    std::ifstream in(path);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!in || !Json::parseFromStream(builder, in, &root, &errors) || !root.isObject())
        return s;
    auto text = [](const Json::Value& v, const char* name) {
        return v.isMember(name) && v[name].isString() ? v[name].asString() : std::string();
    };
    auto ints = [](const Json::Value& v) {
        std::vector<int> out;
        if (v.isArray())
            for (const Json::Value& e : v)
                if (e.isInt())
                    out.push_back(e.asInt());
        return out;
    };
    s.accountHost = text(root, "account_host");
    s.caFile = text(root, "ca_file");
    s.publicIp = text(root, "public_ip");
    const Json::Value& devices = root["devices"];
    if (!devices.isArray())
        return s;
    for (const Json::Value& v : devices) {
        if (!v.isObject())
            continue;
        Device d;
        d.id = text(v, "device_id");
        d.host = text(v, "host");
        if (d.host.empty())
            d.host = "127.0.0.1";
        if (v["ports"].isObject())
            for (const std::string& name : v["ports"].getMemberNames())
                if (v["ports"][name].isInt())
                    d.ports[atoi(name.c_str())] = v["ports"][name].asInt();
        if (v["mode"].isInt())
            d.mode = v["mode"].asInt();
        if (v["tokens"].isArray()) {
            d.anyToken = false;
            for (const Json::Value& t : v["tokens"])
                if (t.isString())
                    d.tokens.insert(t.asString());
        }
        if (v["refused_tokens"].isArray())
            for (const Json::Value& t : v["refused_tokens"])
                if (t.isString())
                    d.refused.insert(t.asString());
        d.connectResults = ints(v["connect_results"]);
        d.tunnelResults = ints(v["tunnel_results"]);
        d.script = d.id + "|" + Json::FastWriter().write(v["connect_results"]) + "|" +
                   Json::FastWriter().write(v["tunnel_results"]);
        d.broken = v["broken"].isBool() && v["broken"].asBool();
        s.devices.push_back(d);
    }
    return s;
}

bool TokenAccepted(const Device& d, const std::string& token) {
    if (token.empty() || d.refused.count(token))
        return false;
    return d.anyToken || d.tokens.count(token);
}

// The next scripted answer of a list, each answer used once per script text.
std::mutex g_scriptLock;
std::map<std::string, size_t> g_scriptUse;
bool NextScripted(const std::string& key, const std::vector<int>& answers, int& answer) {
    std::lock_guard guard(g_scriptLock);
    size_t& used = g_scriptUse[key];
    if (used >= answers.size())
        return false;
    answer = answers[used++];
    return true;
}

// One forwarded connection: the accepted socket, the socket to the device, a thread per
// direction.
struct Forward {
    int client = -1, device = -1;
    std::thread up, down;
    std::atomic<int> running{2};
};

struct Session;

class Tunnel {
public:
    Tunnel(Session* session, std::string host, int port)
        : m_session(session), m_host(std::move(host)), m_port(port) {}
    ~Tunnel() { Stop(); }
    int Listen(int localPort);
    void Stop();

private:
    void AcceptLoop();
    void Pump(Forward* f, int from, int to, bool toDevice);
    void Reap(bool all);

    Session* m_session;
    std::string m_host;
    int m_port;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_accept;
    std::mutex m_lock;
    std::vector<std::unique_ptr<Forward>> m_forwards;
    std::atomic<bool> m_stopping{false};
};

struct Session {
    std::mutex lock;
    std::condition_variable wake;
    Skyrel_p2p_state_callback callback = nullptr;
    void* context = nullptr;
    std::string deviceId, token;
    bool connected = false;
    bool closing = false;
    int state = 0;
    std::thread worker;
    std::unique_ptr<Tunnel> tunnel;
    std::atomic<long long> toDevice{0}, fromDevice{0};
    std::atomic<int> accepted{0};

    void Report(int newState) {
        Skyrel_p2p_state_callback cb;
        void* ctx;
        {
            std::lock_guard guard(lock);
            state = newState;
            cb = callback;
            ctx = context;
        }
        if (cb)
            cb(newState, ctx);
    }
    void Run();
};

std::mutex g_sessionsLock;
std::set<Session*> g_sessions;

// The session of a handle while it is open; the handle stays usable until close.
Session* Find(void* handle) {
    std::lock_guard guard(g_sessionsLock);
    auto* s = static_cast<Session*>(handle);
    return g_sessions.count(s) ? s : nullptr;
}

void Session::Run() {
    for (int s :
         {SKYREL_STATE_NEW, SKYREL_STATE_SIGNALING, SKYREL_STATE_CONNECTING, SKYREL_STATE_CONNECTED}) {
        {
            std::lock_guard guard(lock);
            if (closing)
                return;
        }
        Report(s);
    }
    bool failedReported = false, authReported = false;
    for (;;) {
        {
            std::unique_lock guard(lock);
            if (wake.wait_for(guard, std::chrono::milliseconds(50), [this] { return closing; }))
                return;
        }
        const Settings settings = ReadSettings();
        const Device* d = settings.Find(deviceId);
        if (!failedReported && (!d || d->broken)) {
            failedReported = true;
            std::unique_ptr<Tunnel> gone;
            {
                std::lock_guard guard(lock);
                connected = false;
                gone = std::move(tunnel);
            }
            gone.reset(); // the tunnel's connections end with it
            Report(SKYREL_STATE_FAILED);
        } else if (!authReported && d && !TokenAccepted(*d, token)) {
            authReported = true;
            Report(SKYREL_STATE_AUTH_ERROR);
        }
    }
}

int Tunnel::Listen(int localPort) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return kCannotListen;
    int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(localPort));
    socklen_t length = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 64) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0) {
        close(m_listener);
        m_listener = -1;
        return kCannotListen;
    }
    m_accept = std::thread([this] { AcceptLoop(); });
    return ntohs(address.sin_port);
}

int ConnectTo(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void Tunnel::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0 && errno != EINTR)
            return;
        if (m_stopping.load() || (fds[1].revents & POLLIN))
            return;
        Reap(false);
        if (!(fds[0].revents & POLLIN))
            continue;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        m_session->accepted++;
        const int device = ConnectTo(m_host, m_port);
        if (device < 0) {
            close(client);
            continue;
        }
        int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto f = std::make_unique<Forward>();
        f->client = client;
        f->device = device;
        Forward* raw = f.get();
        std::lock_guard guard(m_lock);
        raw->up = std::thread([this, raw] { Pump(raw, raw->client, raw->device, true); });
        raw->down = std::thread([this, raw] { Pump(raw, raw->device, raw->client, false); });
        m_forwards.push_back(std::move(f));
    }
}

void Tunnel::Pump(Forward* f, int from, int to, bool toDevice) {
    std::atomic<long long>& counted = toDevice ? m_session->toDevice : m_session->fromDevice;
    // A splice into a socket the peer closed raises SIGPIPE at this thread, which is the
    // library's own: it is kept blocked here and the write's EPIPE ends the pump.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    // The bytes move through a pipe between the two sockets, never through this process's
    // memory; where the kernel cannot do that, through a buffer.
    int pipe[2] = {-1, -1};
    bool spliced = pipe2(pipe, O_CLOEXEC) == 0;
    if (spliced)
        fcntl(pipe[1], F_SETPIPE_SZ, 1 << 20);
    std::vector<char> buffer(spliced ? 0 : 256 * 1024);
    for (;;) {
        ssize_t n = 0;
        if (spliced) {
            n = splice(from, nullptr, pipe[1], nullptr, 1 << 20, SPLICE_F_MOVE);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EINVAL) {
                spliced = false;
                buffer.resize(256 * 1024);
                continue;
            }
        } else {
            n = read(from, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
        }
        if (n <= 0)
            break;
        counted += n;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w =
                spliced ? splice(pipe[0], nullptr, to, nullptr, static_cast<size_t>(n - done), SPLICE_F_MOVE)
                        : send(to, buffer.data() + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                shutdown(from, SHUT_RD);
                done = -1;
                break;
            }
            done += w;
        }
        if (done < 0)
            break;
    }
    if (pipe[0] >= 0) {
        close(pipe[0]);
        close(pipe[1]);
    }
    // The other side learns that nothing more comes this way.
    shutdown(to, SHUT_WR);
    f->running--;
}

void Tunnel::Reap(bool all) {
    std::vector<std::unique_ptr<Forward>> done;
    {
        std::lock_guard guard(m_lock);
        for (auto it = m_forwards.begin(); it != m_forwards.end();) {
            if (all || (*it)->running.load() == 0) {
                done.push_back(std::move(*it));
                it = m_forwards.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& f : done) {
        if (all) {
            shutdown(f->client, SHUT_RDWR);
            shutdown(f->device, SHUT_RDWR);
        }
        f->up.join();
        f->down.join();
        close(f->client);
        close(f->device);
    }
}

void Tunnel::Stop() {
    if (m_listener < 0)
        return;
    m_stopping = true;
    if (write(m_wake[1], "x", 1) < 0) {
        // The poll time-out ends the loop as well.
    }
    if (m_accept.joinable())
        m_accept.join();
    Reap(true);
    close(m_listener);
    close(m_wake[0]);
    close(m_wake[1]);
    m_listener = -1;
}

// The relay's proxy for the account-service requests.
std::mutex g_proxyLock;
std::string g_proxy, g_proxyUser, g_proxyPassword;

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One GET of the account service with the access token; false when no answer came.
bool Get(const Settings& settings, const std::string& pathAndQuery, const std::string& token,
         skyrel::CloudPart& part) {
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    const std::string url = "https://" + settings.accountHost + pathAndQuery;
    curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
    headers = curl_slist_append(headers, "Accept: application/json");
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &part.data);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    if (!settings.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
    {
        std::lock_guard guard(g_proxyLock);
        if (!g_proxy.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXY, g_proxy.c_str());
            if (!g_proxyUser.empty()) {
                curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, g_proxyUser.c_str());
                curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, g_proxyPassword.c_str());
            }
        }
    }
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    part.status = static_cast<int>(status);
    part.error = code == CURLE_OK ? std::string() : std::string(error[0] ? error : curl_easy_strerror(code));
    return code == CURLE_OK;
}

std::string Escape(const std::string& text) {
    std::string out;
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

SKYREL_EXPORT void* Skyrel_p2p_create_session(void) {
    auto* s = new Session;
    std::lock_guard guard(g_sessionsLock);
    g_sessions.insert(s);
    return s;
}

SKYREL_EXPORT int Skyrel_p2p_set_connection_mode(void* session, int mode) {
    return Find(session) ? 0 : kUnknown;
}

SKYREL_EXPORT int Skyrel_p2p_get_connection_mode(void* session) {
    Session* s = Find(session);
    if (!s)
        return -1;
    std::string id;
    {
        std::lock_guard guard(s->lock);
        if (!s->connected)
            return -1;
        id = s->deviceId;
    }
    const Settings settings = ReadSettings();
    const Device* d = settings.Find(id);
    return d ? d->mode : -1;
}

SKYREL_EXPORT int Skyrel_p2p_set_buffer_size(void* session, int bytes) {
    return Find(session) ? 0 : kUnknown;
}

SKYREL_EXPORT int Skyrel_p2p_set_protocol(void* session, int protocol) {
    return Find(session) ? 0 : kUnknown;
}

SKYREL_EXPORT int Skyrel_p2p_set_turn_mode(void* session, int mode) {
    return Find(session) ? 0 : kUnknown;
}

SKYREL_EXPORT int Skyrel_p2p_connect(void* session, const char* deviceId, const char* accessToken) {
    Session* s = Find(session);
    if (!s || !deviceId)
        return kUnknown;
    {
        std::lock_guard guard(s->lock);
        if (s->connected)
            return kAlready;
    }
    const Settings settings = ReadSettings();
    const Device* d = settings.Find(deviceId);
    if (!d)
        return kUnknown;
    // A scripted -3 still connects: the answer of a library that was connected already.
    int scripted = 0;
    if (NextScripted("connect|" + d->script, d->connectResults, scripted) && scripted != 0 &&
        scripted != kAlready)
        return scripted;
    const std::string token = accessToken ? accessToken : "";
    if (!TokenAccepted(*d, token))
        return kRefused;
    if (d->broken)
        return kNotConnected;
    std::lock_guard guard(s->lock);
    if (s->connected)
        return kAlready;
    s->deviceId = deviceId;
    s->token = token;
    s->connected = true;
    if (!s->worker.joinable())
        s->worker = std::thread([s] { s->Run(); });
    return scripted == kAlready ? kAlready : 0;
}

SKYREL_EXPORT int Skyrel_p2p_start_tunnel(void* session, int localPort, int servicePort) {
    Session* s = Find(session);
    if (!s)
        return kUnknown;
    std::string id;
    {
        std::lock_guard guard(s->lock);
        if (!s->connected)
            return kNotConnected;
        id = s->deviceId;
    }
    const Settings settings = ReadSettings();
    const Device* d = settings.Find(id);
    if (!d || d->broken)
        return kNotConnected;
    int scripted = -1;
    if (NextScripted("tunnel|" + d->script, d->tunnelResults, scripted) && scripted != -1)
        return scripted;
    const auto mapped = d->ports.find(servicePort);
    auto tunnel =
        std::make_unique<Tunnel>(s, d->host, mapped != d->ports.end() ? mapped->second : servicePort);
    const int port = tunnel->Listen(localPort);
    if (port <= 0)
        return port;
    std::unique_ptr<Tunnel> old;
    {
        std::lock_guard guard(s->lock);
        old = std::move(s->tunnel);
        s->tunnel = std::move(tunnel);
    }
    return port;
}

SKYREL_EXPORT int Skyrel_p2p_start_proxy(void* session, int localPort) {
    Session* s = Find(session);
    if (!s)
        return kUnknown;
    std::string id;
    {
        std::lock_guard guard(s->lock);
        id = s->deviceId;
    }
    const Settings settings = ReadSettings();
    const Device* d = settings.Find(id);
    const int service = d && !d->ports.empty() ? d->ports.begin()->first : 0;
    return Skyrel_p2p_start_tunnel(session, localPort, service);
}

SKYREL_EXPORT void Skyrel_p2p_close(void* session) {
    {
        std::lock_guard guard(g_sessionsLock);
        if (!g_sessions.erase(static_cast<Session*>(session)))
            return;
    }
    auto* s = static_cast<Session*>(session);
    std::unique_ptr<Tunnel> tunnel;
    {
        std::lock_guard guard(s->lock);
        s->closing = true;
        s->callback = nullptr;
        tunnel = std::move(s->tunnel);
    }
    s->wake.notify_all();
    tunnel.reset();
    if (s->worker.joinable()) {
        if (s->worker.get_id() == std::this_thread::get_id()) {
            // Closed from inside its own state callback: the thread ends on its own.
            s->worker.detach();
            return; // the session is left to the process; its thread still reads it
        }
        s->worker.join();
    }
    delete s;
}

SKYREL_EXPORT const char* Skyrel_p2p_version(void) {
    return "1.0.0";
}

SKYREL_EXPORT int Skyrel_p2p_set_site(int site) {
    return 0;
}

SKYREL_EXPORT int Skyrel_p2p_set_failed_timeout(void* session, int milliseconds) {
    return Find(session) ? 0 : kUnknown;
}

SKYREL_EXPORT int Skyrel_p2p_set_multipath(void* session, int enabled) {
    return Find(session) ? 0 : kUnknown;
}

SKYREL_EXPORT int Skyrel_p2p_set_state_change_callback(void* session, Skyrel_p2p_state_callback callback,
                                                       void* context) {
    Session* s = Find(session);
    if (!s)
        return kUnknown;
    std::lock_guard guard(s->lock);
    s->callback = callback;
    s->context = context;
    return 0;
}

SKYREL_EXPORT int Skyrel_p2p_get_state(void* session) {
    Session* s = Find(session);
    if (!s)
        return 0;
    std::lock_guard guard(s->lock);
    return s->state;
}

SKYREL_EXPORT SkyrelConnectionStats* Skyrel_p2p_get_connection_stats(void* session) {
    Session* s = Find(session);
    if (!s)
        return nullptr;
    auto* stats = new SkyrelConnectionStats{s->toDevice.load(), s->fromDevice.load(), s->accepted.load(),
                                            Skyrel_p2p_get_connection_mode(session)};
    return stats;
}

SKYREL_EXPORT void Skyrel_p2p_free_connection_stats(SkyrelConnectionStats* stats) {
    delete stats;
}

SKYREL_EXPORT int Skyrel_p2p_set_qos(void* session, int level) {
    return Find(session) ? 0 : kUnknown;
}

SKYREL_EXPORT int Skyrel_p2p_set_log_path(const char* path) {
    return 0;
}

SKYREL_EXPORT int Skyrel_p2p_set_log_level(int level) {
    return 0;
}

SKYREL_EXPORT char* Skyrel_p2p_get_cloud_info(const char* deviceName, const char* accessToken) {
    const Settings settings = ReadSettings();
    if (!deviceName || settings.accountHost.empty())
        return nullptr;
    const std::string token = accessToken ? accessToken : "";
    skyrel::CloudPart device, network, geo;
    if (!Get(settings, "/v1.1/device/search?device_name=" + Escape(deviceName), token, device))
        return nullptr;
    const std::string id = skyrel::FirstDeviceId(device.data);
    const bool haveNetwork = !id.empty();
    if (haveNetwork)
        Get(settings, "/v1.1/device/" + Escape(id) + "/network", token, network); // a failure is in the part
    bool haveGeo = false;
    if (!settings.publicIp.empty()) {
        Json::Value reply;
        reply["code"] = 0;
        reply["result"]["public_ip"] = settings.publicIp;
        geo.data = Json::FastWriter().write(reply);
        geo.status = 200;
        haveGeo = true;
    }
    const std::string text =
        skyrel::ComposeCloudInfo(device, haveNetwork ? &network : nullptr, haveGeo ? &geo : nullptr);
    char* out = static_cast<char*>(malloc(text.size() + 1));
    if (out)
        memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

SKYREL_EXPORT void Skyrel_p2p_free_cloud_info(char* text) {
    free(text);
}

SKYREL_EXPORT int Skyrel_p2p_set_request_property(const char* name, const char* value) {
    return 0;
}

SKYREL_EXPORT int Skyrel_p2p_clear_request_properties(void) {
    return 0;
}

SKYREL_EXPORT int Skyrel_p2p_set_proxy(const char* address, const char* userName, const char* password) {
    std::lock_guard guard(g_proxyLock);
    g_proxy = address ? address : "";
    g_proxyUser = userName ? userName : "";
    g_proxyPassword = password ? password : "";
    return 0;
}

// The incomplete build of the library, which a test loads to see the binding refuse it,
// lacks the last name.
#ifndef SKYREL_INCOMPLETE
SKYREL_EXPORT int Skyrel_p2p_unset_proxy(void) {
    std::lock_guard guard(g_proxyLock);
    g_proxy.clear();
    g_proxyUser.clear();
    g_proxyPassword.clear();
    return 0;
}
#endif
