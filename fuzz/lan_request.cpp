// The local LAN-sync server's reading of a peer's request: what any host that reaches the
// server's port can send. The request text goes through the func-name reading, the record
// of its kind, the reply built from that record and the release of the record.
//
// Input: a byte for the status the reply is built with, then the request text (UTF-8, as
// a WebSocket message or an HTTP request joined with its body arrives).
#include "FuzzSupport.h"

#include "HttpServerJob.h"
#include "VHttpServerResponse.h"
#include "WebSocketServerJob.h"

#include "Text.h"

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

// A fixed field is always a terminated text of fewer than 260 characters.
void CheckField(const WCHAR* field) {
    if (wmemchr(field, L'\0', VHTTP_FIELD_CHARS) == nullptr)
        abort();
}

void CheckRecord(int kind, void* record) {
    switch (kind) {
    case VHTTP_REQUEST_SEARCH_ENGINE: {
        auto* r = static_cast<VHttpSearchEngineData*>(record);
        CheckField(r->szNasUid);
        CheckField(r->szShareFolderUid);
        if (!r->lpFilePath || !r->lpFilePath[0])
            abort();
        break;
    }
    case VHTTP_REQUEST_DOWNLOAD_FILE: {
        auto* r = static_cast<VHttpDownloadData*>(record);
        CheckField(r->szNasUid);
        if (!r->lpSid || !r->lpSid[0] || !r->lpShareFolderSid || !r->lpFilePath)
            abort();
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const int status = in.Byte() % 12;
    const std::string body = in.Rest();
    if (body.size() >= VHTTP_REQUEST_TEXT_BYTES)
        return 0;
    const std::wstring request = win32::Utf8ToWide(body);
    // The shown form only puts "***" in place of values: at most three characters more per
    // parameter.
    size_t parts = 1;
    for (wchar_t c : request)
        parts += c == L'&';
    if (VHttpServerShownRequest(request).size() > request.size() + 3 * parts)
        abort();
    int kind = 0;
    std::wstring text;
    if (!CWebSocketServerJob::ParseURL(request, kind, text))
        return 0;
    if (kind < VHTTP_REQUEST_SEARCH_ENGINE || kind > VHTTP_REQUEST_CHECK_FILE_PRESENT ||
        text.find(L' ') != std::wstring::npos)
        abort();
    void* record = nullptr;
    if (!CHttpServerJob::GetData(kind, &record, text)) {
        if (record)
            abort();
        return 0;
    }
    CheckRecord(kind, record);
    std::string reply;
    if (MakeResponse(kind, 0, record, status, reply) && reply.size() >= VHTTP_REPLY_TEXT_BYTES)
        abort();
    CHttpServerJob::FreeData(kind, record);
    return 0;
}
