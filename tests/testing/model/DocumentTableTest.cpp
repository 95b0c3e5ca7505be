/*
 * Runs short series of changes on a document table and then looks documents up by folder id and
 * name. Each lookup is made twice, through the query by name and through a walk over the folder's
 * listing, and both must give the same id. Where documents share a folder and a name, the lowest
 * id is the expected answer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/DocumentTable.h"

// The local service finds a document by name through an index beside its table, so that a
// creation costs it the same however full the container; the index must follow every way a
// document comes, goes, moves or is renamed, or the service would let two documents share a
// name or refuse a free one.
namespace {

using vt::testing::DocumentTable;

DocumentTable::Document document(std::uint64_t id, std::uint64_t folderId, const std::string& name) {
    DocumentTable::Document made;
    made.id = id;
    made.folderId = folderId;
    made.name = name;
    return made;
}

// Zero can stand for no document because the ids used in the cases start at 1.
struct Lookup {
    std::uint64_t folderId;
    std::string name;
    std::uint64_t expected;  // 0: none
};

// The steps start from an empty table, and the lookups run once all of them are done.
struct Case {
    const char* what;
    std::function<void(DocumentTable&)> steps;
    std::vector<Lookup> lookups;
};

TEST(DocumentTableTest, FindsEachDocumentByItsContainerAndNameAfterEveryChange) {
    const std::vector<Case> cases = {
        {"added", [](DocumentTable& table) { table.add(document(1, 10, "a")); },
         {{10, "a", 1}, {10, "b", 0}, {11, "a", 0}}},
        {"renamed",
         [](DocumentTable& table) {
             table.add(document(1, 10, "a"));
             // A placement takes the whole target, folder and name, so a rename repeats the folder
             // just as the move below repeats the name.
             table.place(*table.find(1), 10, "b");
         },
         {{10, "a", 0}, {10, "b", 1}}},
        {"moved",
         [](DocumentTable& table) {
             table.add(document(1, 10, "a"));
             table.place(*table.find(1), 11, "a");
         },
         {{10, "a", 0}, {11, "a", 1}}},
        {"moved and renamed at once",
         [](DocumentTable& table) {
             table.add(document(1, 10, "a"));
             // Both parts of the key change in one call. The lookup of 11/a would catch an entry
             // left under a half-changed key.
             table.place(*table.find(1), 11, "b");
         },
         {{10, "a", 0}, {11, "a", 0}, {11, "b", 1}}},
        {"erased",
         [](DocumentTable& table) {
             table.add(document(1, 10, "a"));
             table.erase(1);
         },
         {{10, "a", 0}}},
        {"added again under the same id elsewhere",
         [](DocumentTable& table) {
             table.add(document(1, 10, "a"));
             // Adding an id the table already holds replaces the earlier document, so 10/a must no
             // longer be found.
             table.add(document(1, 11, "b"));
         },
         {{10, "a", 0}, {11, "b", 1}}},
        {"a name shared by a move: the lowest id, then the other once it goes",
         [](DocumentTable& table) {
             table.add(document(2, 10, "a"));
             table.add(document(1, 11, "a"));
             // Document 2 held the name first, yet 1 is expected: the id decides, not the order of
             // arrival.
             table.place(*table.find(1), 10, "a");
         },
         {{10, "a", 1}, {11, "a", 0}}},
        {"a shared name left by one of its holders",
         [](DocumentTable& table) {
             table.add(document(1, 10, "a"));
             table.add(document(2, 10, "a"));
             // Only document 1 may leave the key 10/a. An index that dropped the whole key would
             // lose document 2.
             table.place(*table.find(1), 10, "c");
         },
         {{10, "a", 2}, {10, "c", 1}}},
        {"a shared name whose lowest holder is erased",
         [](DocumentTable& table) {
             table.add(document(1, 10, "a"));
             table.add(document(2, 10, "a"));
             // The document found until now is the one erased, so the index has to fall back to 2.
             table.erase(1);
         },
         {{10, "a", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentTable table;
        c.steps(table);
        for (const Lookup& lookup : c.lookups) {
            SCOPED_TRACE(std::to_string(lookup.folderId) + "/" + lookup.name);
            const DocumentTable::Document* found = table.named(lookup.folderId, lookup.name);
            EXPECT_EQ(found == nullptr ? 0 : found->id, lookup.expected);
            if (found != nullptr) {
                EXPECT_EQ(found->folderId, lookup.folderId);
                EXPECT_EQ(found->name, lookup.name);
            }
            // The listing of the container agrees with the index.
            std::uint64_t listed = 0;
            for (const DocumentTable::Document* held : table.in(lookup.folderId)) {
                // Keeps the first match only, so for a shared name the listing must also have the
                // lowest id first: in the case of the name shared by a move, it has to meet 1
                // before 2 although 2 was added earlier.
                if (listed == 0 && held->name == lookup.name) listed = held->id;
            }
            EXPECT_EQ(listed, lookup.expected);
        }
    }
}

}  // namespace
