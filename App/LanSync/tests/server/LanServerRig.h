// The local LAN-sync server on 127.0.0.1 for the tests, with a scripted answering side in
// place of the controller, and the peers' side: HTTPS requests through libcurl (each
// LanHttpsClient keeps one connection), the curl tool, and a WebSocket client of the tests'
// own over OpenSSL that can send a message in fragments.
//
// Start makes the server's key and certificate in the test's home (as the program does at
// its first start), starts the server on a free port with the program's limits (5 waiting
// jobs, 10 workers) and resumes it. Stop (and the destructor) stop it; every wait here is
// bounded.
#pragma once

#include "HttpServer.h"
#include "VHttpServerRecords.h"
#include "WebSocketServer.h"

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace lanserver {

// A door the scripted controller waits at (bounded), for requests held while running.
struct Door {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    void Wait() {
        std::unique_lock guard(lock);
        ++waiting;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return open; });
        --waiting;
    }
    bool WaitWaiting(int n) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return waiting >= n; });
    }
    void Open() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

// One event the server raised.
struct Event {
    int event = 0;
    int kind = 0;
    int status = -1; // what the server handed in (event 22), or what the handler answered
};

class LanServerRig {
public:
    LanServerRig();
    ~LanServerRig();

    // Makes the key pair below `home` and starts a resumed server: false with a message.
    bool Start(const std::string& home, bool resume = true);
    void Stop();
    CWebSocketServer* Server() { return m_server; }
    int Port() const { return m_port; }

    // How the scripted controller answers a begin event (the record of its kind; the
    // status goes in as the server preset it). Unset events answer as a peer's controller
    // that accepts everything: the handshake numbers 11 and 22, sid "sid-1", share-folder
    // ids "sfsid-<folder>", downloads of `file` from the offset.
    std::function<int(int event, int kind, void* record, int* status)> handler;
    // The file downloads send (its bytes).
    void SetFile(const std::string& bytes);

    std::vector<Event> Events();
    // Waits until an event of that code was raised `count` times (bounded): true if so.
    bool WaitEvent(int event, int count, int ms = 20000);
    int Count(int event);

    static int Callback(int event, void* context, LPCWSTR text, int kind, void* record, int* status);

private:
    int Answer(int event, int kind, void* record, int* status);

    CWebSocketServer* m_server = nullptr;
    int m_port = 0;
    std::string m_cert, m_key;
    std::string m_filePath;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// A reply as a peer sees it.
struct HttpReply {
    long code = 0; // 0: no answer (connection refused, dropped, time-out)
    std::string contentType;
    long long contentLength = -1; // the header's value, -1 when none
    std::string body;
};

// One peer connection over HTTPS (a fresh connection when the server closed the last one).
class LanHttpsClient {
public:
    explicit LanHttpsClient(int port, bool tls = true);
    ~LanHttpsClient();
    LanHttpsClient(const LanHttpsClient&) = delete;
    LanHttpsClient& operator=(const LanHttpsClient&) = delete;

    HttpReply Post(const std::string& path, const std::string& body, long timeoutMs = 20000);
    // The same with the reply's body written to `sink` as it comes (the reply's body stays
    // empty): for files too large to hold.
    HttpReply PostToFile(const std::string& path, const std::string& body, FILE* sink,
                         long timeoutMs = 120000);
    HttpReply Get(const std::string& path);
    // How many connections this client has opened so far.
    long Connects();
    // The handshake on this connection: auth_1 and auth_2 for the share folder; true with
    // the sid and share-folder id the server gave.
    bool Authenticate(const std::string& folder, std::string& sid, std::string& folderSid,
                      const std::string& user = "peer-user");

private:
    HttpReply Do(const std::string& path, const std::string* body, long timeoutMs, FILE* sink = nullptr);
    void* m_curl;
    long m_connects = 0;
    int m_port;
    bool m_tls;
};

// The JSON member "status" of a reply (-1 when none).
int StatusOf(const std::string& json);
std::string StringOf(const std::string& json, const std::string& member);

// A WebSocket client of the "ws-protocol" over TLS.
class LanWsClient {
public:
    LanWsClient() = default;
    ~LanWsClient();
    bool Connect(int port);
    // A TLS connection without the upgrade, for HTTP written by hand.
    bool ConnectTls(int port);
    bool WriteAll(const std::string& bytes);
    // One HTTP POST and its whole answer (by its Content-Length): the body, or false.
    bool Post(const std::string& path, const std::string& body, std::string& reply);
    // The body of the next HTTP answer on the connection (bounded wait), or false.
    bool ReadReply(std::string& reply, int ms = 20000);
    // Sends one text message, cut into fragments of the sizes given (the rest in the last).
    bool Send(const std::string& text, const std::vector<size_t>& fragments = {});
    // The next text message (bounded wait): false when none came or the connection closed.
    bool Receive(std::string& text, int ms = 20000);
    // Reads and drops `bytes` bytes (bounded wait): false when they did not come.
    bool Drain(size_t bytes);
    // True when the server closed the connection (within the wait).
    bool Closed(int ms = 20000);

private:
    int ReadSome(char* buffer, int size, int ms);
    void* m_ctx = nullptr;
    void* m_ssl = nullptr;
    int m_fd = -1;
    std::string m_pending;
};

// A free TCP port on the machine (nothing listens on it when asked).
int FreePort();
// The first port of a run of `count` ports that are free now, below the range the system
// hands out for outgoing connections (so no connection of another test takes one of them
// meanwhile); the search starts at a run picked at random, so test programs running side
// by side seldom look at the same run. At most 20 ports; 0 when none is found.
int FreeRun(int count);
// Holds a TCP port (all interfaces) while it lives.
class PortHolder {
public:
    explicit PortHolder(int port);
    ~PortHolder();
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A body of form fields as the peers write them.
std::string Form(const std::vector<std::pair<std::string, std::string>>& fields);

} // namespace lanserver
