// AES-CBC over whole blocks without padding, the one cipher pass that the file-access
// library's LAN-peer authentication and the main program's own AES routines share; each
// adds its own fill rule around it.
#pragma once

// 128, 192 or 256-bit keys; `count` a multiple of 16 (0 allowed). False for another key
// length or when OpenSSL refuses.
bool VAesCbcBlocks(bool encrypt, int bits, const unsigned char* key, const unsigned char* iv,
                   const unsigned char* in, int count, unsigned char* out);
