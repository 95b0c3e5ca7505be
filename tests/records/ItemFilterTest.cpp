/*
 * Checks ItemFilter, which describes a listing: whose items, which types, in which order and which
 * page. Types are bit flags, with 8 for folders, 4 for documents and 16 for tags. The tests cover
 * the defaults, the sort key that is normalized when set, the match against a single item, and two
 * ways to tell whether filters ask for the same thing: equals() and the compareValue string.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/ItemFilter.h"

namespace {

using NIMB::ItemFilter;

TEST(ItemFilter, DefaultsListFoldersAndDocumentsFirstPage) {
    const ItemFilter filter;
    EXPECT_EQ(filter.userId, 0u);
    // 12 is 8 + 4, folders and documents.
    EXPECT_EQ(filter.dataType, 12);
    EXPECT_TRUE(filter.dataIds.empty());
    EXPECT_EQ(filter.offset, 0u);
    EXPECT_EQ(filter.count, 1000u);
    EXPECT_TRUE(filter.ascending);
    EXPECT_TRUE(filter.containerFirst);
    EXPECT_FALSE(filter.deleted);
    EXPECT_FALSE(filter.search);
    EXPECT_EQ(filter.order(), "");
    EXPECT_EQ(ItemFilter::_approvedOrder, (std::vector<std::string>{"name", "title", "updated"}));
}

// Only "updated" is stored as given; other keys end up as "title", even the approved "name".
// Before the first call the order is empty, so unset and "title" differ.
TEST(ItemFilter, OrderStoresOnlyTitleOrUpdated) {
    struct Case {
        const char* key;
        const char* stored;
    };
    const Case cases[] = {{"name", "title"}, {"title", "title"}, {"updated", "updated"},
                          {"size", "title"}, {"", "title"},      {"Updated", "title"}};
    for (const Case& c : cases) {
        ItemFilter filter;
        filter.order(c.key);
        EXPECT_EQ(filter.order(), c.stored) << '"' << c.key << '"';
    }
}

// Three conditions have to hold together: the id is listed, the type shares a bit with dataType,
// and the deleted flags agree. Type 4 passes since 12 & 4 is 4, while 16 fails since 12 & 16 is 0.
TEST(ItemFilter, MatchesQuery) {
    ItemFilter filter;
    filter.dataIds = {10, 20};
    struct Case {
        std::uint64_t id;
        std::int32_t type;
        bool deletedItem;
        bool filterDeleted;
        bool matches;
    };
    const Case cases[] = {
        {30, 8, false, false, false},  // id not listed, whatever the type
        {30, 12, false, true, false},
        {20, 8, false, false, true},
        {20, 16, false, false, false},  // a tag does not match folders-and-documents
        {10, 4, true, false, false},   // a deleted item follows the filter's deleted flag
        {10, 4, true, true, true},
    };
    for (const Case& c : cases) {
        filter.deleted = c.filterDeleted;
        EXPECT_EQ(filter.matchesQuery(c.id, c.type, c.deletedItem), c.matches)
            << c.id << "/" << c.type << "/" << c.deletedItem << "/" << c.filterDeleted;
    }
}

TEST(ItemFilter, EqualsIgnoresPageLabelsAndFolderPlacement) {
    ItemFilter base;
    base.userId = 7;
    base.dataIds = {1, 2};
    base.order("updated");

    ItemFilter otherPage = base;
    otherPage.offset = 1000;
    otherPage.count = 50;
    otherPage.tagLabels["k"] = "v";
    otherPage.containerFirst = false;
    otherPage.url = "elsewhere";
    EXPECT_TRUE(base.equals(otherPage));

    struct Change {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*apply)(ItemFilter&);
    };
    const Change changes[] = {
        {"userId", [](ItemFilter& f) { f.userId = 8; }},
        {"dataType", [](ItemFilter& f) { f.dataType = 4; }},
        {"path", [](ItemFilter& f) { f.path = "/a"; }},
        {"query", [](ItemFilter& f) { f.query = "q"; }},
        {"order", [](ItemFilter& f) { f.order("title"); }},
        {"ascending", [](ItemFilter& f) { f.ascending = false; }},
        {"deleted", [](ItemFilter& f) { f.deleted = true; }},
        {"dataIds order", [](ItemFilter& f) { f.dataIds = {2, 1}; }},
        {"dataIds length", [](ItemFilter& f) { f.dataIds = {1}; }},
    };
    for (const Change& change : changes) {
        // Starting from a new copy each time keeps the changes apart, so a failure names the one
        // field that was missed.
        ItemFilter changed = base;
        change.apply(changed);
        EXPECT_FALSE(base.equals(changed)) << change.what;
    }
}

// The parts are user id, data type, path, query, order, ascending and deleted, joined by slashes.
// Empty parts keep their slash, hence the four in a row. The path brings its own slash, which
// gives "12//docs". After fields change, updateCompareValue() is called again before the string is
// read.
TEST(ItemFilter, CompareValue) {
    ItemFilter filter;
    filter.userId = 7;
    filter.updateCompareValue();
    EXPECT_EQ(filter.compareValue, "7/12////1/0");

    filter.path = "/docs";
    filter.query = "q";
    filter.order("updated");
    filter.ascending = false;
    filter.deleted = true;
    filter.updateCompareValue();
    EXPECT_EQ(filter.compareValue, "7/12//docs/q/updated/0/1");
}

// The result order is fixed as 8, 4, 16, whatever the value. 28 holds all three bits; 1, 2 and 32
// name no type here and are dropped.
TEST(ItemFilter, DataTypesInFolderDocumentTagOrder) {
    struct Case {
        std::int32_t dataType;
        std::vector<std::int32_t> types;
    };
    const Case cases[] = {
        {12, {8, 4}}, {28, {8, 4, 16}}, {20, {4, 16}}, {16, {16}}, {0, {}}, {1 | 2 | 32, {}},
    };
    for (const Case& c : cases) {
        ItemFilter filter;
        filter.dataType = c.dataType;
        EXPECT_EQ(filter.getDataTypes(), c.types) << c.dataType;
    }
}

}  // namespace
