// The request job of the local LAN-sync server: what it makes of a request's text before the
// request is decoded into its record.
#pragma once

#include "FtlThreadPool.h"
#include "VHttpServerRecords.h"

#include <memory>
#include <string>

// The func name of a request kind ("auth_1" for VHTTP_REQUEST_AUTH_1), null for another kind.
LPCWSTR VHttpServerFuncName(int kind);

class CHttpServer;
class CWebSocketServer;
struct LWSConnectionRecord;

// One request of a connection, served on a worker of the server's pool: the request is
// decoded, checked against the connection's session and the server's limits, answered by
// the controller where it must be, and its answer (a JSON reply, a file, a WebSocket text)
// left in the connection's outbox for the service thread to write.
class CWebSocketServerJob : public FTL::CFJobBase<CHttpServer*> {
public:
    // transport: 1 HTTP, 2 WebSocket.
    CWebSocketServerJob(CWebSocketServer* pServer, std::shared_ptr<LWSConnectionRecord> record,
                        int transport);
    ~CWebSocketServerJob() override;

    void Run() override;
    void OnFinalize(BOOL bCancelled) override;

    // The kind of a request text ("func=", the func name, then '?' or '&' and the
    // parameters, or nothing) and the text without its blanks, from "func=" on. The func
    // name, in any case, must open the text and end at the '?', the '&' or the end: a name
    // further in is a parameter's value, not the request. False, with kind 0, for any other
    // text. A zero character ends the text. check_alive has no parameters to read and is not a kind of this
    // reading.
    static bool ParseURL(const std::wstring& request, int& kind, std::wstring& text);

private:
    // Whether the job must stop sending: its connection closed, the server paused or its
    // pool stopping.
    bool Abandoned() const;
    // Puts a JSON answer (or a WebSocket text) into the outbox and wakes the service thread.
    void QueueReply(int kind, const std::string& reply, bool closeAfter);
    // The download's header, then `count` bytes of the file; true when every byte went out.
    bool SendFile(int code, LONGLONG count, HANDLE hFile);
    void WakeIfIdle(bool wasIdle);

    CWebSocketServer* m_pServer;
    std::shared_ptr<LWSConnectionRecord> m_record;
    int m_nTransport;
};
