// The relay library's tunnel against a direct connection: one loopback HTTP server sends a
// 512 MiB body, fetched once through a tunnel of a connected session (the device's service
// port mapped to the server) and once straight from the server, best of three each. Prints
// both times and, on the last line, tunnel time / direct time.
#include "SkyrelP2P.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr long long kBody = 512LL * 1024 * 1024;
constexpr int kRounds = 3;

// Serves every connection the whole body after the request's headers, then closes it.
class BodyServer {
public:
    bool Start() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(m_listener, 8) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    ~BodyServer() {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        if (m_thread.joinable())
            m_thread.join();
    }
    int Port() const { return m_port; }

private:
    void Run() {
        std::vector<char> chunk(1 << 20, 'x');
        while (!m_stop) {
            const int c = accept(m_listener, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<size_t>(n));
            }
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) +
                                     "\r\nConnection: close\r\n\r\n";
            bool ok = send(c, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
            for (long long left = kBody; ok && left > 0;) {
                const size_t want = static_cast<size_t>(std::min<long long>(left, chunk.size()));
                const ssize_t n = send(c, chunk.data(), want, MSG_NOSIGNAL);
                if (n <= 0)
                    ok = false;
                else
                    left -= n;
            }
            close(c);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Fetches "/" at 127.0.0.1:port; the seconds it took, or a negative value when the body did
// not come whole.
double Fetch(int port) {
    const auto start = std::chrono::steady_clock::now();
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (s >= 0)
            close(s);
        return -1;
    }
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::vector<char> buffer(256 * 1024);
    long long total = 0;
    long long headerEnd = -1;
    std::string head;
    for (;;) {
        const ssize_t n = read(s, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        if (headerEnd < 0) {
            head.append(buffer.data(), static_cast<size_t>(n));
            const size_t at = head.find("\r\n\r\n");
            if (at != std::string::npos) {
                headerEnd = static_cast<long long>(at + 4);
                total = static_cast<long long>(head.size()) - headerEnd;
            }
        } else {
            total += n;
        }
    }
    close(s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return total == kBody ? seconds : -1;
}

} // namespace

int main() {
    BodyServer server;
    if (!server.Start()) {
        fprintf(stderr, "the HTTP server did not start\n");
        return 1;
    }
    char folder[] = "/tmp/relay_tunnel.XXXXXX";
    if (!mkdtemp(folder)) {
        fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    const std::string settings = std::string(folder) + "/relay.json";
    std::ofstream(settings) << R"({"devices": [{"device_id": "D-1", "host": "127.0.0.1", "mode": 3,
                                  "ports": {"5000": )"
                            << server.Port() << "}}]}";
    setenv("SKYREL_P2P_CONFIG", settings.c_str(), 1);

    void* session = Skyrel_p2p_create_session();
    int tunnel = -1;
    if (session && Skyrel_p2p_connect(session, "D-1", "bench-token") == 0)
        tunnel = Skyrel_p2p_start_tunnel(session, 0, 5000);
    if (tunnel <= 0) {
        fprintf(stderr, "no tunnel (%d)\n", tunnel);
        return 1;
    }
    double direct = 1e9, relayed = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        const double d = Fetch(server.Port());
        const double t = Fetch(tunnel);
        if (d < 0 || t < 0) {
            fprintf(stderr, "a fetch failed (direct %.3f s, tunnel %.3f s)\n", d, t);
            return 1;
        }
        direct = std::min(direct, d);
        relayed = std::min(relayed, t);
    }
    Skyrel_p2p_close(session);
    remove(settings.c_str());
    rmdir(folder);
    const double mib = static_cast<double>(kBody) / (1024 * 1024);
    printf("%.0f MiB over loopback: tunnel %.3f s (%.0f MiB/s), direct %.3f s (%.0f MiB/s), best of %d\n",
           mib, relayed, mib / relayed, direct, mib / direct, kRounds);
    printf("ratio %.2f (target <= 1.50)\n", relayed / direct);
    return 0;
}
