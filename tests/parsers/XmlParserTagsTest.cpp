/*
 * Exercises the tag reader of XmlParser on stored feeds: a small helper loads a fixture by name
 * and hands its text to xmlToTags, and the tests compare the resulting fields and key-value maps
 * with fixed expectations. They pin down which namespace supplies keys, which value wins on a
 * repeat, the order of entries and the exception types for unreadable input.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/XML/XMLException.h>

#include "parsers/XmlParser.h"
#include "records/KeyValues.h"
#include "support/Fixtures.h"

namespace {

using NIMB::KeyValue;
using NIMB::KeyValueMap;
using NIMB::Tag;
using NIMB::XmlParser;

std::vector<Tag> tagsOf(const char* fixture) {
    return XmlParser::xmlToTags(vt::testing::loadFixture(std::string("tags/") + fixture));
}

TEST(TagFeed, ReadsFixedFieldsAndIndexedKeysOnly) {
    const std::vector<Tag> tags = tagsOf("feed-dc-and-ni-keys.xml");
    // The size is asserted rather than expected, so a wrong count ends the test before tags[0] is
    // read.
    ASSERT_EQ(tags.size(), 1u);
    const Tag& tag = tags[0];
    EXPECT_EQ(tag.name, "Holiday Photo");
    EXPECT_EQ(tag.lowerName, "");  // named after construction
    EXPECT_EQ(tag.itemType, 16);
    EXPECT_EQ(tag.atomId, "urn:item:1");
    EXPECT_EQ(tag.created, 1577880000u);
    // Times are Unix seconds: 1577880000 is 2020-01-01 12:00 UTC, and 86400 more is noon the next
    // day.
    EXPECT_EQ(tag.updated, 1577880000u + 86400u);
    EXPECT_EQ(tag.md5, "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(tag.id, 0u);
    EXPECT_EQ(tag.parentId, 0u);
    // "dc:md5" is no key; "d2:" is the directory namespace under another prefix; "ni:" is
    // not read for tags.
    const KeyValueMap expected = {{"colour", KeyValue("blue", true)},
                                  {"place", KeyValue("Oslo", true)}};
    EXPECT_EQ(tag.keyValues(), expected);
}

TEST(TagFeed, RepeatedKeyKeepsTheFirstValue) {
    const std::vector<Tag> tags = tagsOf("entry-duplicate-key.xml");
    ASSERT_EQ(tags.size(), 1u);
    const KeyValueMap expected = {{"colour", KeyValue("first", true)}};
    EXPECT_EQ(tags[0].keyValues(), expected);
}

TEST(TagFeed, EntriesAtAnyDepthInDocumentOrder) {
    const std::vector<Tag> tags = tagsOf("entries-nested-and-untitled.xml");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].name, "Outer");
    EXPECT_EQ(tags[1].name, "");
    EXPECT_EQ(tags[1].created, 0u);
    EXPECT_EQ(tags[1].keyValues().size(), 1u);
}

TEST(TagFeed, NoEntriesNoTags) { EXPECT_TRUE(tagsOf("feed-without-entries.xml").empty()); }

TEST(TagFeed, UnreadableInputThrows) {
    EXPECT_THROW(tagsOf("entry-bad-date.xml"), Poco::SyntaxException);
    EXPECT_THROW(XmlParser::xmlToTags("<atom:feed"), Poco::XML::XMLException);
    // The null node is reported by an exception of its own kind, not as an empty tag.
    EXPECT_THROW(XmlParser::nodeToTag(nullptr), Poco::NullPointerException);
}

}  // namespace
