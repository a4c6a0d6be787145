// The mail client's pieces that need no server: the reply reader, the keyword test, the
// encodings, the two digest sign-in answers and the error texts.
#include "Smtp.h"

#include <gtest/gtest.h>

namespace {

TEST(SmtpReply, TheLastLineIsTheFirstCompleteOneWithABlankAfterItsCode) {
    struct Case {
        const char* text;
        bool complete;
        int code;
    } const cases[] = {
        {"220 ready\r\n", true, 220},
        {"250-mail.test\r\n250-AUTH LOGIN\r\n250 HELP\r\n", true, 250},
        {"250-mail.test\r\n250-AUTH LOGIN\r\n", false, 0}, // continuation lines only
        {"250 HEL", false, 0},                             // the last line is not complete
        {"250\r\n", true, 250},                            // three digits alone
        {"25\r\n", false, 0},
        {"2x0 oops\r\n", false, 0},
        {"hello\r\n554 go away\r\n", true, 554}, // a line that is not a reply is passed over
        {"235 ok\r\n334 more\r\n", true, 235},   // the first complete one counts
        {"", false, 0},
    };
    for (const Case& c : cases) {
        int code = 0;
        EXPECT_EQ(smtp::FindReplyEnd(c.text, code), c.complete) << c.text;
        if (c.complete)
            EXPECT_EQ(code, c.code) << c.text;
    }
}

TEST(SmtpReply, KeywordsStandAfterABlankHyphenOrEqualsSignAndBeforeABlankEqualsSignOrLineEnd) {
    struct Case {
        const char* reply;
        const char* keyword;
        bool found;
    } const cases[] = {
        {"250-AUTH LOGIN PLAIN\r\n250 HELP\r\n", "AUTH", true},
        {"250-AUTH LOGIN PLAIN\r\n250 HELP\r\n", "LOGIN", true},
        {"250-AUTH LOGIN PLAIN\r\n250 HELP\r\n", "PLAIN", true}, // before CR LF
        {"250-AUTH=LOGIN\r\n250 HELP\r\n", "LOGIN", true},
        {"250-AUTH=LOGIN\r\n250 HELP\r\n", "AUTH", true},
        {"250-auth login\r\n", "LOGIN", true}, // without regard to case
        {"250-AUTH XLOGINX\r\n", "LOGIN", false},
        {"250-AUTH LOGINS\r\n", "LOGIN", false},
        {"250-AUTHX LOGIN\r\n", "AUTH", false},
        {"250-STARTTLS\r\n250 HELP\r\n", "STARTTLS", true},
        {"AUTH LOGIN\r\n", "AUTH", false}, // never at the very start
        {"250 X LOGIN", "LOGIN", false},   // nor at the very end
        {"250 X LOGIN\r", "LOGIN", false}, // CR without LF
        {"250 CRAM-MD5\r\n", "CRAM-MD5", true},
        {"250 DIGEST-MD5 CRAM-MD5\r\n", "MD5", true}, // a hyphen opens a word too
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSmtp::HasKeyword(c.reply, c.keyword), c.found) << c.reply << " / " << c.keyword;
}

TEST(SmtpEncodings, Base64AndTheChallengeDecoderAgreeAndTheDecoderStopsAtPaddingOrAStranger) {
    EXPECT_EQ(smtp::Base64Encode(""), "");
    EXPECT_EQ(smtp::Base64Encode("f"), "Zg==");
    EXPECT_EQ(smtp::Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(smtp::Base64Encode("foo"), "Zm9v");
    EXPECT_EQ(smtp::Base64Encode(std::string("\0ann\0secret", 11)), "AGFubgBzZWNyZXQ=");
    EXPECT_EQ(smtp::DecodeChallenge("334 " + smtp::Base64Encode("<1.2@x>") + "\r\n"), "<1.2@x>");
    EXPECT_EQ(smtp::DecodeChallenge("334 Zm9v=Zm9v\r\n"), "foo");
    EXPECT_EQ(smtp::DecodeChallenge("334 Zm9v Zm9v\r\n"), "foo");
    EXPECT_EQ(smtp::DecodeChallenge("334"), "");
}

TEST(SmtpSignIn, CramMd5AnswersTheVectorOfItsRfcAndKeysALongPasswordByItsDigest) {
    EXPECT_EQ(smtp::CramMd5Answer("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
              "tim b913a602c7eda7a495b4e6e7334d3890");
    // 65 bytes: past the block, the key is the password's MD5 (Python's hmac does the same).
    EXPECT_EQ(smtp::CramMd5Answer("u", std::string(65, 'p'), "<x@y>"), "u 2b0d494a5bebdbe40b08283beac10924");
}

TEST(SmtpSignIn, DigestMd5AnswersAsThePythonReferenceAndRefusesAChallengeWithoutItsNonce) {
    const std::string challenge = "realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\","
                                  "algorithm=md5-sess,charset=utf-8";
    // The response Python's hashlib gives for the same user, realm, password, nonce, cnonce
    // ("%x" of the time 1700000000) and digest-uri.
    EXPECT_EQ(
        smtp::DigestMd5Answer("chris", "secret", challenge, "127.0.0.1", 1700000000),
        "charset=utf-8,username=\"chris\",realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",nc=00000001,"
        "cnonce=\"6553f100\",digest-uri=\"smtp/"
        "127.0.0.1\",response=7f32db35e09fc4deeed85516c009cd2c,qop=auth");
    // Without a realm the answer names none.
    const std::string noRealm = smtp::DigestMd5Answer("chris", "secret", "nonce=\"n1\"", "10.0.0.1", 0x10);
    EXPECT_EQ(noRealm.find("realm"), std::string::npos) << noRealm;
    EXPECT_NE(noRealm.find(",nonce=\"n1\",nc=00000001,cnonce=\"10\",digest-uri=\"smtp/10.0.0.1\""),
              std::string::npos)
        << noRealm;
    for (const char* bad : {"realm=\"r\",qop=\"auth\"", "nonce=\"unclosed", "nonce=\"n\",realm=\"unclosed"}) {
        try {
            smtp::DigestMd5Answer("u", "p", bad, "127.0.0.1", 1);
            ADD_FAILURE() << bad << " was answered";
        } catch (const ECSmtp& e) {
            EXPECT_EQ(e.GetErrorNum(), 207) << bad;
        }
    }
}

TEST(SmtpHeader, TheDateHasItsWeekdayTwoDigitFieldsAndItsZone) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 8;
    t.tm_min = 9;
    t.tm_sec = 10;
    t.tm_wday = 2;
    EXPECT_EQ(smtp::FormatDate(t, 3600), "Tue, 05 Mar 2024 08:09:10 +0100");
    EXPECT_EQ(smtp::FormatDate(t, -(5 * 3600 + 30 * 60)), "Tue, 05 Mar 2024 08:09:10 -0530");
    EXPECT_EQ(smtp::FormatDate(t, 0), "Tue, 05 Mar 2024 08:09:10 +0000");
}

TEST(SmtpHeader, SubjectsAndNamesKeepToOneLineAndASubjectPastAsciiIsOneEncodedWord) {
    EXPECT_EQ(smtp::EncodeSubject("Hi\r\nBcc: x"), "Hi  Bcc: x");
    EXPECT_EQ(smtp::EncodeSubject("Grüße"), "=?utf-8?B?R3LDvMOfZQ==?=");
    EXPECT_EQ(smtp::EncodeSubject(""), "");
    EXPECT_EQ(smtp::OneHeaderLine("ann\nsmith\r"), "ann smith ");
}

TEST(SmtpBody, ALineThatBeginsWithADotGetsOneMoreAtTheStartAndAfterEachLineBreak) {
    EXPECT_EQ(smtp::DotStuff("."), "..");
    EXPECT_EQ(smtp::DotStuff("a\r\n.\r\nb"), "a\r\n..\r\nb");
    EXPECT_EQ(smtp::DotStuff("..x\r\n.y"), "...x\r\n..y");
    EXPECT_EQ(smtp::DotStuff("a.b"), "a.b");
    EXPECT_EQ(smtp::DotStuff(""), "");
}

TEST(SmtpBody, ALoneCarriageReturnOrLineFeedGoesOutAsALineBreakAndCannotEndTheMessage) {
    struct Case {
        const char* entry;
        const char* sent;
    } const cases[] = {
        {"a\r.\rMAIL FROM:<x@y>", "a\r\n..\r\nMAIL FROM:<x@y>"},
        {"a\n.\nb", "a\r\n..\r\nb"},
        {"a\r\n.\rb", "a\r\n..\r\nb"},
        {"a\n.\r\nb", "a\r\n..\r\nb"},
        {"a\n\r.", "a\r\n\r\n.."}, // LF then CR: two breaks
        {"x\r", "x\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(smtp::DotStuff(c.entry), c.sent) << ::testing::PrintToString(std::string(c.entry));
}

TEST(SmtpErrors, EachCodeHasItsTextAndOthersTheUndefinedOne) {
    struct Case {
        int code;
        const char* text;
    } const cases[] = {
        {100, "Unable to initialise winsock2"},
        {101, "Wrong version of the winsock2"},
        {102, "Function send() failed"},
        {103, "Function recv() failed"},
        {104, "Function connect failed"},
        {105, "Unable to determine remote server"},
        {106, "Invalid winsock2 socket"},
        {107, "Function hostname() failed"},
        {108, "Function ioctlsocket() failed"},
        {109, "Undefined error id"},
        {201, "Undefined mail sender"},
        {203, "Undefined at least one reciepent"},
        {204, "Undefined user login"},
        {205, "Undefined user password"},
        {206, "Invalid user login or password"},
        {207, "Server returned a bad digest MD5 response"},
        {208, "Unable to determine server name for digest MD5 response"},
        {209, "Undefined recipent mail"},
        {300, "Server returned error after sending MAIL FROM"},
        {301, "Server returned error after sending EHLO"},
        {302, "Server returned error after sending AUTH PLAIN"},
        {303, "Server returned error after sending AUTH LOGIN"},
        {304, "Server returned error after sending AUTH CRAM-MD5"},
        {305, "Server returned error after sending AUTH DIGEST-MD5"},
        {306, "Server returned error after sending MD5 DIGEST"},
        {307, "Server returned error after sending DATA"},
        {309, "Server returned error after sending RCPT TO"},
        {310, "Error in message body"},
        {400, "Server has closed the connection"},
        {402, "Server not responding"},
        {403, "Undefined error id"},
        {406, "Bad login or password"},
        {407, "Undefined xyz SMTP response"},
        {408, "Lack of memory"},
        {409, "time() error"},
        {413, "Server returned error after sending STARTTLS"},
        {414, "SSL problem"},
        {416, "The STARTTLS command is not supported by the server"},
        {417, "AUTH LOGIN is not supported by the server"},
        {0, "Undefined error id"},
        {308, "Undefined error id"},
        {999, "Undefined error id"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ECSmtp(c.code).ErrorText(), c.text) << c.code;
}

TEST(SmtpMessage, AnAddressWithALineBreakIsRefusedAsItIsAdded) {
    CSmtp mail;
    EXPECT_EQ(mail.LocalHostName().empty(), false);
    for (const char* bad : {static_cast<const char*>(nullptr), "c@z>\r\nRCPT TO:<d@z", "a@b\n"}) {
        try {
            mail.AddRecipient(bad);
            ADD_FAILURE() << (bad ? bad : "null") << " was taken";
        } catch (const ECSmtp& e) {
            EXPECT_EQ(e.GetErrorNum(), 209);
        }
    }
    mail.SetDefaultXMailer();
    EXPECT_EQ(mail.m_sXMailer, "Telva");
}

} // namespace
