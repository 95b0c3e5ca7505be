/*
 * Pins the exact text that the library's stream operators write for item types, filters, items,
 * objects, query results, accounts and sessions. Most values are built directly as internal
 * objects, rendered with `printed` and compared as whole strings, so a change of order, spacing or
 * quoting fails here. The last case takes a live session from its fixture and assembles the
 * expected text from ids read at run time.
 */
#include <gtest/gtest.h>

#include <ios>
#include <memory>
#include <sstream>
#include <string>

#include "internal/model/Account.h"
#include "internal/model/Filter.h"
#include "internal/model/Item.h"
#include "internal/items/ItemInternal.h"
#include "internal/model/Object.h"
#include "internal/items/ObjectInternal.h"
#include "internal/queries/QueryResult.h"
#include "internal/session/Vantrel.h"
#include "support/Printed.h"
#include "support/LoggedInSessionFixture.h"
#include "vtr/VTN_ostream.h"

namespace {

using vt::testing::printed;


// What a default-constructed filter prints; the query result case nests the same text.
constexpr const char* kDefaultFilter =
    "{dataType=(Object|Container), query=\"\", ascending=true, deleted=false, "
    "containerFirst=true, joinedResult=false, offset=0, count=1000, byPassCache=false, "
    "itemOrder=1}";

// A type is a set of bits: 12 is 8 + 4 and prints two names in parentheses, while a single name
// stands bare. An unnamed bit is dropped beside a named one (68 is 64 + 4), but a value with no
// named bit prints as its number.
TEST(VTN_ostreamTest, ItemTypesByName) {
    const struct Case {
        int type;
        const char* expected;
    } cases[] = {
        {4, "Object"},
        {12, "(Object|Container)"},
        {0, "?(0)"},
        {64, "?(64)"},
        {-1, "(Unapplicable|Unknown|Object|Container|Tag|Group)"},
        {68, "Object"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VTN::ItemTypePrinter::toString(c.type), c.expected) << c.type;
        EXPECT_EQ(printed(VTN::ItemTypePrinter(c.type)), c.expected) << c.type;
    }
}

TEST(VTN_ostreamTest, FilterWritesWordsAndLeavesTheStreamAsItWas) {
    for (const bool boolalpha : {false, true}) {
        std::ostringstream out;
        if (boolalpha) out << std::boolalpha;
        // The `true` written after the filter shows whether the stream's own boolean format
        // survived the words the filter writes.
        out << VTN::Filter() << ' ' << true;
        EXPECT_EQ(out.str(), std::string(kDefaultFilter) + (boolalpha ? " true" : " 1"));
    }
}

TEST(VTN_ostreamTest, ItemsObjectsAndResults) {
    auto item = std::make_shared<VTN::ItemInternal>();
    item->name("docs");
    item->id(42);
    item->path("/home/");
    item->aclTag("t1");
    item->type(VTN::ItemType::Container);

    auto bare = std::make_shared<VTN::ObjectInternal>(nullptr);
    bare->name("empty.txt");
    bare->length(0);

    // Each key-value entry is closed, so the braces of a printed object balance.
    auto object = std::make_shared<VTN::ObjectInternal>(nullptr);
    object->name("a.txt");
    object->length(12);
    // Added as b, then a, yet printed with a first; the entry added with `true` is the one marked
    // (I).
    object->addKeyValue("b", "2", false);
    object->addKeyValue("a", "1", true);

    const struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"item", printed(std::shared_ptr<VTN::Item>(item)),
         "{name=\"docs\", id=42, path=\"/home/\", aclTag=\"t1\", type=Container}"},
        {"object without key values", printed(std::shared_ptr<VTN::Object>(bare)),
         "{name=\"empty.txt\", length=0, keyValues={}}"},
        {"object with key values", printed(std::shared_ptr<VTN::Object>(object)),
         "{name=\"a.txt\", length=12, keyValues={{a:\"1\" (I)},{b:\"2\"}}}"},
        {"query result", printed(std::make_shared<VTN::QueryResult>()),
         std::string("{filter=") + kDefaultFilter +
             ", itemsLoaded=0, totalCount=0, objectsLoaded=0, containersLoaded=0}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, c.expected) << c.name;
    }
}

class VTN_ostreamSessionTest : public LoggedInSessionTest {};

TEST_F(VTN_ostreamSessionTest, AccountAndSessionWithoutThePassword) {
    const std::string account = printed(session()->account());
    EXPECT_EQ(account, "{userId=" + std::to_string(userId()) +
                           ", username=\"ann\", source=\"acme\", firstName=\"Ann\", "
                           "lastName=\"Lee\", containerId=" +
                           std::to_string(model().user(kUser)->libraryFolderId) +
                           ", rootDriveId=" + std::to_string(session()->account()->rootDriveId()) +
                           "}");
    const std::string text = printed(session());
    EXPECT_EQ(text, "{account=" + account + ", version=\"2.1.2\"}");
    // The session's text contains the account's, so this one search covers both.
    EXPECT_EQ(text.find(kPassword), std::string::npos);
}

}  // namespace
