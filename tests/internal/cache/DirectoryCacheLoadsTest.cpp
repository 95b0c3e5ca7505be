#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/items/ContainerInternal.h"
#include "internal/cache/Change.h"
#include "internal/cache/ChangeManager.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/cache/InternalRequest.h"
#include "internal/queries/FilterInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/queries/QueryResultInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "operations/DataLoaderOperation.h"
#include "operations/OperationHandler.h"
#include "records/Document.h"
#include "records/Folder.h"
#include "records/Tag.h"
#include "support/StubQueuedOperationsHost.h"

namespace {

using VTN::DirectoryCache;

NIMB::Folder folder(std::uint64_t id, std::string name, std::uint64_t parentId = 1) {
    NIMB::Folder record(std::move(name));
    record.id = id;
    record.parentId = parentId;
    return record;
}

NIMB::Document document(std::uint64_t id, std::string name, std::uint64_t parentId = 1) {
    NIMB::Document record(std::move(name));
    record.id = id;
    record.folderId = parentId;
    return record;
}

NIMB::Tag tag(std::string atomId, std::string name) {
    NIMB::Tag record(std::move(name));
    record.atomId = std::move(atomId);
    return record;
}

VTN::FilterInternal page(std::uint32_t offset, std::uint32_t count) {
    VTN::FilterInternal filter;
    filter.setDataId(1);
    filter.setOffset(offset);
    filter.setCount(count);
    return filter;
}

std::vector<std::string> sortedNames(const VTN::QueryResult& result);

std::vector<std::string> names(const VTN::QueryResult& result) {
    std::vector<std::string> listed;
    for (const auto& item : result.getItemsSnapshot()) {
        listed.push_back(item == nullptr ? "-" : item->name());
    }
    return listed;
}

// An update moves an item within its listing; these tests look at what is listed.
std::vector<std::string> sortedNames(const VTN::QueryResult& result) {
    auto listed = names(result);
    std::sort(listed.begin(), listed.end());
    return listed;
}

class DirectoryCacheListings : public ::testing::Test {
protected:
    std::shared_ptr<VTN::QueryResultInternal> listingFor(const VTN::FilterInternal& filter) {
        std::shared_ptr<VTN::QueryResult> result;
        cache.get(filter, result);
        return std::dynamic_pointer_cast<VTN::QueryResultInternal>(result);
    }

