// Mail addresses to outgoing-mail settings: the address check and split, the provider
// list beside the program and its reader.
#include "TelvaUtils.h"

#include "Debug.h"
#include "FakeApplication.h"
#include "FileBytes.h"
#include "PathMap.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"
#include "VSMTPServiceXml.h"

#include <string>

namespace {

const char kProviders[] = R"(<?xml version="1.0"?>
<docRoot>
  <Other><ISP><MailAddress>@skip.com</MailAddress><SMTP>skipped</SMTP></ISP></Other>
  <SMTPServices>
    <ISP><ISPName>Example</ISPName><MailAddress>@example.com</MailAddress><SMTP>mail.example.com</SMTP>
         <Port>465</Port><EncryptedType>ssl</EncryptedType></ISP>
    <ISP><MailAddress>@odd.org</MailAddress><SMTP>smtp.odd.org</SMTP><Port>2525</Port>
         <EncryptedType>STARTTLS</EncryptedType></ISP>
    <ISP><MailAddress>@noport.net</MailAddress><SMTP>out.noport.net</SMTP><EncryptedType>TLS</EncryptedType></ISP>
    <ISP><MailAddress>@twice.io</MailAddress><SMTP>first.twice.io</SMTP><Port>25</Port>
         <EncryptedType>NONE</EncryptedType></ISP>
  </SMTPServices>
  <SMTPServices>
    <ISP><MailAddress>@twice.io</MailAddress><SMTP>second.twice.io</SMTP><Port>587</Port>
         <EncryptedType>TLS</EncryptedType></ISP>
    <ISP><MailAddress>@vorn.com</MailAddress><SMTP>mail.vorn.com</SMTP><Port>587</Port></ISP>
  </SMTPServices>
</docRoot>
)";

class TelvaUtilsMail : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_app.m_programFolder = CString(win32::PosixToWindowsPath(ProgramFolder()).c_str()) + L"\\";
        SetTelvaDebugMask(TELVA_LOG_ERROR);
        win32test::CaptureDebugOutput(true);
    }
    void TearDown() override {
        SetTelvaDebugMask(0x0003);
        TelvaTest::TearDown();
    }

    void WriteList(const std::string& bytes) const {
        telvatest::WriteFileBytes(ProgramFolder() + "/SMTPService.xml", bytes);
    }
    static size_t LogLinesWith(const wchar_t* text) {
        size_t n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos;
        return n;
    }

    struct Settings {
        CString login = L"old", server = L"old";
        int port = -1, useSecurity = -1, securityType = 7;
    };
    static int Derive(const wchar_t* address, Settings& s) {
        return TelvaUtils::UpdateSMTPInfowithMailAddr(s.login, s.server, address, s.port, s.useSecurity,
                                                      s.securityType);
    }

    telvatest::FakeApplication m_app;
};

TEST_F(TelvaUtilsMail, TheCheckAndTheSplitOfAddresses) {
    struct Case {
        const char* address;
        bool check;
        bool split;
        const wchar_t* user;
        const wchar_t* domain;
    } cases[] = {
        {"a@b.cd", true, true, L"a", L"@b.cd"},
        {"first.last@mail.example.org", true, true, L"first.last", L"@mail.example.org"},
        {"a@b.c", true, false}, // one letter after the last dot
        {"a@b", false, false},
        {"a@b..c", false, false},
        {"a@.b.c", false, false},
        {"a.@b.c", false, false},
        {"@b.cd", false, false},
        {"a@", false, false},
        {"", false, false},
        {"a b@c.de", false, false},
        {"a@c,d.de", false, false},
        {"a@b@c.de", false, false},
        {"a\"b\"@c.de", false, false},  // a quote that opens nothing
        {"\"a b\"@c.de", false, false}, // a bare blank is not printable, even quoted
        {"\"a\\ b\"@c.de", true, true, L"\"a\\ b\"", L"@c.de"},
        {"\"ab@c.de", false, false}, // never closed
        {"\"ab\"x@c.de", false, false},
        {"\"a\".\"b\"@c.de", true, true, L"\"a\".\"b\"", L"@c.de"},
        // The split cuts at the first at sign, inside the quotes.
        {"\"x@y\"@c.de", true, true, L"\"x", L"@y\"@c.de"},
        {"\xC3\xA4@b.cd", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TelvaUtils::IsValidMailAddressChars(c.address), c.check) << c.address;
        CString user = L"old", domain = L"old";
        const CString wide(win32::Utf8ToWide(c.address).c_str());
        EXPECT_EQ(TelvaUtils::ParseMailAddress(wide, user, domain), c.split) << c.address;
        EXPECT_EQ(user, c.split ? c.user : L"") << c.address;
        EXPECT_EQ(domain, c.split ? c.domain : L"") << c.address;
    }
    EXPECT_FALSE(TelvaUtils::IsValidMailAddressChars(nullptr));
}

