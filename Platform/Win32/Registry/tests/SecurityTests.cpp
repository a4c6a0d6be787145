// The process token: the user SID made from the uid, buffer sizes and releases.
#include "Win32.h"

#include "TestEnv.h"

#include <string>

namespace {

// Takes the token calls through the order a program uses: open the process token, ask for the
// size, fetch the user, turn its SID into text, then free the text and close the token. The helper
// runs that whole path and hands back the text, so the first test only sets a uid and compares
// strings. The second makes the calls directly, reading the last error straight after each
// refusal, before another call can replace it.
class Security : public telvatest::TelvaTest {
protected:
    // The string SID of the process user, by the calls a program makes.
    static std::wstring UserSid() {
        HANDLE token = nullptr;
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        DWORD size = 0;
        EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &size));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
            << "the size query fails with 122 and the size needed";
        std::vector<BYTE> buffer(size);
        EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
        LPWSTR text = nullptr;
        // The SID pointer leads into the buffer itself, so the buffer has to outlive this call.
        EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text));
        // Copied before the text is freed; a failed conversion gives an empty string, and
        // LocalFree of null also returns null.
        std::wstring sid = text ? text : L"";
        EXPECT_EQ(LocalFree(text), nullptr);
        EXPECT_TRUE(CloseHandle(token));
        return sid;
    }
};

TEST_F(Security, TheUserSidCarriesTheUidAfterTheMachineWords) {
    win32test::SetTokenUid(1000);
    const std::wstring first = UserSid();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(first.rfind(L"S-1-5-21-", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.rfind(L'-')), L"-1000");
    EXPECT_EQ(UserSid(), first) << "stable for one user";

    win32test::SetTokenUid(1001);
    const std::wstring second = UserSid();
    EXPECT_NE(second, first);
    EXPECT_EQ(second.substr(0, second.rfind(L'-')), first.substr(0, first.rfind(L'-')))
        << "another user of the same machine differs only in the last number";
}

TEST_F(Security, RefusedCallsAndTheirErrors) {
    HANDLE token = nullptr;
    EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    BYTE small[8];
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, small, sizeof(small), &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_GT(size, sizeof(small));
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "only the user is answered";
    EXPECT_TRUE(CloseHandle(token));
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &size)) << "a closed token";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // A SID begins with its revision, which is 1 in a valid one; the 7 here makes it malformed.
    BYTE notASid[16] = {7};
    LPWSTR text = nullptr;
    EXPECT_FALSE(ConvertSidToStringSidW(notASid, &text));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
}

} // namespace
