// The cryptography of the LAN-peer authentication, over OpenSSL's EVP interfaces: the
// challenge and the IVs, SHA-1, the hexadecimal codec and AES-CBC with the zero fill that
// both peers apply. Byte strings are std::string. Every routine is re-entrant.
#pragma once

#include "WinTypes.h"

#include <string>
#include <string_view>

#define LAN_IV_BYTES 16

// The SHA-1 digest (20 bytes) of the text's UTF-8 form, which must fit 260 bytes with its
// terminator; false, with `digest` unchanged, for an empty or longer text.
bool LANSha1Digest(LPCWSTR lpText, std::string& digest);

// Sixteen random bytes from the system's secure generator: 1, or 0 without a buffer or
// when the generator fails.
int LANMakeIV(unsigned char* lpIV);

// A challenge of the authentication: a random number from 0 to 32767 (the range the
// peers read) in decimal, from the secure generator; false when the generator fails.
bool LANMakeChallenge(std::wstring& challenge);

// Two lower-case hexadecimal digits per byte.
std::string LANHexString(std::string_view bytes);
// Every two hexadecimal digits (either case) give one byte, high digit first; an unpaired
// last digit is dropped. A text holding any other character gives no bytes at all, so a
// damaged reply cannot decrypt to something by chance.
std::string LANHexToBytes(std::string_view hex);

// AES-CBC (128, 192 or 256-bit key) of `length` bytes into (length / 16 + 1) * 16 bytes:
// a last partial block is zero-filled before it is enciphered, and whole blocks are
// followed by one block of 16 zero bytes that is not enciphered. `lpIV` (16 bytes) holds
// the last cipher block afterwards, so callers copy it for the wire first. The output
// length, or 0 without a key, with another key length or when OpenSSL fails.
int LANAesEncrypt(int nKeyBits, const unsigned char* lpKey, const unsigned char* lpPlain, int length,
                  unsigned char* lpIV, std::string& out);
// AES-CBC decryption of exactly `length` bytes (a multiple of 16) with the 16-byte IV. The
// output length, or 0 without a key, for another length or when OpenSSL fails.
int LANAesDecrypt(const unsigned char* lpCipher, int length, int nKeyBits, const unsigned char* lpKey,
                  const unsigned char* lpIV, std::string& out);

// The peer's challenge P from its answer to a first phase: the hexadecimal cipher text and
// IV decrypt, with the key (16, 24 or 32 bytes), to a number whose decimal text begins with the
// challenge C and goes on; what follows C is P. Empty when the answer is anything else,
// and when it holds a cipher block of the client's own sealed challenge (`ownAuthData`,
// `ownIv`, in hex) or comes under the client's own IV: a peer without the key can answer
// with the client's own block and an IV of its making, which decrypts to whatever it
// chose, once it has found C from the digest (one of 32,768 numbers).
std::string LANReadPeerChallenge(const std::string& key, const std::string& authData, const std::string& iv,
                                 const std::wstring& challenge, const std::string& ownAuthData,
                                 const std::string& ownIv);
