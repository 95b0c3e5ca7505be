/*
 * Checks how a query becomes a request: when the cache answers it, which data service a load goes
 * to, and how a request waits while no user is known. The fixture's `get` asks the cache first and
 * on a miss builds a load, which passes through the pending queue to the operation handler and
 * ends as a line in a fake service's log. Operations run on their own, so a test settles before it
 * reads a log. The tests play the service's answer themselves by calling `addItems`. `host.user`
 * is the shared switch: 0 holds requests in the queue, a real user lets them through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
#include "internal/model/Subscribe.h"
#include "internal/model/SubscribeState.h"
#include "internal/session/ItemRequestKinds.h"
#include "operations/DataLoaderOperation.h"
#include "operations/FileOperation.h"
#include "operations/OperationHandler.h"
#include "support/FakeStorageServices.h"
#include "support/RecordingItemEvents.h"
#include "support/StubQueuedOperationsHost.h"

namespace {

using VTN::DirectoryCache;

constexpr std::uint64_t kUser = 42;

// The defaults give the first page of 50 for the known user. Tests of the time before the log-in
// pass user 0, to match `host.user`.
VTN::FilterInternal query(std::uint64_t dataId, std::uint32_t offset = 0,
                          std::uint32_t count = 50, std::uint64_t user = kUser) {
    VTN::FilterInternal filter;
    filter.setUserId(user);
    filter.setDataId(dataId);
    filter.setOffset(offset);
    filter.setCount(count);
    return filter;
}

// A subscription that knows nothing but its owner, which is enough to tell the user's own share
// from another user's.
class OwnedBy : public VTN::Subscribe {
public:
    explicit OwnedBy(std::uint64_t owner) : owner_(owner) {}
    std::uint64_t getOwner() const override { return owner_; }

private:
    std::uint64_t owner_;
};

// A cache wired to one fake per data service and to a pending queue, as the session wires it.
class DirectoryCacheQueries : public ::testing::Test {
protected:
    // Wires the cache to the fakes and to the queue. The user is set here, so a request is sent at
    // once unless a test puts `host.user` back to 0.
    void SetUp() override {
        services[DirectoryCache::kListingService] = &listings;
        services[DirectoryCache::kDocumentService] = &documents;
        services[DirectoryCache::kTagService] = &tags;
        services[DirectoryCache::kFavoriteService] = &favorites;
        host.cache.setServices(&services);
        host.cache.setOpWithoutIdsQueue(&queue);
        host.user = kUser;
    }
    // Some tests end with loads still running. Waiting here lets them finish while the fakes they
    // call still exist.
    void TearDown() override { settle(); }
    // Requests go out through the pending queue's scheduler.
    void settle() { handler.waitForOperationsToFinish(); }

    // A request as the session sends one: recorded, then handed to the pending queue.
    std::uint64_t send(const std::function<std::unique_ptr<NIMB::Operation>(std::uint64_t)>& build,
                       const VTN::InternalRequest::Hold& hold = {}) {
        // `release` gives the built operation up as a raw pointer, which is then passed to the
        // hold function. An empty `hold` falls back to the pending queue, so a caller that passes
        // its own must hand the operation on itself.
        return VTN::InternalRequest::send(
            changes, VTN::Change(), [&](std::uint64_t id) { return build(id).release(); },
            nullptr, true, hold ? hold : [this](NIMB::Operation* operation) {
                queue.sendOrHold(operation);
            });
    }
    // A load of the filter's listing through the service its container needs.
    std::uint64_t load(VTN::FilterInternal& filter) {
        // This has to come before the load is built: choosing the service also writes the
        // container's subscription fields into `filter`, and the load takes them from there. That
        // is why `filter` is not const.
        NIMB::DataService* const through = host.cache.listingService(filter);
        return send([&](std::uint64_t id) {
            return DirectoryCache::loadOperation(id, through, filter, &items);
        });
    }
    // A query as the session makes it: 0 when the cache answers it, else the id of its load.
    std::uint64_t get(VTN::FilterInternal& filter, std::shared_ptr<VTN::QueryResult>& result) {
        // On an ordinary miss `result` is still set, to the listing that the answer will fill. A
        // bypassing query leaves it as it was.
        return host.cache.answer(filter, result) ? 0 : load(filter);
    }
    // A key-value query: 0 when a key-value listing of the filter exists, else the load's id.
    std::uint64_t getKeyValues(const VTN::FilterInternal& filter,
                               std::shared_ptr<VTN::QueryResult>& result) {
        // The first call for a filter makes the listing and returns false, so one load goes out.
        // Later calls find that listing and send nothing, even if it is still empty.
        if (host.cache.getKeyValues(filter, result)) {
            return 0;
        }
        // Key values come from the tag service whatever the container is, so no service is chosen
        // by subscription here.
        NIMB::DataService* const tagService = host.cache.service(DirectoryCache::kTagService);
        return send([&](std::uint64_t id) {
            return DirectoryCache::loadOperation(id, tagService, filter, &items);
        });
    }

    FakeDataService listings;
    FakeDataService favorites;
    FakeDataService tags;
    FakeDocumentService documents;
    RecordingItemEvents items;
    // The cache is given this table's address. Declared before `host`, it outlives the cache
    // inside it.
    DirectoryCache::DataServices services;
    StubQueuedOperationsHost host;
    NIMB::OperationHandler handler;
    // Takes the addresses of `host` and `handler`, so it is declared after both and destroyed
    // before them.
    VTN::QueuedOperationsManager queue{&host, &handler};
    VTN::ChangeManager changes;
};

// A miss gives the caller a listing at once, but that listing does not count as an answer until
// `addItems` has filled it. Two queries before that therefore mean two loads with different ids.
TEST_F(DirectoryCacheQueries, APageIsLoadedUntilTheListingHoldsIt) {
    VTN::FilterInternal first = query(1, 0, 50);
    std::shared_ptr<VTN::QueryResult> result;
    const std::uint64_t load = get(first, result);
    EXPECT_NE(load, 0u);
    ASSERT_NE(result, nullptr);
    // Before the answer the same query loads again, into the same listing.
    std::shared_ptr<VTN::QueryResult> again;
    const std::uint64_t second = get(first, again);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, load);
    EXPECT_EQ(again, result);
    settle();
    auto sent = listings.log.calls();  // the two loads run side by side, in any order
    std::vector<std::string> expected{
        "load(42,\"filter of 42 over 1\",cb," + std::to_string(load) + ")",
        "load(42,\"filter of 42 over 1\",cb," + std::to_string(second) + ")"};
    std::sort(sent.begin(), sent.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sent, expected);

    // An answer that holds the whole container answers every page of it from the cache: the
    // whole listing itself, or a page of its own.
    std::vector<NIMB::Folder> folders;
    for (std::uint64_t id = 100; id < 130; ++id) {
        NIMB::Folder folder("f" + std::to_string(id));
        folder.id = id;
        folder.parentId = 1;
        folders.push_back(folder);
    }
    // The total of 30 equals the number of folders given, which is what makes the listing
    // complete.
    host.cache.addItems(first, result, folders, 30);
    struct Case {
        std::uint32_t offset;
        std::uint32_t count;
        bool theListing;
        std::uint64_t listed;
    };
    // With 30 folders cached, 10+20 ends exactly at the last one and lists 20. 0+50 covers them
    // all, so the stored listing itself comes back. 25+20 finds 5 left, and 50+1 starts past the
    // end and lists none, yet is still answered without a load.
    const Case cases[] = {{10, 20, false, 20}, {0, 50, true, 30}, {25, 20, false, 5}, {50, 1, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
        VTN::FilterInternal filter = query(1, c.offset, c.count);
        std::shared_ptr<VTN::QueryResult> listed;
        const std::size_t before = listings.log.size();
        EXPECT_EQ(get(filter, listed), 0u);
        // A load sent by mistake would reach the log late, so the count is compared after waiting.
        settle();
        EXPECT_EQ(listings.log.size(), before);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed == result, c.theListing);
        EXPECT_EQ(listed->itemsLoaded(), c.listed);
        // A page cut from the listing still reports the container's total, not its own length: 5
        // items listed at offset 25, total 30.
        EXPECT_EQ(listed->totalCount(), 30u);
    }
    // A first page that does not hold the whole container answers no page: another page
    // may have changed since, and one inside it would shift with what comes before it.
    VTN::FilterInternal part = query(2, 0, 20);
    std::shared_ptr<VTN::QueryResult> partial;
    get(part, partial);
    settle();
    for (auto& folder : folders) folder.parentId = 2;
    // 20 folders against a total of 30 leave the listing incomplete. The pages at offsets 0 and 5
    // lie wholly inside what is cached and must load all the same, as must the one at 20.
    folders.resize(20);
    host.cache.addItems(part, partial, folders, 30);
    for (const std::uint32_t offset : {0u, 5u, 20u}) {
        std::shared_ptr<VTN::QueryResult> listed;
        VTN::FilterInternal filter = query(2, offset, 10);
        EXPECT_NE(get(filter, listed), 0u) << offset;
    }
}

TEST_F(DirectoryCacheQueries, ABypassLoadsWithoutReadingOrMakingAListing) {
    VTN::FilterInternal cached = query(1);
    std::shared_ptr<VTN::QueryResult> listing;
    get(cached, listing);
    // An empty answer with total 0 completes the listing of 1, so a plain query would now be
    // answered from the cache. The first bypass case would prove nothing without it.
    host.cache.addItems(cached, listing, std::vector<NIMB::Folder>{}, 0);

    // A marker for `result`: finding the same pointer afterwards shows that the bypass neither
    // handed out a cached listing nor made a new one.
    const auto untouched = std::make_shared<VTN::QueryResultInternal>(query(99));
    struct Case {
        const char* name;
        std::uint64_t dataId;
    };
    const Case cases[] = {{"a cached page", 1}, {"a listing never made", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTN::FilterInternal bypass = query(c.dataId);
        bypass.setByPassCache(true);
        std::shared_ptr<VTN::QueryResult> result = untouched;
        EXPECT_NE(get(bypass, result), 0u);
        EXPECT_EQ(result, untouched);
    }
    EXPECT_EQ(host.cache.getDirectory(query(2)), nullptr);
    settle();
    // One load from the plain query that made the listing and one from each of the two bypasses.
    EXPECT_EQ(listings.log.size(), 3u);
}

// Which service lists a container, and what the load learns from the container's place
// below a subscription.
TEST_F(DirectoryCacheQueries, TheContainersSubscriptionChoosesTheService) {
    struct Case {
        const char* name;
        bool cached;
        bool withDataId;
        std::uint64_t subscriptionOwner;  // 0: none
        bool withState;
        bool favorites;
    };
    // The favorites service is chosen when the container carries another user's subscription or
    // lies inside one. A share owned by the user goes to the listing service even though it has a
    // state, and so does a container the cache does not hold, since nothing is known of its place.
    const Case cases[] = {
        {"no data ids", true, false, 7, true, false},
        {"not cached", false, true, 7, true, false},
        {"plain folder", true, true, 0, false, false},
        {"the user's own share", true, true, kUser, true, false},
        {"another user's share", true, true, 7, false, true},
        {"another user's share, reached through a subscription", true, true, 7, true, true},
        {"inside a subscription", true, true, 0, true, true},
    };
    const VTN::SubscribeState state{500, 7, "Shared/Photos/"};
    std::uint64_t folderId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case, so that a container cached by an earlier case cannot decide this
        // one.
        ++folderId;
        if (c.cached) {
            auto folder = std::make_shared<VTN::ContainerInternal>(nullptr);
            folder->type(VTN::ItemType::Container);
            folder->id(folderId);
            if (c.subscriptionOwner != 0) {
                folder->setSubscribe(std::make_shared<OwnedBy>(c.subscriptionOwner));
            }
            if (c.withState) {
                folder->setSubscriptionState(state);
            }
            host.cache.cacheContainerPtr(folder);
        }
        VTN::FilterInternal filter;
        filter.setUserId(kUser);
        if (c.withDataId) {
            filter.setDataId(std::vector<std::uint64_t>{1, folderId});  // the last one counts
        }
        // The logs grow over the whole loop, so each case is judged by the difference it makes.
        const std::size_t listed = listings.log.size();
        const std::size_t favored = favorites.log.size();
        const std::uint64_t id = load(filter);
        settle();
        EXPECT_NE(id, 0u);
        EXPECT_EQ(favorites.log.size(), favored + (c.favorites ? 1 : 0));
        EXPECT_EQ(listings.log.size(), listed + (c.favorites ? 0 : 1));
        // Both conditions are needed: another user's share without a state goes to favorites but
        // has no place to copy, and the user's own share has a state that is not copied.
        const bool copied = c.favorites && c.withState;
        EXPECT_EQ(filter.getSubscribePath(), copied ? state.path : "");
        EXPECT_EQ(filter.getSubscribeId(), copied ? state.subscribeId : 0u);
        EXPECT_EQ(filter.getSubscribeOwnerId(), copied ? state.subscribeOwnerId : 0u);
    }
}

// The subscription fields copied into the query's filter are what the load sends, and what
// places the answer's items below the subscription.
TEST_F(DirectoryCacheQueries, AQueryBelowASubscriptionCarriesItsPlaceToTheAnswer) {
    auto shared = std::make_shared<VTN::ContainerInternal>(nullptr);
    shared->type(VTN::ItemType::Container);
    shared->id(9);
    shared->idLoaded(true);
    shared->setSubscriptionState(VTN::SubscribeState{500, 7, "Shared/"});
    host.cache.cacheContainerPtr(shared);

    host.user = 0;  // held, so the test can read what the load will send
    VTN::FilterInternal filter = query(9, 0, 50, 0);
    std::shared_ptr<VTN::QueryResult> result;
    ASSERT_NE(get(filter, result), 0u);
    ASSERT_EQ(queue.size(), 1u);
    // The queue still holds the operation, so the pointer is used only before the flush below.
    auto* load = dynamic_cast<NIMB::DataLoaderOperation*>(queue.front());
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->filter().subscribePath, "Shared/");
    EXPECT_EQ(load->filter().subscribeId, 500u);
    EXPECT_EQ(load->filter().subscribeOwnerId, 7u);
    EXPECT_EQ(filter.getSubscribePath(), "Shared/");
    // The user must be known before the flush, or the queue would have no one to send the load
    // for.
    host.user = kUser;
    queue.flushQueuedOperations();
    handler.waitForOperationsToFinish();
    settle();
    EXPECT_EQ(favorites.log.size(), 1u);
    EXPECT_EQ(listings.log.size(), 0u);

    NIMB::Folder photos("Photos");
    photos.id = 90;
    photos.parentId = 9;
    // The answer is placed with the same `filter` that the query filled in. The folder's path is
    // the container's path, its name and a slash: "Shared/" and "Photos" give "Shared/Photos/".
    host.cache.addItems(filter, result, std::vector<NIMB::Folder>{photos}, 1);
    const auto state = host.cache.getContainer(90)->subscriptionState();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->path, "Shared/Photos/");
    EXPECT_EQ(state->subscribeId, 500u);
}

TEST_F(DirectoryCacheQueries, AQueryBeforeTheLogInIsHeldUntilTheUserIsKnown) {
    host.user = 0;
    VTN::FilterInternal filter = query(1, 0, 50, 0);
    std::shared_ptr<VTN::QueryResult> result;
    const std::uint64_t id = get(filter, result);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front()->id(), id);
    // Even with time to run, nothing may reach the service while the user is 0.
    settle();
    EXPECT_EQ(listings.log.size(), 0u);

    host.user = kUser;
    queue.flushQueuedOperations();
    handler.waitForOperationsToFinish();
    settle();
    EXPECT_TRUE(queue.empty());
    // The filter was built with user 0, yet the call names 42: the held load takes on the user
    // known at the flush and keeps the id that `get` returned.
    EXPECT_EQ(listings.log.only(),
              "load(42,\"filter of 42 over 1\",cb," + std::to_string(id) + ")");
}

TEST_F(DirectoryCacheQueries, AKeyValueListingAnswersFromTheMomentItIsMade) {
    VTN::FilterInternal labels = query(1);
    std::shared_ptr<VTN::QueryResult> first;
    const std::uint64_t id = getKeyValues(labels, first);
    EXPECT_NE(id, 0u);
    ASSERT_NE(first, nullptr);
    // While the load still runs, and for any page.
    std::shared_ptr<VTN::QueryResult> again;
    // Offset 500 is far from the first query's page, but pages play no part in finding a key-value
    // listing.
    EXPECT_EQ(getKeyValues(query(1, 500, 10), again), 0u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(host.cache.getDirectory(labels), nullptr);  // not a folder listing
    settle();
    EXPECT_EQ(tags.log.only(), "load(42,\"filter of 42 over 1\",cb," + std::to_string(id) + ")");
    EXPECT_EQ(listings.log.size(), 0u);
}

// Whatever the answer of a request looks up under its id is recorded before the request can
// answer: every request the session builds (the cache's loads and sessions, an object's
// changes) reaches the pending queue only once its record is in, held or sent.
TEST_F(DirectoryCacheQueries, TheRequestsRecordIsInBeforeTheRequestCanAnswer) {
    using Build = std::function<std::unique_ptr<NIMB::Operation>(std::uint64_t id,
                                                                 std::uint64_t user)>;
    // An object carrying what the requests below draw on: an id, a name, and both the old and the
    // new parent for the move.
    auto moved = std::make_shared<VTN::ObjectInternal>(nullptr);
    moved->id(99);
    moved->oldParentId(1);
    moved->parentId(2);
    moved->name("a.txt");
    const auto objectRequest = [&](std::uint32_t code) -> Build {
        // `code` is copied because it is a parameter that is gone once `objectRequest` returns.
        // What is captured by reference lasts for the whole test.
        return [&, code](std::uint64_t id, std::uint64_t user) {
            auto operation = std::make_unique<NIMB::FileOperation>(id, &documents);
            VTN::ItemRequestKinds::of(code).setUpDocument(*operation, *moved, user, &items);
            return operation;
        };
    };
    struct Case {
        const char* name;
        Build build;
    };
    std::uint64_t next = 1000;
    const Case cases[] = {
        {"query",
         [&](std::uint64_t id, std::uint64_t user) {
             VTN::FilterInternal filter = query(++next, 0, 50, user);
             return DirectoryCache::loadOperation(id, host.cache.listingService(filter), filter,
                                                  &items);
         }},
        {"key values",
         [&](std::uint64_t id, std::uint64_t user) {
             return DirectoryCache::loadOperation(id,
                                                  host.cache.service(DirectoryCache::kTagService),
                                                  query(++next, 0, 50, user), &items);
         }},
        {"move", objectRequest(VTN::Change::kMove)},
        {"rename", objectRequest(VTN::Change::kRename)},
        {"remove", objectRequest(VTN::Change::kRemove)},
        {"save key values", objectRequest(VTN::Change::kSaveMetadata)},
        {"list streams", objectRequest(VTN::Change::kGetStreams)},
        {"session",
         [&](std::uint64_t id, std::uint64_t user) {
             return host.cache.objectSessionOperation(id, 1, 99, user, &items);
         }},
    };
    // The favorites log is left out because no request here goes there: the queried containers are
    // not cached, so they are listed by the listing service.
    auto calls = [&] {
        return listings.log.size() + tags.log.size() + documents.log.size();
    };
    for (const Case& c : cases) {
        for (std::uint64_t user : {std::uint64_t{0}, kUser}) {
            SCOPED_TRACE(std::string(c.name) + (user == 0 ? ", held" : ", sent"));
            host.user = user;  // the session's user, as the request's own
            // A request sent in the pass before could otherwise log its call after `callsBefore`
            // is taken and be blamed on this one.
            settle();
            const std::size_t callsBefore = calls();
            bool recordedAtHandOver = false;
            // A start value the check for 0 cannot accept, so the test also fails if the hand-over
            // never happens.
            std::size_t heldAtHandOver = 99;
            std::size_t callsAtHandOver = 99;
            const std::uint64_t id = send(
                [&](std::uint64_t operationId) { return c.build(operationId, user); },
                [&](NIMB::Operation* operation) {
                    // Everything is read before `sendOrHold`, since a sent operation may run at
                    // once and change what is being measured.
                    recordedAtHandOver = changes.containsChange(operation->id());
                    heldAtHandOver = queue.size();
                    callsAtHandOver = calls();
                    queue.sendOrHold(operation);
                });
            EXPECT_NE(id, 0u);
            EXPECT_TRUE(recordedAtHandOver);
            EXPECT_EQ(heldAtHandOver, 0u);
            EXPECT_EQ(callsAtHandOver, callsBefore);
            // With user 0 the request stays in the queue; with a known user it has passed straight
            // through.
            EXPECT_EQ(queue.size(), user == 0 ? 1u : 0u);
            // Drops the held request, so the next pass again finds an empty queue at its
            // hand-over.
            queue.clearQueue();
        }
    }
    // The last pass sends its request, so this waits for it while the test's local objects still
    // exist.
    settle();
}

}  // namespace
