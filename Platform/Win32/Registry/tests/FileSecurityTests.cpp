// File security: descriptors by path, their SDDL text both ways and changing the DACL.
#include "FileSecurity.h"

#include "FileTestSupport.h"

#include <sys/stat.h>
#include <vector>

namespace {

// Tests how a path's security descriptor goes out as SDDL text and comes back in, which error a
// malformed text gives, and what a path with no descriptor set answers. Two helpers carry most
// checks: Sddl goes from path to descriptor to text, and SetDacl goes from text to descriptor to
// DACL to path, so a test can compare plain strings. The base fixture makes the files. P gives a
// narrow path for POSIX calls such as chmod and stat, and W gives the wide path of the same item
// for the Win32 calls.
class FileSecurity : public filetest::FileTest {
protected:
    // The SDDL text of the parts asked for, as a program reads it; empty on failure.
    static std::wstring Sddl(const std::wstring& path, SECURITY_INFORMATION parts) {
        DWORD needed = 0;
        // The size query must fail with the small-buffer code, so this helper suits existing paths
        // only. For a missing path it would record a test failure, which is why the tests below
        // ask about missing paths directly.
        EXPECT_FALSE(GetFileSecurityW(path.c_str(), parts, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
            << "a size query fails with 122 and the size needed";
        std::vector<BYTE> buffer(needed);
        if (!GetFileSecurityW(path.c_str(), parts, buffer.data(), needed, &needed))
            return {};
        LPWSTR text = nullptr;
        ULONG length = 0;
        EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(buffer.data(), SDDL_REVISION_1,
                                                                         parts, &text, &length));
        // The text stays null when the conversion fails, and a std::wstring cannot be built from
        // null. The copy is taken before LocalFree gives the block back.
        std::wstring out = text ? text : L"";
        // The length answered counts the terminator: "D:NO_ACCESS_CONTROL" has 19 characters and
        // answers 20.
        EXPECT_EQ(length, out.size() + 1);
        LocalFree(text);
        return out;
    }

    // Sets the DACL of an SDDL text on the path, as the local file objects do.
    static DWORD SetDacl(const std::wstring& path, const std::wstring& sddl, SECURITY_INFORMATION extra = 0) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                                  nullptr))
            return GetLastError();
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        EXPECT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
        // SetNamedSecurityInfoW takes its name as a non-const pointer, so it gets a copy of the
        // path that may be written to.
        std::wstring name = path;
        // The code is the return value here, not the last error. Protection flags travel in extra
        // because the ACL has no place for them. A text without a D: part sets a null DACL.
        const DWORD code =
            SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | extra, nullptr,
                                  nullptr, present ? dacl : nullptr, nullptr);
        // The DACL pointer points into the descriptor's own block, so the descriptor is freed only
        // after the call that uses it.
        LocalFree(sd);
        return code;
    }
};

