#include "VAesCbc.h"

#include <openssl/evp.h>

#include <memory>

namespace {

const EVP_CIPHER* CbcCipher(int bits) {
    switch (bits) {
    case 128:
        return EVP_aes_128_cbc();
    case 192:
        return EVP_aes_192_cbc();
    case 256:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

bool VAesCbcBlocks(bool encrypt, int bits, const unsigned char* key, const unsigned char* iv,
                   const unsigned char* in, int count, unsigned char* out) {
    const EVP_CIPHER* cipher = CbcCipher(bits);
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx || count < 0 || count % 16)
        return false;
    int written = 0, last = 0;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return false;
    if (count > 0 && EVP_CipherUpdate(ctx.get(), out, &written, in, count) != 1)
        return false;
    return EVP_CipherFinal_ex(ctx.get(), out + written, &last) == 1 && written + last == count;
}
