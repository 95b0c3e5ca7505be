#include <string>

#include <gtest/gtest.h>

#include "parsers/XmlParser.h"
#include "ServiceContract.h"
#include "records/KeyValues.h"

namespace {

using NIMB::KeyValue;
using NIMB::KeyValueMap;
using NIMB::XmlParser;

struct EncodeCase {
    const char* text;
    bool isKey;
    const char* encoded;
};

const EncodeCase kEncodeCases[] = {
    {"a&b<c>d\"e'f", false, "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
    {"a&b<c>d\"e'f", true, "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
    {"&lt;", false, "&amp;lt;"},  // an entity in the input is escaped again
    {"a b.c-d:e", true, "a_b_c_d_e"},
    {"a b.c-d:e", false, "a b.c-d:e"},
    {".a-b", true, "_a_b"},  // the first character is replaced like any other
    {"tab\there\nline\x01\xc3\xa9", true, "tab\there\nline\x01\xc3\xa9"},
    {"", true, ""},
    // A value's carriage return would reach the service as a line feed.
    {"a\r\nb\rc", false, "a&#13;\nb&#13;c"},
};

TEST(MetadataWriter, EncodeTable) {
    for (const EncodeCase& c : kEncodeCases) {
        EXPECT_EQ(XmlParser::xmlEncode(c.text, c.isKey), c.encoded)
            << '"' << c.text << "\" key=" << c.isKey;
    }
}

struct MapCase {
    const char* name;
    KeyValueMap metadata;
    const char* xml;
};

const MapCase kMapCases[] = {
    {"KeyOrderAndNamespaces",
     {{"b", KeyValue("2", false)}, {"a", KeyValue("1", true)}},
     "<dc:a>1</dc:a><ni:b>2</ni:b>"},
    {"UpperCaseSortsFirst",
     {{"b", KeyValue("", true)}, {"B", KeyValue("", true)}},
     "<dc:B></dc:B><dc:b></dc:b>"},
    {"Empty", {}, ""},
    {"EmptyValue", {{"k", KeyValue("", true)}}, "<dc:k></dc:k>"},
    {"KeyEncoded", {{"x.y", KeyValue("v", false)}}, "<ni:x_y>v</ni:x_y>"},
    {"ValueEscaped", {{"k", KeyValue("a<b&c", true)}}, "<dc:k>a&lt;b&amp;c</dc:k>"},
};

TEST(MetadataWriter, MapTable) {
    for (const MapCase& c : kMapCases) {
        EXPECT_EQ(XmlParser::MetaDataMapToXml(c.metadata), c.xml) << c.name;
        EXPECT_EQ(XmlParser::saveMetaData(c.metadata), c.xml) << c.name;
    }
}

struct KeyCase {
    const char* key;
    bool valid;
};

const KeyCase kKeyCases[] = {
    {"colour", true},
    {"a.b", true},
    {"a-b", true},
    {"_private", true},
    {"\xc3\xa9t\xc3\xa9", true},  // non-ASCII letters
    {"a1", true},
    {"", false},
    {"1a", false},
    {".a", false},
    {"-a", false},
    {"a:b", false},
    {"a&b", false},
    {"a b", false},
    {"a/b", false},
    {"a<b", false},
    {"a>b", false},
    {"a\tb", false},
    // The parser would take a line break as white space inside the tag and accept it.
    {"a\n", false},
    {"a\r", false},
    {"a\r\nb", false},
    {"a=\"1\"", false},
};

TEST(KeyCheck, SingleKeyTable) {
    for (const KeyCase& c : kKeyCases) {
        EXPECT_EQ(XmlParser::isValidTag(std::string(c.key)), c.valid) << '"' << c.key << '"';
    }
}

TEST(KeyCheck, MapFailsOnAnyBadKey) {
    EXPECT_TRUE(XmlParser::isValidTag(KeyValueMap{}));
    EXPECT_TRUE(XmlParser::isValidTag(
        KeyValueMap{{"a", KeyValue("1", true)}, {"b.c", KeyValue("2", false)}}));
    // One refused without a parse, one refused by the parse.
    EXPECT_FALSE(XmlParser::isValidTag(
        KeyValueMap{{"a", KeyValue("1", true)}, {"b c", KeyValue("2", false)}}));
    EXPECT_FALSE(XmlParser::isValidTag(
        KeyValueMap{{"a", KeyValue("1", true)}, {"9", KeyValue("2", false)}}));
    EXPECT_FALSE(XmlParser::isValidTag(KeyValueMap{{"a\n", KeyValue("1", true)}}));
}

// What the writer produces for checked keys must read back as the same metadata once the
// request body declares the prefixes.
TEST(MetadataWriter, CheckedKeysReadBack) {
    const KeyValueMap metadata = {{"colour", KeyValue("a<b&c 'q'", true)},
                                  {"note", KeyValue("line\nbreak", false)}};
    ASSERT_TRUE(XmlParser::isValidTag(metadata));
    const std::string reply =
        "<atom:feed xmlns:atom='http://www.w3.org/2005/Atom' xmlns:dc='" +
        std::string(ServiceContract::kDirectoryNamespace) + "' xmlns:ni='" +
        ServiceContract::kNoIndexNamespace + "'><atom:entry>" +
        XmlParser::MetaDataMapToXml(metadata) + "</atom:entry></atom:feed>";
    const auto documents = XmlParser::xmlToDocuments(reply);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].keyValues(), metadata);
}

}  // namespace
