// The authentication's cryptography: the hexadecimal codec, AES-CBC with the peers' zero
// fill, SHA-1, and challenges and IVs from the secure generator.
#include "LANCrypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

const unsigned char* U(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(LANCrypto, HexCodecReadsPairsInEitherCaseAndDropsAnUnpairedDigit) {
    EXPECT_EQ(LANHexToBytes("0a1B"), Bytes({0x0A, 0x1B}));
    EXPECT_EQ(LANHexToBytes("abc"), Bytes({0xAB}));
    EXPECT_EQ(LANHexToBytes(""), "");
    EXPECT_EQ(LANHexToBytes("0g"), "") << "a text with another character gives no bytes";
    EXPECT_EQ(LANHexToBytes("00zz"), "");
    EXPECT_EQ(LANHexString(Bytes({0x00, 0x7F, 0xFF, 0x0A})), "007fff0a");
    EXPECT_EQ(LANHexToBytes(LANHexString(Bytes({1, 2, 250}))), Bytes({1, 2, 250}));
}

TEST(LANCrypto, AesZeroFillsToWholeBlocksAndAddsAZeroBlockAfterWholeBlocks) {
    const std::string key(32, 'k');
    std::string out;
    unsigned char iv[16] = {};
    EXPECT_EQ(LANAesEncrypt(256, U(key), U(std::string("12345")), 5, iv, out), 16);
    EXPECT_EQ(out.size(), 16u);

    unsigned char iv2[16] = {};
    const std::string block(16, 'p');
    EXPECT_EQ(LANAesEncrypt(256, U(key), U(block), 16, iv2, out), 32);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out.substr(16), std::string(16, '\0')) << "the block after whole blocks stays zero";

    // What it deciphers to: the plaintext and its zero fill.
    unsigned char iv3[16] = {};
    std::string cipher, plain;
    ASSERT_EQ(LANAesEncrypt(256, U(key), U(std::string("1234567")), 7, iv3, cipher), 16);
    const unsigned char zero[16] = {};
    ASSERT_EQ(LANAesDecrypt(U(cipher), 16, 256, U(key), zero, plain), 16);
    EXPECT_EQ(plain, std::string("1234567") + std::string(9, '\0'));

    EXPECT_EQ(LANAesEncrypt(256, nullptr, U(block), 16, iv, out), 0) << "no key";
    EXPECT_EQ(LANAesEncrypt(100, U(key), U(block), 16, iv, out), 0) << "no such key length";
    EXPECT_EQ(LANAesDecrypt(U(cipher), 15, 256, U(key), zero, plain), 0) << "not whole blocks";
    EXPECT_EQ(LANAesDecrypt(U(cipher), 16, 256, nullptr, zero, plain), 0);
}

