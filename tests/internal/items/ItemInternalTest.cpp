/*
 * Checks the state that containers and documents have in common: defaults, the share and access
 * maps, local move, remove and restore, and temporary ids. The maps are turned into short text so
 * that ids, flags and their order can be compared in one go. Apart from the ids, each case works
 * on items of its own. The id counter belongs to the process, so the test of its first values
 * needs a process of its own, while the others rely on ids being marked, rising and distinct.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/model/Item.h"
#include "internal/items/ItemInternal.h"
#include "support/FreshProcess.h"

namespace {

using VTN::Item;
using VTN::ItemInternal;
using VTN::ItemType;

// Share 5 with user 7 and group 8 becomes "5:7u,8g, ". Entries keep their stored order, so the
// text also shows which one came first.
std::string describe(const Item::ShareMap& shares) {
    std::string text;
    for (const auto& [shareId, entries] : shares) {
        text += std::to_string(shareId) + ":";
        for (const auto& entry : entries) {
            text += std::to_string(entry.id) + (entry.isUser ? "u" : "g") + ",";
        }
        text += " ";
    }
    return text;
}

// Access comes before the scope's number: "4=15/1 " is id 4 with access 15 and user scope, and a
// group scope prints as 2.
std::string describe(const Item::AclMap& acl) {
    std::string text;
    for (const auto& [id, entry] : acl) {
        text += std::to_string(id) + "=" + std::to_string(entry.first) + "/" +
                std::to_string(static_cast<std::int64_t>(entry.second)) + " ";
    }
    return text;
}

// The same answers from a bare item and a new item state, except the type.
void expectEmpty(const Item& item) {
    EXPECT_TRUE(item.getShareIds().empty());
    EXPECT_EQ(item.getShareFromUserId(7), 0u);
    EXPECT_EQ(item.getUserFromShareId(5), 0u);
    EXPECT_EQ(item.aclTag(), "");
    EXPECT_EQ(item.description(), "");
    EXPECT_EQ(item.id(), 0u);
    EXPECT_EQ(item.parentId(), 0u);
    EXPECT_EQ(item.oldParentId(), 0u);
    EXPECT_EQ(item.name(), "");
    EXPECT_EQ(item.path(), "");
    EXPECT_EQ(item.ownerId(), 0u);
    EXPECT_EQ(item.driveId(), 0u);
    EXPECT_EQ(item.username(), "");
    EXPECT_FALSE(item.idLoaded());
    EXPECT_FALSE(item.dataLoaded());
    EXPECT_EQ(item.created(), 0u);
    EXPECT_EQ(item.updated(), 0u);
    EXPECT_EQ(item.deleted(), 0u);
    EXPECT_FALSE(item.hasPublished());
    EXPECT_EQ(item.getPublished(), nullptr);
    EXPECT_FALSE(item.hasSubscribe());
    EXPECT_EQ(item.getSubscribe(), nullptr);
    EXPECT_TRUE(item.ACLMap().empty());
}

TEST(ItemInternal, BareItemAndNewItemStateAreEmptyAndDifferOnlyInType) {
    const Item bare;
    expectEmpty(bare);
    EXPECT_EQ(static_cast<int>(bare.type()), 0);

    const ItemInternal state;
    expectEmpty(state);
    EXPECT_EQ(state.type(), ItemType::Unknown);
    // Neither sorts before the other, so the ordering treats the two as equal although their types
    // differ.
    EXPECT_FALSE(state < bare);
    EXPECT_FALSE(bare < state);
}

// Entries are matched by id alone, so adding 7 again as a group neither adds a second entry nor
// changes the flag. When a share lists several ids, getUserFromShareId gives the last one added: 7
// then 8 answers 8.
TEST(ItemInternal, ShareMapKeepsOneEntryPerIdAndItsFirstFlag) {
    struct Case {
        const char* label;
        std::function<void(ItemInternal&)> change;
        std::string shares;
        std::uint64_t userOfShare5;
    };
    const Case cases[] = {
        {"added twice", [](ItemInternal& i) { i.addShareId(5, 7, true); i.addShareId(5, 7, true); },
         "5:7u, ", 7},
        {"again as a group keeps the user flag",
         [](ItemInternal& i) { i.addShareId(5, 7, true); i.addShareId(5, 7, false); }, "5:7u, ",
         7},
        {"a second id is appended and answers for the share",
         [](ItemInternal& i) { i.addShareId(5, 7, true); i.addShareId(5, 8, false); },
         "5:7u,8g, ", 8},
        {"removing an unknown share changes nothing",
         [](ItemInternal& i) { i.addShareId(5, 7, true); i.removeShareId(6); }, "5:7u, ", 7},
        {"a removed share answers 0",
         [](ItemInternal& i) { i.addShareId(5, 7, true); i.removeShareId(5); }, "", 0},
    };
    for (const auto& c : cases) {
        ItemInternal item;
        c.change(item);
        EXPECT_EQ(describe(item.getShareIds()), c.shares) << c.label;
        EXPECT_EQ(item.getUserFromShareId(5), c.userOfShare5) << c.label;
    }
}

// Id 4 is listed by share 9 first and by share 3 later. The answer is 3, so the share's number
// decides and not the order of adding. An id that no share lists gives 0.
TEST(ItemInternal, TheLowestShareListingAnIdAnswersForIt) {
    ItemInternal item;
    item.addShareId(9, 4, true);
    item.addShareId(3, 2, true);
    item.addShareId(3, 4, false);  // the flag is not compared
    EXPECT_EQ(item.getShareFromUserId(4), 3u);
    EXPECT_EQ(item.getShareFromUserId(2), 3u);
    EXPECT_EQ(item.getShareFromUserId(5), 0u);
}

// Id 4 goes from 15 to 7 through the new map and then to 3, and its scope returns from group to
// user because setACLMap writes the scope too. Id 6 is untouched by that last call.
TEST(ItemInternal, AccessEntriesAreOverwrittenWithScopeOneAndReplacedWhole) {
    ItemInternal item;
    item.setACLMap(4, 15);
    EXPECT_EQ(describe(item.ACLMap()), "4=15/1 ");
    item.addACLMap({{4, {7, NIMB::AclScope::Group}}, {6, {1, NIMB::AclScope::Group}}});
    item.setACLMap(4, 3);
    EXPECT_EQ(describe(item.ACLMap()), "4=3/1 6=1/2 ");
    // Asked through the interface, the item answers its own map.
    const Item& asItem = item;
    EXPECT_EQ(describe(asItem.ACLMap()), "4=3/1 6=1/2 ");
    // Despite its name, addACLMap replaces the map, so an empty argument clears it.
    item.addACLMap({});
    EXPECT_TRUE(item.ACLMap().empty());
}

// This move only sets the parent and leaves the old parent at 1. The moves that take a delegate,
// on containers and documents, also shift the previous parent into that field.
TEST(ItemInternal, LocalMoveRemoveAndRestoreTouchOneFieldEach) {
    ItemInternal item;
    item.parentId(3);
    item.oldParentId(1);
    item.move(9);
    EXPECT_EQ(item.parentId(), 9u);
    EXPECT_EQ(item.oldParentId(), 1u);
    item.remove();
    EXPECT_NE(item.deleted(), 0u);
    item.restore();
    EXPECT_EQ(item.deleted(), 0u);
}

// The counter is shared by the whole process and other tests draw from it, so its first two values
// can be checked only where nothing has drawn an id yet. The early return leaves the checks to
// that fresh process.
TEST(ItemInternal, TemporaryIdsStartAtOneInAProcessAndCarryTheMark) {
    if (vt::testing::rerunInFreshProcess()) return;
    EXPECT_EQ(ItemInternal::nextId(), ItemInternal::kTemporaryIdMark | 1u);
    EXPECT_EQ(ItemInternal::nextId(), ItemInternal::kTemporaryIdMark | 2u);
}

// The values just below and exactly at the mark pin the boundary, and the largest 64-bit number
// still counts as temporary.
TEST(ItemInternal, OnlyIdsWithTheMarkAreTemporary) {
    const struct {
        std::uint64_t id;
        bool temporary;
    } cases[] = {
        {0, false},
        {1, false},
        {ItemInternal::kTemporaryIdMark - 1, false},
        {ItemInternal::kTemporaryIdMark, true},
        {ItemInternal::nextId(), true},
        {~std::uint64_t(0), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ItemInternal::isTemporaryId(c.id), c.temporary) << c.id;
    }
}

TEST(ItemInternal, TemporaryIdsDrawnOnManyThreadsAreDistinct) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 1000;
    // Sized before the threads start, so the outer vector never moves. Each thread appends only to
    // its own inner vector, and no lock is needed.
    std::vector<std::vector<std::uint64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs.
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kPerThread; ++i) {
                drawn[t].push_back(ItemInternal::nextId());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::uint64_t> distinct;
    for (const auto& ids : drawn) {
        // Each thread sees its own ids rising.
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        distinct.insert(ids.begin(), ids.end());
    }
    // A duplicate would vanish in the set, so 8 * 1000 draws must leave 8000 entries. This also
    // catches equal neighbours, which is_sorted lets pass.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
