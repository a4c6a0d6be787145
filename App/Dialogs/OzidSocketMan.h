// COzidSocketMan: the sign-in to the account service through the system browser, with the
// authorisation-code flow and a PKCE S256 challenge. It listens on a loopback port, makes
// the address of the account site's sign-in page with the authorisation request in it,
// serves the browser's redirect back to its loopback address, exchanges the code for the
// tokens through the main window and answers the browser with a small page.
//
// One worker thread uses it in this order: InitialAndConnect (4343, else 14343), GetURL
// (opened in the browser), Recv (blocks until the sign-in is done or stopped), then
// Lookup of "access_token" and "refresh_token". Only CloseListenSocket is called from
// another thread. The tokens come only from the exchange, never from the browser; the
// browser's redirect counts only with the random state this object sent. No token, code
// or verifier is ever logged.
#pragma once

#include "CString.h"
#include "Winsock.h"
#include "WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class COzidSocketMan {
public:
    COzidSocketMan();
    ~COzidSocketMan();
    COzidSocketMan(const COzidSocketMan&) = delete;
    COzidSocketMan& operator=(const COzidSocketMan&) = delete;

    // Listens on 127.0.0.1 at the port; false (logged) when the socket cannot be made,
    // bound or set listening.
    bool InitialAndConnect(USHORT port);
    // The browser address of the sign-in; empty when not listening.
    CString GetURL();
    // Serves the browser until the signed-in page was served (true) or the listening
    // socket was closed or failed (false).
    bool Recv();
    // Ends Recv from another thread.
    void CloseListenSocket();

    // The map's value of a name ("code", "state", "access_token", "refresh_token").
    BOOL Lookup(const CString& key, CString& value) const;
    BOOL IsEmpty() const;

    USHORT Port() const { return m_port; }

    // The verifier and its challenge (RFC 7636: 43 characters of the unreserved set, and
    // the Base64url of its SHA-256 without padding).
    static CString MakeCodeVerifier();
    static CString MakeCodeChallenge(const CString& verifier);

private:
    struct Client {
        SOCKET socket = INVALID_SOCKET;
        COzidSocketMan* owner = nullptr;
        HANDLE thread = nullptr;
    };

    static unsigned __stdcall RecvThread(void* client);
    void Serve(Client* client);
    // The reply body for the request text, or false when it gets none.
    bool Reply(const std::string& request, std::string& body);
    void StoreQuery(const std::string& query);
    std::string SignedInPage();
    bool SendData(SOCKET socket, const std::string& body);
    void RemoveClient(Client* client);
    void WaitForClients();
    void CloseListening();

    mutable std::mutex m_mapLock;
    std::map<CString, CString> m_map;

    std::atomic<bool> m_bListening{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bDone{false};
    std::mutex m_lock; // the listening socket and the clients
    SOCKET m_listenSocket = INVALID_SOCKET;
    std::vector<Client*> m_clients;
    std::condition_variable m_clientsGone;
    USHORT m_port = 0;
    CString m_strRedirect;
    CString m_strVerifier; // never logged
    CString m_strState;
    CString m_strSignedIn;
    CString m_strSwitchAccount;
    LONG m_lCancel = 0; // the token request's cancel flag
};
