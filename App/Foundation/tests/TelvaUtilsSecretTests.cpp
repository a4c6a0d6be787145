// Stored secrets (the sealed form, the earlier RC4 form) and the encodings of TelvaUtils.
#include "TelvaUtils.h"

#include "Places.h"
#include "TestEnv.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Seals secrets, opens them again and checks the byte layout, the refusals and the key file behind
// them, then runs the AES, hex and Base64 functions on fixed inputs. Seal and Open wrap the two
// TelvaUtils calls so that a test handles one vector of exactly the stored size, while LegacyValue
// builds the earlier form with OpenSSL alone, independent of the code under test. The state shared
// between the calls of a test is the key file: a successful Seal leaves it in the config folder,
// and later calls depend on its content. The encoding tests need no folder and therefore use no
// fixture.
class StoredSecrets : public telvatest::TelvaTest {
protected:
    std::string KeyFile() const { return win32::Places().config + "/secret.key"; }

    std::vector<BYTE> Seal(const std::string& plain, const char* keyText) {
        // The longest secret of these tests needs 4 + 12 + 998 + 16 = 1030 bytes, and this buffer
        // has to hold them.
        std::vector<BYTE> out(TELVA_SECRET_STORE_MAX);
        DWORD stored = 0;
        EXPECT_TRUE(TelvaUtils::EncryptString(plain.c_str(), out.data(), static_cast<DWORD>(out.size()),
                                              keyText, stored))
            << plain.size();
        // After a refused call stored is 0, so the caller gets an empty vector and not a buffer of
        // zeros.
        out.resize(stored);
        return out;
    }
    static bool Open(const std::vector<BYTE>& value, const char* keyText, std::string& plain) {
        return TelvaUtils::DecryptString(value.data(), static_cast<DWORD>(value.size()), plain, keyText);
    }

    // A value of the earlier form, made with the system library's RC4: "p" and the
    // secret under the MD5 of the key text.
    static std::vector<BYTE> LegacyValue(const std::string& secret, const std::string& keyText) {
        // A library context of its own keeps the legacy provider out of the default context, so
        // loading it here does not make RC4 available to the code under test.
        OSSL_LIB_CTX* lib = OSSL_LIB_CTX_new();
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(lib, "legacy");
        EVP_CIPHER* rc4 = EVP_CIPHER_fetch(lib, "RC4", nullptr);
        std::vector<BYTE> value;
        // Without the provider or the cipher the vector stays empty, which the size check in the
        // test then reports.
        if (rc4) {
            // MD5 yields 16 bytes, which is also the default key length of RC4 in OpenSSL, so no
            // key length has to be set below.
            unsigned char key[16];
            unsigned int keyLength = 0;
            EVP_Digest(keyText.data(), keyText.size(), key, &keyLength, EVP_md5(), nullptr);
            const std::string plain = "p" + secret;
            // RC4 is a stream cipher: the output is as long as the input and no final call is
            // needed.
            value.resize(plain.size());
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            int n = 0;
            EVP_EncryptInit_ex(ctx, rc4, nullptr, key, nullptr);
            EVP_EncryptUpdate(ctx, value.data(), &n, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size()));
            EVP_CIPHER_CTX_free(ctx);
            EVP_CIPHER_free(rc4);
        }
        // The cipher is freed first, then the provider, and the context last, because both were
        // obtained from it.
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
        OSSL_LIB_CTX_free(lib);
        return value;
    }
};

