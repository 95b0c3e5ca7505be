#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "internal/cache/Change.h"
#include "internal/cache/ChangeManager.h"
#include "internal/items/ContainerInternal.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/items/ObjectInternal.h"

namespace {

using VTN::Change;
using VTN::ChangeManager;

TEST(ChangeManager, TheFirstRecordUnderAnIdStaysAndMissingIdsGiveDefaultRecords) {
    ChangeManager changes;
    changes.addChange(1, Change(10, 1, Change::kMove, Change::kPending));
    changes.addChange(1, Change(20, 1, Change::kRename, Change::kPending));
    const Change first = changes.take(1).value();
    EXPECT_EQ(first.parentId(), 10u);
    EXPECT_EQ(first.persistenceOperation(), Change::kMove);
    EXPECT_FALSE(changes.containsChange(1));

    // get of a missing id stores a default record; take takes it out again.
    const Change got = changes.getChange(2);
    EXPECT_EQ(got.persistenceOperation(), 0u);
    EXPECT_EQ(got.itemType(), -1);
    EXPECT_TRUE(changes.containsChange(2));
    EXPECT_EQ(changes.take(2).value().persistenceState(), 0u);
    EXPECT_FALSE(changes.containsChange(2));

    // take of a missing id gives nothing and stores nothing.
    EXPECT_FALSE(changes.take(3).has_value());
    EXPECT_FALSE(changes.containsChange(3));

    changes.addChange(4, Change(0, 4, Change::kQuery, Change::kPending));
    EXPECT_EQ(changes.getChange(4).persistenceOperation(), Change::kQuery);
    EXPECT_TRUE(changes.containsChange(4));
    changes.removeChange(4);
    EXPECT_FALSE(changes.containsChange(4));
}

// An answer of one kind that arrives under another kind's id takes nothing: the record stays
// for its own answer, which takes it once.
TEST(ChangeManager, ATakeTheRecordTurnsDownLeavesItForItsOwnAnswer) {
    ChangeManager changes;
    changes.addChange(1, Change(10, 1, Change::kMove, Change::kPending));
    const auto queriesOnly = [](const Change& record) {
        return record.persistenceOperation() == Change::kQuery;
    };
    EXPECT_FALSE(changes.take(1, queriesOnly).has_value());
    EXPECT_TRUE(changes.containsChange(1));
    EXPECT_FALSE(changes.take(2, queriesOnly).has_value());

    const std::optional<Change> own = changes.take(1);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->parentId(), 10u);
    EXPECT_FALSE(changes.take(1).has_value());
}

// A transfer's progress notice reads its delegate alone: nothing is stored for a missing id,
// and the record stays for the completion to take.
TEST(ChangeManager, APeekCopiesOnePartAndLeavesTheRecord) {
    ChangeManager changes;
    const auto delegateOf = [](const Change& change) { return change.itemDelegate; };
    EXPECT_EQ(changes.peek(5, delegateOf), nullptr);
    EXPECT_FALSE(changes.containsChange(5));

    Change change(10, 5, Change::kDownload, Change::kPending);
    change.itemDelegate = std::make_shared<VTN::ItemEventProtocol>();
    changes.addChange(5, change);
    EXPECT_EQ(changes.peek(5, delegateOf), change.itemDelegate);
    EXPECT_EQ(changes.peek(5, [](const Change& c) { return c.parentId(); }), 10u);
    EXPECT_TRUE(changes.containsChange(5));
}

