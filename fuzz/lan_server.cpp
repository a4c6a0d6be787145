// The local LAN-sync server's reading of a connection: what any host on the LAN can send
// to its port. An HTTP request path and its body in pieces, or a WebSocket message in
// fragments, become the request text a job reads; that text then goes through the job's
// reading, the record of its kind, the reply and the release of the record.
//
// Input: a byte for the transport (even: HTTP, odd: WebSocket) and one for the reply's
// status; for HTTP a request path (a short text); then pieces, each a short text, the last
// of them the end of the body or message.
#include "FuzzSupport.h"

#include "HttpServerJob.h"
#include "LanConnectionRecord.h"
#include "VHttpServerResponse.h"
#include "WebSocketServerJob.h"

#include "Text.h"

#include <cstdlib>
#include <string>

namespace {

void Serve(const std::string& request, int status) {
    const std::wstring text = win32::Utf8ToWide(request);
    int kind = 0;
    std::wstring parsed;
    if (!CWebSocketServerJob::ParseURL(text, kind, parsed))
        return;
    void* record = nullptr;
    if (!CHttpServerJob::GetData(kind, &record, parsed)) {
        if (record)
            abort();
        return;
    }
    std::string reply;
    if (MakeResponse(kind, 0, record, status, reply) && reply.size() >= VHTTP_REPLY_TEXT_BYTES)
        abort();
    CHttpServerJob::FreeData(kind, record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (VHttpServerParamTable::Init(), true);
    (void)ready;
    fuzz::Input in(data, size);
    const bool webSocket = in.Byte() & 1;
    const int status = in.Byte() % 12;
    if (!webSocket) {
        const std::string path = in.Text();
        const int kind = LanRequestReader::HttpKind(path.data(), path.size());
        if (kind < 0 || kind > VHTTP_REQUEST_CHECK_ALIVE || kind == VHTTP_REQUEST_SEARCH_ENGINE)
            abort();
        if (kind == VHTTP_REQUEST_NONE)
            return 0;
        std::string request;
        bool tooLong = false;
        while (in.Left() > 0) {
            const std::string piece = in.Text();
            LanRequestReader::AddBodyPiece(request, tooLong, kind, piece.data(), piece.size());
            if (request.size() >= VHTTP_REQUEST_TEXT_BYTES || (tooLong && !request.empty()))
                abort();
        }
        // The text a job gets opens with the func of the path.
        const std::string head = "func=" + win32::WideToUtf8(VHttpServerFuncName(kind)) + "?";
        if (!request.empty() && request.compare(0, head.size(), head) != 0)
            abort();
        if (kind != VHTTP_REQUEST_CHECK_ALIVE && !request.empty())
            Serve(request, status);
        return 0;
    }
    std::string message;
    while (in.Left() > 0) {
        const std::string piece = in.Text();
        const auto state =
            LanRequestReader::AddMessagePiece(message, piece.data(), piece.size(), in.Left() == 0);
        if (state == LanRequestReader::MessageState::TooLong) {
            if (!message.empty())
                abort();
            return 0;
        }
        if (message.size() >= VHTTP_REQUEST_TEXT_BYTES)
            abort();
        if (state == LanRequestReader::MessageState::Complete)
            Serve(message, status);
    }
    return 0;
}
