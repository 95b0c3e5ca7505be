#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/queries/FilterInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/queries/QueryResultInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "operations/FileOperation.h"
#include "operations/OperationHandler.h"
#include "support/FakeStorageServices.h"
#include "support/RecordingItemEvents.h"
#include "support/StubQueuedOperationsHost.h"

namespace {

using VTN::ContainerInternal;
using VTN::DirectoryCache;
using VTN::ObjectInternal;

std::shared_ptr<ContainerInternal> container(std::uint64_t id, std::uint64_t parentId,
                                             std::string name = "c", bool confirmed = true) {
    auto made = std::make_shared<ContainerInternal>(nullptr);
    made->type(VTN::ItemType::Container);
    made->id(id);
    made->parentId(parentId);
    made->name(std::move(name));
    made->idLoaded(confirmed);
    return made;
}

std::shared_ptr<ObjectInternal> object(std::uint64_t id, std::uint64_t parentId,
                                       std::string name = "o", bool confirmed = true) {
    auto made = std::make_shared<ObjectInternal>(nullptr);
    made->type(VTN::ItemType::Object);
    made->id(id);
    made->parentId(parentId);
    made->name(std::move(name));
    made->idLoaded(confirmed);
    return made;
}

VTN::FilterInternal listingOf(std::uint64_t parentId, bool ascending = true) {
    VTN::FilterInternal filter;
    filter.setDataId(parentId);
    filter.setAscending(ascending);
    return filter;
}

std::shared_ptr<VTN::QueryResultInternal> listing(DirectoryCache& cache,
                                                  const VTN::FilterInternal& filter) {
    std::shared_ptr<VTN::QueryResult> result;
    cache.get(filter, result);
    return std::dynamic_pointer_cast<VTN::QueryResultInternal>(result);
}

TEST(DirectoryCache, InsertingKeepsWhatIsCachedUnderTheId) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<VTN::Item>(DirectoryCache&, std::shared_ptr<VTN::Item>)>
            insert;  // inserts a second item under id 7 and returns what it answered
        bool answersTheSecond;
    };
    const Case cases[] = {
        {"cacheContainerPtr",
         [](DirectoryCache& c, std::shared_ptr<VTN::Item>) {
             return c.cacheContainerPtr(container(7, 1, "second"));
         },
         false},
        {"cacheContainer (a copy)",
         [](DirectoryCache& c, std::shared_ptr<VTN::Item>) {
             auto second = container(7, 1, "second");
             return c.cacheContainer(*second);
         },
         false},
        {"addContainerPtr answers the given one",
         [](DirectoryCache& c, std::shared_ptr<VTN::Item>) {
             return c.addContainerPtr(container(7, 1, "second"), false);
         },
         true},
        {"getOrCreateContainerInternal",
         [](DirectoryCache& c, std::shared_ptr<VTN::Item>) -> std::shared_ptr<VTN::Item> {
             NIMB::Folder folder("second");
             folder.id = 7;
             return c.getOrCreateContainerInternal(folder);
         },
         false},
        {"addOrReplaceContainerPtr",
         [](DirectoryCache& c, std::shared_ptr<VTN::Item>) {
             return c.addOrReplaceContainerPtr(container(7, 1, "second"), false);
         },
         false},
    };
    for (const Case& c : cases) {
        DirectoryCache cache;
        auto firstListing = listing(cache, listingOf(1));
        auto first = container(7, 1, "first");
        cache.addContainerPtr(first, false);
        auto answered = c.insert(cache, first);
        EXPECT_EQ(answered->name(), c.answersTheSecond ? "second" : "first") << c.name;
        EXPECT_EQ(cache.getContainer(7), first) << c.name;
        EXPECT_EQ(cache.itemsSize(), 1u) << c.name;
        EXPECT_EQ(firstListing->itemsLoaded(), 1u) << c.name;
        EXPECT_EQ(firstListing->getItem(7), first) << c.name;
    }

    // Objects the same way; an id in both maps is found as the object.
    DirectoryCache cache;
    auto first = object(7, 1, "first");
    cache.cacheObjectPtr(first);
    EXPECT_EQ(cache.cacheObjectPtr(object(7, 1, "second")), first);
    cache.cacheContainerPtr(container(7, 1));
    EXPECT_EQ(cache.getItem(7), first);
    EXPECT_EQ(cache.itemsSize(), 2u);
}

