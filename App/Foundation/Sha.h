// SHA-1 and SHA-256 (FIPS 180-4): SHA-1 for the identifiers sent to the NAS, SHA-256 for
// the code challenge of the browser sign-in.
#pragma once

#include "WinTypes.h"

// One SHA-1 block and the state it is folded into.
struct Sha1Context {
    DWORD state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    BYTE block[64] = {};
};

// The SHA-1 digest of `count` bytes into `out` (20 bytes).
void Sha1Digest(BYTE out[20], const BYTE* bytes, DWORD count);
// Folds the context's block into its state.
void Sha1Transform(Sha1Context* context);

// A SHA-256 computation fed byte by byte: the caller appends bytes to the block, calls
// Sha256Transform on each full block (then clears the count and adds 512 to the bits),
// and Sha256Final at the end. A new context holds the initial state.
struct Sha256Context {
    BYTE data[64] = {};
    DWORD datalen = 0;    // bytes in the block
    ULONGLONG bitlen = 0; // message bits of the blocks already transformed
    DWORD state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
};

// Folds the context's block into its state.
void Sha256Transform(Sha256Context* context);
// The padding and the last transforms; the digest is then the state written big-endian
// (32 bytes).
void Sha256Final(Sha256Context* context);