TEST_F(StoredSecrets, SecretsOfEveryLengthComeBack) {
    // 0 and 998 are the two ends of the accepted range.
    for (size_t length : {0, 1, 199, 200, 998}) {
        std::string secret(length, '\0');
        // The characters run from '!' to 'z' and never include a zero byte, which would end the C
        // string handed to EncryptString early.
        for (size_t i = 0; i < length; ++i)
            secret[i] = static_cast<char>('!' + i % 90);
        const std::vector<BYTE> value = Seal(secret, "ann");
        // The overhead is a constant 32 bytes: an empty secret is stored in 32 and one of 998 in
        // 1030.
        ASSERT_EQ(value.size(), 4 + 12 + length + 16);
        EXPECT_EQ(std::string(value.begin(), value.begin() + 4), "TVS2");
        // The old content matters for length 0, where an output left untouched would otherwise
        // look like a correct empty secret.
        std::string plain = "stale";
        ASSERT_TRUE(Open(value, "ann", plain)) << length;
        EXPECT_EQ(plain, secret);
    }
    // 999 characters would need 1031 bytes, which fit here, so the refusal must come from the
    // length limit and not from the room.
    std::vector<BYTE> out(TELVA_SECRET_STORE_MAX + 10);
    DWORD stored = 7;
    EXPECT_FALSE(TelvaUtils::EncryptString(std::string(999, 'x').c_str(), out.data(),
                                           static_cast<DWORD>(out.size()), "ann", stored))
        << "at most 998 bytes";
    // "abc" needs 35 bytes and is offered 34.
    EXPECT_FALSE(TelvaUtils::EncryptString("abc", out.data(), 4 + 12 + 3 + 15, "ann", stored))
        << "a short buffer";
    // stored began as 7, so a refused call does write it and reports nothing stored.
    EXPECT_EQ(stored, 0u);
    EXPECT_NE(Seal("same", "ann"), Seal("same", "ann")) << "a fresh nonce each time";

    struct stat st;
    // The key is made without the caller asking: 32 bytes that only the owner can read and write.
    ASSERT_EQ(stat(KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(StoredSecrets, TheEarlierFormIsReadAndASaveRewritesIt) {
    const std::vector<BYTE> legacy = LegacyValue("s3cret password", "ann");
    ASSERT_EQ(legacy.size(), 16u) << "the legacy provider must be present";
    std::string plain;
    // DecryptString gets no hint which form it is given; the same call reads both.
    ASSERT_TRUE(Open(legacy, "ann", plain));
    EXPECT_EQ(plain, "s3cret password");
    const std::vector<BYTE> saved = Seal(plain, "ann");
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "TVS2");
    std::string again;
    ASSERT_TRUE(Open(saved, "ann", again));
    EXPECT_EQ(again, "s3cret password");

    // RC4 decrypts under a wrong key without complaint and just yields other bytes. The first byte
    // is the only check, which a wrong key would pass about once in 256 times; this fixed pair
    // gives the same answer on each run.
    EXPECT_FALSE(Open(legacy, "bob", plain)) << "under another key text the leading p is gone";
    const std::vector<BYTE> empty = LegacyValue("", "ann");
    ASSERT_TRUE(Open(empty, "ann", plain)) << "one byte: the encrypted p";
    EXPECT_EQ(plain, "");
}

TEST_F(StoredSecrets, AChangedValueAnotherKeyTextOrABadKeyFileGiveFalse) {
    const std::vector<BYTE> value = Seal("token-value", "ann");
    std::string plain;
    // One bit is flipped in each byte behind the mark, 12 + 11 + 16 = 39 bytes, so no change there
    // may go unnoticed.
    for (size_t i = 4; i < value.size(); ++i) {
        std::vector<BYTE> changed = value;
        changed[i] ^= 0x01;
        EXPECT_FALSE(Open(changed, "ann", plain)) << "byte " << i;
    }
    std::vector<BYTE> cut(value.begin(), value.end() - 1);
    EXPECT_FALSE(Open(cut, "ann", plain));
    EXPECT_FALSE(Open(value, "Ann", plain)) << "the key text is bound to the value";
    EXPECT_FALSE(TelvaUtils::DecryptString(value.data(), 0, plain, "ann"));

    // The value was sealed with the key in this file, so from here on it cannot be opened,
    // whatever the key text.
    ASSERT_EQ(unlink(KeyFile().c_str()), 0);
    EXPECT_FALSE(Open(value, "ann", plain)) << "a removed key file";
    { std::ofstream(KeyFile(), std::ios::binary) << "short"; }
    // The temporary stream closed at the end of its statement, so 5 bytes are on disk instead of
    // 32.
    EXPECT_FALSE(Open(value, "ann", plain)) << "a bad key file";
    std::vector<BYTE> out(TELVA_SECRET_STORE_MAX);
    DWORD stored = 0;
    EXPECT_FALSE(TelvaUtils::EncryptString("x", out.data(), static_cast<DWORD>(out.size()), "ann", stored))
        << "a bad key file is never replaced";
    // Replacing the file would make the values sealed with the earlier key unreadable for good, so
    // the refusal must leave its bytes alone.
    std::ifstream in(KeyFile(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "short");
}

TEST(Encodings, AesCbcWithZeroPadding) {
    const BYTE key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    const BYTE start[16] = {0xA0};
    const BYTE data[16] = {'h', 'e', 'l', 'l', 'o', ' ', 'p', 'e', 'e', 'r', ' ', 'x', 'y', 'z', '1', '2'};
    // The calls write the vector back, so they work on a copy and start stays available for
    // decrypting.
    BYTE iv[16];
    memcpy(iv, start, 16);
    std::string one, sixteen, plain;
    EXPECT_EQ(TelvaUtils::AesEncrypt(256, key, data, 1, iv, one), 16);
    EXPECT_EQ(one.size(), 16u);
    EXPECT_EQ(memcmp(iv, one.data(), 16), 0) << "the vector chains on from the last block";
    EXPECT_EQ(TelvaUtils::AesEncrypt(256, key, data, 16, iv, sixteen), 32) << "a whole zero block is added";

    // Decryption has to begin at the same vector and take the messages in the order they were
    // encrypted, because the second one depends on the last block of the first.
    memcpy(iv, start, 16);
    EXPECT_EQ(TelvaUtils::AesDecrypt(reinterpret_cast<const BYTE*>(one.data()), 16, 256, key, iv, plain), 16);
    // Zero padding cannot be told from zeros in the data, so the caller must know the real length.
    EXPECT_EQ(plain, std::string("h") + std::string(15, '\0')) << "the padding stays";
    EXPECT_EQ(TelvaUtils::AesDecrypt(reinterpret_cast<const BYTE*>(sixteen.data()), 32, 256, key, iv, plain),
              32)
        << "the second message decrypts with the chained vector";
    EXPECT_EQ(plain, std::string(reinterpret_cast<const char*>(data), 16) + std::string(16, '\0'));

    // Empty input gives nothing at all, not even a block of padding.
    EXPECT_EQ(TelvaUtils::AesEncrypt(128, key, data, 0, iv, plain), 0);
    EXPECT_EQ(TelvaUtils::AesEncrypt(100, key, data, 4, iv, plain), 0) << "no such key length";
    EXPECT_EQ(TelvaUtils::AesDecrypt(reinterpret_cast<const BYTE*>(one.data()), 15, 256, key, iv, plain), 0)
        << "only whole blocks";
    EXPECT_EQ(TelvaUtils::AesEncrypt(128, key, data, 5, iv, plain), 16);
}

TEST(Encodings, HexAndBase64) {
    EXPECT_EQ(TelvaUtils::HexTextToBytes("0a1B"), std::string("\x0a\x1b", 2));
    // The lengths are spelled out because a literal with \x00 in it would otherwise end there. A
    // separator with no digit before it counts as a zero byte at the start of the text.
    EXPECT_EQ(TelvaUtils::HexTextToBytes(" ab"), std::string("\x00\xab", 2));
    // A separator completes a lone digit, so "a b" becomes 0A 0B, while the line break and the
    // dash between bytes add none.
    EXPECT_EQ(TelvaUtils::HexTextToBytes("a b\r\nff-01"), std::string("\x0a\x0b\xff\x01", 4));
    EXPECT_EQ(TelvaUtils::HexTextToBytes("abc"), std::string("\xab", 1)) << "a last lone digit is no byte";

    // Lengths 0 to 6 pass twice through each remainder of three, and so through no, two and one
    // padding characters.
    struct {
        std::string plain, encoded;
    } rfc4648[] = {{"", ""},
                   {"f", "Zg=="},
                   {"fo", "Zm8="},
                   {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},
                   {"fooba", "Zm9vYmE="},
                   {"foobar", "Zm9vYmFy"}};
    for (const auto& v : rfc4648) {
        std::string encoded, decoded;
        TelvaUtils::Base64Encode(encoded, reinterpret_cast<const BYTE*>(v.plain.data()),
                                 static_cast<int>(v.plain.size()));
        EXPECT_EQ(encoded, v.encoded);
        TelvaUtils::Base64Decode(decoded, v.encoded);
        EXPECT_EQ(decoded, v.plain);
    }
    std::string decoded;
    // decoded is reused from here on: each call replaces its content, or the second result would
    // read "foofoo".
    TelvaUtils::Base64Decode(decoded, "Zm9v=Zm9v");
    EXPECT_EQ(decoded, "foo") << "stops at the first =";
    TelvaUtils::Base64Decode(decoded, "Zm9v\nYmFy");
    EXPECT_EQ(decoded, "foo") << "stops at a line break";
    // One character carries 6 bits, too few for a byte.
    TelvaUtils::Base64Decode(decoded, "Zm9vY");
    EXPECT_EQ(decoded, "foo") << "a trailing group of one character adds nothing";
    // A leading zero byte and bytes above 0x7F show that lengths are counted and signs do no harm.
    const BYTE binary[] = {0x00, 0xFF, 0xFE, 0x80};
    std::string encoded;
    TelvaUtils::Base64Encode(encoded, binary, 4);
    TelvaUtils::Base64Decode(decoded, encoded);
    EXPECT_EQ(decoded, std::string(reinterpret_cast<const char*>(binary), 4));
}

} // namespace