// Every listing of the container hears of an item added there, not only the first.
TEST(DirectoryCache, AnAddedItemGoesToEveryListingOfItsContainer) {
    DirectoryCache cache;
    auto first = listing(cache, listingOf(1, true));
    auto second = listing(cache, listingOf(1, false));  // another listing of the same container
    auto elsewhere = listing(cache, listingOf(2));
    ASSERT_NE(first, second);

    cache.addObjectPtr(object(10, 1), true);
    cache.addContainerPtr(container(11, 1), false);
    NIMB::Folder folder("pushed");
    folder.id = 12;
    folder.parentId = 1;
    cache.addFolder(folder, true);
    NIMB::Document document("doc");
    document.id = 13;
    document.folderId = 2;
    cache.addDocument(document, true);

    // Whatever the flags say, each addition counts in the listing that takes it.
    EXPECT_EQ(first->itemsLoaded(), 3u);
    EXPECT_EQ(first->totalCount(), 3u);
    EXPECT_EQ(second->itemsLoaded(), 3u);
    EXPECT_EQ(second->totalCount(), 3u);
    EXPECT_EQ(elsewhere->itemsLoaded(), 1u);
    EXPECT_EQ(elsewhere->totalCount(), 1u);
    EXPECT_TRUE(cache.getObject(13)->dataLoaded());
}

TEST(DirectoryCache, RemovalForms) {
    struct Case {
        const char* name;
        std::function<void(DirectoryCache&)> remove;
        std::size_t listingsHolding;
        bool stillCached;
    };
    const Case cases[] = {
        {"removeItem", [](DirectoryCache& c) { c.removeItem(1, 10); }, 0, false},
        {"removeItemFromDirectories", [](DirectoryCache& c) { c.removeItemFromDirectories(1, 10); },
         0, true},
        {"removeItemFromCache", [](DirectoryCache& c) { c.removeItemFromCache(10); }, 2, false},
        {"removeContainer",
         [](DirectoryCache& c) { c.removeContainer(*container(10, 1)); }, 0, false},
        {"removeFolder",
         [](DirectoryCache& c) {
             NIMB::Folder folder;
             folder.id = 10;
             folder.parentId = 1;
             c.removeFolder(folder);
         },
         0, false},
    };
    for (const Case& c : cases) {
        DirectoryCache cache;
        auto first = listing(cache, listingOf(1, true));
        auto second = listing(cache, listingOf(1, false));
        auto item = container(10, 1);
        cache.cacheContainerPtr(item);
        first->addItem(item, true);
        second->addItem(item, true);
        c.remove(cache);
        EXPECT_EQ(first->containsItem(10) + second->containsItem(10), c.listingsHolding)
            << c.name;
        EXPECT_EQ(cache.containerInCache(10), c.stillCached) << c.name;
    }
}

TEST(DirectoryCache, ReKeyingOntoACachedIdKeepsTheEntryThere) {
    DirectoryCache cache;
    auto temporary = object(5, 1, "temp", false);
    auto cached = object(9, 1, "cached");
    cache.cacheObjectPtr(temporary);
    cache.cacheObjectPtr(cached);
    EXPECT_FALSE(cache.getObject(5)->idLoaded());

    EXPECT_TRUE(cache.updateObjectId(5, 9));
    EXPECT_EQ(temporary->id(), 9u);
    EXPECT_TRUE(temporary->idLoaded());
    EXPECT_EQ(cache.getObject(9), cached);
    EXPECT_FALSE(cache.objectInCache(5));
    EXPECT_EQ(cache.itemsSize(), 1u);

    EXPECT_FALSE(cache.updateContainerId(5, 6));
    auto pending = container(20, 1, "p", false);
    cache.cacheContainerPtr(pending);
    cache.cacheObjectPtr(object(21, 20));
    cache.cacheContainerPtr(container(22, 20));
    EXPECT_TRUE(cache.updateContainerId(20, 2000));
    cache.updateItemParentIds(20, 2000);
    EXPECT_EQ(cache.getContainer(2000), pending);
    EXPECT_EQ(cache.getObject(21)->parentId(), 2000u);
    EXPECT_EQ(cache.getContainer(22)->parentId(), 2000u);
    EXPECT_EQ(cache.getChildren(2000).size(), 2u);
}

// A container's confirmation re-parents what this session placed in it while its id was
// temporary: items made there, moved there, carried into a cache that replaced this one; an
// item moved out again before the confirmation keeps where it went, and items elsewhere are
// not touched.
TEST(DirectoryCache, AConfirmationReparentsWhatWasPlacedInTheTemporaryContainer) {
    const std::uint64_t made = VTN::ItemInternal::nextId();
    const std::uint64_t madeInside = VTN::ItemInternal::nextId();
    DirectoryCache cache;
    cache.cacheContainerPtr(container(made, 1, "new", false));
    auto inside = object(madeInside, made);
    cache.cacheObjectPtr(inside);
    auto movedIn = object(30, 1);
    cache.cacheObjectPtr(movedIn);
    cache.moveItem(30, made, 1);
    auto movedOut = object(31, 1);
    cache.cacheObjectPtr(movedOut);
    cache.moveItem(31, made, 1);
    cache.moveItem(31, 2, made);
    auto elsewhere = container(32, 2);
    cache.cacheContainerPtr(elsewhere);

    EXPECT_TRUE(cache.updateContainerId(made, 3000));
    cache.updateItemParentIds(made, 3000);
    EXPECT_EQ(inside->parentId(), 3000u);
    EXPECT_EQ(movedIn->parentId(), 3000u);
    EXPECT_EQ(movedOut->parentId(), 2u);
    EXPECT_EQ(elsewhere->parentId(), 2u);
    EXPECT_EQ(cache.getChildren(3000).size(), 2u);

    // The object's own confirmation comes later, and finds it where the first put it.
    EXPECT_TRUE(cache.updateObjectId(madeInside, 3001));
    EXPECT_EQ(cache.getObject(3001), inside);
    EXPECT_EQ(inside->parentId(), 3000u);
}

