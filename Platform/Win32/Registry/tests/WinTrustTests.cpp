// The file trust check: a file in the platform's signed form is trusted only when its
// signature covers exactly its bytes and its signer chains to a trusted root, each failure
// with its own answer; the signer's certificate is read back from the verify's state.
#include "Win32.h"

#include "MachineRecord.h"
#include "PathMap.h"
#include "SignedFile.h"
#include "TestEnv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using telvatest::TestSigners;

// Builds signed files with throwaway signers, writes them to a scratch folder and compares the
// verdict of WinVerifyTrust with the one expected. A signed file is the program's bytes, then a
// DER signature, then a 16-byte trailer that holds the signature's length, and the tests damage or
// swap one of these parts at a time. Setup makes the test CA the trusted root, which the verdicts
// depend on. The verify helper runs a verify and its matching close as a pair, so whatever a test
// needs from the state is copied out in between.
class WinTrust : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_folder = ScratchFolder("signers");
        ASSERT_TRUE(telvatest::MakeTestSigners(m_folder, m_signers)) << "openssl made the test signers";
        // Replaces the whole list, so a signer passes only by chaining to the test CA. Setup runs
        // before each test, so a test may empty the list without affecting the next.
        win32test::MachineRecordForTest().trustedRootFiles = {m_signers.caFile};
    }
    // The file's path in Windows form, holding `bytes`.
    std::wstring Write(const std::string& name, const std::string& bytes) {
        const std::string path = ScratchFolder("files") + "/" + name;
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // the path is used. Opening truncates, so one name can serve case after case.
        std::ofstream(path, std::ios::binary) << bytes;
        return win32::PosixToWindowsPath(path);
    }
    // The verdict, and the signer's certificate DER when it was trusted.
    static LONG Verify(const std::wstring& path, std::string* signerDer = nullptr) {
        WINTRUST_FILE_INFO file{sizeof(file), path.c_str(), nullptr, nullptr};
        WINTRUST_DATA data{};
        data.cbStruct = sizeof(data);
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = WTD_REVOKE_NONE;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        // Asks for the state to be kept after the call, which is what the signer is read from; it
        // lasts until the close below.
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        const LONG verdict = WinVerifyTrust(nullptr, &action, &data);
        EXPECT_NE(data.hWVTStateData, nullptr) << "a verify leaves its state, also when it fails";
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
        EXPECT_NE(provider, nullptr);
        CRYPT_PROVIDER_SGNR* signer =
            provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        if (verdict == 0 && signer && signer->csCertChain > 0 && signerDer) {
            const PCCERT_CONTEXT cert = signer->pasCertChain[0].pCert;
            // Copied because the certificate belongs to the verify's state and goes away with the
            // close.
            signerDer->assign(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
        }
        if (verdict != 0)
            EXPECT_EQ(signer, nullptr) << "a file that is not trusted has no signer to read";
        // The close takes the same structure, since that carries the state handle, and it runs for
        // failed verdicts too.
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
        EXPECT_EQ(data.hWVTStateData, nullptr);
        return verdict;
    }
    std::string Signed(const std::string& bytes, const telvatest::TestSigner& signer) {
        const std::string file = telvatest::SignedFile(m_folder, bytes, signer);
        // An ASSERT needs a function returning void, so a failure is recorded here and the empty
        // string goes on to the caller.
        EXPECT_FALSE(file.empty());
        return file;
    }

    std::string m_folder;
    TestSigners m_signers;
};