TEST(LANCrypto, AesMatchesTheStandardVectorAndMovesTheIVOn) {
    // The AES-256-CBC example of NIST SP 800-38A, first block.
    const std::string key = LANHexToBytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const std::string plain = LANHexToBytes("6bc1bee22e409f96e93d7e117393172a");
    std::string ivBytes = LANHexToBytes("000102030405060708090a0b0c0d0e0f");
    unsigned char iv[16];
    memcpy(iv, ivBytes.data(), 16);
    std::string out;
    ASSERT_EQ(LANAesEncrypt(256, U(key), U(plain), 16, iv, out), 32);
    EXPECT_EQ(LANHexString(out.substr(0, 16)), "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
    EXPECT_EQ(LANHexString(std::string(reinterpret_cast<char*>(iv), 16)), "f58c4c04d6e5f1ba779eabfb5f7bfbd6")
        << "the IV holds the last cipher block";
    std::string back;
    ASSERT_EQ(LANAesDecrypt(U(out), 16, 256, U(key), U(ivBytes), back), 16);
    EXPECT_EQ(back, plain);
}

TEST(LANCrypto, Sha1IsOfTheTextsUtf8) {
    std::string digest;
    ASSERT_TRUE(LANSha1Digest(L"abc", digest));
    EXPECT_EQ(LANHexString(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
    ASSERT_TRUE(LANSha1Digest(L"\u00fc", digest));
    EXPECT_EQ(LANHexString(digest), "94a759fd37735430753c7b6b80684306d80ea16e") << "SHA-1 of C3 BC";
    digest = "kept";
    EXPECT_FALSE(LANSha1Digest(L"", digest));
    EXPECT_FALSE(LANSha1Digest(std::wstring(260, L'x').c_str(), digest)) << "no room for the terminator";
    EXPECT_EQ(digest, "kept");
    EXPECT_TRUE(LANSha1Digest(std::wstring(259, L'x').c_str(), digest));
}

TEST(LANCrypto, ChallengesAndIVsAreDrawnAnewEachTime) {
    // Two draws within one second differ: nothing here is seeded by the clock.
    std::set<std::string> ivs;
    std::set<std::wstring> challenges;
    for (int i = 0; i < 64; ++i) {
        unsigned char iv[16];
        ASSERT_EQ(LANMakeIV(iv), 1);
        ivs.insert(std::string(reinterpret_cast<char*>(iv), 16));
        std::wstring c;
        ASSERT_TRUE(LANMakeChallenge(c));
        ASSERT_FALSE(c.empty());
        ASSERT_LE(c.size(), 5u);
        EXPECT_EQ(c.find_first_not_of(L"0123456789"), std::wstring::npos);
        EXPECT_LE(std::stol(c), 32767);
        challenges.insert(c);
    }
    EXPECT_EQ(ivs.size(), 64u);
    EXPECT_GT(challenges.size(), 50u);
    EXPECT_EQ(LANMakeIV(nullptr), 0);
}

} // namespace

namespace {

// A peer's answer to the challenge: the plaintext sealed under the key with a zero IV.
std::string Sealed(const std::string& key, const std::string& plain) {
    unsigned char iv[16] = {};
    std::string out;
    LANAesEncrypt(256, U(key), U(plain), static_cast<int>(plain.size()), iv, out);
    return LANHexString(out);
}

// The client's own sealing of 12345 in a phase where none of the answers reuse it.
const std::string kOwn(32, 'a');
const std::string kOwnIv(32, 'b');

TEST(LANCrypto, APeersAnswerMustCarryTheChallengeAndMore) {
    const std::string key(32, 'k');
    const std::string zeroIv(32, '0');
    EXPECT_EQ(LANReadPeerChallenge(key, Sealed(key, "123459876"), zeroIv, L"12345", kOwn, kOwnIv), "9876");
    EXPECT_EQ(LANReadPeerChallenge(key, Sealed(key, "12345"), zeroIv, L"12345", kOwn, kOwnIv), "")
        << "the challenge alone";
    EXPECT_EQ(LANReadPeerChallenge(key, Sealed(key, "54321987"), zeroIv, L"12345", kOwn, kOwnIv), "")
        << "another challenge";
    EXPECT_EQ(
        LANReadPeerChallenge(std::string(32, 'x'), Sealed(key, "123459876"), zeroIv, L"12345", kOwn, kOwnIv),
        "")
        << "another key";
    EXPECT_EQ(LANReadPeerChallenge(key, Sealed(key, "12345x9876"), zeroIv, L"12345", kOwn, kOwnIv), "")
        << "the number ends at the first other character";
    EXPECT_EQ(LANReadPeerChallenge(key, Sealed(key, "12345678901234567890"), zeroIv, L"12345", kOwn, kOwnIv),
              "")
        << "beyond 64 bits";
    EXPECT_EQ(
        LANReadPeerChallenge(key, Sealed(key, "123459876"), std::string(30, '0'), L"12345", kOwn, kOwnIv), "")
        << "a short IV";
    EXPECT_EQ(LANReadPeerChallenge(key, Sealed(key, "123459876").substr(2), zeroIv, L"12345", kOwn, kOwnIv),
              "")
        << "a cipher text cut short";
    EXPECT_EQ(LANReadPeerChallenge(key, "", zeroIv, L"12345", kOwn, kOwnIv), "");
}

// A peer without the key finds C from the digest (one of 32,768 numbers) and answers with
// the client's own cipher block under an IV of its making: the block decrypts to whatever
// it chose. Such an answer, and one under the client's own IV, prove nothing of the key.
TEST(LANCrypto, AnAnswerThatReflectsTheClientsOwnBlockOrIvIsRefused) {
    const std::string key(32, 'k');
    const std::string challenge = "12345";
    unsigned char iv[16];
    for (int i = 0; i < 16; ++i)
        iv[i] = static_cast<unsigned char>(i * 17 + 3);
    const std::string ownIv = LANHexString(std::string_view(reinterpret_cast<const char*>(iv), 16));
    std::string own;
    ASSERT_EQ(LANAesEncrypt(256, U(key), U(challenge), 5, iv, own), 16);
    const std::string ownHex = LANHexString(own);
    // IV' = IV xor pad(C) xor pad(C + P): the block then decrypts to C followed by P.
    std::string forgedIv = LANHexToBytes(ownIv);
    const std::string wanted = "123459876";
    for (size_t i = 0; i < 16; ++i)
        forgedIv[i] = static_cast<char>(forgedIv[i] ^ (i < challenge.size() ? challenge[i] : 0) ^
                                        (i < wanted.size() ? wanted[i] : 0));
    const std::string forgedIvHex = LANHexString(forgedIv);
    EXPECT_EQ(LANReadPeerChallenge(key, ownHex, forgedIvHex, L"12345", "", ""), "9876")
        << "without the client's own sealing to compare, the forgery reads as an answer";
    EXPECT_EQ(LANReadPeerChallenge(key, ownHex, forgedIvHex, L"12345", ownHex, ownIv), "") << "its own block";
    EXPECT_EQ(LANReadPeerChallenge(key, std::string(32, 'c') + ownHex, forgedIvHex, L"12345", ownHex, ownIv),
              "")
        << "its own block anywhere in the answer";
    unsigned char zero[16] = {};
    std::string sealed;
    ASSERT_EQ(LANAesEncrypt(256, U(key), U(wanted), static_cast<int>(wanted.size()), zero, sealed), 16);
    EXPECT_EQ(LANReadPeerChallenge(key, LANHexString(sealed), std::string(32, '0'), L"12345", ownHex, ownIv),
              "9876")
        << "a true answer, sealed by the peer under its own IV";
    EXPECT_EQ(LANReadPeerChallenge(key, LANHexString(sealed), std::string(32, '0'), L"12345", ownHex,
                                   std::string(32, '0')),
              "")
        << "an answer under the client's own IV";
}

} // namespace
