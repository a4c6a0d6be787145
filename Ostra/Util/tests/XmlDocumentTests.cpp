// Parsing outside XML text: nothing beyond the text's terminator is read, whatever its
// last bytes announce.
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlDocument, NothingBeyondTheTerminatorIsRead) {
    // A UTF-8 lead byte of a 4-byte character as the text's last byte, in element text,
    // an attribute and a name; what lies behind the terminator must stay unread.
    for (const char* text : {"<a>x\xF0", "<a>\xF0", "<a b=\"\xF0", "<a\xF0"}) {
        std::string memory = std::string(text) + '\0' + "yy<c>hidden</c></a>";
        TiXmlDocument doc;
        VParseXml(doc, memory.c_str(), TIXML_ENCODING_UTF8);
        const TiXmlElement* root = doc.RootElement();
        EXPECT_TRUE(!root || !root->FirstChildElement("c")) << text;
        TiXmlPrinter printer;
        doc.Accept(&printer);
        EXPECT_EQ(std::string(printer.CStr()).find("hidden"), std::string::npos) << text;
    }
}

TEST(XmlDocument, ReadsAWholeDocumentAndRefusesABrokenOne) {
    TiXmlDocument doc;
    EXPECT_TRUE(VParseXml(doc, "<?xml version=\"1.0\"?><r><v>\xE6\x97\xA5</v></r>", TIXML_ENCODING_UTF8));
    ASSERT_NE(doc.RootElement(), nullptr);
    EXPECT_STREQ(doc.RootElement()->FirstChildElement("v")->GetText(), "\xE6\x97\xA5");
    TiXmlDocument broken;
    EXPECT_FALSE(VParseXml(broken, "<r><v></r>", TIXML_ENCODING_UTF8));
}

} // namespace