TEST(ChangeManager, AServerIdReplacesTheTemporaryIdOfSnapshotsAndParents) {
    const std::uint64_t made = VTN::ItemInternal::nextId();
    const std::uint64_t other = VTN::ItemInternal::nextId();
    auto created = std::make_shared<VTN::ContainerInternal>(nullptr);
    created->id(made);
    created->parentId(2);
    auto inside = std::make_shared<VTN::ObjectInternal>(nullptr);
    inside->id(other);
    inside->parentId(made);
    auto unrelated = std::make_shared<VTN::ObjectInternal>(nullptr);
    unrelated->id(7);
    unrelated->parentId(3);
    auto taken = std::make_shared<VTN::ObjectInternal>(nullptr);
    taken->id(8);
    taken->parentId(made);

    ChangeManager changes;
    changes.addChange(1, Change(2, 1, Change::kCreate, Change::kPending, created));
    changes.addChange(2, Change(made, 2, Change::kCreate, Change::kPending, inside));
    changes.addChange(3, Change(3, 3, Change::kMove, Change::kPending, unrelated));
    changes.addChange(4, Change(made, 4, Change::kQuery, Change::kPending));  // no item
    changes.addChange(5, Change(made, 5, Change::kMove, Change::kPending, taken));
    changes.take(5);  // answered: its snapshot is its taker's now
    changes.updateChangesItemIds(made, 900);

    EXPECT_EQ(created->id(), 900u);
    EXPECT_EQ(created->parentId(), 2u);
    EXPECT_EQ(inside->id(), other);
    EXPECT_EQ(inside->parentId(), 900u);
    EXPECT_EQ(unrelated->id(), 7u);
    EXPECT_EQ(unrelated->parentId(), 3u);
    EXPECT_EQ(taken->parentId(), made);
    // The records' own ids stay.
    EXPECT_EQ(changes.getChange(2).parentId(), made);
    EXPECT_EQ(changes.getChange(4).parentId(), made);

    // The object's own temporary id is still known after its parent's went: its
    // confirmation reaches it too.
    changes.updateChangesItemIds(other, 901);
    EXPECT_EQ(inside->id(), 901u);
    EXPECT_EQ(inside->parentId(), 900u);
}

// The oldest request out is the oldest record stored, whichever way records go: a second
// record built at the same tick keeps it, and with none stored there is none.
TEST(ChangeManager, TheOldestRequestOutFollowsTheRecordsStored) {
    const auto built = [](std::uint64_t at) {
        Change change;
        change.builtAt = at;
        return change;
    };
    ChangeManager changes;
    const auto oldest = changes.oldestOut();
    EXPECT_EQ(oldest->builtAt(), VTN::OldestRequestOut::kNone);
    changes.addChange(1, built(20));
    changes.addChange(2, built(10));
    changes.addChange(3, built(10));
    changes.addChange(4, built(30));
    changes.addChange(2, built(5));  // a second record under an id is dropped
    EXPECT_EQ(oldest->builtAt(), 10u);
    changes.removeChange(2);
    EXPECT_EQ(oldest->builtAt(), 10u);
    ASSERT_TRUE(changes.take(3).has_value());
    EXPECT_EQ(oldest->builtAt(), 20u);
    changes.take(1);
    EXPECT_EQ(oldest->builtAt(), 30u);
    EXPECT_FALSE(changes.take(1).has_value());
    EXPECT_EQ(oldest->builtAt(), 30u);
    changes.takeAllChanges();
    EXPECT_EQ(oldest->builtAt(), VTN::OldestRequestOut::kNone);
    // A default record stored by a look-up counts as built when it was stored.
    const std::uint64_t before = VTN::ItemInternal::editClock();
    changes.getChange(7);
    EXPECT_GE(oldest->builtAt(), before);
    changes.removeChange(7);
    EXPECT_EQ(oldest->builtAt(), VTN::OldestRequestOut::kNone);
}

TEST(Change, RecordsShareWhatTheyPointToButCopyTheirAccessList) {
    auto item = std::make_shared<VTN::ObjectInternal>(nullptr);
    item->type(VTN::ItemType::Object);
    Change change(3, 8, Change::kCreateShare, Change::kPending, item);
    EXPECT_EQ(change.itemId(), 0u);
    EXPECT_EQ(change.itemType(), -1);
    EXPECT_EQ(change.id(), 8u);
    change.itemDelegate = std::make_shared<VTN::ItemEventProtocol>();
    change.ACL({{4, {15, NIMB::AclScope::User}}});

    auto list = change.ACL();
    list.clear();
    EXPECT_EQ(change.ACL().size(), 1u);

    const Change copy(change);
    EXPECT_EQ(copy.item, item);
    EXPECT_EQ(copy.itemDelegate, change.itemDelegate);
    EXPECT_EQ(copy.ACL().size(), 1u);

    NIMB::Group group;
    group.id = 12;
    EXPECT_EQ(Change(group, 1, 2, Change::kCreate, Change::kPending).group().id, 12u);
    NIMB::Member member;
    member.id = 13;
    EXPECT_EQ(Change(1, 2, 29, member, Change::kPending).member().id, 13u);
}

