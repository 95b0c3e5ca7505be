/*
 * Exercises a query listing on its own, with no session or service behind it: items are built by
 * hand with chosen ids, put into a result, and the result is asked what it holds. The cases cover
 * the state a listing keeps together: its items in order, the look-up by id, the reported total
 * and the recorded page ranges. They check that these stay in step through additions, removals,
 * padding, id changes and copying. The last case does the same from several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/items/ContainerInternal.h"
#include "internal/queries/FilterInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/queries/QueryResult.h"
#include "internal/queries/QueryResultInternal.h"

namespace {

using VTN::FilterInternal;
using VTN::QueryResultInternal;

// Marking the id as loaded makes the item look like one the service has confirmed; the server id
// case below turns that off again. The default parent is the same for each item, so tests that
// don't depend on the parent can leave it out.
std::shared_ptr<VTN::ObjectInternal> object(std::uint64_t id, std::string name = "",
                                            std::uint64_t parent = 1) {
    auto made = std::make_shared<VTN::ObjectInternal>(nullptr);
    made->type(VTN::ItemType::Object);
    made->id(id);
    made->idLoaded(true);
    made->name(std::move(name));
    made->parentId(parent);
    return made;
}

std::shared_ptr<VTN::ContainerInternal> container(std::uint64_t id) {
    auto made = std::make_shared<VTN::ContainerInternal>(nullptr);
    made->type(VTN::ItemType::Container);
    made->id(id);
    made->idLoaded(true);
    return made;
}

FilterInternal pageFilter(std::uint32_t offset, std::uint32_t count) {
    FilterInternal filter;
    filter.setOffset(offset);
    filter.setCount(count);
    return filter;
}

// The range 500+1000 ends at 1500, past the recorded 1000, so a partial overlap counts as not
// loaded.
TEST(QueryResult, ARangeIsLoadedOnlyInsideOneRecordedPage) {
    QueryResultInternal result;
    result.addPage(0, 1000);
    const struct {
        std::uint32_t offset, count;
        bool loaded;
    } cases[] = {{0, 1000, true}, {500, 500, true}, {500, 1000, false}, {1000, 1000, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(result.isPageLoaded(pageFilter(c.offset, c.count)), c.loaded)
            << c.offset << "+" << c.count;
    }
    EXPECT_FALSE(QueryResultInternal().isPageLoaded(pageFilter(0, 1)));
}

TEST(QueryResult, PagesGrowOnlyByWhatWasLoaded) {
    using Pages = std::vector<VTN::PageList::Page>;
    // In the merging case 500+500 ends at 1000, exactly where the recorded page starts, which
    // gives one page of 1500 from 500. The opposite order, a page added after the one it follows,
    // stays two entries. Entries are compared in the order they were recorded, not sorted by
    // offset.
    const struct {
        const char* label;
        Pages added;
        Pages recorded;
    } cases[] = {
        {"the same pageFilter twice", {{0, 1000}, {0, 1000}}, {{0, 1000}}},
        {"page after page", {{0, 1000}, {1000, 1000}}, {{0, 1000}, {1000, 1000}}},
        {"a range ending where a pageFilter starts merges", {{1000, 1000}, {500, 500}}, {{500, 1500}}},
        // A pageFilter further on is not met: merging it would claim the gap as loaded.
        {"a gap stays a gap", {{2000, 1000}, {0, 500}}, {{2000, 1000}, {0, 500}}},
    };
    for (const auto& c : cases) {
        QueryResultInternal result;
        for (const auto& [offset, count] : c.added) {
            result.addPage(offset, count);
        }
        EXPECT_EQ(result.loadedPages(), c.recorded) << c.label;
    }
    // Positions 500 to 999 lie between the two recorded pages, so asking for them must still go
    // unanswered.
    QueryResultInternal gap;
    gap.addPage(2000, 1000);
    gap.addPage(0, 500);
    EXPECT_FALSE(gap.isPageLoaded(pageFilter(500, 500)));
}

// The flag on addItem says whether the addition counts towards the total: 25 becomes 26 for a new
// id, while a listed id changes neither list nor total whatever the flag. Removing an unknown id
// returns false and must leave the total alone.
TEST(QueryResult, CountedAdditionsAndRemovalsMoveTheTotal) {
    QueryResultInternal result;
    result.totalCount(25);
    result.addItem(object(1), true);
    EXPECT_EQ(result.totalCount(), 26u);
    result.addItem(object(1), true);  // listed already: nothing changes
    result.addItem(object(1), false);
    EXPECT_EQ(result.totalCount(), 26u);
    EXPECT_EQ(result.itemsLoaded(), 1u);
    EXPECT_FALSE(result.removeItem(2));
    EXPECT_EQ(result.totalCount(), 26u);
    EXPECT_TRUE(result.removeItem(1));
    EXPECT_EQ(result.totalCount(), 25u);
    EXPECT_EQ(result.itemsLoaded(), 0u);

    // A listing holding more than its reported total stops at 0.
    QueryResultInternal over;
    // addItems lists items without raising the total, so here two are listed against a total of 0
    // and a removal has nothing to subtract from.
    over.addItems(0, {object(1), object(2)});
    EXPECT_TRUE(over.removeItem(1));
    EXPECT_EQ(over.totalCount(), 0u);
    EXPECT_TRUE(over.containsItem(2));
    EXPECT_FALSE(over.containsItem(1));
}

// The object passed in has id 9, which is not listed, so only name and parent can match. Parent 7
// matches nothing; parent 6 picks id 2 and leaves its namesake under parent 5.
TEST(QueryResult, RemovalByNameNeedsTheSameParent) {
    QueryResultInternal result;
    result.totalCount(2);
    result.addItems(0, {object(1, "a", 5), object(2, "a", 6)});
    EXPECT_FALSE(result.removeItemByName(object(9, "a", 7)));
    EXPECT_TRUE(result.removeItemByName(object(9, "a", 6)));
    EXPECT_FALSE(result.containsItem(2));
    EXPECT_TRUE(result.containsItem(1));
    EXPECT_EQ(result.totalCount(), 1u);
}

TEST(QueryResult, EmptyEntriesFillTheListToTheTotalAndAreSkipped) {
    QueryResultInternal result;
    result.addItems(0, {object(1), container(2), object(3)});
    // Three items against a total of 5 make initItems append two null entries. They count in
    // itemsLoaded but not as objects or containers, and must not be found as id 0.
    result.totalCount(5);
    result.initItems();
    EXPECT_EQ(result.itemsLoaded(), 5u);
    const auto snapshot = result.getItemsSnapshot();
    EXPECT_EQ(snapshot[3], nullptr);
    EXPECT_EQ(snapshot[4], nullptr);
    EXPECT_EQ(result.objectsLoaded(), 2u);
    EXPECT_EQ(result.containersLoaded(), 1u);
    EXPECT_TRUE(result.containsItem(3));
    EXPECT_FALSE(result.containsItem(0));
    EXPECT_EQ(result.getItem(2), snapshot[1]);

    // With the total below the list's length, initItems cuts the list instead, and the ids cut off
    // must no longer be found.
    result.totalCount(1);
    result.initItems();
    EXPECT_EQ(result.itemsLoaded(), 1u);
    EXPECT_FALSE(result.containsItem(3));
}

// A page keeps the first entry of each id, in the page's order, and no empty entry, whether it
// is the listing's first (taken whole as the list) or follows items already listed.
TEST(QueryResult, APageKeepsTheFirstOfEachIdAndNoEmptyEntry) {
    // Both carry id 1, so comparing pointers later shows which of the two was kept.
    const auto first = object(1, "first");
    const auto repeat = object(1, "repeat");
    const auto listedBefore = object(5, "listed before");
    const struct {
        const char* label;
        std::vector<std::shared_ptr<VTN::Item>> before;
        std::vector<std::uint64_t> ids;
    } cases[] = {
        {"a first page", {}, {2, 1, 3, 5}},
        {"a page after listed items", {listedBefore}, {5, 2, 1, 3}},
    };
    for (const auto& c : cases) {
        QueryResultInternal result;
        if (!c.before.empty()) {
            result.addItems(0, c.before);
        }
        // With id 5 already listed, the page's own 5 is dropped and the old one stays in front,
        // giving 5, 2, 1, 3; as a first page it gives 2, 1, 3, 5.
        result.addItems(0, {nullptr, object(2), first, nullptr, repeat, object(3), object(2),
                            object(5, "again")});
        std::vector<std::uint64_t> ids;
        for (const auto& item : result.getItemsSnapshot()) {
            ASSERT_NE(item, nullptr) << c.label;
            ids.push_back(item->id());
        }
        EXPECT_EQ(ids, c.ids) << c.label;
        EXPECT_EQ(result.getItem(1), first) << c.label;
        for (const std::uint64_t id : c.ids) {
            EXPECT_TRUE(result.containsItem(id)) << c.label << ": " << id;
        }
        // The index follows the list: a removed id is gone, the others stay.
        EXPECT_TRUE(result.removeItem(1)) << c.label;
        EXPECT_FALSE(result.containsItem(1)) << c.label;
        EXPECT_TRUE(result.containsItem(3)) << c.label;
        result.addItem(object(2), true);  // listed: skipped
        EXPECT_EQ(result.itemsLoaded(), c.ids.size() - 1) << c.label;
    }
}

// The cache gives a locally created item its server id in place, while listings hold it.
TEST(QueryResult, AnItemThatTakesItsServerIdIsFoundUnderItOnly) {
    QueryResultInternal result;
    auto created = object(7);
    created->idLoaded(false);
    result.addItems(0, {object(1), created, object(2)});
    // The id changes on the shared item itself, without a call to the listing, so a look-up must
    // not rely on the id the item had when it was added.
    created->id(900);
    created->idLoaded(true);
    EXPECT_TRUE(result.containsItem(900));
    EXPECT_FALSE(result.containsItem(7));
    EXPECT_EQ(result.getItem(900), created);
    result.addItem(object(900), true);  // the same id again: skipped
    EXPECT_EQ(result.itemsLoaded(), 3u);
    // Removing the entry ahead of it shifts the renumbered item's position, and it must still be
    // found.
    EXPECT_TRUE(result.removeItem(1));
    EXPECT_TRUE(result.containsItem(900));
}

// An item's place in the service's order for the listing's filter.
TEST(QueryResult, TitleOrderComparesNamesInTheFiltersDirection) {
    // The expected value is true when the added item belongs ahead of the listed one in the
    // filter's direction; the labels speak of plain name order. So listed "a" and added "b" gives
    // true only when descending. With equal names the listed id 1 precedes the added id 2, hence
    // false.
    const struct {
        const char* label;
        bool ascending;
        VTN::FilterOrder order;
        std::string listed, added;
        bool before;
    } cases[] = {
        {"ascending, added sorts first", true, VTN::FilterOrder::Title, "b", "a", true},
        {"ascending, added sorts after", true, VTN::FilterOrder::Title, "a", "b", false},
        {"descending, added sorts after", false, VTN::FilterOrder::Title, "a", "b", true},
        {"descending, added sorts first", false, VTN::FilterOrder::Title, "b", "a", false},
        {"a proper prefix sorts first", true, VTN::FilterOrder::Title, "ab", "a", true},
        // The service folds A-Z; equal names come in the order of their ids.
        {"case folded", true, VTN::FilterOrder::Title, "b", "A", true},
        {"equal names", true, VTN::FilterOrder::Title, "a", "a", false},
        {"updated at the same time, by name", true, VTN::FilterOrder::Updated, "a", "b", false},
    };
    for (const auto& c : cases) {
        FilterInternal filter;
        filter.setAscending(c.ascending);
        filter.setOrder(c.order);
        QueryResultInternal result(filter);
        result.addItem(object(1, c.listed), false);
        EXPECT_EQ(result.isBefore(0, object(2, c.added)), c.before) << c.label;
    }
}

TEST(QueryResult, FiltersAndCopies) {
    FilterInternal filter = pageFilter(40, 20);
    filter.order("updated");
    filter.setQuery(R"(+k:"v")");
    QueryResultInternal result(filter);
    const VTN::Filter answered = result.filter();
    EXPECT_EQ(answered.getOffset(), 40u);
    EXPECT_EQ(answered.getCount(), 20u);
    EXPECT_EQ(answered.getItemOrder(), VTN::FilterOrder::Updated);
    EXPECT_EQ(answered.getTerms().size(), 1u);
    EXPECT_EQ(VTN::QueryResult().filter().getCount(), 1000u);

    result.addItems(0, {object(1)});
    result.totalCount(3);
    result.addPage(0, 20);
    // The cast selects the constructor taking the base type instead of the copy constructor. It
    // carries over items, total and pages but not the filter, so the offset is 0 and not 40.
    const QueryResultInternal copy(static_cast<const VTN::QueryResult&>(result));
    EXPECT_EQ(copy.getItemsSnapshot(), result.getItemsSnapshot());
    EXPECT_EQ(copy.totalCount(), 3u);
    EXPECT_EQ(copy.loadedPages(), result.loadedPages());
    EXPECT_EQ(copy.filter().getOffset(), 0u);
    EXPECT_TRUE(copy.containsItem(1));
}

TEST(QueryResult, WritersAndReadersShareOneResult) {
    QueryResultInternal result;
    constexpr int kThreads = 8;
    constexpr std::uint64_t kPerThread = 300;
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&result, t] {
            for (std::uint64_t i = 0; i < kPerThread; ++i) {
                // Gives each thread its own block of ids, 1 to 300 for the first and 301 to 600
                // for the second, so no addition is skipped as a repeat and the final count is
                // exact.
                const std::uint64_t id = t * kPerThread + i + 1;
                result.addItem(object(id), true);
                result.addPage(id, 1);
                if (i % 3 == 0) {
                    result.removeItem(id);
                }
            }
        });
    }
    std::thread reader([&] {
        // Reads overlap the writes until the writers finish; the values depend on timing, so they
        // are discarded.
        while (!done) {
            (void)result.getItemsSnapshot();
            (void)result.objectsLoaded();
            (void)result.containsItem(5);
            (void)result.isPageLoaded(pageFilter(3, 1));
            (void)result.totalCount();
        }
    });
    for (auto& writer : writers) {
        writer.join();
    }
    // Must come before the reader is joined, since its loop ends only on this flag.
    done = true;
    reader.join();
    // Each thread removes every third id, 100 of its 300, so 8 times 200 leaves 1600 items, and
    // the total must match.
    const std::uint64_t kept = kThreads * (kPerThread - kPerThread / 3);
    EXPECT_EQ(result.itemsLoaded(), kept);
    EXPECT_EQ(result.totalCount(), kept);
}

}  // namespace
