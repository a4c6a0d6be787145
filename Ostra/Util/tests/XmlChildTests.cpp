// The value readers of WebDAV property replies.
#include "XmlChild.h"

#include "TestEnv.h"

#include <tinyxml.h>

#include <cwchar>

namespace {

// Parses one property element for each test. `m_prop` points into `m_doc`, so it is valid only as
// long as the document lives.
class XmlChild : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        // Each child stands for one case: a number with a tail, one beyond 32 bits, no number, an
        // escaped path, a character outside ASCII, no text, and a text too long to decode.
        const std::string xml = "<d:prop>"
                                "<d:getcontentlength>12abc</d:getcontentlength>"
                                "<d:size>123456789012</d:size>"
                                "<d:word>x12</d:word>"
                                "<d:href>/dav/a%20b.txt</d:href>"
                                "<d:name>caf\xC3\xA9</d:name>"
                                "<d:empty></d:empty>"
                                "<d:long>" +
                                std::string(600, 'a') +
                                "</d:long>"
                                "</d:prop>";
        m_doc.Parse(xml.c_str());
        ASSERT_FALSE(m_doc.Error());
        m_prop = m_doc.RootElement();
    }
    TiXmlDocument m_doc;
    const TiXmlElement* m_prop = nullptr;
};

TEST_F(XmlChild, Numbers) {
    // The start value of -5 appears in none of the texts, so it shows whether a call wrote to the
    // output.
    LONG number = -5;
    EXPECT_EQ(VXmlChildLong("d:getcontentlength", m_prop, &number), 0);
    EXPECT_EQ(number, 12) << "the number stops at the first other character";
    number = -5;
    EXPECT_EQ(VXmlChildLong("d:word", m_prop, &number), 0);
    EXPECT_EQ(number, -5) << "no number: untouched, still 0";
    // Names are compared with their prefix and letter case, so "D:" does not find "d:".
    EXPECT_EQ(VXmlChildLong("D:getcontentlength", m_prop, &number), -1) << "a missing child";
    EXPECT_EQ(VXmlChildLong("d:empty", m_prop, &number), -1) << "a child without text";
    EXPECT_EQ(VXmlChildLong(nullptr, m_prop, &number), -1);
    EXPECT_EQ(VXmlChildLong("d:size", nullptr, &number), -1);
    EXPECT_EQ(VXmlChildLong("d:size", m_prop, nullptr), -1);

    // 123456789012 does not fit in 32 bits, so a correct result shows that the wide reader was
    // used.
    LONGLONG big = 0;
    EXPECT_EQ(VXmlChildInt64("d:size", m_prop, &big), 0);
    EXPECT_EQ(big, 123456789012LL);
}

TEST_F(XmlChild, Texts) {
    wchar_t field[64] = {};
    EXPECT_EQ(VXmlChildText("d:href", m_prop, field, TRUE), 0);
    EXPECT_STREQ(field, L"/dav/a b.txt");
    // Cleared so that the next check cannot pass on what the first call left.
    wmemset(field, 0, 64);
    EXPECT_EQ(VXmlChildText("d:href", m_prop, field, FALSE), 0);
    EXPECT_STREQ(field, L"/dav/a%20b.txt");
    EXPECT_EQ(VXmlChildText("d:name", m_prop, field, FALSE), 0);
    EXPECT_STREQ(field, L"caf\u00e9");

    wcscpy(field, L"kept");
    EXPECT_EQ(VXmlChildText("d:missing", m_prop, field, FALSE), -1);
    EXPECT_STREQ(field, L"kept") << "a missing child leaves the field untouched";
    // 600 characters exceed the 511 that can be decoded, so the reader returns before it writes to
    // the field.
    EXPECT_EQ(VXmlChildText("d:long", m_prop, field, TRUE), 0)
        << "too long to decode: 0 with the field untouched";
    EXPECT_STREQ(field, L"kept");

    // The name has 5 bytes in UTF-8 but 4 characters, so it fits a field of 5 together with its
    // terminator.
    wchar_t small[5] = {};
    EXPECT_EQ(VXmlChildText("d:name", m_prop, small, FALSE), 0) << "4 characters and the terminator fit";
    EXPECT_STREQ(small, L"caf\u00e9");
    // Decoding succeeds here and the conversion into the field fails, so the field ends empty
    // instead of keeping its old text.
    EXPECT_EQ(VXmlChildText("d:href", m_prop, small, TRUE), -1) << "a value longer than the field is refused";
    EXPECT_STREQ(small, L"");
}

} // namespace