// The group, member and filters a record carries are its own: a copy, by construction or by
// assignment, changes apart from the record it came from, and a record that never carried
// them reads them as default-made.
TEST(Change, RecordsCopyTheirGroupMemberAndFilters) {
    NIMB::Group group;
    group.id = 12;
    Change original(group, 1, 2, Change::kCreate, Change::kPending);
    original.filter().setCount(40);
    original.member().id = 13;
    original.groupFilter().setOffset(5);

    const auto expectApart = [&original](Change& copy) {
        EXPECT_EQ(copy.group().id, 12u);
        EXPECT_EQ(copy.filter().getCount(), 40u);
        copy.group().id = 99;
        copy.filter().setCount(7);
        copy.member().id = 98;
        copy.groupFilter().setOffset(6);
        EXPECT_EQ(original.group().id, 12u);
        EXPECT_EQ(original.filter().getCount(), 40u);
        EXPECT_EQ(original.member().id, 13u);
        EXPECT_EQ(original.groupFilter().getOffset(), 5u);
    };
    Change constructed(original);
    expectApart(constructed);
    Change assigned;
    assigned = original;
    expectApart(assigned);

    const Change plain(1, 2, Change::kCreate, Change::kPending);
    EXPECT_EQ(plain.group().id, 0u);
    EXPECT_EQ(plain.member().id, 0u);
    EXPECT_EQ(plain.filter().getCount(), VTN::FilterInternal().getCount());
    EXPECT_EQ(plain.groupFilter().getOffset(), VTN::GroupFilter().getOffset());
}

// An answer and the session's end (or a repeated answer) may reach one record at once: one
// of them takes it and reports, the others find nothing and must not report a default record.
TEST(ChangeManager, ARecordIsTakenOnceHoweverManyReachForIt) {
    ChangeManager changes;
    constexpr int kTakers = 8;
    constexpr std::uint64_t kRecords = 200;
    for (std::uint64_t id = 1; id <= kRecords; ++id) {
        changes.addChange(id, Change(id * 10, id, Change::kRename, Change::kPending));
    }
    std::atomic<std::uint64_t> taken{0};
    std::atomic<std::uint64_t> wrongRecords{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < kTakers; ++t) {
        takers.emplace_back([&] {
            for (std::uint64_t id = 1; id <= kRecords; ++id) {
                if (const auto change = changes.take(id)) {
                    ++taken;
                    if (change->id() != id || change->parentId() != id * 10) ++wrongRecords;
                }
            }
        });
    }
    for (auto& taker : takers) {
        taker.join();
    }
    EXPECT_EQ(taken, kRecords);
    EXPECT_EQ(wrongRecords, 0u);
    EXPECT_FALSE(changes.take(1).has_value());
    EXPECT_FALSE(changes.containsChange(1));
}

TEST(ChangeManager, RecordsComeAndGoOnManyThreads) {
    ChangeManager changes;
    constexpr int kThreads = 8;
    constexpr std::uint64_t kPerThread = 500;
    std::atomic<int> popped{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (std::uint64_t i = 0; i < kPerThread; ++i) {
                const std::uint64_t id = t * kPerThread + i + 1;
                changes.addChange(id, Change(0, id, Change::kQuery, Change::kPending));
                changes.updateChangesItemIds(id, id + 100000);
                if (!changes.containsChange(id) || changes.getChange(id).id() != id) {
                    continue;
                }
                const std::optional<Change> taken = changes.take(id);
                if (taken && taken->id() == id) {
                    ++popped;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(popped, kThreads * static_cast<int>(kPerThread));
}

}  // namespace
