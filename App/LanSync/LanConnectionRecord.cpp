#include "LanConnectionRecord.h"

#include "WebSocketServerJob.h"

#include <cstring>

namespace LanRequestReader {

int HttpKind(const char* path, size_t length) {
    static const int kOrder[] = {VHTTP_REQUEST_CHECK_ALIVE,
                                 VHTTP_REQUEST_AUTH_1,
                                 VHTTP_REQUEST_AUTH_2,
                                 VHTTP_REQUEST_SHAREFOLDER_AUTH_1,
                                 VHTTP_REQUEST_SHAREFOLDER_AUTH_2,
                                 VHTTP_REQUEST_DOWNLOAD_FILE,
                                 VHTTP_REQUEST_CHECK_PERMISSION,
                                 VHTTP_REQUEST_CHECK_FILE_PRESENT};
    if (!path)
        return VHTTP_REQUEST_NONE;
    const std::string_view text(path, length);
    for (int kind : kOrder) {
        std::string name = "func=";
        for (const wchar_t* p = VHttpServerFuncName(kind); *p; ++p)
            name += static_cast<char>(*p);
        // "func=auth_1" is also the start of "func=auth_1x": only a whole name counts.
        for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
            const size_t after = at + name.size();
            if (after == text.size() || text[after] == '?' || text[after] == '&' || text[after] == '/')
                return kind;
        }
    }
    return VHTTP_REQUEST_NONE;
}

void AddBodyPiece(std::string& request, bool& tooLong, int kind, const char* data, size_t length) {
    if (tooLong || !data || length == 0)
        return;
    if (request.empty()) {
        request = "func=";
        for (const wchar_t* p = VHttpServerFuncName(kind); p && *p; ++p)
            request += static_cast<char>(*p);
        request += '?';
    }
    if (request.size() + length + 1 > VHTTP_REQUEST_TEXT_BYTES) {
        request.clear();
        tooLong = true;
        return;
    }
    request.append(data, length);
}

MessageState AddMessagePiece(std::string& message, const char* data, size_t length, bool last) {
    if (message.size() + length > VHTTP_REQUEST_TEXT_BYTES - 1) {
        message.clear();
        return MessageState::TooLong;
    }
    if (data && length)
        message.append(data, length);
    return last ? MessageState::Complete : MessageState::More;
}

} // namespace LanRequestReader

void PeerAuthState::Reset() {
    nasUid.clear();
    nasCuid.clear();
    peerUserUid.clear();
    sid.clear();
    grants.clear();
}

void LWSConnectionRecord::ResetRequest() {
    kind = VHTTP_REQUEST_NONE;
    request.clear();
    requestTooLong = false;
    jobId = -1;
}

void LWSConnectionRecord::ResetHandshake() {
    ResetRequest();
    numbers = {0, 0};
}

void LWSConnectionRecord::ResetAll() {
    ResetHandshake();
    keptPeerUserUid.clear();
    keptNasUid.clear();
    keptNasCuid.clear();
    keptShareFolderUid.clear();
}