TEST_F(FileSecurity, AnItemWithoutDescriptorAnswersOneFromItsOwnerAndMode) {
    Put(P("f"), "x");
    ASSERT_EQ(::chmod(P("f").c_str(), 0644), 0);
    MakeDir(P("d"));
    const std::wstring file = Sddl(W("f"), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    ASSERT_EQ(file.compare(0, 8, L"O:S-1-5-"), 0) << file;
    // Cuts the SID out from between "O:" and "D:". With "O:S-1-5-21D:", "D:" is at 10, and 10 - 2
    // gives the 8 characters "S-1-5-21". This needs a request without the group, whose part would
    // stand in between.
    const std::wstring owner = file.substr(2, file.find(L"D:") - 2);
    EXPECT_EQ(file, L"O:" + owner + L"D:(A;;FA;;;" + owner + L")(A;;FR;;;WD)");
    EXPECT_EQ(Sddl(W("d"), DACL_SECURITY_INFORMATION),
              L"D:(A;OICI;FA;;;" + owner + L")(A;OICI;0x1200A9;;;WD)")
        << "a folder's entries are inherited";
    // Without a permission bit for others, the entry for WD disappears instead of staying with
    // empty rights.
    ASSERT_EQ(::chmod(P("f").c_str(), 0400), 0);
    EXPECT_EQ(Sddl(W("f"), DACL_SECURITY_INFORMATION), L"D:(A;;0x1200A9;;;" + owner + L")")
        << "read-only for its owner, nothing for others";

    DWORD needed = 0;
    EXPECT_FALSE(GetFileSecurityW(W("missing").c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileSecurity, ADaclSetByTextReadsBackTheSameAndStaysWithTheFile) {
    Put(P("f"), "x");
    // This text was derived from owner and mode, so the round trip also shows that a derived
    // descriptor can be stored as it was read.
    const std::wstring before = Sddl(W("f"), DACL_SECURITY_INFORMATION);
    EXPECT_EQ(SetDacl(W("f"), before), 0u);
    EXPECT_EQ(Sddl(W("f"), DACL_SECURITY_INFORMATION), before) << "the same text leaves the DACL unchanged";

    struct stat st0 {};
    ASSERT_EQ(::stat(P("f").c_str(), &st0), 0);
    // The entries stay in the order given, with the allow entry before the deny entry.
    EXPECT_EQ(SetDacl(W("f"), L"D:(a;;fr;;;wd)(D;;FW;;;S-1-5-32-545)", PROTECTED_DACL_SECURITY_INFORMATION),
              0u);
    EXPECT_EQ(Sddl(W("f"), DACL_SECURITY_INFORMATION), L"D:P(A;;FR;;;WD)(D;;FW;;;BU)")
        << "canonical case, well-known SIDs by alias, the protection kept";
    struct stat st1 {};
    ASSERT_EQ(::stat(P("f").c_str(), &st1), 0);
    EXPECT_EQ(st1.st_mtim.tv_nsec, st0.st_mtim.tv_nsec)
        << "keeping the descriptor never changes the write time";
    EXPECT_EQ(st1.st_mode, st0.st_mode) << "kept, not enforced";

    ASSERT_TRUE(MoveFileExW(W("f").c_str(), W("g").c_str(), 0));
    EXPECT_EQ(Sddl(W("g"), DACL_SECURITY_INFORMATION), L"D:P(A;;FR;;;WD)(D;;FW;;;BU)")
        << "it moves with the file";
    // The request clears the protection set above, and the AI flag of the text does not come back
    // either.
    EXPECT_EQ(SetDacl(W("g"), L"D:AI(A;;FA;;;SY)", UNPROTECTED_DACL_SECURITY_INFORMATION), 0u);
    EXPECT_EQ(Sddl(W("g"), DACL_SECURITY_INFORMATION), L"D:(A;;FA;;;SY)")
        << "an ACL carries its entries only; the protection comes with the request";
    EXPECT_EQ(SetDacl(W("g"), L"D:NO_ACCESS_CONTROL"), 0u);
    EXPECT_EQ(Sddl(W("g"), DACL_SECURITY_INFORMATION), L"D:NO_ACCESS_CONTROL") << "a null DACL";
    EXPECT_EQ(SetDacl(W("missing"), L"D:(A;;FA;;;WD)"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileSecurity, MalformedTextsAreRefused) {
    struct Case {
        const wchar_t* sddl;
        DWORD error;
    };
    // The error tells which level failed: the outline or the DACL flags give the parameter error,
    // an entry's type, flags, rights or number of fields the ACL error, and a bad SID the SID
    // error. "D:(A;;FA;;WD)" has five fields where an entry needs six.
    const Case cases[] = {
        {L"", ERROR_INVALID_PARAMETER},
        {L"X:(A;;FA;;;WD)", ERROR_INVALID_PARAMETER},
        {L"D:(A;;FA;;;WD", ERROR_INVALID_PARAMETER},
        {L"D:Q(A;;FA;;;WD)", ERROR_INVALID_PARAMETER},
        {L"D:(Z;;FA;;;WD)", ERROR_INVALID_ACL},
        {L"D:(A;;QQ;;;WD)", ERROR_INVALID_ACL},
        {L"D:(A;XX;FA;;;WD)", ERROR_INVALID_ACL},
        {L"D:(A;;FA;;WD)", ERROR_INVALID_ACL},
        {L"D:(A;;FA;;;nobody)", ERROR_INVALID_SID},
        {L"O:S-1-x", ERROR_INVALID_SID},
    };
    for (const Case& c : cases) {
        // The pointer starts as non-null so the check below proves that a failure clears it, and
        // the last error is reset so that a code left by the previous case cannot pass.
        PSECURITY_DESCRIPTOR sd = reinterpret_cast<PSECURITY_DESCRIPTOR>(1);
        SetLastError(0);
        EXPECT_FALSE(
            ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, nullptr))
            << c.sddl;
        EXPECT_EQ(GetLastError(), c.error) << c.sddl;
        EXPECT_EQ(sd, nullptr);
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;WD)", 2, &sd, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));

    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAG:SYS:(AU;SA;FA;;;WD)",
                                                                     SDDL_REVISION_1, &sd, nullptr));
    // These start with the opposite of the expected answers, so the checks fail if the call leaves
    // them untouched.
    BOOL present = TRUE, defaulted = TRUE;
    PACL dacl = reinterpret_cast<PACL>(1);
    EXPECT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    EXPECT_FALSE(present) << "no D: part, no DACL (the S: part is read and dropped)";
    EXPECT_EQ(dacl, nullptr);
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &text, nullptr));
    EXPECT_STREQ(text, L"O:BAG:SY");
    LocalFree(text);
    LocalFree(sd);
}

} // namespace
