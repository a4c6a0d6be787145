// The LAN-peer authentication's readers of what a peer answers: the challenge answer (hex
// cipher text and IV, decrypted with the folder's key and read as a number that must begin
// with the client's challenge) and the hexadecimal codec under it.
//
// Input: a byte choosing the reader. Row 0: the key (a short text, zero-filled or cut to
// 32 bytes), the client's challenge (a short text), the IV's hex (a short text), then the
// cipher text's hex. Row 1: a hex text.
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
        LANReadPeerChallenge(key, authData, iv, std::wstring(challenge.begin(), challenge.end()));
    // What is handed on as the peer's challenge is digits only.
    if (p.find_first_not_of("0123456789") != std::string::npos)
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

const fuzz::Row kRows[] = {PeerChallenge, Hex};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunRow(kRows, data, size);
    return 0;
}
