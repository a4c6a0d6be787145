// A small scripted HTTP server for the answers Apache never gives: one fixed reply per
// method (or per method and target), on 127.0.0.1 and a free port, served by one thread until the object
// goes. Every wait is bounded (each connection 5 s, the stop 5 s).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace davtest {

// The test thread sets replies through Answer while the server thread looks them up, so m_lock
// guards the map. Connections are handled one after another, and each is closed after its single
// reply.
class StubDavServer {
public:
    StubDavServer() {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(a);
        // The port in the zeroed address is 0, so the system picks a free one and getsockname
        // tells which. If a step fails, m_port stays 0, which is what tests check before they use
        // the server.
        if (m_listen >= 0 && bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
            listen(m_listen, 16) == 0 && getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~StubDavServer() {
        // The order matters: the thread polls m_listen until it is joined, so the socket may be
        // closed only after that.
        m_stop = true;
        m_thread.join();
        if (m_listen >= 0)
            close(m_listen);
    }
    StubDavServer(const StubDavServer&) = delete;
    StubDavServer& operator=(const StubDavServer&) = delete;

    int Port() const { return m_port; }
    // The whole reply (status line, headers and body) to every request of a method, or
    // only to those of the method for one target (which goes before the method's own).
    void Answer(const std::string& method, const std::string& reply, const std::string& target = "") {
        std::lock_guard guard(m_lock);
        // The key is "PROPFIND" or "PROPFIND /s/d/". A method has no space in it, so the two kinds
        // cannot collide. A later call for the same key replaces the reply.
        m_replies[target.empty() ? method : method + " " + target] = reply;
    }
    // With a negative contentLength the header gives the body's real size; any other value is
    // announced as it stands, whatever the body holds.
    static std::string Reply(int status, const std::string& body, long contentLength = -1) {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
               std::to_string(contentLength < 0 ? static_cast<long>(body.size()) : contentLength) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    void Serve() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The short wait lets the loop notice m_stop. When no socket could be made, the
            // descriptor is -1, which poll ignores: it just times out, and the loop still ends on
            // m_stop.
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            Handle(client);
            close(client);
        }
    }
    void Handle(int client) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string request;
        size_t headerEnd = std::string::npos;
        size_t need = 0;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            // The request is complete after the headers, the four bytes of the blank line and the
            // body: with headerEnd at 100 and a length of 5, that is 109 bytes.
            if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + need)
                break;
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<size_t>(n));
            if (headerEnd == std::string::npos &&
                (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
                // Looked for once, when the headers have just become complete. A match behind
                // headerEnd would be text of the body and is ignored; 16 is the length of
                // "Content-Length: ".
                const size_t at = request.find("Content-Length: ");
                if (at != std::string::npos && at < headerEnd)
                    need = std::stoul(request.substr(at + 16));
            }
        }
        const std::string method = request.substr(0, request.find(' '));
        // In "PROPFIND /s/ HTTP/1.1" the method has 8 characters, so the target runs from index 9
        // to the next space.
        const size_t targetAt = method.size() + 1;
        const std::string target =
            request.size() > targetAt ? request.substr(targetAt, request.find(' ', targetAt) - targetAt) : "";
        std::string reply;
        {
            std::lock_guard guard(m_lock);
            // The reply for the exact target goes first, then the method's own, then a 405. It is
            // copied under the lock, so the sending below does not hold up Answer.
            auto it = m_replies.find(method + " " + target);
            if (it == m_replies.end())
                it = m_replies.find(method);
            reply = it != m_replies.end() ? it->second : Reply(405, "");
        }
        // MSG_NOSIGNAL turns a client that has already hung up into an error from send; otherwise
        // SIGPIPE would end the whole test program.
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::map<std::string, std::string> m_replies;
    std::thread m_thread;
};

} // namespace davtest