TEST_F(WinTrust, EachWayAFileFallsShortHasItsOwnAnswer) {
    const std::string installer(200000, 'M');
    const std::string good = Signed(installer, m_signers.publisher);
    std::string changed = good;
    // Offset 1000 lies within the installer's 200000 bytes, so the signature stays intact and only
    // the digest differs.
    changed[1000] ^= 0x01;
    std::string longer = good, shorter = good;
    // The length fills the last 8 bytes, lowest byte first. One more makes the signature start at
    // the installer's last 'M'; one less cuts off its first byte.
    longer[good.size() - 8] += 1; // the trailer's length one more than the signature's
    shorter[good.size() - 8] -= 1;
    std::string huge = good;
    // This is the second highest byte of the length, so the value becomes at least 127 * 2^48 yet
    // stays positive as a signed 64-bit number.
    huge[good.size() - 2] = '\x7f';
    // The trailer is found from the end of the file, so a byte put in front leaves the signature
    // readable and fails on the digest instead. The case with only a trailer claims a signature of
    // 1 byte with nothing before it; its size of 16 is given because the literal holds zero bytes.
    const struct {
        const char* what;
        std::string bytes;
        LONG verdict;
    } cases[] = {
        {"signed by a signer the CA issued", good, 0},
        {"another maker the CA issued", Signed(installer, m_signers.otherMaker), 0},
        {"unsigned", installer, TRUST_E_NOSIGNATURE},
        {"empty", "", TRUST_E_NOSIGNATURE},
        {"only a trailer", std::string("TLVASIG1\x01\0\0\0\0\0\0\0", 16), TRUST_E_NOSIGNATURE},
        {"one byte of the installer changed", changed, TRUST_E_BAD_DIGEST},
        {"a byte added before the signature", std::string("x") + good, TRUST_E_BAD_DIGEST},
        {"the trailer's length one too long", longer, TRUST_E_NOSIGNATURE},
        {"the trailer's length one too short", shorter, TRUST_E_NOSIGNATURE},
        {"a length beyond the file", huge, TRUST_E_NOSIGNATURE},
        {"a self-signed stranger", Signed(installer, m_signers.stranger), CERT_E_UNTRUSTEDROOT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Verify(Write("Telva-Setup.exe", c.bytes)), c.verdict);
    }
    // A root that is no longer trusted trusts nothing it issued.
    win32test::MachineRecordForTest().trustedRootFiles.clear();
    // The same bytes passed as the first case, so only the root list can have changed the answer.
    EXPECT_EQ(Verify(Write("Telva-Setup.exe", good)), CERT_E_UNTRUSTEDROOT);
}

TEST_F(WinTrust, TheSignerIsReadFromTheVerifiedState) {
    const std::wstring path = Write("Telva-Setup.exe", Signed("MZ installer", m_signers.publisher));
    std::string der;
    ASSERT_EQ(Verify(path, &der), 0);
    const std::string pem = telvatest::signedfile::Slurp(m_signers.publisher.certFile);
    // The DER read back is the publisher's certificate: its fingerprint.
    const std::string derFile = m_folder + "/read.der";
    std::ofstream(derFile, std::ios::binary) << der;
    ASSERT_TRUE(telvatest::signedfile::Run("openssl x509 -inform DER -in '" + derFile + "' -out '" +
                                           m_folder + "/read.pem'"));
    // Comparing fingerprints ties the result to the certificate itself, not to how its PEM text is
    // laid out.
    EXPECT_EQ(telvatest::signedfile::Fingerprint(m_folder + "/read.pem"), m_signers.publisher.sha256);
}

TEST_F(WinTrust, TheSignatureMustCoverEveryByteBeforeItHoweverLongTheFile) {
    // A short file the publisher signed, then two GiB more (a hole, no disk), then that
    // signature: the signed part is longer than a signed 32-bit count holds.
    const std::string signedPart = "MZ a small program the publisher signed";
    const std::string der = telvatest::CmsSignature(m_folder, signedPart, m_signers.publisher);
    ASSERT_FALSE(der.empty());
    const std::string path = ScratchFolder("files") + "/Long-Setup.exe";
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The signed part is 39 bytes, so the signature starts at 2147483648 + 39 = 2147483687. A
    // count that kept only the low 31 bits would come to 39 and digest just the part that was
    // signed. The cast comes before the shift because 1 << 31 does not fit an int.
    const off_t tail = (off_t(1) << 31) + static_cast<off_t>(signedPart.size());
    const std::string rest = der + telvatest::SignatureTrailer(der.size());
    ASSERT_EQ(pwrite(fd, signedPart.data(), signedPart.size(), 0), static_cast<ssize_t>(signedPart.size()));
    ASSERT_EQ(pwrite(fd, rest.data(), rest.size(), tail), static_cast<ssize_t>(rest.size()));
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    // st_blocks counts units of 512 bytes, so this is the space really used. Above 64 MiB the gap
    // was written out in full, and the test is skipped.
    if (st.st_blocks * 512 > (64 << 20))
        GTEST_SKIP() << "the scratch folder's file system keeps no holes";
    EXPECT_EQ(Verify(win32::PosixToWindowsPath(path)), TRUST_E_BAD_DIGEST);
}

