#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/cache/ChangeManager.h"
#include "internal/cache/CrossingLog.h"
#include "internal/cache/RecentByItem.h"
#include "internal/items/ObjectInternal.h"

namespace {

using VTN::CrossingLog;

std::shared_ptr<VTN::ItemInternal> item(std::uint64_t id) {
    auto made = std::make_shared<VTN::ObjectInternal>(nullptr);
    made->id(id);
    return made;
}

const CrossingLog::StillHere kEveryItem = [](const std::shared_ptr<VTN::ItemInternal>&) {
    return true;
};

// Each record answers for a request built before its tick, and leaves one built at or after
// it (or a request about another item) as it is.
TEST(CrossingLog, ARecordAnswersOnlyForRequestsBuiltBeforeIt) {
    struct Case {
        const char* name;
        std::function<void(CrossingLog&)> record;  // at tick 10, about item 7
        // What a request about `id` built at `builtAt` gets: "1" for a changed answer.
        std::function<std::string(const CrossingLog&, std::uint64_t id, std::uint64_t builtAt)> ask;
        std::string changed;
        std::string unchanged;
    };
    const Case cases[] = {
        {"a removal at the service", [](CrossingLog& log) { log.removedAtService(7, 10); },
         [](const CrossingLog& log, std::uint64_t id, std::uint64_t builtAt) {
             return std::string(log.removedAfter(id, builtAt) ? "removed" : "there");
         },
         "removed", "there"},
        {"a refused move names the place the item stayed in",
         [](CrossingLog& log) { log.moveRefused(7, 10, 30, 20); },
         [](const CrossingLog& log, std::uint64_t id, std::uint64_t builtAt) {
             return std::to_string(log.parentAtService(id, 30, builtAt));
         },
         "20", "30"},
        {"another client's move names where it took the item",
         [](CrossingLog& log) { log.movedElsewhere(7, 10, 40, false); },
         [](const CrossingLog& log, std::uint64_t id, std::uint64_t builtAt) {
             return std::to_string(log.parentAtService(id, 30, builtAt));
         },
         "40", "30"},
        {"a refused rename names the name kept",
         [](CrossingLog& log) { log.renameRefused(7, 10, "new", "old"); },
         [](const CrossingLog& log, std::uint64_t id, std::uint64_t builtAt) {
             return log.nameNamed(id, "new", builtAt);
         },
         "old", "new"},
        {"a creation that made a new document, asked at tick 5",
         [](CrossingLog& log) { log.newDocumentMade(7, 10, 70, 5); },
         [](const CrossingLog& log, std::uint64_t id, std::uint64_t builtAt) {
             return std::to_string(log.documentMeant(id, builtAt));
         },
         "70", std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrossingLog log;
        c.record(log);
        const std::string before = c.unchanged.empty() ? "7" : c.unchanged;
        EXPECT_EQ(c.ask(log, 7, 9), c.changed);
        EXPECT_EQ(c.ask(log, 7, 10), before);
        EXPECT_EQ(c.ask(log, 8, 9), c.unchanged.empty() ? "8" : c.unchanged);
    }
    // A save built before the creation was asked for meant the document it named.
    CrossingLog log;
    log.newDocumentMade(7, 10, 70, 5);
    EXPECT_EQ(log.documentMeant(7, 4), 7u);
    // A refusal names only what the refused request set.
    log.moveRefused(8, 10, 30, 20);
    EXPECT_EQ(log.parentAtService(8, 31, 9), 31u);

    // Refusals and other clients' moves are read in the order they came. A move of this
    // session refused after another client's move made before it leaves the item where that
    // move took it; another client's move after a refusal takes it on from there.
    log.movedElsewhere(9, 11, 40, true);
    log.moveRefused(9, 12, 30, 40);
    EXPECT_EQ(log.parentAtService(9, 30, 10), 40u);
    EXPECT_EQ(log.parentAtService(9, 20, 10), 40u);
    log.movedElsewhere(9, 13, 50, false);
    EXPECT_EQ(log.parentAtService(9, 30, 10), 50u);
    // A move of this session carried out after another client's move made before it is where
    // the item is; over one made after it (told without a move of this session waiting), it
    // is not.
    log.movedElsewhere(6, 11, 40, true);
    log.ownMoveCarriedOut(6, 12, 60);
    EXPECT_EQ(log.parentAtService(6, 20, 10), 60u);
    log.movedElsewhere(5, 11, 40, false);
    log.ownMoveCarriedOut(5, 12, 60);
    EXPECT_EQ(log.parentAtService(5, 20, 10), 40u);
}

// A refusal or a new document goes once no request built before it is out: while the oldest
// request out was built before it, that request's answer is read against it; once its record
// is taken (or only requests built after it are out), nothing can be. A removal that is out is
// not the log's to drop, and what the service removed is kept for the pushes that may tell of
// it (bounded).
TEST(CrossingLog, ARecordGoesOnceNoRequestBuiltBeforeItIsOut) {
    struct Case {
        const char* name;
        std::function<void(CrossingLog&, std::uint64_t tick)> record;  // about item 7
        std::function<std::size_t(const CrossingLog::Sizes&)> held;
    };
    const Case cases[] = {
        {"a refused move",
         [](CrossingLog& log, std::uint64_t tick) { log.moveRefused(7, tick, 30, 20); },
         [](const CrossingLog::Sizes& sizes) { return sizes.refusedMoves; }},
        {"another client's move",
         [](CrossingLog& log, std::uint64_t tick) { log.movedElsewhere(7, tick, 30, false); },
         [](const CrossingLog::Sizes& sizes) { return sizes.movedElsewhere; }},
        {"a refused rename",
         [](CrossingLog& log, std::uint64_t tick) { log.renameRefused(7, tick, "new", "old"); },
         [](const CrossingLog::Sizes& sizes) { return sizes.refusedRenames; }},
        {"another client's rename",
         [](CrossingLog& log, std::uint64_t tick) { log.renamedElsewhere(7, tick, "theirs"); },
         [](const CrossingLog::Sizes& sizes) { return sizes.renamedElsewhere; }},
        {"another client's save of key values",
         [](CrossingLog& log, std::uint64_t tick) {
             log.keyValuesSavedElsewhere(7, tick, {{"colour", {"green", true}}});
         },
         [](const CrossingLog::Sizes& sizes) { return sizes.savedElsewhere; }},
        {"a new document",
         [](CrossingLog& log, std::uint64_t tick) { log.newDocumentMade(7, tick, 70, 1); },
         [](const CrossingLog::Sizes& sizes) { return sizes.newDocuments; }},
        {"an answered arrival, in a container already listed",
         [arrived = item(7)](CrossingLog& log, std::uint64_t tick) {
             log.arrived(100, arrived, kEveryItem);
             log.arrivalAnswered(*arrived, 100, tick);
         },
         [](const CrossingLog::Sizes& sizes) { return sizes.arrivals; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTN::ChangeManager requests;
        CrossingLog log;
        log.readAgainst(requests.oldestOut());
        VTN::Change before;  // built now, before the record
        requests.addChange(1, before);
        log.removalOut(8, VTN::ItemInternal::editClock());
        log.removedAtService(9, VTN::ItemInternal::nextEditTick());
        const std::uint64_t tick = VTN::ItemInternal::nextEditTick();
        c.record(log, tick);
        EXPECT_EQ(c.held(log.sizes()), 1u);

        VTN::Change after;  // built after the record: it keeps nothing
        ASSERT_GE(after.builtAt, tick);
        requests.addChange(2, after);
        log.forgetAnswered();
        EXPECT_EQ(c.held(log.sizes()), 1u);
        ASSERT_TRUE(requests.take(1).has_value());
        log.forgetAnswered();
        EXPECT_EQ(c.held(log.sizes()), 0u);
        EXPECT_TRUE(log.isRemovalOut(8));
        EXPECT_TRUE(log.removedAfter(9, 0));

        // With nothing out, a record noted now is of no answer still to come.
        ASSERT_TRUE(requests.take(2).has_value());
        c.record(log, VTN::ItemInternal::nextEditTick());
        EXPECT_EQ(c.held(log.sizes()), 0u);
    }
    // Not read against a session's requests, a log keeps its records (bounded).
    CrossingLog unwired;
    unwired.removedAtService(7, VTN::ItemInternal::nextEditTick());
    unwired.forgetAnswered();
    EXPECT_TRUE(unwired.removedAfter(7, 0));
}

// An answer built before the service removed a container lists what it held: the item, its
// container or a container above it (whose removal took that one along) taken away after the
// answer's request was built says the answer's item is gone.
TEST(CrossingLog, AnItemIsGoneWhenItOrItsContainerWentAfterTheRequest) {
    CrossingLog log;
    log.removedAtService(10, 20);
    log.wentWithContainer(11, 20);  // lay in 10
    EXPECT_TRUE(log.goneAfter(10, 1, 19));
    EXPECT_TRUE(log.goneAfter(11, 10, 19));
    EXPECT_TRUE(log.goneAfter(30, 10, 19));
    EXPECT_TRUE(log.goneAfter(31, 11, 19));
    EXPECT_FALSE(log.goneAfter(32, 12, 19));
    EXPECT_FALSE(log.goneAfter(31, 11, 20));  // built after the removal: the service's answer
}

// The bounded records of what the service took away each fill and halve on their own, and a
// removal that holds its item keeps the item's bytes with it: each is counted apart, so that a
// count read beside the heap follows one record.
TEST(CrossingLog, RemovalsTheItemsTheyHoldAndWhatWentWithThemAreCountedApart) {
    CrossingLog log;
    log.removedAtService(10, 20);
    log.removedAtService(12, 21, 0, item(12));
    log.wentWithContainer(11, 20, 10);
    CrossingLog::Sizes sizes = log.sizes();
    EXPECT_EQ(sizes.removed, 2u);
    EXPECT_EQ(sizes.removedHolding, 1u);
    EXPECT_EQ(sizes.wentWith, 1u);
    log.restoredAtService(12);
    sizes = log.sizes();
    EXPECT_EQ(sizes.removed, 1u);
    EXPECT_EQ(sizes.removedHolding, 0u);
    EXPECT_EQ(sizes.wentWith, 1u);
}

TEST(CrossingLog, RemovalsOutFollowTheItemsServerId) {
    CrossingLog log;
    log.removalOut(5, 12);
    EXPECT_TRUE(log.isRemovalOut(5));
    log.itemRekeyed(5, 50);
    EXPECT_FALSE(log.isRemovalOut(5));
    EXPECT_TRUE(log.isRemovalOut(50));
    EXPECT_EQ(log.removalAskedAt(50), 12u);
    log.removalOver(50);
    EXPECT_EQ(log.sizes().removing, 0u);
}

// A container's arrivals: a load built before an arrival was answered (or while it is not)
// gets the item, one built after does not; what a load got stays for the container's other
// listings until a load is built after it is answered, and the container's removal ends them.
TEST(CrossingLog, ArrivalsAnsweredAfterALoadWasBuiltAreTakenOnce) {
    CrossingLog log;
    const auto early = item(1);
    const auto late = item(2);
    const auto open = item(3);
    for (const auto& arrived : {early, late, open}) log.arrived(100, arrived, kEveryItem);
    log.arrivalAnswered(*early, 100, 5);
    log.arrivalAnswered(*late, 100, 15);
    log.arrivalAnswered(*late, 200, 99);  // another container's: nothing there
    EXPECT_EQ(log.sizes().arrivals, 3u);

    const auto taken = log.takeArrivals(100, 10);
    EXPECT_EQ(taken, (std::vector<std::shared_ptr<VTN::ItemInternal>>{late, open}));
    // Another filter's first load, built while both were still out.
    EXPECT_EQ(log.takeArrivals(100, 0), (std::vector<std::shared_ptr<VTN::ItemInternal>>{late, open}));
    EXPECT_EQ(log.takeArrivals(100, 20), (std::vector<std::shared_ptr<VTN::ItemInternal>>{open}));
    EXPECT_EQ(log.sizes().arrivals, 1u);
    log.arrivalAnswered(*open, 100, 25);
    EXPECT_TRUE(log.takeArrivals(100, 30).empty());
    EXPECT_EQ(log.sizes().arrivals, 0u);

    // An item that leaves the container is no arrival there any more.
    log.arrived(100, early, kEveryItem);
    log.left(*early, 100);
    EXPECT_TRUE(log.takeArrivals(100, 0).empty());

    log.arrived(100, early, kEveryItem);
    log.containerRekeyed(100, 1000);
    EXPECT_TRUE(log.takeArrivals(100, 0).empty());
    log.forgetContainer(1000);
    EXPECT_TRUE(log.takeArrivals(1000, 0).empty());
}

// An item that arrives again is listed once, at its latest arrival; the entries of items the
// cache no longer holds go before the list grows, so it stays as long as what is there.
TEST(CrossingLog, AContainersArrivalsHoldWhatIsStillThere) {
    CrossingLog log;
    const auto again = item(1);
    log.arrived(100, again, kEveryItem);
    log.arrived(100, item(2), kEveryItem);  // its last holder lets it go at once
    log.arrived(100, again, kEveryItem);
    EXPECT_EQ(log.takeArrivals(100, 0), (std::vector<std::shared_ptr<VTN::ItemInternal>>{again}));

    std::vector<std::shared_ptr<VTN::ItemInternal>> held;
    const auto stillHere = [&held](const std::shared_ptr<VTN::ItemInternal>& earlier) {
        return earlier == held.front();
    };
    for (std::uint64_t id = 1; id <= 10000; ++id) {
        held.push_back(item(id));
        log.arrived(200, held.back(), stillHere);
    }
    // Each of the 10,000 left the cache but the first: at most the last doubling's stay.
    EXPECT_LT(log.sizes().arrivals, 10000u / 2 + 2);
    const auto taken = log.takeArrivals(200, 0);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.front(), held.front());
}

// When a new item comes to a full record, the older half of what it holds (by tick) goes;
// an item it holds already takes its new event without evicting anything.
TEST(RecentByItem, AFullRecordForgetsItsOlderHalf) {
    VTN::RecentByItem<int> recent(4);
    for (std::uint64_t id = 1; id <= 4; ++id) recent.remember(id, id * 10, static_cast<int>(id));
    recent.remember(2, 45, 22);
    EXPECT_EQ(recent.size(), 4u);
    ASSERT_NE(recent.after(2, 0), nullptr);
    EXPECT_EQ(*recent.after(2, 0), 22);

    recent.remember(5, 50, 5);
    // Ticks 10, 30, 40, 45 held: the ones before the middle (10, 30) go.
    EXPECT_EQ(recent.after(1, 0), nullptr);
    EXPECT_EQ(recent.after(3, 0), nullptr);
    for (std::uint64_t id : {2, 4, 5}) EXPECT_NE(recent.after(id, 0), nullptr) << id;
    EXPECT_EQ(recent.size(), 3u);
    // Read against the tick: what happened at or before `builtAt` is not after it.
    EXPECT_EQ(recent.after(5, 50), nullptr);
    EXPECT_NE(recent.after(5, 49), nullptr);
}

// Forgetting up to a tick lets go of what happened at or before it, oldest first; an item
// remembered again since stays with its latest event.
TEST(RecentByItem, ForgettingUpToATickKeepsOnlyWhatHappenedAfterIt) {
    VTN::RecentByItem<int> recent(4);
    recent.remember(1, 10, 1);
    recent.remember(2, 20, 2);
    recent.remember(1, 30, 11);
    recent.forgetUpTo(20);
    EXPECT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent.after(2, 0), nullptr);
    ASSERT_NE(recent.after(1, 0), nullptr);
    EXPECT_EQ(*recent.after(1, 0), 11);
    recent.forgetUpTo(30);
    EXPECT_EQ(recent.size(), 0u);
    // One item remembered again and again, far past the bound, is still forgotten in one go.
    for (std::uint64_t tick = 31; tick < 1000; ++tick) recent.remember(3, tick);
    EXPECT_EQ(recent.size(), 1u);
    recent.forgetUpTo(999);
    EXPECT_EQ(recent.size(), 0u);
}

}  // namespace
