/*
 * Pins down what a record does with its name and its share lists. The lower-case name is derived
 * at construction and then stands on its own, share ids are collected per share without
 * duplicates, and copying a derived Folder copies the base's data too.
 */
#include <string>

#include <gtest/gtest.h>

#include "records/BXData.h"
#include "records/Folder.h"

namespace {

using NIMB::BXData;

TEST(BXData, LowerNameChangesOnlyAsciiCapitals) {
    struct Case {
        const char* name;
        const char* lower;
    };
    const Case cases[] = {
        {"Report2020.PDF", "report2020.pdf"},
        {"\xc3\x84rger", "\xc3\x84rger"},  // capital A-umlaut keeps its UTF-8 bytes
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BXData::to_lower_name(c.name), c.lower);
        const BXData record(c.name, NIMB::ItemType::Object);
        EXPECT_EQ(record.name, c.name);
        EXPECT_EQ(record.lowerName, c.lower);
        EXPECT_EQ(record.itemType, NIMB::ItemType::Object);
    }
}

// Assigning name leaves lowerName as it was, so code that renames a record has to set both to keep
// them in step.
TEST(BXData, LowerNameIsNotRefreshedWhenNameChanges) {
    BXData record("First", NIMB::ItemType::Object);
    record.name = "Second";
    EXPECT_EQ(record.lowerName, "first");
    EXPECT_EQ(BXData().itemType, NIMB::ItemType::Unknown);
    EXPECT_TRUE(BXData(NIMB::ItemType::Tag).lowerName.empty());
}

// Within a share the id alone decides what is a duplicate; the first flag stays. Five calls thus
// leave two entries under 7 and one under 9.
TEST(BXData, AddShareIdKeepsTheFirstFlagAndArrivalOrder) {
    BXData record;
    record.addShareId(7, 42, true);
    record.addShareId(7, 42, true);
    record.addShareId(7, 42, false);  // the same id again, now as a group: ignored
    record.addShareId(7, 43, false);
    record.addShareId(9, 42, false);  // another share lists the id independently

    ASSERT_EQ(record.shares.size(), 2u);
    const auto& share7 = record.shares.at(7);
    ASSERT_EQ(share7.size(), 2u);
    EXPECT_EQ(share7[0].id, 42u);
    EXPECT_TRUE(share7[0].isUser);
    EXPECT_EQ(share7[1].id, 43u);
    EXPECT_FALSE(share7[1].isUser);
    ASSERT_EQ(record.shares.at(9).size(), 1u);
    EXPECT_FALSE(record.shares.at(9)[0].isUser);
}

// Shares live in the base and children in Folder; edits to the copy must reach neither.
TEST(BXData, CopiesAreDeepThroughTheBase) {
    NIMB::Folder original("Docs");
    original.addShareId(1, 2, true);
    original.children.push_back(NIMB::Folder("Child"));
    NIMB::Folder copy = original;
    copy.shares[1][0].id = 99;
    copy.children[0].name = "Changed";
    EXPECT_EQ(original.shares.at(1)[0].id, 2u);
    EXPECT_EQ(original.children[0].name, "Child");
}

}  // namespace
