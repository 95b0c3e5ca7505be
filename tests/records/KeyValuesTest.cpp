/*
 * Checks how documents and tags store key-value pairs, above all what happens when a key is
 * already there. Each table row names an operation and whether it overwrites. The test picks the
 * record type from the operation, check() runs a fixed series of insertions through apply(), and
 * the resulting map is compared. Separate tests cover replacing the whole map, fetching a single
 * pair and the escaped name.
 */
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "records/Document.h"
#include "records/Tag.h"

namespace {

using NIMB::KeyValue;

// Each operation comes in two forms, with value and flag passed separately or as one KeyValue;
// both have to behave alike.
enum class Operation { DocumentSet, DocumentSetPair, DocumentAdd, DocumentAddPair, TagAdd, TagAddPair };

struct KeyValueCase {
    const char* name;
    Operation operation;
    bool overwrites;  // whether an existing key takes the new value and flag
};

void PrintTo(const KeyValueCase& c, std::ostream* out) { *out << c.name; }

const KeyValueCase kCases[] = {
    {"DocumentSetKeepsExisting", Operation::DocumentSet, false},
    {"DocumentSetPairKeepsExisting", Operation::DocumentSetPair, false},
    {"DocumentAddOverwrites", Operation::DocumentAdd, true},
    {"DocumentAddPairOverwrites", Operation::DocumentAddPair, true},
    {"TagAddKeepsExisting", Operation::TagAdd, false},
    {"TagAddPairKeepsExisting", Operation::TagAddPair, false},
};

template <typename Record>
void apply(Record& record, Operation operation, const std::string& key, const std::string& value,
           bool indexed) {
    // Decided at compile time, so the setKeyValue calls are not instantiated for Tag, which
    // therefore need not have that method.
    if constexpr (std::is_same_v<Record, NIMB::Document>) {
        switch (operation) {
        case Operation::DocumentSet: record.setKeyValue(key, value, indexed); return;
        case Operation::DocumentSetPair: record.setKeyValue(key, KeyValue(value, indexed)); return;
        case Operation::DocumentAdd: record.addKeyValue(key, value, indexed); return;
        case Operation::DocumentAddPair: record.addKeyValue(key, KeyValue(value, indexed)); return;
        // Reached when a tag operation is paired with a document. FAIL() returns from the
        // function, which is why apply() has to be void.
        default: FAIL();
        }
    } else {
        // Any operation other than TagAdd is run as the pair form here, so callers must pass tag
        // operations only.
        if (operation == Operation::TagAdd) {
            record.addKeyValue(key, value, indexed);
        } else {
            record.addKeyValue(key, KeyValue(value, indexed));
        }
    }
}

template <typename Record>
void check(const KeyValueCase& c) {
    Record record;
    apply(record, c.operation, "color", "red", true);    // new key: always inserted
    apply(record, c.operation, "color", "blue", false);  // existing key
    apply(record, c.operation, "size", "L", false);
    const auto values = record.keyValues();
    ASSERT_EQ(values.size(), 2u);
    // The second call changes both value and flag, so a mix such as "blue" with true fails as
    // well.
    const KeyValue expected = c.overwrites ? KeyValue("blue", false) : KeyValue("red", true);
    EXPECT_EQ(values.at("color"), expected);
    EXPECT_EQ(values.at("size"), KeyValue("L", false));
}

class KeyValueTest : public ::testing::TestWithParam<KeyValueCase> {};

// The two document "set" operations keep an existing entry and the "add" ones replace it, while a
// tag's "add" keeps it.
TEST_P(KeyValueTest, NewKeysInsertExistingKeysFollowTheOperation) {
    const Operation op = GetParam().operation;
    if (op == Operation::TagAdd || op == Operation::TagAddPair) {
        check<NIMB::Tag>(GetParam());
    } else {
        check<NIMB::Document>(GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, KeyValueTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "old" is gone after setKeyValues, as nothing is merged. Adding "extra" to the returned map
// leaves the document at one entry, so changes have to go through its methods.
TEST(DocumentKeyValues, SetKeyValuesReplacesTheWholeMapAndKeyValuesIsACopy) {
    NIMB::Document document;
    document.addKeyValue("old", "1", true);
    document.setKeyValues({{"new", KeyValue("2", false)}});
    auto copy = document.keyValues();
    copy["extra"] = KeyValue("3", true);
    ASSERT_EQ(document.keyValues().size(), 1u);
    EXPECT_EQ(document.keyValues().count("new"), 1u);
}

// On a miss the output pair keeps its earlier content, so the return value has to be checked
// before out is used.
TEST(TagKeyValues, FetchFillsOutputOnlyForAnExistingKey) {
    NIMB::Tag tag;
    tag.addKeyValue("color", "red", true);
    std::pair<std::string, KeyValue> out("untouched", KeyValue("x", false));
    EXPECT_FALSE(tag.fetchKeyValue("size", out));
    EXPECT_EQ(out.first, "untouched");
    EXPECT_TRUE(tag.fetchKeyValue("color", out));
    EXPECT_EQ(out.first, "color");
    EXPECT_EQ(out.second, KeyValue("red", true));
}

// Special characters come back as they are, so the result is not yet fit for XML markup.
TEST(EscapedName, IsTheNameUnescaped) {
    NIMB::Document document("a<b&c");
    NIMB::Tag tag("x>y");
    EXPECT_EQ(document.escapedName(), "a<b&c");
    EXPECT_EQ(tag.escapedName(), "x>y");
    tag.path("/a/b");
    EXPECT_EQ(tag.path(), "/a/b");
}

}  // namespace
