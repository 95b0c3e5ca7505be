#include <string>

#include <gtest/gtest.h>

#include "parsers/XmlUtils.h"

namespace {

struct EscapeCase {
    const char* input;
    const char* expected;
};

const EscapeCase kEscapeCases[] = {
    {"", ""},
    {"a & b < c > d \" e ' f", "a &amp; b &lt; c &gt; d &quot; e &apos; f"},
    // Input is raw text: an entity in it is escaped once more, never left alone.
    {"Tom &amp; Jerry", "Tom &amp;amp; Jerry"},
    {"&&", "&amp;&amp;"},
    {"tab\tnew\nline \xc3\xa4\x01", "tab\tnew\nline \xc3\xa4\x01"},
};

TEST(EscapeXml, ReplacesExactlyTheFiveSpecialCharacters) {
    for (const EscapeCase& c : kEscapeCases) {
        EXPECT_EQ(NIMB::Xml::Utils::escapeXml(c.input), c.expected) << c.input;
    }
}

// What a parser gives back of the escaped text: a raw carriage return would come back as a
// line feed, and in an attribute a raw tab or line break as a blank.
TEST(EscapeXml, WritesCarriageReturnsAsReferences) {
    EXPECT_EQ(NIMB::Xml::Utils::escapeXml("a\rb\r\nc\td\n"), "a&#13;b&#13;\nc\td\n");
}

TEST(EscapeXml, AttributeValuesKeepTabsAndLineBreaksAsReferences) {
    EXPECT_EQ(NIMB::Xml::Utils::escapeXmlAttribute("a\tb\nc\rd'<&"),
              "a&#9;b&#10;c&#13;d&apos;&lt;&amp;");
}

TEST(EscapeXml, KeepsEmbeddedNulBytes) {
    const std::string input("a\0<", 3);
    EXPECT_EQ(NIMB::Xml::Utils::escapeXml(input), std::string("a\0&lt;", 6));
}

}  // namespace