TEST_F(TelvaUtilsMail, SettingsFromTheProviderListOrTheFallback) {
    WriteList(kProviders);
    struct Case {
        const wchar_t* address;
        int result;
        const wchar_t* login;
        const wchar_t* server;
        int port, useSecurity, securityType;
    } cases[] = {
        // The list's domains are compared exactly: capitals find nothing.
        {L"Ann@EXAMPLE.COM", 0, L"Ann", L"smtp.EXAMPLE.COM", 25, 0, 7},
        {L"ann@example.com", 1, L"ann", L"mail.example.com", 465, 1, 1},
        // A type the program does not know leaves the security as the fallback set it.
        {L"bo@odd.org", 1, L"bo", L"smtp.odd.org", 2525, 0, 7},
        {L"cy@noport.net", 1, L"cy", L"out.noport.net", 0, 1, 2},
        {L"di@twice.io", 1, L"di", L"first.twice.io", 25, 0, 7},
        {L"ed@nowhere.example", 0, L"ed", L"smtp.nowhere.example", 25, 0, 7},
        // The maker's own mailboxes sign in with the whole address.
        {L"me@vorn.com", 1, L"me@vorn.com", L"mail.vorn.com", 587, 0, 7},
    };
    for (const Case& c : cases) {
        Settings s;
        EXPECT_EQ(Derive(c.address, s), c.result) << c.address;
        EXPECT_EQ(s.login, c.login) << c.address;
        EXPECT_EQ(s.server, c.server) << c.address;
        EXPECT_EQ(s.port, c.port) << c.address;
        EXPECT_EQ(s.useSecurity, c.useSecurity) << c.address;
        EXPECT_EQ(s.securityType, c.securityType) << c.address;
    }
    EXPECT_EQ(LogLinesWith(L"TelvaUtils::"), 0u);
}

TEST_F(TelvaUtilsMail, AnAddressThatCannotBeSplitChangesNothing) {
    WriteList(kProviders);
    Settings s;
    EXPECT_EQ(Derive(L"a@b.c", s), 0);
    EXPECT_EQ(s.login, L"old");
    EXPECT_EQ(s.server, L"old");
    EXPECT_EQ(s.port, -1);
    EXPECT_EQ(s.useSecurity, -1);
    EXPECT_EQ(LogLinesWith(L"TelvaUtils::UpdateSMTPInfowithMailAddr ParseMailAddressInfo failed"), 1u);
    EXPECT_EQ(Derive(L"", s), 0);
    EXPECT_EQ(LogLinesWith(L"ParseMailAddressInfo failed"), 1u) << "an empty address is not logged";
}

TEST_F(TelvaUtilsMail, UnusableListsFallBackAndOnlyAMalformedOneIsLogged) {
    const std::string matching =
        "<docRoot><SMTPServices><ISP><MailAddress>@x.org</MailAddress><SMTP>mx.x.org</SMTP><Port>587</Port>"
        "</ISP></SMTPServices></docRoot>";
    struct Case {
        const char* name;
        std::string bytes; // empty: no file
        int result;
        size_t logged;
    } cases[] = {
        {"missing", "", 0, 0},
        {"malformed", "<docRoot><SMTPServices>", 0, 1},
        {"another root", "<providers><SMTPServices/></providers>", 0, 1},
        // Exactly 1 MiB is read whole; 10 MiB is never handed to the parser.
        {"1 MiB", matching + std::string(1048576 - matching.size(), ' '), 1, 0},
        {"10 MiB", matching + std::string(10485760 - matching.size(), ' '), 0, 0},
    };
    for (const Case& c : cases) {
        win32test::ClearDebugOutput();
        const std::string path = ProgramFolder() + "/SMTPService.xml";
        ::unlink(path.c_str());
        if (!c.bytes.empty())
            WriteList(c.bytes);
        Settings s;
        EXPECT_EQ(Derive(L"u@x.org", s), c.result) << c.name;
        EXPECT_EQ(s.server, c.result ? L"mx.x.org" : L"smtp.x.org") << c.name;
        EXPECT_EQ(s.port, c.result ? 587 : 25) << c.name;
        EXPECT_EQ(LogLinesWith(L"TelvaUtils::OpenSMTPServiceXml Parse SMTP service XML failed"), c.logged)
            << c.name;
    }
}

TEST_F(TelvaUtilsMail, TheReaderStopsAtTheEndMarkAndCutsLongTexts) {
    VSMTPServiceXml reader;
    const std::string longName(300, 'n');
    const std::string text = "<docRoot><SMTPServices><ISP><ISPName>" + longName +
                             "</ISPName><Port>x1</Port></ISP></SMTPServices></docRoot>\x1A<garbage";
    EXPECT_EQ(reader.Parse(text.c_str()), 1);
    ASSERT_EQ(reader.GetCount(), 1u);
    EXPECT_EQ(std::wstring(reader.GetAt(0).szISPName), std::wstring(SMTP_SERVICE_TEXT_MAX, L'n'));
    EXPECT_EQ(reader.GetAt(0).nPort, 0) << "no leading digits";
    EXPECT_EQ(reader.GetAt(0).szMailAddress[0], L'\0');

    EXPECT_NE(reader.Parse("<docRoot><SMTPServices>"), 1);
    EXPECT_EQ(reader.GetCount(), 0u) << "a failed parse leaves no providers of the last one";
    EXPECT_EQ(reader.Parse("<docRoot/>"), 1);
    reader.Clear();
    EXPECT_EQ(reader.GetCount(), 0u);
}

} // namespace