    DirectoryCache cache;
};

TEST(DirectoryCacheFilterConverter, EveryFieldOfTheLoadFilter) {
    VTN::FilterInternal filter;
    filter.setUserId(7);
    filter.subscribeId = 8;
    filter.subscribeOwnerId = 9;
    filter.subscribePath = "Shared/";
    filter.setUrl("/v1/x");
    filter.setTagLabels({{"label", "red"}});
    filter.setQuery("+kind:invoice");
    filter.setPath("docs/2020");
    filter.setContainerFirst(false);
    filter.setAscending(false);
    filter.setCount(50);
    filter.setOffset(100);
    filter.setDataId(std::vector<std::uint64_t>{3, 4});
    filter.setDataType(4);
    filter.setDeleted(true);
    filter.setGroup("team");
    filter.order("updated");
    filter.isSearch = true;

    const NIMB::ItemFilter converted = DirectoryCache::filterConverter(filter);
    EXPECT_EQ(converted.userId, 7u);
    EXPECT_EQ(converted.subscribeId, 8u);
    EXPECT_EQ(converted.subscribeOwnerId, 9u);
    EXPECT_EQ(converted.subscribePath, "Shared/");
    EXPECT_EQ(converted.url, "/v1/x");
    EXPECT_EQ(converted.tagLabels, (std::map<std::string, std::string>{{"label", "red"}}));
    EXPECT_EQ(converted.query, "+kind:invoice");
    EXPECT_EQ(converted.path, "docs/2020");
    EXPECT_FALSE(converted.containerFirst);
    EXPECT_FALSE(converted.ascending);
    EXPECT_EQ(converted.count, 50u);
    EXPECT_EQ(converted.offset, 100u);
    EXPECT_EQ(converted.dataIds, (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(converted.dataType, 4);
    EXPECT_TRUE(converted.deleted);
    EXPECT_EQ(converted.group, "team");
    EXPECT_EQ(converted.order(), "updated");
    EXPECT_TRUE(converted.search);
    EXPECT_TRUE(converted.compareValue.empty());
}

TEST(DirectoryCacheFilterConverter, OrderAndSearchFlag) {
    struct Case {
        const char* name;
        const char* order;  // nullptr: never set
        bool search;
        const char* expectedOrder;
    };
    const Case cases[] = {
        {"no order chosen sends none", nullptr, false, ""},
        {"title", "title", false, "title"},
        {"name means title", "name", true, "title"},
        {"updated", "updated", true, "updated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTN::FilterInternal filter;
        if (c.order != nullptr) {
            filter.order(c.order);
        }
        filter.isSearch = c.search;
        const NIMB::ItemFilter converted = DirectoryCache::filterConverter(filter);
        EXPECT_EQ(converted.order(), c.expectedOrder);
        EXPECT_EQ(converted.search, c.search);
    }
}

TEST(DirectoryCacheSubscribeState, ItemsLearnTheirPlaceBelowTheSubscription) {
    struct Case {
        const char* name;
        const char* subscribePath;
        bool container;
        const char* itemName;
        std::optional<std::string> expectedPath;
    };
    const Case cases[] = {
        {"container", "Shared/", true, "Photos", std::string("Shared/Photos/")},
        {"object", "Shared/", false, "a.txt", std::string("Shared/a.txt")},
        {"deeper", "Shared/Photos/", true, "2020", std::string("Shared/Photos/2020/")},
        {"no subscription, container", "", true, "Photos", std::nullopt},
        {"no subscription, object", "", false, "a.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTN::FilterInternal filter;
        filter.subscribeId = 21;
        filter.subscribeOwnerId = 22;
        filter.subscribePath = c.subscribePath;
        std::optional<VTN::SubscribeState> state;
        if (c.container) {
            auto item = std::make_shared<VTN::ContainerInternal>(nullptr);
            item->name(c.itemName);
            DirectoryCache::addSubscribeState(filter, std::shared_ptr<VTN::Container>(item));
            state = item->subscriptionState();
        } else {
            auto item = std::make_shared<VTN::ObjectInternal>(nullptr);
            item->name(c.itemName);
            DirectoryCache::addSubscribeState(filter, std::shared_ptr<VTN::Object>(item));
            state = item->subscriptionState();
        }
        ASSERT_EQ(state.has_value(), c.expectedPath.has_value());
        if (state) {
            EXPECT_EQ(state->path, *c.expectedPath);
            EXPECT_EQ(state->subscribeId, 21u);
            EXPECT_EQ(state->subscribeOwnerId, 22u);
        }
    }
    VTN::FilterInternal filter;
    filter.subscribePath = "Shared/";
    DirectoryCache::addSubscribeState(filter, std::shared_ptr<VTN::Container>());
    DirectoryCache::addSubscribeState(filter, std::shared_ptr<VTN::Object>());
}

// The three answer forms: what each caches, lists and confirms.
// The service may read a container before a removal of this session that is out reaches it,
// for a load built after the removal too: the cache's listing does not list the object again,
// whether the answer is the listing's own or a page asked past the cache.
TEST_F(DirectoryCacheListings, AnAnswerReadBeforeARemovalThatIsOutDoesNotListItAgain) {
    for (const bool pastTheCache : {false, true}) {
        SCOPED_TRACE(pastTheCache ? "past the cache" : "the listing's own");
        DirectoryCache fresh;
        std::shared_ptr<VTN::QueryResult> result;
        fresh.get(page(0, 100), result);
        const auto both = [] {
            return std::vector<NIMB::Document>{document(11, "k1"), document(13, "k3")};
        };
        fresh.addItems(page(0, 100), result, both(), 2);
        fresh.removeItemFromDirectories(1, 13);
        const auto answered =
            pastTheCache ? std::make_shared<VTN::QueryResultInternal>(page(0, 100)) : result;
        fresh.addItems(page(0, 100), answered, both(), 2, VTN::ItemInternal::editClock());
        EXPECT_EQ(names(*result), std::vector<std::string>{"k1"});
        EXPECT_EQ(result->totalCount(), 1u);
    }
}

TEST_F(DirectoryCacheListings, EachAnswerFormMergesItsRecords) {
    enum Form { FoldersOnly, Both, DocumentsOnly };
    struct Case {
        const char* name;
        Form form;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"folders only", FoldersOnly, {"Photos", "Music"}},
        {"folders and documents", Both, {"Photos", "Music", "a.txt", "b.txt"}},
        {"documents only", DocumentsOnly, {"a.txt", "b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectoryCache fresh;
        VTN::FilterInternal filter = page(0, 50);
        filter.subscribePath = "Shared/";
        std::shared_ptr<VTN::QueryResult> result;
        fresh.get(filter, result);
        const std::vector<NIMB::Folder> folders{folder(10, "Photos"), folder(11, "Music")};
        const std::vector<NIMB::Document> documents{document(20, "a.txt"),
                                                    document(21, "b.txt")};
        switch (c.form) {
            case FoldersOnly: fresh.addItems(filter, result, folders, 9); break;
            case Both: fresh.addItems(filter, result, folders, documents, 9); break;
            case DocumentsOnly: fresh.addItems(filter, result, documents, 9); break;
        }
        EXPECT_EQ(names(*result), c.listed);
        EXPECT_EQ(result->totalCount(), 9u);
        std::shared_ptr<VTN::QueryResult> again;
        EXPECT_TRUE(fresh.get(page(10, 20), again));
        EXPECT_EQ(again, result);
        for (const auto& item : result->getItemsSnapshot()) {
            auto cached = fresh.getItem(item->id());
            ASSERT_NE(cached, nullptr);
            EXPECT_EQ(std::static_pointer_cast<VTN::Item>(cached), item);
            EXPECT_TRUE(cached->idLoaded());
        }
        EXPECT_EQ(fresh.itemsSize(), c.listed.size());
        auto photos = fresh.getContainer(10);
        auto text = fresh.getObject(20);
        if (photos) {
            EXPECT_EQ(photos->subscriptionState()->path, "Shared/Photos/");
        }
        if (text) {
            EXPECT_EQ(text->subscriptionState()->path, "Shared/a.txt");
        }
    }
}

// Items cached before are updated in place, so their holders see the server's values; the
// objects-only answer leaves an object it only updated as it was confirmed.
TEST_F(DirectoryCacheListings, CachedItemsAreUpdatedInPlace) {
    auto held = std::make_shared<VTN::ContainerInternal>(nullptr);
    held->type(VTN::ItemType::Container);
    held->id(10);
    held->name("old");
    cache.cacheContainerPtr(held);
    auto heldObject = std::make_shared<VTN::ObjectInternal>(nullptr);
    heldObject->type(VTN::ItemType::Object);
    heldObject->id(20);
    heldObject->name("old.txt");
    cache.cacheObjectPtr(heldObject);

    const VTN::FilterInternal filter = page(0, 50);
    auto result = listingFor(filter);
    cache.addItems(filter, result, {document(20, "new.txt"), document(21, "b.txt")}, 2);
    EXPECT_EQ(heldObject->name(), "new.txt");
    EXPECT_FALSE(heldObject->idLoaded());
    EXPECT_TRUE(cache.getObject(21)->idLoaded());

    cache.addItems(filter, result, {folder(10, "new")}, {document(20, "new.txt")}, 3);
    EXPECT_EQ(held->name(), "new");
    EXPECT_TRUE(held->idLoaded());
    EXPECT_TRUE(heldObject->idLoaded());
    EXPECT_EQ(sortedNames(*result), (std::vector<std::string>{"b.txt", "new", "new.txt"}));
}

// A later answer replaces the total, even a smaller one, and items it no longer lists stay.
TEST_F(DirectoryCacheListings, ALaterAnswerReplacesTheTotalAndKeepsWhatWasListed) {
    const VTN::FilterInternal filter = page(0, 50);
    auto result = listingFor(filter);
    cache.addItems(filter, result, {document(20, "a"), document(21, "b"), document(22, "c")}, 3);
    cache.addItems(filter, result, {document(21, "b")}, 1);
    // The total is the answer's unless the listing holds more: it never counts fewer items
    // than are listed.
    EXPECT_EQ(result->totalCount(), 3u);
    EXPECT_EQ(sortedNames(*result), (std::vector<std::string>{"a", "b", "c"}));
    cache.addItems(filter, result, {document(21, "b"), document(22, "c")}, 40);
    EXPECT_EQ(result->totalCount(), 40u);
}

TEST_F(DirectoryCacheListings, PagesOfALargeListingAreEachListedOnce) {
    constexpr std::uint64_t kTotal = 2500;
    constexpr std::uint32_t kPage = 1000;
    auto result = listingFor(page(0, kPage));
    for (std::uint32_t offset = 0; offset < kTotal; offset += kPage) {
        std::vector<NIMB::Document> documents;
        for (std::uint64_t i = offset; i < std::min<std::uint64_t>(offset + kPage, kTotal); ++i) {
            documents.push_back(document(1000 + i, "d" + std::to_string(i)));
        }
        // The answer to the page before overlaps by one item.
        if (offset > 0) {
            documents.push_back(document(1000 + offset - 1, "d" + std::to_string(offset - 1)));
        }
        cache.addItems(page(offset, kPage), result, documents, kTotal);
    }
    EXPECT_EQ(result->itemsLoaded(), kTotal);
    EXPECT_EQ(result->totalCount(), kTotal);
    EXPECT_EQ(cache.itemsSize(), kTotal);
    // The first page did not hold the whole container: the cache keeps no part of it, and
    // every page is asked of the service again.
    std::shared_ptr<VTN::QueryResult> again;
    EXPECT_FALSE(cache.get(page(1200, 500), again));
    EXPECT_NE(again, result);
}

TEST_F(DirectoryCacheListings, TagsAreListedOncePerEntryAndNeverCachedAsObjects) {
    VTN::FilterInternal filter;
    filter.setTagLabels({{"label", "red"}});
    std::shared_ptr<VTN::QueryResult> result;
    cache.getKeyValues(filter, result);

    // Every tag carries id 0; only the entry identifier tells them apart.
    cache.addKeyValues(filter, result, {tag("urn:1", "first"), tag("urn:2", "second")}, 2);
    cache.addKeyValues(filter, result, {tag("urn:2", "second again"), tag("urn:3", "third")}, 3);

    EXPECT_EQ(names(*result), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(result->totalCount(), 3u);
    EXPECT_FALSE(cache.objectInCache(0));
    EXPECT_EQ(cache.itemsSize(), 0u);
    std::shared_ptr<VTN::QueryResult> again;
    EXPECT_TRUE(cache.getKeyValues(filter, again));
    EXPECT_EQ(again, result);
}

// A session that lists key values for days: each entry is one object while a listing or a
// handle holds it, and nothing is kept of the entries nothing holds any more.
TEST_F(DirectoryCacheListings, KeyValueEntriesGoWithTheLastListingThatHoldsThem) {
    VTN::FilterInternal filter;
    filter.setTagLabels({{"label", "red"}});
    std::shared_ptr<VTN::QueryResult> kept;
    cache.getKeyValues(filter, kept);
    cache.addKeyValues(filter, kept, {tag("urn:kept", "kept")}, 1);

    // Answers for results the cache keeps no listing of: once handed on, nothing holds them.
    constexpr int kEntries = 10000;
    for (int i = 0; i < kEntries; ++i) {
        cache.addKeyValues(page(0, 50), nullptr, {tag("urn:" + std::to_string(i), "t")}, 1);
    }
    EXPECT_LE(cache.footprint().keyValues, 200u);

    // The kept listing's entry is still the one object every answer names.
    cache.addKeyValues(filter, kept, {tag("urn:kept", "kept again")}, 1);
    EXPECT_EQ(names(*kept), (std::vector<std::string>{"kept"}));
}

TEST_F(DirectoryCacheListings, AnAnswerForAListingOfAnotherKindChangesOnlyTheCache) {
    auto foreign = std::make_shared<VTN::QueryResult>();
    cache.addItems(page(0, 50), foreign, {folder(10, "Photos")}, 1);
    cache.addKeyValues(page(0, 50), nullptr, {tag("urn:1", "t")}, 1);
    EXPECT_EQ(foreign->itemsLoaded(), 0u);
    EXPECT_TRUE(cache.containerInCache(10));
}

// A removal applied before an answer the service gave before carrying it out (the removal's
// confirmation or another client's pushed removal overtook a listing asked for earlier): the
// answer does not bring the document back, nor count it.
TEST_F(DirectoryCacheListings, AnAnswerOlderThanARemovalDoesNotListTheItemAgain) {
    const VTN::FilterInternal filter = page(0, 50);
    auto result = listingFor(filter);
    cache.addItems(filter, result, {document(20, "gone.txt"), document(21, "kept.txt")}, 2);
    const std::uint64_t askedBefore = VTN::ItemInternal::editClock();
    cache.removeItem(1, 20, true);
    cache.addItems(filter, result, {document(20, "gone.txt"), document(21, "kept.txt")}, 2,
                   askedBefore);
    EXPECT_EQ(names(*result), (std::vector<std::string>{"kept.txt"}));
    EXPECT_EQ(result->totalCount(), 1u);
    EXPECT_TRUE(cache.getObject(20) == nullptr);
}

// An answer asked for before the service removed a container (a listing of it, or of one
// inside it) lists what the container held then: none of it comes back into the cache, at any
// depth the cache knew. Asked for after the removal, the answer is the service's as it gave it.
TEST_F(DirectoryCacheListings, AnAnswerOlderThanAContainersRemovalCachesNothingItHeld) {
    struct Case {
        const char* name;
        std::uint64_t listed;  // the container the answer lists
        bool askedBefore;
        bool cachedAgain;
    };
    const Case cases[] = {
        {"a listing of the removed container", 10, true, false},
        {"a listing of a container inside it", 11, true, false},
        {"a listing of a container two levels down", 12, true, false},
        {"a listing asked for after the removal", 11, false, true},
    };
    const auto of = [](std::uint64_t container) {
        VTN::FilterInternal filter = page(0, 50);
        filter.setDataId(container);
        return filter;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectoryCache fresh;
        auto home = std::make_shared<VTN::QueryResult>();
        fresh.addItems(of(1), home, {folder(10, "gone")}, 1);
        fresh.addItems(of(10), std::make_shared<VTN::QueryResult>(), {folder(11, "inner", 10)}, 1);
        fresh.addItems(of(11), std::make_shared<VTN::QueryResult>(), {folder(12, "deep", 11)}, 1);
        std::uint64_t builtAt = VTN::ItemInternal::editClock();
        fresh.removeItem(1, 10, true);
        ASSERT_FALSE(fresh.containerInCache(12));
        if (!c.askedBefore) {
            builtAt = VTN::ItemInternal::editClock();
        }
        fresh.addItems(of(c.listed), std::make_shared<VTN::QueryResult>(),
                       {folder(40, "sub", c.listed)}, {document(41, "d.txt", c.listed)}, 2,
                       builtAt);
        EXPECT_EQ(fresh.containerInCache(40), c.cachedAgain);
        EXPECT_EQ(fresh.objectInCache(41), c.cachedAgain);
    }
}

// An answer that places a cached object in a listing that does not list it takes no other
// item of that name out of the listing: the other is another document (here one whose rename
// onto that name is still out, which the service may yet refuse).
TEST_F(DirectoryCacheListings, AnAnswerPlacingAnObjectTakesNoOtherItemOfItsName) {
    const VTN::FilterInternal filter = page(0, 50);
    auto result = listingFor(filter);
    cache.addItems(filter, result, {document(20, "a.txt"), document(21, "b.txt")}, 2);
    cache.getObjectInternal(21)->editName("c.txt");
    auto made = cache.getObject(document(22, "c.txt"));
    made->idLoaded(true);
    cache.cacheObjectPtr(made);
    cache.updateObject(document(22, "c.txt"), false);
    EXPECT_TRUE(result->containsItem(21));
    EXPECT_TRUE(result->containsItem(22));
    EXPECT_EQ(result->totalCount(), 3u);
}

// The removals remembered for that are bounded, whatever the service removes: past the bound
// the older ones are forgotten and the latest still counts.
TEST_F(DirectoryCacheListings, TheRemovalsRememberedAreBounded) {
    constexpr std::uint64_t kRemovals = (1 << 16) + 1;
    constexpr std::uint64_t kFirst = 1000;
    for (std::uint64_t id = kFirst; id < kFirst + kRemovals; ++id) {
        auto object = cache.getObject(document(id, "d.txt"));
        object->idLoaded(true);
        cache.addObjectPtr(object, false);
        cache.removeItem(1, id, true);
    }
    EXPECT_FALSE(cache.removedAfter(kFirst, 0));
    EXPECT_TRUE(cache.removedAfter(kFirst + kRemovals - 1, 0));
}

// A refused rename or move is followed by the requests made while it was out, which name the
// refused name or place, and by no later one: made after the refusal, a request naming that
// name or place means it (the name was freed and taken since, say).
TEST(DirectoryCacheRefusals, OnlyRequestsMadeBeforeARefusalFollowIt) {
    DirectoryCache cache;
    const std::uint64_t before = VTN::ItemInternal::editClock();
    cache.noteRefusedRename(20, "taken.txt", "x.txt");
    cache.noteRefusedMove(20, 7, 1);
    const std::uint64_t after = VTN::ItemInternal::editClock();

    EXPECT_EQ(cache.nameBeforeRefusedRename(20, "taken.txt", before), "x.txt");
    EXPECT_EQ(cache.nameBeforeRefusedRename(20, "other.txt", before), "other.txt");
    EXPECT_EQ(cache.nameBeforeRefusedRename(21, "taken.txt", before), "taken.txt");
    EXPECT_EQ(cache.nameBeforeRefusedRename(20, "taken.txt", after), "taken.txt");
    EXPECT_EQ(cache.parentBeforeRefusedMove(20, 7, before), 1u);
    EXPECT_EQ(cache.parentBeforeRefusedMove(20, 8, before), 8u);
    EXPECT_EQ(cache.parentBeforeRefusedMove(20, 7, after), 7u);
}

// A listing's answer and a pushed change of one of its items, applied at once on two threads
// (an answer handler and a port's listener), many times over so that the change lands at
// every point of the merge. Whichever comes first, the listing ends as the service is: an
// added document listed and counted once, a document moved away neither listed nor counted.
TEST(DirectoryCacheAnswerAndPush, TheListingAgreesWhicheverIsAppliedFirst) {
    struct Case {
        const char* name;
        bool cachedBefore;  // the session knew the document before the answer
        std::function<void(DirectoryCache&)> push;
        std::vector<std::uint64_t> listed;
        std::uint64_t total;
    };
    const Case cases[] = {
        {"another client adds the document the answer lists", false,
         [](DirectoryCache& cache) {
             auto fresh = cache.getObject(document(20, "d.txt"));
             fresh->idLoaded(true);
             cache.addObjectPtr(fresh, false);
         },
         {20}, 1},
        {"another client moves the document the answer lists elsewhere", true,
         [](DirectoryCache& cache) { cache.onRemoteItemMoved(2, 20); }, {}, 0},
    };
    constexpr int kRounds = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < kRounds; ++round) {
            DirectoryCache cache;
            if (c.cachedBefore) {
                cache.cacheObjectPtr(cache.getObject(document(20, "d.txt")));
            }
            VTN::FilterInternal filter = page(0, 50);
            std::shared_ptr<VTN::QueryResult> result;
            cache.get(filter, result);
            const std::uint64_t builtAt = VTN::ItemInternal::editClock();
            std::atomic<int> ready{0};
            const auto startTogether = [&ready] {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                    std::this_thread::yield();
                }
            };
            std::thread answer([&] {
                startTogether();
                cache.addItems(filter, result, {document(20, "d.txt")}, 1, builtAt);
            });
            std::thread pushed([&] {
                startTogether();
                c.push(cache);
            });
            answer.join();
            pushed.join();
            std::vector<std::uint64_t> listed;
            for (const auto& item : result->getItemsSnapshot()) {
                listed.push_back(item->id());
            }
            ASSERT_EQ(listed, c.listed) << "round " << round;
            ASSERT_EQ(result->totalCount(), c.total) << "round " << round;
        }
    }
}

TEST(DirectoryCacheRemoteMoves, TheCachedItemTakesItsNewParent) {
    struct Case {
        const char* name;
        bool cached;
        std::uint64_t newParent;
        bool moved;
        std::uint64_t parentAfter;
        std::uint64_t oldParentAfter;
        bool container = false;
    };
    const Case cases[] = {
        {"moved elsewhere", true, 2, true, 2, 1},
        {"already there", true, 1, false, 1, 0},
        {"not cached", false, 2, false, 1, 0},
        {"a container moved elsewhere", true, 2, true, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectoryCache cache;
        const auto asContainer = std::make_shared<VTN::ContainerInternal>(nullptr);
        const auto asObject = std::make_shared<VTN::ObjectInternal>(nullptr);
        asContainer->type(VTN::ItemType::Container);
        asObject->type(VTN::ItemType::Object);
        const std::shared_ptr<VTN::ItemInternal> held =
            c.container ? std::shared_ptr<VTN::ItemInternal>(asContainer) : asObject;
        held->id(20);
        held->parentId(1);
        if (c.cached && c.container) {
            cache.cacheContainerPtr(asContainer);
        } else if (c.cached) {
            cache.cacheObjectPtr(asObject);
        }
        EXPECT_EQ(cache.onRemoteItemMoved(c.newParent, 20), c.moved);
        EXPECT_EQ(held->parentId(), c.parentAfter);
        EXPECT_EQ(held->oldParentId(), c.oldParentAfter);
    }
}

// Another client's move of a container or an object into a container no listing lists: the
// service made it before it told of it, so a whole first page whose load was built before the
// push may have been read before the move and lists the item whatever it says; one built after
// the push is the service's answer as it gave it.
TEST(DirectoryCacheRemoteMoves, AFirstPageBuiltBeforeThePushListsTheMovedItem) {
    struct Case {
        const char* name;
        bool container;
        bool builtBeforePush;
        std::size_t listed;
    };
    const Case cases[] = {
        {"an object, load built before the push", false, true, 1},
        {"an object, load built after the push", false, false, 0},
        {"a container, load built before the push", true, true, 1},
        {"a container, load built after the push", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectoryCache cache;
        if (c.container) {
            cache.cacheContainerPtr(cache.getContainer(folder(20, "f", 2)));
        } else {
            cache.cacheObjectPtr(cache.getObject(document(20, "d.txt", 2)));
        }
        std::uint64_t builtAt = VTN::ItemInternal::editClock();
        ASSERT_TRUE(cache.onRemoteItemMoved(1, 20));
        if (!c.builtBeforePush) {
            builtAt = VTN::ItemInternal::editClock();
        }
        VTN::FilterInternal filter = page(0, 50);
        std::shared_ptr<VTN::QueryResult> result;
        cache.get(filter, result);
        cache.addItems(filter, result, {}, {}, 0, builtAt);
        EXPECT_EQ(result->itemsLoaded(), c.listed);
        EXPECT_EQ(result->totalCount(), c.listed);
    }
}

// A document the cache let go with a container the service removed, which another client then
// moved out of it: an answer read after the move (a listing of another kind, or one that
// passes the cache by) may cache it again where it went before the pushed move comes. The
// cache's whole listing of where it went lists it whichever comes first.
TEST(DirectoryCacheRemoteMoves, ADocumentLetGoWithARemovedContainerIsListedWhereItWent) {
    struct Case {
        const char* name;
        bool answerFirst;
    };
    const Case cases[] = {
        {"the pushed move first", false},
        {"an answer read after the move first", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectoryCache cache;
        const VTN::FilterInternal filter = page(0, 50);
        std::shared_ptr<VTN::QueryResult> home;
        cache.get(filter, home);
        cache.addItems(filter, home, {folder(10, "gone")}, 1, VTN::ItemInternal::editClock());
        cache.cacheObjectPtr(cache.getObject(document(20, "d.txt", 10)));
        cache.removeItem(1, 10, true);
        ASSERT_TRUE(cache.wentWithRemovedContainer(20));
        ASSERT_EQ(home->itemsLoaded(), 0u);

        if (c.answerFirst) {
            auto passing = std::make_shared<VTN::QueryResult>();
            cache.addItems(filter, passing, {document(20, "d.txt", 1)}, 1,
                           VTN::ItemInternal::editClock());
        }
        // The session's pushed move, as it comes.
        if (!cache.objectInCache(20) && cache.wentWithRemovedContainer(20)) {
            auto moved = cache.getObject(document(20, "d.txt", 1));
            moved->idLoaded(true);
            cache.onRemoteMoveOut(std::move(moved));
        } else {
            cache.onRemoteItemMoved(1, 20);
        }
        EXPECT_EQ(names(*home), std::vector<std::string>{"d.txt"});
        EXPECT_EQ(home->totalCount(), 1u);
    }
}

// Before the log-in the request is held; its load names the session's address.
TEST(DirectoryCacheObjectSession, TheRequestNamesTheDocumentsSessionAddress) {
    struct Case {
        std::uint64_t container;
        std::uint64_t object;
        const char* url;
    };
    const Case cases[] = {
        {12, 34, "/v1/documents/12/34/session"},
        {0, 18446744073709551615ull, "/v1/documents/0/18446744073709551615/session"},
    };
    StubQueuedOperationsHost host;
    NIMB::OperationHandler handler;
    VTN::QueuedOperationsManager queue{&host, &handler};
    host.cache.setOpWithoutIdsQueue(&queue);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        VTN::ChangeManager changes;
        const std::uint64_t id = VTN::InternalRequest::send(
            changes, VTN::Change(),
            [&](std::uint64_t operationId) {
                return host.cache
                    .objectSessionOperation(operationId, c.container, c.object, 0, nullptr)
                    .release();
            },
            nullptr, true, [&](NIMB::Operation* operation) { queue.sendOrHold(operation); });
        ASSERT_EQ(queue.size(), 1u);
        auto* load = dynamic_cast<NIMB::DataLoaderOperation*>(queue.front());
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->id(), id);
        EXPECT_EQ(load->filter().url, c.url);
        EXPECT_EQ(load->filter().userId, 0u);
        queue.clearQueue();
    }
}

}  // namespace

namespace {

// An object this session moves into a container that a listing already lists reaches the
// container's first listing of any other filter too: the service may read the container for
// that listing before the move reaches it, and its answer lacks the object.
TEST(DirectoryCacheArrivals, AListingOfAnotherFilterReadBeforeAMoveListsTheMovedItem) {
    struct Case {
        const char* name;
        std::function<void(VTN::FilterInternal&)> filter;
    };
    const Case cases[] = {
        {"by title, descending", [](VTN::FilterInternal& f) { f.setAscending(false); }},
        {"objects only", [](VTN::FilterInternal& f) { f.setDataType(4); }},
        {"by update", [](VTN::FilterInternal& f) { f.setItemOrder(VTN::FilterOrder::Updated); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectoryCache cache;
        VTN::FilterInternal first = page(0, 50);
        std::shared_ptr<VTN::QueryResult> listed;
        cache.get(first, listed);
        cache.addItems(first, listed, {}, {document(10, "a.txt")}, 1);
        cache.cacheObjectPtr(cache.getObject(document(20, "d.txt", 2)));

        cache.moveItem(20, 1, 2);
        VTN::FilterInternal other = page(0, 50);
        c.filter(other);
        std::shared_ptr<VTN::QueryResult> result;
        cache.get(other, result);
        const std::uint64_t builtAt = VTN::ItemInternal::editClock();
        cache.addItems(other, result, {}, {document(10, "a.txt")}, 1, builtAt);

        EXPECT_EQ(sortedNames(*listed), (std::vector<std::string>{"a.txt", "d.txt"}));
        EXPECT_EQ(sortedNames(*result), (std::vector<std::string>{"a.txt", "d.txt"}));
        EXPECT_EQ(result->totalCount(), 2u);
    }
}

}  // namespace
