// MD5 (RFC 1321), for the mail client's authentication, which computes several digests in
// a row with one object: init() before each reuse.
#pragma once

#include "WinTypes.h"

class MD5 {
public:
    MD5() { init(); }

    // The initial state words, a zero count and a clear finalized flag.
    void init();
    void update(const unsigned char* input, unsigned int length);
    // Pads, finishes and marks the digest finalized.
    void finalize();
    // A new 16-byte array (delete[] it); before finalize an empty text that must not be
    // freed.
    unsigned char* raw_digest();
    // A new 33-byte text of 32 hexadecimal digits (delete[] it); null before finalize.
    char* hex_digest();

    // The block transform on the state.
    void transform(const unsigned char block[64]);

private:
    DWORD m_state[4];
    DWORD m_count[2]; // bits, low word first
    unsigned char m_buffer[64];
    unsigned char m_digest[16];
    bool m_finalized;
};