TEST_F(WinTrust, OnlyADigestNoCollisionBreaksMakesASignature) {
    const std::string installer(5000, 'M');
    // File, signer and layout are the same in both rounds, so the digest's name alone decides the
    // verdict.
    for (const auto& [md, verdict] :
         {std::pair<const char*, LONG>{"sha1", TRUST_E_BAD_DIGEST}, {"sha512", 0}}) {
        SCOPED_TRACE(md);
        const std::string der = telvatest::CmsSignature(m_folder, installer, m_signers.publisher, md);
        ASSERT_FALSE(der.empty());
        EXPECT_EQ(Verify(Write("Telva-Setup.exe", installer + der + telvatest::SignatureTrailer(der.size()))),
                  verdict);
    }
}

TEST_F(WinTrust, AGivenHandleIsWhatIsJudged) {
    const std::wstring good = Write("Telva-Setup.exe", Signed("MZ installer", m_signers.publisher));
    const std::wstring other = Write("Other.exe", "MZ unsigned");
    HANDLE file =
        CreateFileW(good.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    // A position other than 0 shows two things: the verify still digests from the first byte,
    // since starting at 3 would miss "MZ ", and it puts the position back.
    at.QuadPart = 3;
    ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    // Path and handle disagree on purpose: the path names the unsigned file, the handle the signed
    // one.
    WINTRUST_FILE_INFO info{sizeof(info), other.c_str(), file, nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0) << "the handle's file, not the path's";
    LARGE_INTEGER now{}, zero{};
    // A move of zero from the current position changes nothing and reports where the handle
    // stands.
    ASSERT_TRUE(SetFilePointerEx(file, zero, &now, FILE_CURRENT));
    EXPECT_EQ(now.QuadPart, 3) << "the handle's position is given back";
    CloseHandle(file);
}

TEST_F(WinTrust, ASignatureCarryingOtherBytesOfItsOwnDoesNotCoverTheFile) {
    const std::string installer(5000, 'M');
    // With -nodetach the signature carries its own content and matches that. Checking it against
    // the embedded bytes would succeed, so the verdict has to come from the file's bytes.
    const std::string der =
        telvatest::CmsSignature(m_folder, "MZ the harmless one", m_signers.publisher, "sha256", "-nodetach");
    ASSERT_FALSE(der.empty());
    EXPECT_EQ(Verify(Write("Telva-Setup.exe", installer + der + telvatest::SignatureTrailer(der.size()))),
              TRUST_E_BAD_DIGEST);
}

TEST_F(WinTrust, OtherSubjectsAndActionsAreRefused) {
    GUID other = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // One flipped bit is enough to make another action. The file is missing as well, so the first
    // answer shows that the action is judged before the subject.
    other.Data1 ^= 1;
    WINTRUST_FILE_INFO file{sizeof(file), L"Z:\\nowhere\\missing.exe", nullptr, nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    EXPECT_EQ(WinVerifyTrust(nullptr, &other, &data), TRUST_E_ACTION_UNKNOWN);
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), TRUST_E_SUBJECT_FORM_UNKNOWN) << "a missing file";
    data.pFile = nullptr;
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), TRUST_E_SUBJECT_FORM_UNKNOWN);
    // No verify returned this value, so it has to be turned down without being read through as a
    // pointer.
    EXPECT_EQ(WTHelperProvDataFromStateData(reinterpret_cast<HANDLE>(0x1234)), nullptr);
}

} // namespace
