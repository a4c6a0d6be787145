// The mail client's reading of what an SMTP server sends: the reply reader over the text
// as it arrives in pieces (the first byte sets the piece size), the keyword test of EHLO
// replies, and the challenge decoder with the two digest answers made from what it gives.
#include "FuzzSupport.h"

#include "Smtp.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const size_t piece = in.Byte() % 64 + 1;
    const std::string text = in.Rest();
    std::string gathered;
    int code = -1;
    bool complete = false;
    for (size_t at = 0; at < text.size() && !complete; at += piece) {
        gathered.append(text, at, piece);
        complete = smtp::FindReplyEnd(gathered, code);
    }
    if (complete && (code < 0 || code > 999))
        abort(); // a code that is not three digits
    for (const char* keyword : {"AUTH", "LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5", "STARTTLS"})
        (void)CSmtp::HasKeyword(text, keyword);
    const std::string challenge = smtp::DecodeChallenge(text);
    if (challenge.size() > text.size())
        abort(); // Base64 never decodes to more than it reads
    (void)smtp::CramMd5Answer("ann", "secret", challenge);
    try {
        (void)smtp::DigestMd5Answer("ann", "secret", challenge, "127.0.0.1", 1700000000);
    } catch (const ECSmtp& e) {
        if (e.GetErrorNum() != 207)
            abort();
    }
    return 0;
}
