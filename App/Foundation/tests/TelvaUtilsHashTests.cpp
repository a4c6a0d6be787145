// The program's own digests against the published vectors (and the system's crypto
// library for the padding lengths), and the identifiers built on them.
#include "Md5.h"
#include "Sha.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Debug.h"
#include "MachineRecord.h"
#include "Security.h"
#include "TestEnv.h"

#include <openssl/evp.h>

#include <memory>
#include <string>

namespace {

std::string Hex(const BYTE* bytes, size_t count) {
    return TelvaUtils::BytesToHex(std::string(reinterpret_cast<const char*>(bytes), count));
}

std::string Md5Hex(const std::string& data) {
    MD5 md5;
    md5.update(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned>(data.size()));
    md5.finalize();
    std::unique_ptr<char[]> hex(md5.hex_digest());
    return hex.get();
}

std::string Sha1Hex(const std::string& data) {
    BYTE digest[20];
    Sha1Digest(digest, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    return Hex(digest, 20);
}

// Fed byte by byte, as the browser sign-in does.
std::string Sha256Hex(const std::string& data) {
    Sha256Context context;
    for (unsigned char c : data) {
        context.data[context.datalen++] = c;
        if (context.datalen == 64) {
            Sha256Transform(&context);
            context.bitlen += 512;
            context.datalen = 0;
        }
    }
    Sha256Final(&context);
    BYTE digest[32];
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b)
            digest[4 * i + b] = static_cast<BYTE>(context.state[i] >> (24 - 8 * b));
    return Hex(digest, 32);
}

std::string Reference(const EVP_MD* md, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr), 1);
    return Hex(digest, length);
}

TEST(Digests, PublishedVectors) {
    const std::string million(1000000, 'a');
    struct {
        std::string data, md5, sha1, sha256;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million, "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(Md5Hex(v.data), v.md5) << v.data.size();
        EXPECT_EQ(Sha1Hex(v.data), v.sha1) << v.data.size();
        EXPECT_EQ(Sha256Hex(v.data), v.sha256) << v.data.size();
    }
    EXPECT_EQ(Md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Digests, EveryLengthAroundThePaddingBlock) {
    for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129}) {
        std::string data(length, '\0');
        for (size_t i = 0; i < length; ++i)
            data[i] = static_cast<char>(i * 7 + 3);
        EXPECT_EQ(Md5Hex(data), Reference(EVP_md5(), data)) << length;
        EXPECT_EQ(Sha1Hex(data), Reference(EVP_sha1(), data)) << length;
        EXPECT_EQ(Sha256Hex(data), Reference(EVP_sha256(), data)) << length;
    }
}

TEST(Digests, Md5MisuseHasNoEffect) {
    MD5 md5;
    EXPECT_EQ(md5.hex_digest(), nullptr) << "no digest before finalize";
    EXPECT_EQ(md5.raw_digest()[0], 0) << "an empty text before finalize";
    md5.update(reinterpret_cast<const unsigned char*>("abc"), 3);
    md5.finalize();
    md5.finalize();
    md5.update(reinterpret_cast<const unsigned char*>("x"), 1);
    std::unique_ptr<char[]> hex(md5.hex_digest());
    EXPECT_STREQ(hex.get(), "900150983cd24fb0d6963f7d28e17f72")
        << "a second finalize and a late update change nothing";
    std::unique_ptr<unsigned char[]> raw(md5.raw_digest());
    EXPECT_EQ(raw[0], 0x90);
    md5.init();
    md5.update(reinterpret_cast<const unsigned char*>("a"), 1);
    md5.finalize();
    hex.reset(md5.hex_digest());
    EXPECT_STREQ(hex.get(), "0cc175b9c0f1b6a831c399e269772661") << "init makes the object reusable";
}

class Identifiers : public telvatest::TelvaTest {};

