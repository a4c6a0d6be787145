// The release manifest reader and the program's own version text.
#include "ProgramVersion.h"
#include "VSoftwareReleaseXml.h"

#include "TestEnv.h"

#include <string>

namespace {

// The version element comes first, and the extra text is pasted after it as raw markup. Nothing is
// escaped, so a caller can pass whole child elements but must not pass a bare & or < as text.
std::string Software(const std::string& version, const std::string& extra = "") {
    return "<software><version>" + version + "</version>" + extra + "</software>";
}

// An empty name still writes an empty platformName element, which is how the limits test builds
// its nameless platform. The software text goes in unescaped, as a run of finished elements.
std::string Platform(const std::string& name, const std::string& software) {
    return "<platform><platformName>" + name + "</platformName>" + software + "</platform>";
}

std::string Application(const std::string& name, const std::string& platforms) {
    return "<application><applicationName>" + name + "</applicationName>" + platforms + "</application>";
}

// Wraps the text in the docRoot element that the reader insists on. With an empty argument the
// result is still well-formed XML with the right root, so it counts as a manifest that lists
// nothing.
std::string Document(const std::string& utilities) {
    return "<?xml version=\"1.0\"?><docRoot>" + utilities + "</docRoot>";
}

// Element names are matched without regard to case: both Utility and UTILITY are read, and their
// applications join one list, 2 + 2 = 4. The application under the element named other must not be
// counted, or B1 would move from index 2 to index 3.
TEST(SoftwareReleaseXml, ApplicationsOfEveryUtilityElementComeInDocumentOrder) {
    const std::string text =
        Document("<Utility>" + Application("A1", "") + Application("A2", "") + "</Utility>" + "<other>" +
                 Application("ignored", "") + "</other>" + "<UTILITY>" + Application("B1", "") +
                 Application("B2", "") + "</UTILITY>");
    VSoftwareReleaseXml xml;
    ASSERT_EQ(xml.Parser(text.c_str()), 1);
    ASSERT_EQ(xml.GetCount(), 4u);
    const wchar_t* names[] = {L"A1", L"A2", L"B1", L"B2"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(xml.GetAt(i).strApplicationName, names[i]);

    // A second document replaces the first; a document listing nothing is still read.
    ASSERT_EQ(xml.Parser(Document("").c_str()), 1);
    EXPECT_EQ(xml.GetCount(), 0u);
}

TEST(SoftwareReleaseXml, ADocumentThatIsNotAManifestLeavesAnEmptyList) {
    const std::string good = Document("<utility>" + Application("A", "") + "</utility>");
    // Three ways to fail: well-formed XML with the wrong root name, a right root that is never
    // closed, and no text at all.
    const std::string cases[] = {
        "<?xml version=\"1.0\"?><root><utility>" + Application("A", "") + "</utility></root>",
        "<docRoot><utility>",
        "",
    };
    for (const std::string& text : cases) {
        VSoftwareReleaseXml xml;
        // The reader is filled with one application first. Without this step a count of 0 after
        // the refused text would prove nothing, because a new reader could be empty anyway.
        ASSERT_EQ(xml.Parser(good.c_str()), 1);
        EXPECT_EQ(xml.Parser(text.c_str()), -1) << text;
        EXPECT_EQ(xml.GetCount(), 0u) << text;
    }
    // A null pointer is refused with the same -1 as unreadable text. Only the result is checked
    // here, since this reader has held no list.
    VSoftwareReleaseXml xml;
    EXPECT_EQ(xml.Parser(nullptr), -1);
}

TEST(SoftwareReleaseXml, TheDocumentEndsAtItsFirstEndOfFileByte) {
    // The text after the 1A byte is broken XML, so parsing the whole string would have to fail.
    // The result 1 and the single application show that reading stopped at that byte.
    const std::string text = Document("<utility>" + Application("A", "") + "</utility>") + "\x1A<garbage";
    VSoftwareReleaseXml xml;
    ASSERT_EQ(xml.Parser(text.c_str()), 1);
    EXPECT_EQ(xml.GetCount(), 1u);
}

TEST(SoftwareReleaseXml, EveryFieldOfABuildIsKept) {
    // Each value differs from the others, so a field filled from the wrong element shows up. The
    // deployment value is expected back as the text 0x0F and is not turned into a number.
    const std::string text = Document(
        "<utility><application><applicationName>Telva</applicationName><companyName>Vorn</companyName>"
        "<productName>Vorn Telva</productName><internalProductName>telva</internalProductName>" +
        Platform("Windows",
                 Software("5.2.0",
                          "<buildNumber>1100</buildNumber><releaseDate>2024/01/02</releaseDate>"
                          "<deployment>0x0F</deployment><systemRequirements><WindowsOS>6.1</WindowsOS>"
                          "<WindowsServerOS>6.2</WindowsServerOS><maxWindowsOS>10.0</maxWindowsOS>"
                          "<maxWindowsServerOS>10.1</maxWindowsServerOS></systemRequirements>"
                          "<downloadURL>https://a/1.exe</downloadURL><downloadURL></downloadURL>"
                          "<downloadURL>https://a/2.exe</downloadURL>")) +
        "</application></utility>");
    VSoftwareReleaseXml xml;
    ASSERT_EQ(xml.Parser(text.c_str()), 1);
    ASSERT_EQ(xml.GetCount(), 1u);
    const SoftwareReleaseApplication& app = xml.GetAt(0);
    EXPECT_EQ(app.strCompanyName, L"Vorn");
    EXPECT_EQ(app.strProductName, L"Vorn Telva");
    EXPECT_EQ(app.strInternalProductName, L"telva");
    ASSERT_EQ(app.Platforms.size(), 1u);
    ASSERT_EQ(app.Platforms[0].Software.size(), 1u);
    const SoftwareReleaseSoftware& sw = app.Platforms[0].Software[0];
    EXPECT_EQ(sw.strVersion, L"5.2.0");
    EXPECT_EQ(sw.strBuildNumber, L"1100");
    EXPECT_EQ(sw.strReleaseDate, L"2024/01/02");
    EXPECT_EQ(sw.strDeployment, L"0x0F");
    EXPECT_EQ(sw.strWindowsOS, L"6.1");
    EXPECT_EQ(sw.strWindowsServerOS, L"6.2");
    EXPECT_EQ(sw.strMaxWindowsOS, L"10.0");
    EXPECT_EQ(sw.strMaxWindowsServerOS, L"10.1");
    // Three downloadURL elements go in and the middle one is empty. Two are kept, so the third
    // address is found at index 1, with no gap left for the empty one.
    ASSERT_EQ(sw.DownloadURLs.size(), 2u) << "an empty address takes no place";
    EXPECT_EQ(sw.DownloadURLs[1], L"https://a/2.exe");
}

TEST(SoftwareReleaseXml, ListsBeyondTheirLimitsAndNamelessPlatformsArePassedOver) {
    // The nameless platform stands first on purpose: if it took a place, the front entry would not
    // be P0 and the last one kept would be P14 in place of P15.
    std::string platforms = Platform("", Software("0.0.1"));
    // Each loop makes one item more than its limit. The names expected below fix the limits: P0 to
    // P15 is 16 platforms, 1.0.0 to 1.0.2 is 3 builds, and u0 to u5 is 6 addresses. Changing a
    // limit therefore means changing these names too.
    for (int i = 0; i < SOFTWARE_RELEASE_MAX_PLATFORMS + 1; ++i) {
        std::string software;
        // Only P0 gets builds, and only its first build gets addresses. The other platforms have
        // no software element at all and still count towards the platform limit.
        if (i == 0)
            for (int s = 0; s < SOFTWARE_RELEASE_MAX_SOFTWARE + 1; ++s) {
                std::string urls;
                for (int u = 0; u < SOFTWARE_RELEASE_MAX_URLS + 1; ++u)
                    urls += "<downloadURL>u" + std::to_string(u) + "</downloadURL>";
                software += Software("1.0." + std::to_string(s), s == 0 ? urls : "");
            }
        platforms += Platform("P" + std::to_string(i), software);
    }
    const std::string text = Document("<utility>" + Application("A", platforms) + "</utility>");
    VSoftwareReleaseXml xml;
    ASSERT_EQ(xml.Parser(text.c_str()), 1);
    const SoftwareReleaseApplication& app = xml.GetAt(0);
    // The size is asserted before front() and back() are used, because both are undefined on an
    // empty vector.
    ASSERT_EQ(app.Platforms.size(), size_t(SOFTWARE_RELEASE_MAX_PLATFORMS));
    EXPECT_EQ(app.Platforms.front().strPlatformName, L"P0") << "the nameless platform is passed over";
    EXPECT_EQ(app.Platforms.back().strPlatformName, L"P15");
    const auto& software = app.Platforms[0].Software;
    ASSERT_EQ(software.size(), size_t(SOFTWARE_RELEASE_MAX_SOFTWARE));
    EXPECT_EQ(software.back().strVersion, L"1.0.2");
    ASSERT_EQ(software[0].DownloadURLs.size(), size_t(SOFTWARE_RELEASE_MAX_URLS));
    EXPECT_EQ(software[0].DownloadURLs.back(), L"u5");
    EXPECT_TRUE(software[0].strWindowsOS.IsEmpty()) << "no system requirements leaves the limits empty";
}

TEST(SoftwareReleaseXml, ALongFieldIsCutToItsLimit) {
    // The name must be longer than SOFTWARE_RELEASE_TEXT_MAX for a cut to happen. If the limit is
    // raised to 400 or more, this length has to grow with it. The document is still accepted: an
    // overlong field is shortened and does not fail the parse.
    const std::string longName(400, 'n');
    VSoftwareReleaseXml xml;
    ASSERT_EQ(xml.Parser(Document("<utility>" + Application(longName, "") + "</utility>").c_str()), 1);
    EXPECT_EQ(xml.GetAt(0).strApplicationName,
              CString(std::wstring(SOFTWARE_RELEASE_TEXT_MAX, L'n').c_str()));
}

// TEST_F takes its suite name from a class, so this empty subclass gives the version tests a suite
// of their own on the common TelvaTest fixture.
class ProgramVersion : public telvatest::TelvaTest {};

// The foundation tests' version record holds 2.1.0.35 and the build text "b7".
TEST_F(ProgramVersion, TheVersionTextHasTheBuildTextOnlyWhenAskedFor) {
    // Starting from old text shows that the result replaces the string and is not appended to it.
    // The second call below checks the same again, going from the longer text to the shorter one.
    CString text(L"old");
    ASSERT_TRUE(GetFileVersionText(text, TRUE));
    EXPECT_EQ(text, L"2.1.0.b7");
    ASSERT_TRUE(GetFileVersionText(text, FALSE));
    EXPECT_EQ(text, L"2.1.0");
    // The version and the build text come back apart here. The build string starts with a value of
    // its own, so finding b7 proves that the call wrote through the pointer.
    CString version, build(L"kept");
    ASSERT_TRUE(TelvaReadProgramVersion(version, &build));
    EXPECT_EQ(version, L"2.1.0");
    EXPECT_EQ(build, L"b7");
}

} // namespace
