// The token of a thread: threads never impersonate, so they have none of their own.
#include "ThreadToken.h"

#include "Win32.h"

#include "TestEnv.h"

namespace {

using telvatest::TelvaTest;

TEST_F(TelvaTest, AThreadHasNoTokenOfItsOwn) {
    HANDLE token = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN))
        << "a thread that does not impersonate fails with 1008; its effective token is the process's";
    EXPECT_EQ(token, nullptr);
    EXPECT_FALSE(OpenThreadToken(GetCurrentProcess(), TOKEN_QUERY, TRUE, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "a handle that is no thread";
}

} // namespace
