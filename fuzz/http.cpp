// The readers of HTTP reply heads: the request layer's header-line reader (every request
// and transfer frame gets its fields through it), the downloads' status-line and length
// reader, the date reader of WebDAV properties and Last-Modified fields, and the LAN-peer
// transport's reader of a peer's reply head; and the request layer's writer of a header
// field from a value it was given (byte 4).
//
// Input: a byte choosing the reader, then the head. The header readers get it line by
// line, each line with its line end as libcurl hands it over; the date reader gets it as
// one text (UTF-8); the field writer takes a short text as the name and the rest as the
// value.
#include "FuzzSupport.h"

#include "CprInternal.h"
#include "HttpTime.h"
#include "LANProtocol.h"
#include "NRXTransferFrame.h"
#include "Text.h"

#include <cstdlib>
#include <string_view>

namespace {

// Calls `line` for each line of the head, its "\n" kept; false from it stops.
template <class F> void Lines(std::string_view head, F line) {
    while (!head.empty()) {
        const size_t end = head.find('\n');
        const size_t length = end == std::string_view::npos ? head.size() : end + 1;
        if (!line(head.substr(0, length)))
            return;
        head.remove_prefix(length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t reader = in.Byte();
    const std::string head = in.Rest();
    switch (reader) {
    case 0: {
        cpr::Header header;
        Lines(head, [&](std::string_view line) {
            // A copy of exactly the line, as libcurl's buffer would end after it.
            const std::string copy(line);
            cpr::detail::ReadHeaderLine(std::string_view(copy), header);
            return true;
        });
        // The lookups the requests make.
        for (const char* name : {"Content-Length", "content-type", "Location", "Set-Cookie"})
            (void)header[name];
        break;
    }
    case 1: {
        int headerSeen = 0, status = 0;
        int64_t length = -1;
        Lines(head, [&](std::string_view line) {
            const std::string copy(line);
            return NRXReadStatusAndLength(std::string_view(copy), &headerSeen, &status, &length);
        });
        if (length < -1)
            abort(); // a length the download would take for a size
        break;
    }
    case 2: {
        const std::wstring text = win32::Utf8ToWide(head);
        const LONGLONG seconds = CHttpTime::Parse(text.c_str());
        FILETIME time{};
        const ULONGLONG ticks = static_cast<ULONGLONG>(seconds) * 10000000ull + 116444736000000000ull;
        time.dwLowDateTime = static_cast<DWORD>(ticks);
        time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
        CHttpTime(time).Format();
        break;
    }
    case 3: {
        long code = 0;
        LONGLONG length = -1;
        Lines(head, [&](std::string_view line) {
            const std::string copy(line);
            const bool ended = LANReadReplyHeader(copy.data(), copy.size(), &code, &length);
            if (ended && code < 200)
                abort(); // an interim answer's block taken for the reply's
            if (code < 0 || code > 9999 || length < -1)
                abort();
            return true;
        });
        break;
    }
    case 4: {
        // The request layer's writing of a header field: the name (a short text) and the
        // value (the rest), as the program's settings or a server's answer give them.
        fuzz::Input field(data + 1, size - 1);
        const std::string name = field.Text();
        const std::string value = field.Rest();
        std::string line;
        const bool written = cpr::detail::HeaderLine(name, value, line);
        if (written == (win32::HasLineBreak(name) || win32::HasLineBreak(value)))
            abort(); // a field with a line break is never written, one without always
        if (written && win32::HasLineBreak(line))
            abort();
        break;
    }
    default:
        break;
    }
    return 0;
}