TEST_F(Identifiers, HashValuesIgnoreCaseAndAppend) {
    std::string out;
    ASSERT_TRUE(TelvaUtils::CreateHashValue(L"Share/Folder", out));
    EXPECT_EQ(out, Sha1Hex("share/folder"));
    std::string upper;
    ASSERT_TRUE(TelvaUtils::CreateHashValue(L"SHARE/FOLDER", upper));
    EXPECT_EQ(upper, out);
    ASSERT_TRUE(TelvaUtils::CreateHashValue(L"other", out));
    EXPECT_EQ(out.size(), 80u) << "the second hash is appended";
    EXPECT_FALSE(TelvaUtils::CreateHashValue(L"", out));
    EXPECT_FALSE(TelvaUtils::CreateHashValue(CString(L'x', 260), out)) << "more than 259 bytes";

    char random[101] = {};
    ASSERT_TRUE(TelvaUtils::CreateRandomHashValue(random, 100));
    const std::string text(random, 100);
    EXPECT_EQ(text.substr(40, 40), text.substr(0, 40));
    EXPECT_EQ(text.substr(80, 20), text.substr(0, 20));
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
    char again[8];
    ASSERT_TRUE(TelvaUtils::CreateRandomHashValue(again, 8));
    EXPECT_FALSE(TelvaUtils::CreateRandomHashValue(nullptr, 8));
}

TEST_F(Identifiers, LoginIdentifiers) {
    win32test::CaptureDebugOutput(true);
    SetTelvaDebugMask(0xFFFFFFFF);

    const CString appOnly = TelvaUtils::CreateTelvaLoginUID(L"");
    EXPECT_EQ(std::string(win32::WideToUtf8(appOnly.GetString())), Sha1Hex(TELVA_APPLICATION_ID));
    const CString withText = TelvaUtils::CreateTelvaLoginUID(L"pc-01");
    EXPECT_EQ(std::string(win32::WideToUtf8(withText.GetString())),
              Sha1Hex(std::string(TELVA_APPLICATION_ID) + "pc-01"));
    EXPECT_FALSE(TelvaUtils::CreateTelvaLoginUID(CString(L'x', 235)).IsEmpty());
    EXPECT_TRUE(TelvaUtils::CreateTelvaLoginUID(CString(L'x', 236)).IsEmpty()) << "more than 235 bytes";

    win32test::SetTokenUid(1000);
    CString first, second, third;
    ASSERT_TRUE(TelvaUtils::CreateNRXLoginUID3(first, L"Ann")) << "no adapter: a random machine block";
    EXPECT_EQ(first.GetLength(), 40);
    win32test::SetTokenUid(1001);
    ASSERT_TRUE(TelvaUtils::CreateNRXLoginUID3(second, L"Ann"));
    EXPECT_NE(second, first) << "another Windows user of the same machine";

    win32::AdapterRecord wired;
    wired.name = "eth0";
    wired.mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    win32test::MachineRecordForTest().adapters = std::vector<win32::AdapterRecord>{wired};
    ASSERT_TRUE(TelvaUtils::CreateNRXLoginUID3(first, L"Ann"));
    ASSERT_TRUE(TelvaUtils::CreateNRXLoginUID3(third, L"ANN"));
    EXPECT_EQ(first, third) << "with an adapter the identifier is stable and ignores the text's case";
    CString sid;
    ASSERT_TRUE(TelvaUtils::GetUserSidString(sid));
    std::string expected = win32::WideToUtf8(sid.GetString()) + "ann";
    expected.append("\x02\x11\x22\x33\x44\x55\0\0", 8);
    EXPECT_EQ(std::string(win32::WideToUtf8(first.GetString())), Sha1Hex(expected));
    EXPECT_FALSE(TelvaUtils::CreateNRXLoginUID3(third, L""));

    std::wstring logged;
    for (const auto& line : win32test::DebugOutput())
        logged += line;
    EXPECT_NE(logged.find(L"TelvaUtils::CreateNRXLoginUID3 (create uid successfully)(" +
                          std::wstring(first.Left(8).GetString())),
              std::wstring::npos);
    for (const CString& id : {first, second, withText})
        EXPECT_EQ(logged.find(id.Mid(8).GetString()), std::wstring::npos)
            << "an identifier is logged only by its start";
    SetTelvaDebugMask(0x0003);
}

} // namespace
