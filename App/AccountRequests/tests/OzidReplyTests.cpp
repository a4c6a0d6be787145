// The reader of the account service's token replies: the fields of each request, the
// reply that is no token, and bodies that the JSON reader balks at.
#include "OzidAPI.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(OzidReply, ReadsTheFieldsOfEachRequest) {
    OzidTokenReply token;
    EXPECT_EQ(OzidAPIReadReply(true,
                               R"({"access_token":"at-1","token_type":"bearer","refresh_token":"rt-1",)"
                               R"("expires_in":3600,"email":"not read"})",
                               &token),
              OZID_RESULT_OK);
    EXPECT_EQ(token.access_token, CString(L"at-1"));
    EXPECT_EQ(token.refresh_token, CString(L"rt-1"));
    EXPECT_EQ(token.expires_in, 3600);
    EXPECT_TRUE(token.email.IsEmpty()) << "the exchange reads only its own fields";

    OzidTokenReply info;
    EXPECT_EQ(
        OzidAPIReadReply(false, R"({"user_id":42,"email":"ann@example.com","expires_in":"120"})", &info),
        OZID_RESULT_OK);
    EXPECT_EQ(info.user_id, CString(L"42"));
    EXPECT_EQ(info.email, CString(L"ann@example.com"));
    EXPECT_EQ(info.expires_in, 120);
}

TEST(OzidReply, AnExchangeWithoutAnAccessTokenIsABadReply) {
    OzidTokenReply reply;
    bool object = false;
    EXPECT_EQ(
        OzidAPIReadReply(true, R"({"error":"invalid_grant","error_description":"expired"})", &reply, &object),
        OZID_RESULT_BAD_REPLY);
    EXPECT_TRUE(object);
    EXPECT_EQ(reply.error, CString(L"invalid_grant"));
}

TEST(OzidReply, OutlandishBodiesAreBadRepliesOrClampedNeverACrash) {
    struct Case {
        const char* name;
        std::string body;
        int result;
    } cases[] = {
        {"empty", "", OZID_RESULT_BAD_REPLY},
        {"no object", R"(["access_token"])", OZID_RESULT_BAD_REPLY},
        {"cut short", R"({"user_id":)", OZID_RESULT_BAD_REPLY},
        // The JSON reader throws past its nesting limit.
        {"deep nesting", R"({"a":)" + std::string(5000, '[') + std::string(5000, ']') + "}",
         OZID_RESULT_BAD_REPLY},
        {"numbers beyond 64 bits signed",
         R"({"user_id":18446744073709551615,"expires_in":18446744073709551615})", OZID_RESULT_OK},
    };
    for (const Case& c : cases) {
        OzidTokenReply reply;
        bool object = true;
        EXPECT_EQ(OzidAPIReadReply(false, c.body, &reply, &object), c.result) << c.name;
        EXPECT_EQ(object, c.result == OZID_RESULT_OK) << c.name;
    }
    OzidTokenReply reply;
    OzidAPIReadReply(false, R"({"user_id":18446744073709551615,"expires_in":4294967301})", &reply);
    EXPECT_EQ(reply.user_id, CString(L"18446744073709551615"));
    EXPECT_EQ(reply.expires_in, INT_MAX) << "clamped, not cut to its low 32 bits";
    OzidAPIReadReply(false, R"({"expires_in":-9223372036854775808})", &reply);
    EXPECT_EQ(reply.expires_in, INT_MIN);
}

} // namespace
