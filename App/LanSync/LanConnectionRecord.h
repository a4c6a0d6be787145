// What the local LAN-sync server keeps for one open connection: the request being read,
// the values kept between a handshake's two steps, the session with its share-folder
// grants, and the connection's outbox, through which request jobs hand what they answer to
// the server's service thread (the only thread that writes to a connection).
//
// The reading part (LanRequestReader) is separate from the connection so that everything
// a peer's bytes decide (the func of a request path, a body in pieces, a WebSocket message
// in fragments) can be exercised without a connection.
#pragma once

#include "VHttpServerRecords.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace LanRequestReader {

// The kind an HTTP request path names (2 to 9; search_engine is not served over HTTP),
// or 0: the func texts are looked for anywhere in the path, the first of the server's
// order that is found decides.
int HttpKind(const char* path, size_t length);

// Adds one piece of an HTTP body to the request text of the kind ("func=", the name, '?'
// and the body). A text that would not fit VHTTP_REQUEST_TEXT_BYTES with its terminator
// is dropped whole and `tooLong` set; later pieces are then ignored.
void AddBodyPiece(std::string& request, bool& tooLong, int kind, const char* data, size_t length);

enum class MessageState { More, Complete, TooLong };
// Adds one fragment of a WebSocket message; Complete once the last fragment is in.
MessageState AddMessagePiece(std::string& message, const char* data, size_t length, bool last);

} // namespace LanRequestReader

// The session an authenticated peer holds on its connection.
struct PeerAuthState {
    std::wstring nasUid;
    std::wstring nasCuid;
    std::wstring peerUserUid;
    std::string sid;
    // Share folder UID and its share-folder id, in the order granted.
    std::vector<std::pair<std::wstring, std::string>> grants;

    void Reset();
};

// What a job leaves for the service thread to write, in order: an HTTP header block, body
// pieces, and then what is done with the connection; or one WebSocket text message.
struct LanOutbox {
    enum class End { None, Complete, Close };

    int httpStatus = 0; // 0: no header block to write
    const char* contentType = nullptr;
    LONGLONG contentLength = 0;
    std::deque<std::string> pieces;
    // Bytes before the data in every piece, which the writer may use for the library's
    // own framing (a file's pieces are read behind it, so they go out without a copy).
    size_t room = 0;
    // Bytes of the first piece already written.
    size_t frontOffset = 0;
    size_t queuedBytes = 0;
    bool bodyQueued = false; // no more pieces come
    End end = End::None;
    bool webSocket = false;
    std::string message;
    // Set by the service thread: bytes handed to the library, and whether all went out.
    uint64_t written = 0;
    bool done = false;

    bool Empty() const { return httpStatus == 0 && pieces.empty() && !webSocket && !bodyQueued; }
    void Clear() { *this = LanOutbox(); }
};

// The room file pieces are read behind (at least the library's prefix of a write).
constexpr size_t kLanPieceRoom = 32;

struct LWSConnectionRecord {
    void* wsi = nullptr; // the library's connection, as the table's key
    int kind = VHTTP_REQUEST_NONE;
    int transport = 0; // 1 HTTP, 2 WebSocket
    std::wstring peerAddress;
    // Kept from the last accepted first step of a handshake.
    std::wstring keptPeerUserUid, keptNasUid, keptNasCuid, keptShareFolderUid;
    VHttpAuthNumbers numbers{-1, -1};
    // The request as read so far ("func=<name>?body" for HTTP, the message for WebSocket).
    std::string request;
    bool requestTooLong = false;
    // A job serves the connection's request (one at a time).
    bool jobRunning = false;
    LONG jobId = -1;
    // An HTTP request's body is complete and its answer not all out yet. A peer waits for
    // its answer before it asks again, so bytes that come meanwhile end the connection.
    bool held = false;
    bool endingEarly = false;
    PeerAuthState session;
    // The running download this connection's job holds a place for, and whose it is.
    bool holdsDownload = false;
    std::wstring downloadUser;

    LanOutbox out;
    // Asks of other threads that the service thread carries out when it is woken.
    bool wantWritable = false;
    bool wantClose = false;
    bool wantKeepAlive = false;

    std::atomic<bool> closed{false};

    void ResetRequest();
    void ResetHandshake();
    void ResetAll();
};