// A container the service removed (a removal confirmed here or pushed by another client)
// takes with it what the cache knew to lie inside it: the items below it, the listings of it
// and of the containers below it, their key-value listings, what was noted of arrivals in it.
// What stays is what the cache held before the container came.
TEST(DirectoryCache, AContainerTheServiceRemovedTakesWhatItHeldWithIt) {
    struct Case {
        const char* name;
        bool listed;          // the container and the one inside it are listed
        bool nested;          // a container inside, with an object of its own
        bool objectsFirst;    // its objects are removed before it
        bool movedInHere;     // an object this session moved into it, as its own edit does
    };
    const Case cases[] = {
        {"holding 3 objects", false, false, false, false},
        {"listed with 3 objects", true, false, false, false},
        {"with a container inside, listed", true, true, false, false},
        {"with a container inside, never listed", false, true, false, false},
        {"its objects removed first", true, false, true, false},
        {"holding an object moved in here", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectoryCache cache;
        auto home = listing(cache, listingOf(1));
        cache.addObjectPtr(object(5, 1, "stays"), true);
        const DirectoryCache::Footprint before = cache.footprint();

        cache.addContainerPtr(container(10, 1), true);
        if (c.listed) {
            listing(cache, listingOf(10));
            std::shared_ptr<VTN::QueryResult> keyValues;
            cache.getKeyValues(listingOf(10), keyValues);
        }
        for (std::uint64_t id : {20, 21, 22}) {
            cache.addObjectPtr(object(id, 10, "o" + std::to_string(id)), true);
            cache.noteLocalArrival(id);
        }
        if (c.nested) {
            cache.addContainerPtr(container(11, 10), true);
            if (c.listed) listing(cache, listingOf(11));
            cache.addObjectPtr(object(23, 11), true);
            cache.noteLocalArrival(23);
            cache.moveItem(5, 11, 1);
            cache.moveItem(5, 1, 11);  // moved in and out again: it stays
        }
        if (c.objectsFirst) {
            for (std::uint64_t id : {20, 21, 22}) cache.removeItem(10, id, true);
        }
        std::shared_ptr<ObjectInternal> movedIn;
        if (c.movedInHere) {
            // The move's own edit has put the item in place before the cache follows it.
            movedIn = object(30, 1, "moved");
            cache.addObjectPtr(movedIn, true);
            movedIn->oldParentId(1);
            movedIn->parentId(10);
            cache.moveItem(30, 10, 1);
        }
        cache.removeItem(1, 10, true);

        const DirectoryCache::Footprint after = cache.footprint();
        EXPECT_EQ(after.containers, before.containers);
        EXPECT_EQ(after.objects, before.objects);
        EXPECT_EQ(after.listings, before.listings);
        EXPECT_EQ(after.keyValueListings, before.keyValueListings);
        // The object moved back home arrived there, which is not the removed container's.
        EXPECT_EQ(after.arrivals, before.arrivals + (c.nested ? 1 : 0));
        // Ids left behind stay fewer than those of the items still there.
        EXPECT_LE(after.placed, 2 * (after.containers + after.objects));
        EXPECT_EQ(after.removing, before.removing);
        EXPECT_EQ(cache.getDirectory(10), nullptr);
        EXPECT_EQ(cache.getDirectory(11), nullptr);
        EXPECT_TRUE(cache.getChildren(10).empty());
        EXPECT_EQ(cache.objectInCache(10, "o20"), nullptr);
        EXPECT_EQ(cache.getObject(30), nullptr);
        // Whoever holds an item taken along knows the service removed it.
        if (movedIn != nullptr) EXPECT_TRUE(movedIn->removedAtService());
        ASSERT_NE(cache.getObject(5), nullptr);
        EXPECT_EQ(cache.getObject(5)->parentId(), 1u);
        EXPECT_EQ(home->itemsLoaded(), 1u);
        // An answer asked for before the removal does not bring the container back.
        EXPECT_TRUE(cache.removedAfter(10, 0));
    }
}

// This session's own request about an item goes after the removal of its container that was
// out when the request was made, and its answer must find the item: an item edited while the
// removal was out stays when the removal is answered. A removal of another client's (pushed)
// crossed no such request.
TEST(DirectoryCache, AnItemEditedWhileItsContainersRemovalWasOutStays) {
    struct Case {
        const char* name;
        bool ownRemoval;
        bool editedStays;
    };
    const Case cases[] = {
        {"this session's removal", true, true},
        {"another client's removal", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectoryCache cache;
        cache.addContainerPtr(container(10, 1), true);
        cache.addObjectPtr(object(20, 10, "edited"), true);
        cache.addObjectPtr(object(21, 10, "left alone"), true);
        if (c.ownRemoval) cache.removeItemFromDirectories(1, 10);
        cache.renameItem(20, "renamed");
        cache.removeItem(1, 10, true);
        EXPECT_EQ(cache.getObject(20) != nullptr, c.editedStays);
        EXPECT_EQ(cache.getObject(21), nullptr);
        EXPECT_EQ(cache.getContainer(10), nullptr);
    }
}

// An item this session made and whose creation is out stays whoever removed its container: the
// creation's answer must find it (the service may have made it before the removal).
TEST(DirectoryCache, AnItemWhoseCreationIsOutStaysWhenItsContainerGoes) {
    for (const bool ownRemoval : {true, false}) {
        SCOPED_TRACE(ownRemoval ? "this session's removal" : "another client's removal");
        DirectoryCache cache;
        cache.addContainerPtr(container(10, 1), true);
        const std::uint64_t made = VTN::ItemInternal::kTemporaryIdMark | 7;
        cache.addContainerPtr(container(made, 10), true);
        if (ownRemoval) cache.removeItemFromDirectories(1, 10);
        cache.removeItem(1, 10, true);
        EXPECT_NE(cache.getContainer(made), nullptr);
        EXPECT_EQ(cache.getContainer(10), nullptr);
    }
}

TEST(DirectoryCache, MovingAnItemMovesItBetweenListingsAndTotals) {
    DirectoryCache cache;
    auto from = listing(cache, listingOf(1));
    auto to = listing(cache, listingOf(2));
    auto item = object(10, 1);
    cache.addObjectPtr(item, true);
    to->totalCount(5);
    ASSERT_EQ(from->totalCount(), 1u);

    cache.moveItem(10, 2, 1);
    EXPECT_FALSE(from->containsItem(10));
    EXPECT_EQ(from->totalCount(), 0u);
    EXPECT_TRUE(to->containsItem(10));
    EXPECT_EQ(to->totalCount(), 6u);
    EXPECT_EQ(item->parentId(), 2u);
    EXPECT_EQ(item->oldParentId(), 1u);

    // An item the cache lacks is skipped, not dereferenced.
    cache.moveItem(99, 2, 1);
    cache.renameItem(99, "x");
    EXPECT_EQ(to->itemsLoaded(), 1u);
}

TEST(DirectoryCache, ReplaceByNameKeepsTheTotal) {
    DirectoryCache cache;
    auto folder = listing(cache, listingOf(1));
    auto old = object(10, 1, "report.txt");
    folder->addItem(old, false);
    folder->totalCount(3);

    auto fresh = object(11, 1, "report.txt");
    EXPECT_EQ(cache.addOrReplaceObjectPtr(fresh, false), fresh);
    EXPECT_FALSE(folder->containsItem(10));
    EXPECT_TRUE(folder->containsItem(11));
    EXPECT_EQ(folder->totalCount(), 3u);

    // A name no listed item has is added and counted.
    cache.addOrReplaceObjectPtr(object(12, 1, "new.txt"), false);
    EXPECT_EQ(folder->totalCount(), 4u);
}

// A listing's total moves with its items: an addition counts where the listing did not hold
// the item, a removal where it did, so a complete listing never counts fewer than it lists.
TEST(DirectoryCache, AListingsTotalMovesWithItsItems) {
    struct Case {
        const char* what;
        std::function<void(DirectoryCache&)> change;
        std::size_t items;  // in the listing of 1, loaded with 10 and 11 (total 2)
        std::uint64_t total;
        std::uint64_t otherTotal;  // the listing of 2, loaded empty
    } cases[] = {
        {"a container made, then removed",
         [](DirectoryCache& c) {
             c.addContainer(*container(20, 1));
             c.removeItem(1, 20);
         },
         2, 2, 0},
        {"an object made here", [](DirectoryCache& c) { c.addObjectPtr(object(20, 1), false); }, 3,
         3, 0},
        {"an object made here in place of a named one",
         [](DirectoryCache& c) { c.addOrReplaceObjectPtr(object(20, 1, "new"), false); }, 3, 3, 0},
        {"a pushed folder",
         [](DirectoryCache& c) {
             NIMB::Folder folder("pushed");
             folder.id = 20;
             folder.parentId = 1;
             c.addFolder(folder, false);
         },
         3, 3, 0},
        {"a listed item added again", [](DirectoryCache& c) { c.addObjectPtr(object(10, 1), false); },
         2, 2, 0},
        {"an item the listing does not hold removed", [](DirectoryCache& c) { c.removeItem(1, 99); },
         2, 2, 0},
        {"moved out", [](DirectoryCache& c) { c.moveItem(10, 2, 1); }, 1, 1, 1},
        {"moved out and refused", [](DirectoryCache& c) {
             c.moveItem(10, 2, 1);
             c.moveItemBack(10, 1, 2);
         },
         2, 2, 0},
        {"moved to where it is", [](DirectoryCache& c) { c.moveItem(10, 1, 1); }, 2, 2, 0},
        {"moved by another client", [](DirectoryCache& c) { c.onRemoteItemMoved(2, 10); }, 1, 1, 1},
        {"a container made here, then a load read before it reached the service",
         [](DirectoryCache& c) {
             c.addContainer(*container(20, 1));
             c.addItems(listingOf(1), c.getDirectory(listingOf(1)), std::vector<NIMB::Folder>{}, 2);
         },
         3, 3, 0},
        {"a load of another container that names a listed item as its own",
         [](DirectoryCache& c) {
             NIMB::Document moved("o");
             moved.id = 10;
             moved.folderId = 2;
             c.addItems(listingOf(2), c.getDirectory(listingOf(2)), std::vector<NIMB::Document>{moved}, 1);
         },
         1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectoryCache cache;
        auto listed = listing(cache, listingOf(1));
        auto other = listing(cache, listingOf(2));
        cache.cacheObjectPtr(object(10, 1));
        cache.cacheObjectPtr(object(11, 1, "other"));
        listed->addItems(0, {cache.getObject(10), cache.getObject(11)});
        listed->totalCount(2);
        c.change(cache);
        EXPECT_EQ(listed->itemsLoaded(), c.items);
        EXPECT_EQ(listed->totalCount(), c.total);
        EXPECT_EQ(other->totalCount(), c.otherTotal);
        EXPECT_EQ(other->itemsLoaded(), c.otherTotal);
    }
}

// A listing kept for a path lookup does not list its container's items: what is made in the
// container joins the container's own listing, made after it.
TEST(DirectoryCache, AdditionsSkipListingsOfPathLookups) {
    for (const char* path : {"docs", "docs/inner"}) {
        SCOPED_TRACE(path);
        DirectoryCache cache;
        VTN::FilterInternal lookup = listingOf(1);
        lookup.setPath(path);
        auto kept = listing(cache, lookup);
        auto own = listing(cache, listingOf(1));
        ASSERT_NE(kept, own);
        cache.addContainer(*container(20, 1));
        cache.addOrReplaceObjectPtr(object(21, 1), false);
        cache.addObjectPtr(object(22, 3), false);
        cache.moveItem(22, 1, 3);
        EXPECT_EQ(kept->itemsLoaded(), 0u);
        EXPECT_TRUE(own->containsItem(20));
        EXPECT_TRUE(own->containsItem(21));
        EXPECT_TRUE(own->containsItem(22));
    }
}

// A creation looks its name up in the container through an index made by the first lookup
// there; every change after that must reach it, or a creation would take the place of an
// object that left or miss one that came.
TEST(DirectoryCache, LookupByNameFollowsEveryChangeAfterTheIndexIsMade) {
    struct Lookup {
        std::uint64_t parentId;
        const char* name;
        std::uint64_t expected;  // 0: none
    };
    struct Case {
        const char* what;
        std::function<void(DirectoryCache&)> change;
        std::vector<Lookup> lookups;
    };
    const std::vector<Case> cases = {
        {"renamed through the item", [](DirectoryCache& c) { c.getObject(11)->name("x"); },
         {{1, "x", 11}, {1, "b", 0}}},
        {"renamed by a record",
         [](DirectoryCache& c) {
             NIMB::Document update("x");
             update.id = 11;
             update.folderId = 1;
             c.updateObject(update, false);
         },
         {{1, "x", 11}, {1, "b", 0}}},
        {"renamed in the other container",
         [](DirectoryCache& c) { c.getObject(12)->name("a"); },
         {{1, "a", 10}, {2, "a", 12}, {2, "c", 0}}},
        {"renamed while it lay in the other container, then moved back",
         [](DirectoryCache& c) {
             c.moveItem(11, 2, 1);
             c.getObject(11)->name("x");
             c.moveItem(11, 1, 2);
         },
         {{1, "x", 11}, {1, "b", 0}, {2, "x", 0}}},
        {"moved in", [](DirectoryCache& c) { c.moveItem(12, 1, 2); }, {{1, "c", 12}, {2, "c", 0}}},
        {"moved away", [](DirectoryCache& c) { c.moveItem(10, 2, 1); }, {{1, "a", 0}, {2, "a", 10}}},
        {"cached after", [](DirectoryCache& c) { c.cacheObjectPtr(object(13, 1, "d")); },
         {{1, "d", 13}}},
        {"re-keyed to its server id",
         [](DirectoryCache& c) {
             c.cacheObjectPtr(object(13, 1, "d", false));
             EXPECT_EQ(c.objectInCache(1, "d")->id(), 13u);
             c.updateObjectId(13, 500);
         },
         {{1, "d", 500}}},
        {"its container re-keyed", [](DirectoryCache& c) { c.updateItemParentIds(1, 600); },
         {{600, "a", 10}, {600, "b", 11}, {1, "a", 0}}},
        {"removed", [](DirectoryCache& c) { c.removeItem(1, 10, true); }, {{1, "a", 0}, {1, "b", 11}}},
        {"named for the first time after it was cached",
         [](DirectoryCache& c) {
             c.cacheObjectPtr(object(13, 1, ""));
             EXPECT_EQ(c.objectInCache(1, "d"), nullptr);
             c.getObject(13)->name("d");
         },
         {{1, "d", 13}}},
        {"a name held twice: the first placed, then the other once it leaves",
         [](DirectoryCache& c) {
             c.cacheObjectPtr(object(13, 1, "a"));
             EXPECT_EQ(c.objectInCache(1, "a")->id(), 10u);
             c.moveItem(10, 2, 1);
         },
         {{1, "a", 13}}},
        {"most of the container left",
         [](DirectoryCache& c) {
             for (std::uint64_t id = 20; id < 30; ++id) {
                 c.cacheObjectPtr(object(id, 1, "o" + std::to_string(id)));
             }
             EXPECT_EQ(c.objectInCache(1, "o29")->id(), 29u);
             for (std::uint64_t id = 20; id < 28; ++id) c.moveItem(id, 2, 1);
         },
         {{1, "o29", 29}, {1, "o28", 28}, {1, "b", 11}, {2, "o20", 20}, {1, "o20", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectoryCache cache;
        cache.cacheObjectPtr(object(10, 1, "a"));
        cache.cacheObjectPtr(object(11, 1, "b"));
        cache.cacheObjectPtr(object(12, 2, "c"));
        EXPECT_EQ(cache.objectInCache(1, "a")->id(), 10u);  // the index of 1 is made
        EXPECT_EQ(cache.objectInCache(2, "c")->id(), 12u);  // and that of 2
        c.change(cache);
        for (const Lookup& lookup : c.lookups) {
            SCOPED_TRACE(std::to_string(lookup.parentId) + "/" + lookup.name);
            const auto found = cache.objectInCache(lookup.parentId, lookup.name);
            EXPECT_EQ(found == nullptr ? 0 : found->id(), lookup.expected);
        }
    }
}

TEST(DirectoryCache, LookupsByNameAndRecords) {
    DirectoryCache cache;
    cache.cacheObjectPtr(object(10, 1, "Report.txt"));
    EXPECT_EQ(cache.objectInCache(1, "report.txt"), nullptr);  // case matters
    EXPECT_NE(cache.objectInCache(1, "Report.txt"), nullptr);
    EXPECT_EQ(cache.objectInCache(2, "Report.txt"), nullptr);

    NIMB::Document update("renamed");
    update.id = 10;
    update.folderId = 1;
    update.length = 77;
    update.objectType = 2;
    update.addKeyValue("colour", "blue", true);
    update.addKeyValue("1bad", "dropped", false);  // a reply must never make this throw
    auto updated = cache.updateObject(update, false);
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(updated->name(), "renamed");
    EXPECT_EQ(updated->length(), 77u);
    EXPECT_EQ(updated->getObjectType(), 2);
    EXPECT_EQ(updated->keyValues().size(), 1u);
    NIMB::Document absent;
    absent.id = 99;
    EXPECT_EQ(cache.updateObject(absent, false), nullptr);

    NIMB::Tag tag("tagged");
    tag.id = 3;
    tag.addKeyValue("k", "v", true);
    auto fromTag = cache.getObjectFromTag(tag);
    EXPECT_EQ(fromTag->type(), VTN::ItemType::Tag);
    EXPECT_EQ(cache.cacheKeyValuePtr("atom:1", fromTag), fromTag);
    EXPECT_EQ(cache.cacheKeyValuePtr("atom:1", cache.getObjectFromTag(tag)), fromTag);
    EXPECT_FALSE(cache.objectInCache(3));

    auto owned = container(30, 1, "folder");
    owned->ownerId(8);
    owned->setACLMap(8, 15);
    const NIMB::Folder folder = DirectoryCache::itemToFolder(owned.get());
    EXPECT_EQ(folder.id, 30u);
    EXPECT_EQ(folder.access, 15);
    EXPECT_EQ(folder.itemType, NIMB::ItemType::Folder);
}

// A page's records are used up as its items are made: every item still carries all that its
// record said, for an object cached before the load as for a new one. The texts are long
// enough to live outside the string, so that one read after it was handed on comes out empty.
TEST(DirectoryCache, ALoadedPageGivesEachItemAllItsRecordCarried) {
    DirectoryCache cache;
    cache.cacheObjectPtr(object(11, 1, "before the load"));
    const VTN::FilterInternal filter = listingOf(1);
    const std::shared_ptr<VTN::QueryResult> result = listing(cache, filter);
    const std::string longText = "a text well past the length a string keeps inline: ";

    std::vector<NIMB::Document> documents;
    for (const std::uint64_t id : {10u, 11u}) {
        NIMB::Document document(longText + "name " + std::to_string(id));
        document.id = id;
        document.folderId = 1;
        document.length = 100 + id;
        document.mimeType = longText + "type " + std::to_string(id);
        document.addKeyValue("colour", longText + "value " + std::to_string(id), true);
        document.addKeyValue("1bad", longText, false);  // dropped, never thrown
        document.addShareId(5, 70 + id, true);
        documents.push_back(std::move(document));
    }
    cache.addItems(filter, result, {}, std::move(documents), 2);

    for (const std::uint64_t id : {10u, 11u}) {
        SCOPED_TRACE(id);
        const auto item = cache.getObject(id);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(result->containsItem(id));
        EXPECT_TRUE(item->idLoaded());
        EXPECT_EQ(item->name(), longText + "name " + std::to_string(id));
        EXPECT_EQ(item->length(), 100 + id);
        EXPECT_EQ(item->getMimeType(), longText + "type " + std::to_string(id));
        const auto keyValues = item->keyValues();
        ASSERT_EQ(keyValues.size(), 1u);
        EXPECT_EQ(keyValues.at("colour").first, longText + "value " + std::to_string(id));
    }
    // A new item takes the record's shares too.
    const auto shares = cache.getObject(10)->getShareIds();
    ASSERT_EQ(shares.count(5), 1u);
    EXPECT_EQ(shares.at(5).size(), 1u);
    EXPECT_EQ(result->totalCount(), 2u);
}

TEST(DirectoryCache, ListingsAreFoundByFilterAndByContainer) {
    DirectoryCache cache;
    VTN::FilterInternal firstPage = listingOf(1);
    firstPage.setCount(50);
    std::shared_ptr<VTN::QueryResult> result;
    EXPECT_FALSE(cache.get(firstPage, result));
    auto made = std::dynamic_pointer_cast<VTN::QueryResultInternal>(result);
    made->addPage(0, 50);
    VTN::FilterInternal inside = listingOf(1);
    inside.setOffset(10);
    inside.setCount(20);
    std::shared_ptr<VTN::QueryResult> again;
    EXPECT_TRUE(cache.get(inside, again));
    EXPECT_EQ(again, result);
    EXPECT_EQ(cache.getDirectory(inside), result);
    EXPECT_EQ(cache.getDirectory(1), result);
    EXPECT_EQ(cache.getDirectory(2), nullptr);
    EXPECT_EQ(cache.getDirectory(listingOf(1, false)), nullptr);

    std::shared_ptr<VTN::QueryResult> tags;
    EXPECT_FALSE(cache.getKeyValues(firstPage, tags));
    EXPECT_TRUE(cache.getKeyValues(firstPage, tags));
    EXPECT_EQ(cache.getKeyValueDirectory(firstPage), tags);
    EXPECT_NE(tags, result);
    EXPECT_NE(DirectoryCache::add(*result), result);
}

// What a request shows at its call, for an item the cache does not hold (a handle kept from
// before the cache was cleared, say): only the request goes out; nothing is cached.
TEST(DirectoryCache, WhatACallShowsOfAnItemNotHeldCachesNothing) {
    DirectoryCache cache;
    auto from = listing(cache, listingOf(1));
    cache.moveItem(99, 2, 1);
    cache.renameItem(99, "new.txt");
    cache.removeItemFromDirectories(1, 99);
    EXPECT_EQ(cache.itemsSize(), 0u);
    EXPECT_EQ(from->itemsLoaded(), 0u);
    EXPECT_EQ(from->totalCount(), 0u);
}

// A clearing carries a removal that is out over into the new cache, and the old cache sees
// it answered: before the new cache is in place, or after, when the answer ends it in the new
// cache itself and a second removal of the item may be asked of the new cache before the
// clearing ends what the old one saw answered. The new cache ends the carried removal once,
// as its answer says: removed at the service when carried out, and the second removal still
// out until its own answer.
TEST(DirectoryCache, ARemovalAnsweredWhileTheCacheIsReplacedEndsItsRecordThereOnce) {
    struct Case {
        const char* what;
        bool carriedOut;
        bool answerEndsItInTheNewCache;  // the new cache was in place when the answer came
        bool askedAgainThere;            // a second removal asked of the new cache meanwhile
    } cases[] = {
        {"carried out before the new cache was in place", true, false, false},
        {"refused before the new cache was in place", false, false, false},
        {"carried out once it was, then asked again", true, true, true},
        {"refused once it was, then asked again", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectoryCache old;
        old.addObjectPtr(object(10, 1), false);
        old.removeItemFromDirectories(1, 10);
        const std::uint64_t askedAt = VTN::ItemInternal::nextEditTick();
        DirectoryCache fresh;
        const auto carried = fresh.carryRecordsFrom(old);
        ASSERT_TRUE(fresh.removalOut(10));

        const auto answer = [&](DirectoryCache& cache) {
            if (c.carriedOut) {
                cache.removalAnswered(1, 10);
            } else {
                cache.removalRefused(10);
            }
        };
        answer(old);
        if (c.answerEndsItInTheNewCache) {
            answer(fresh);
        }
        if (c.askedAgainThere) {
            fresh.removeItemFromDirectories(1, 10);
        }
        fresh.endRemovalsAnsweredIn(old, carried);

        EXPECT_EQ(fresh.removalOut(10), c.askedAgainThere);
        EXPECT_EQ(fresh.removedAfter(10, askedAt), c.carriedOut);
    }
}

// A listing's record refreshes a cached container's shares while others read them: a reader
// sees the old shares or the new ones, never none.
TEST(DirectoryCache, ARefreshedShareMapIsNeverSeenHalfWritten) {
    DirectoryCache cache;
    NIMB::Folder folder("shared");
    folder.id = 8;
    folder.shares[70] = {NIMB::ShareData{5, true}, NIMB::ShareData{6, false}};
    cache.addFolder(folder, false);
    const auto container = cache.getContainer(8);
    ASSERT_NE(container, nullptr);
    cache.updateContainer(folder);
    std::atomic<bool> done{false};
    std::atomic<int> partial{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done) {
            ++reads;
            const auto shares = container->getShareIds();
            if (shares.size() != 1 || shares.begin()->second.size() != 2) {
                ++partial;
            }
        }
    });
    // Until the reader has looked often enough to have met a half-written map.
    for (int i = 0; i < 20000 || reads < 20000; ++i) {
        cache.updateContainer(folder);
    }
    done = true;
    reader.join();
    EXPECT_EQ(partial.load(), 0);
    EXPECT_EQ(container->getShareIds().at(70).size(), 2u);
}

// Moves, removals, adds and re-keys from many threads: no lock-order deadlock, no torn map.
TEST(DirectoryCache, ConcurrentChangesKeepTheMapsConsistent) {
    DirectoryCache cache;
    for (std::uint64_t parent = 1; parent <= 4; ++parent) {
        listing(cache, listingOf(parent));
        cache.cacheContainerPtr(container(parent, 0));
    }
    constexpr std::uint64_t kItems = 400;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (std::uint64_t id = 100; id < 100 + kItems; ++id) {
            cache.addObjectPtr(object(id, 1 + id % 4, "o", false), true);
        }
    });
    threads.emplace_back([&] {
        for (std::uint64_t id = 100; id < 100 + kItems; ++id) {
            cache.moveItem(id, 1 + (id + 1) % 4, 1 + id % 4);
        }
    });
    threads.emplace_back([&] {
        for (std::uint64_t id = 100; id < 100 + kItems; id += 3) {
            cache.removeItem(1 + id % 4, id);
        }
    });
    threads.emplace_back([&] {
        for (std::uint64_t id = 100; id < 100 + kItems; ++id) {
            cache.updateObjectId(id, id + 10000);
        }
    });
    threads.emplace_back([&] {
        for (std::uint64_t id = 100; id < 100 + kItems; ++id) {
            cache.addOrReplaceContainerPtr(container(5000 + id, 1 + id % 4), false);
            cache.getChildren(1 + id % 4);
            cache.objectInCache(id);
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::uint64_t id = 100; id < 100 + kItems; ++id) {
        auto item = cache.getItem(id + 10000);
        if (item == nullptr) {
            item = cache.getItem(id);
        }
        if (item != nullptr) {
            EXPECT_TRUE(item->id() == id || item->id() == id + 10000);
        }
    }
    EXPECT_GE(cache.itemsSize(), kItems + 4);
}

}  // namespace
