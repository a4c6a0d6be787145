#include "Sha.h"

#include <cstring>

namespace {

inline DWORD RotateLeft(DWORD x, int n) {
    return (x << n) | (x >> (32 - n));
}
inline DWORD RotateRight(DWORD x, int n) {
    return (x >> n) | (x << (32 - n));
}

inline DWORD BigEndianAt(const BYTE* p) {
    return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) |
           (static_cast<DWORD>(p[2]) << 8) | p[3];
}

inline void PutBigEndian(BYTE* p, ULONGLONG value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<BYTE>(value);
        value >>= 8;
    }
}

const DWORD kSha256Rounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

} // namespace

void Sha1Transform(Sha1Context* context) {
    DWORD w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = BigEndianAt(context->block + 4 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    DWORD a = context->state[0], b = context->state[1], c = context->state[2], d = context->state[3],
          e = context->state[4];
    for (int i = 0; i < 80; ++i) {
        DWORD f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const DWORD t = RotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = t;
    }
    context->state[0] += a;
    context->state[1] += b;
    context->state[2] += c;
    context->state[3] += d;
    context->state[4] += e;
}

void Sha1Digest(BYTE out[20], const BYTE* bytes, DWORD count) {
    Sha1Context context;
    DWORD done = 0;
    for (; count - done >= 64; done += 64) {
        memcpy(context.block, bytes + done, 64);
        Sha1Transform(&context);
    }
    const DWORD rest = count - done;
    memset(context.block, 0, 64);
    if (rest)
        memcpy(context.block, bytes + done, rest);
    context.block[rest] = 0x80;
    // Past 55 bytes the bit count no longer fits this block: one more block carries it.
    if (rest > 55) {
        Sha1Transform(&context);
        memset(context.block, 0, 64);
    }
    PutBigEndian(context.block + 56, static_cast<ULONGLONG>(count) * 8, 8);
    Sha1Transform(&context);
    for (int i = 0; i < 5; ++i)
        PutBigEndian(out + 4 * i, context.state[i], 4);
}

void Sha256Transform(Sha256Context* context) {
    DWORD m[64];
    for (int i = 0; i < 16; ++i)
        m[i] = BigEndianAt(context->data + 4 * i);
    for (int i = 16; i < 64; ++i) {
        const DWORD s0 = RotateRight(m[i - 15], 7) ^ RotateRight(m[i - 15], 18) ^ (m[i - 15] >> 3);
        const DWORD s1 = RotateRight(m[i - 2], 17) ^ RotateRight(m[i - 2], 19) ^ (m[i - 2] >> 10);
        m[i] = m[i - 16] + s0 + m[i - 7] + s1;
    }
    DWORD a = context->state[0], b = context->state[1], c = context->state[2], d = context->state[3],
          e = context->state[4], f = context->state[5], g = context->state[6], h = context->state[7];
    for (int i = 0; i < 64; ++i) {
        const DWORD s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        const DWORD choose = (e & f) ^ (~e & g);
        const DWORD t1 = h + s1 + choose + kSha256Rounds[i] + m[i];
        const DWORD s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        const DWORD majority = (a & b) ^ (a & c) ^ (b & c);
        const DWORD t2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    context->state[0] += a;
    context->state[1] += b;
    context->state[2] += c;
    context->state[3] += d;
    context->state[4] += e;
    context->state[5] += f;
    context->state[6] += g;
    context->state[7] += h;
}

void Sha256Final(Sha256Context* context) {
    if (context->datalen >= 64) { // a full block the caller has not folded in yet
        Sha256Transform(context);
        context->bitlen += 512;
        context->datalen = 0;
    }
    DWORD i = context->datalen;
    context->data[i++] = 0x80;
    if (i > 56) {
        memset(context->data + i, 0, 64 - i);
        Sha256Transform(context);
        memset(context->data, 0, 56);
    } else {
        memset(context->data + i, 0, 56 - i);
    }
    context->bitlen += static_cast<ULONGLONG>(context->datalen) * 8;
    PutBigEndian(context->data + 56, context->bitlen, 8);
    Sha256Transform(context);
}
