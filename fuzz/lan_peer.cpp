// The LAN-peer authentication's readers of what a peer answers: the challenge answer (hex
// cipher text and IV, decrypted with the folder's key and read as a number that must begin
// with the client's challenge) and the hexadecimal codec under it.
//
// Input: a byte choosing the reader. Row 0: the key (a short text, zero-filled or cut to
// 32 bytes), the client's challenge (a short text), the IV's hex (a short text), then the
// cipher text's hex. Row 1: a hex text. Row 2: the key, the client's challenge, the hex
// of the client's own IV and of its own cipher text (short texts), the answer's IV's hex (a
// short text), then the answer's cipher text's hex.
#include "FuzzSupport.h"

#include "LANCrypto.h"

#include <cstdlib>
#include <string>

namespace {

void PeerChallenge(fuzz::Input& in) {
    std::string key = in.Text();
    key.resize(32, '\0');
    const std::string challenge = in.Text();
    const std::string iv = in.Text();
    const std::string authData = in.Rest();
    const std::string p =
        LANReadPeerChallenge(key, authData, iv, std::wstring(challenge.begin(), challenge.end()), "", "");
    // What is handed on as the peer's challenge is digits only.
    if (p.find_first_not_of("0123456789") != std::string::npos)
        abort();
}

// The answer set against the client's own sealed challenge of the phase: an answer that
// holds one of its blocks, or comes under its IV, never passes.
void AgainstOwn(fuzz::Input& in) {
    std::string key = in.Text();
    key.resize(32, '\0');
    const std::string challenge = in.Text();
    const std::string ownIv = in.Text();
    const std::string own = in.Text();
    const std::string iv = in.Text();
    const std::string authData = in.Rest();
    const std::wstring c(challenge.begin(), challenge.end());
    const std::string p = LANReadPeerChallenge(key, authData, iv, c, own, ownIv);
    if (p.find_first_not_of("0123456789") != std::string::npos)
        abort();
    if (p.empty())
        return;
    const std::string answerIv = LANHexToBytes(iv);
    const std::string answer = LANHexToBytes(authData);
    const std::string mine = LANHexToBytes(own);
    if (!answerIv.empty() && answerIv == LANHexToBytes(ownIv))
        abort();
    for (size_t at = 0; at + 16 <= answer.size(); at += 16)
        for (size_t m = 0; m + 16 <= mine.size(); m += 16)
            if (answer.compare(at, 16, mine, m, 16) == 0)
                abort();
}

void Hex(fuzz::Input& in) {
    const std::string text = in.Rest();
    const std::string bytes = LANHexToBytes(text);
    if (bytes.size() > text.size() / 2)
        abort();
    // Bytes read back in hex are the text's own digits, the dropped odd one aside.
    if (!bytes.empty() && LANHexToBytes(LANHexString(bytes)) != bytes)
        abort();
}

const fuzz::Row kRows[] = {PeerChallenge, Hex, AgainstOwn};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunRow(kRows, data, size);
    return 0;
}
