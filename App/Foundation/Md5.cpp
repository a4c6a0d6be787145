#include "Md5.h"

#include <cstdio>
#include <cstring>

namespace {

inline DWORD RotateLeft(DWORD x, int n) {
    return (x << n) | (x >> (32 - n));
}
inline DWORD F(DWORD x, DWORD y, DWORD z) {
    return (x & y) | (~x & z);
}
inline DWORD G(DWORD x, DWORD y, DWORD z) {
    return (x & z) | (y & ~z);
}
inline DWORD H(DWORD x, DWORD y, DWORD z) {
    return x ^ y ^ z;
}
inline DWORD I(DWORD x, DWORD y, DWORD z) {
    return y ^ (x | ~z);
}

void EncodeLittleEndian(unsigned char* out, const DWORD* in, unsigned int bytes) {
    for (unsigned int i = 0, j = 0; j < bytes; ++i, j += 4) {
        out[j] = static_cast<unsigned char>(in[i]);
        out[j + 1] = static_cast<unsigned char>(in[i] >> 8);
        out[j + 2] = static_cast<unsigned char>(in[i] >> 16);
        out[j + 3] = static_cast<unsigned char>(in[i] >> 24);
    }
}

// The per-step shift amounts and the sine-derived constants of RFC 1321.
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
const DWORD kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

const char kNotFinalized[] = "finalized the digest!";

} // namespace

void MD5::init() {
    m_finalized = false;
    m_count[0] = m_count[1] = 0;
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    memset(m_buffer, 0, sizeof(m_buffer));
    memset(m_digest, 0, sizeof(m_digest));
}

void MD5::update(const unsigned char* input, unsigned int length) {
    if (m_finalized) {
        fprintf(stderr, "MD5::update:  Can't update a finalized digest!\n");
        return;
    }
    if (!input || length == 0)
        return;
    unsigned int index = (m_count[0] >> 3) & 0x3F;
    const DWORD bits = length << 3;
    if ((m_count[0] += bits) < bits)
        ++m_count[1];
    m_count[1] += length >> 29;

    const unsigned int space = 64 - index;
    unsigned int i = 0;
    if (length >= space) {
        memcpy(m_buffer + index, input, space);
        transform(m_buffer);
        for (i = space; i + 63 < length; i += 64)
            transform(input + i);
        index = 0;
    }
    memcpy(m_buffer + index, input + i, length - i);
}

void MD5::finalize() {
    if (m_finalized) {
        fprintf(stderr, "MD5::finalize:  Already finalized this digest!\n");
        return;
    }
    static const unsigned char kPadding[64] = {0x80};
    unsigned char bits[8];
    EncodeLittleEndian(bits, m_count, 8);
    const unsigned int index = (m_count[0] >> 3) & 0x3F;
    const unsigned int padLength = index < 56 ? 56 - index : 120 - index;
    update(kPadding, padLength);
    update(bits, 8);
    EncodeLittleEndian(m_digest, m_state, 16);
    memset(m_buffer, 0, sizeof(m_buffer));
    m_finalized = true;
}

unsigned char* MD5::raw_digest() {
    if (!m_finalized) {
        fprintf(stderr, "MD5::raw_digest:  Can't get digest if you haven't %s\n", kNotFinalized);
        static unsigned char empty[1] = {0};
        return empty;
    }
    unsigned char* digest = new unsigned char[16];
    memcpy(digest, m_digest, 16);
    return digest;
}

char* MD5::hex_digest() {
    if (!m_finalized) {
        fprintf(stderr, "MD5::hex_digest:  Can't get digest if you haven't %s\n", kNotFinalized);
        return nullptr;
    }
    static const char kDigits[] = "0123456789abcdef";
    char* text = new char[33];
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[m_digest[i] >> 4];
        text[2 * i + 1] = kDigits[m_digest[i] & 0xF];
    }
    text[32] = '\0';
    return text;
}

void MD5::transform(const unsigned char block[64]) {
    DWORD x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = static_cast<DWORD>(block[4 * i]) | (static_cast<DWORD>(block[4 * i + 1]) << 8) |
               (static_cast<DWORD>(block[4 * i + 2]) << 16) | (static_cast<DWORD>(block[4 * i + 3]) << 24);
    DWORD a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int step = 0; step < 64; ++step) {
        DWORD f;
        int k;
        if (step < 16) {
            f = F(b, c, d);
            k = step;
        } else if (step < 32) {
            f = G(b, c, d);
            k = (5 * step + 1) % 16;
        } else if (step < 48) {
            f = H(b, c, d);
            k = (3 * step + 5) % 16;
        } else {
            f = I(b, c, d);
            k = (7 * step) % 16;
        }
        const DWORD next = b + RotateLeft(a + f + kSine[step] + x[k], kShift[step]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    memset(x, 0, sizeof(x));
}
