/*
 * Two peers prove to one another that they hold the same key, and this code supplies the steps:
 * random numbers, a digest, hex text and AES-CBC over whole 16-byte blocks. LANReadPeerChallenge
 * joins them, decoding the peer's hex, refusing reflected blocks, decrypting and splitting the
 * number it finds. No state is kept between calls; the one value carried on is the caller's IV,
 * which LANAesEncrypt overwrites.
 */
#include "LANCrypto.h"

#include "Text.h"
#include "VAesCbc.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstring>

namespace {

constexpr size_t kDigestTextMax = 260;
constexpr int kBlock = 16;

bool KnownKeyLength(int nKeyBits) {
    return nKeyBits == 128 || nKeyBits == 192 || nKeyBits == 256;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool LANSha1Digest(LPCWSTR lpText, std::string& digest) {
    if (!lpText || !lpText[0])
        return false;
    const std::string utf8 = win32::WideToUtf8(lpText);
    // The limit counts the terminator, so 259 bytes of UTF-8 pass and 260 are refused.
    if (utf8.size() + 1 > kDigestTextMax)
        return false;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLength = 0;
    if (EVP_Digest(utf8.data(), utf8.size(), md, &mdLength, EVP_sha1(), nullptr) != 1)
        return false;
    digest.assign(reinterpret_cast<const char*>(md), mdLength);
    return true;
}

int LANMakeIV(unsigned char* lpIV) {
    if (!lpIV)
        return 0;
    return RAND_bytes(lpIV, LAN_IV_BYTES) == 1 ? 1 : 0;
}

bool LANMakeChallenge(std::wstring& challenge) {
    unsigned char bytes[2];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    // Clearing the top bit of a 16-bit value keeps each number from 0 to 32767 equally likely:
    // bytes FF 10 give 0x7F10, which is 32528.
    const unsigned value = ((static_cast<unsigned>(bytes[0]) << 8) | bytes[1]) & 0x7FFF;
    challenge = std::to_wstring(value);
    return true;
}

std::string LANHexString(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

std::string LANHexToBytes(std::string_view hex) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return {};
        bytes += static_cast<char>((high << 4) | low);
    }
    // The dropped digit must still be a valid one: "abc" gives the byte AB, while "abx" gives
    // nothing.
    if (hex.size() % 2 && HexValue(hex.back()) < 0)
        return {};
    return bytes;
}

int LANAesEncrypt(int nKeyBits, const unsigned char* lpKey, const unsigned char* lpPlain, int length,
                  unsigned char* lpIV, std::string& out) {
    if (!lpKey || !lpIV || length < 0 || (length > 0 && !lpPlain) || !KnownKeyLength(nKeyBits))
        return 0;
    // There is room for at least one block beyond the full ones: 5 bytes give 16, 16 give 32 and 0
    // give 16.
    const int total = (length / kBlock + 1) * kBlock;
    // A whole-block plaintext enciphers as it is; the block after it stays zero.
    const int enciphered = length % kBlock ? total : length;
    std::string plain(static_cast<size_t>(total), '\0');
    if (length > 0)
        memcpy(plain.data(), lpPlain, static_cast<size_t>(length));
    std::string cipher(static_cast<size_t>(total), '\0');
    if (!VAesCbcBlocks(true, nKeyBits, lpKey, lpIV, reinterpret_cast<const unsigned char*>(plain.data()),
                       enciphered, reinterpret_cast<unsigned char*>(cipher.data())))
        return 0;
    // With an empty plaintext nothing was enciphered, so there is no last block, and the copy
    // would start 16 bytes before the buffer.
    if (enciphered > 0)
        memcpy(lpIV, cipher.data() + enciphered - kBlock, kBlock);
    out = std::move(cipher);
    return total;
}

int LANAesDecrypt(const unsigned char* lpCipher, int length, int nKeyBits, const unsigned char* lpKey,
                  const unsigned char* lpIV, std::string& out) {
    if (!lpKey || !lpIV || !lpCipher || length <= 0 || length % kBlock || !KnownKeyLength(nKeyBits))
        return 0;
    std::string plain(static_cast<size_t>(length), '\0');
    if (!VAesCbcBlocks(false, nKeyBits, lpKey, lpIV, lpCipher, length,
                       reinterpret_cast<unsigned char*>(plain.data())))
        return 0;
    out = std::move(plain);
    return length;
}

std::string LANReadPeerChallenge(const std::string& key, const std::string& authData,
                                 const std::string& ivText, const std::wstring& challenge,
                                 const std::string& ownAuthData, const std::string& ownIv) {
    const std::string cipher = LANHexToBytes(authData);
    const std::string iv = LANHexToBytes(ivText);
    if ((key.size() != 16 && key.size() != 24 && key.size() != 32) || iv.size() != LAN_IV_BYTES || cipher.empty())
        return {};
    // The answer must be the peer's own sealing, under an IV of its own: one that reflects
    // the client's block proves nothing of the key.
    if (iv == LANHexToBytes(ownIv))
        return {};
    // Blocks are compared as decoded bytes, so a change of hex case cannot hide a copy. Each
    // aligned block of the answer is held against each of the client's own.
    const std::string own = LANHexToBytes(ownAuthData);
    for (size_t at = 0; at + kBlock <= cipher.size(); at += kBlock)
        for (size_t mine = 0; mine + kBlock <= own.size(); mine += kBlock)
            if (cipher.compare(at, kBlock, own, mine, kBlock) == 0)
                return {};
    std::string plain;
    if (!LANAesDecrypt(reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()),
                       static_cast<int>(key.size() * 8), reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()), plain))
        return {};
    // The zero fill ends the run of digits, so the decrypted block needs no length of its own.
    size_t digits = 0;
    while (digits < plain.size() && plain[digits] >= '0' && plain[digits] <= '9')
        ++digits;
    long long number = 0;
    const auto parsed = std::from_chars(plain.data(), plain.data() + digits, number);
    if (digits == 0 || parsed.ec != std::errc())
        return {};
    // With challenge "123" and plaintext "12345678" the result is "45678". A text no longer than
    // the challenge is refused, because an empty result already means failure.
    const std::string t = std::to_string(number);
    const std::string c = win32::WideToUtf8(challenge);
    if (t.size() <= c.size() || t.compare(0, c.size(), c) != 0)
        return {};
    return t.substr(c.size());
}
