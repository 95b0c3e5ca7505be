#include "internal/session/HubQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/model/Account.h"
#include "internal/model/AccountEventProtocol.h"
#include "internal/cache/Change.h"
#include "internal/cache/ChangeManager.h"
#include "internal/model/Container.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/items/ObjectInternal.h"
#include "internal/queries/QueryChainInternal.h"
#include "internal/queries/QueryResultInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/model/SubscribeState.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"
#include "operations/OperationHandler.h"
#include "records/ItemFilter.h"
#include "model/FavoriteEndpoints.h"
#include "model/TagEndpoints.h"
#include "model/WebShareEndpoints.h"
#include "support/AwaitedQueryEvents.h"
#include "support/CountingItemEvents.h"
#include "support/HeldCachedDeliveries.h"
#include "support/Latch.h"
#include "support/LoggedInSessionFixture.h"
#include "support/RecordingQueryEvents.h"

namespace {

using vt::testing::RequestMatch;
using Model = vt::testing::StorageModel;

// Returns once every queued operation has run, so that every load's report has been made.
void drainQueryRequests() { NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish(); }

class HubQueriesTest : public LoggedInSessionTest {
protected:
    // A container below home holding `documents` documents named d0000, d0001, ...
    std::uint64_t containerWith(const std::string& name, int documents) {
        const std::uint64_t id = model().addContainer(homeId(), name);
        for (int i = 0; i < documents; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "d%04d", i);
            model().addDocument(id, Model::NewDocument{text});
        }
        return id;
    }
    std::size_t documentQueries() { return service().requestCount(RequestMatch::soap("queryFolder")); }
    // Whether a query record is stored under one of the ids handed out after `firstId`.
    bool queryRecordedAfter(std::uint64_t firstId) {
        for (std::uint64_t id = firstId + 1; id <= firstId + 8; ++id) {
            if (hub().changeManager().containsChange(id)) {
                return true;
            }
        }
        return false;
    }
    static VTN::Filter page(std::uint32_t offset, std::uint32_t count) {
        VTN::Filter filter;
        filter.setOffset(offset);
        filter.setCount(count);
        return filter;
    }
};

// The first query loads under a record that its answer takes away; the same query again is
// served from the very same listing, later and on another thread, without a request.
TEST_F(HubQueriesTest, AFirstQueryLoadsAndTheSameQueryIsThenAnsweredFromTheListing) {
    const std::uint64_t docs = model().addContainer(homeId(), "docs");
    model().addDocument(homeId(), Model::NewDocument{"a.txt"});
    model().addDocument(homeId(), Model::NewDocument{"b.txt"});
    auto held = service().hold(RequestMatch::rest("GET", "/v1/folders/" + std::to_string(homeId()) + "/"));

    const std::uint64_t before = NIMB::OperationHandler::createId();
    auto first = std::make_shared<AwaitedQueryEvents>();
    auto chain = hub().query(homeId(), first);
    ASSERT_NE(chain, nullptr);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    EXPECT_TRUE(queryRecordedAfter(before));
    EXPECT_EQ(first->log.size(), 0u);
    held->release();
    ASSERT_TRUE(first->waitFor(1));
    drainQueryRequests();
    EXPECT_EQ(first->log.only(), "onQueryLoaded(3,3)");
    EXPECT_FALSE(queryRecordedAfter(before));
    EXPECT_TRUE(cache()->containerInCache(docs));
    EXPECT_EQ(chain->getQueryResult(), first->lastResult());

    settle();  // what the log-in and earlier steps sent is not counted
    const std::size_t loads = service().requestCount();
    auto again = std::make_shared<AwaitedQueryEvents>();
    HeldCachedDeliveries heldDeliveries;
    hub().query(homeId(), again);
    EXPECT_EQ(again->log.size(), 0u);  // never within the call
    heldDeliveries.release();
    ASSERT_TRUE(again->waitFor(1));
    EXPECT_EQ(again->log.only(), "onQueryLoaded(3,3)");
    EXPECT_EQ(again->lastResult(), first->lastResult());
    EXPECT_NE(again->threads().front(), std::this_thread::get_id());
    EXPECT_EQ(service().requestCount(), loads);
}

// Pages of one listing: once a page held the whole container, every page is served from the
// listing; before, every page loads (a page inside a partial one would shift with what changed
// before it).
TEST_F(HubQueriesTest, APageIsLoadedUnlessTheListingHoldsTheWholeContainer) {
    const std::uint64_t box = containerWith("box", 60);
    struct Case {
        const char* name;
        std::uint32_t offset;
        std::uint32_t count;
        bool loads;
    };
    const Case cases[] = {
        {"first page", 0, 50, true},
        {"inside it", 10, 20, true},
        {"the whole container", 0, 100, true},
        {"inside that", 10, 20, false},
        {"past its end", 50, 20, false},
        {"the first again", 0, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = documentQueries();
        auto events = std::make_shared<AwaitedQueryEvents>();
        hub().query(box, page(c.offset, c.count), events);
        ASSERT_TRUE(events->waitFor(1));
        drainQueryRequests();
        EXPECT_EQ(documentQueries() - before, c.loads ? 1u : 0u);
        EXPECT_EQ(events->log.size(), 1u);
    }
}

TEST_F(HubQueriesTest, ABypassLoadsEachTimeIntoAResultTheCacheDoesNotKeep) {
    const std::uint64_t box = containerWith("box", 3);
    VTN::Filter bypass;
    bypass.setByPassCache(true);
    std::vector<std::shared_ptr<VTN::QueryResult>> results;
    for (int i = 0; i < 2; ++i) {
        auto events = std::make_shared<AwaitedQueryEvents>();
        hub().query(box, bypass, events);
        ASSERT_TRUE(events->waitFor(1));
        EXPECT_EQ(events->log.only(), "onQueryLoaded(3,3)");
        results.push_back(events->lastResult());
    }
    drainQueryRequests();
    EXPECT_EQ(documentQueries(), 2u);
    EXPECT_NE(results[0], results[1]);
    VTN::FilterInternal plain(bypass);
    plain.setUserId(userId());
    plain.setDataId(box);
    EXPECT_EQ(cache()->getDirectory(plain), nullptr);
}

// 2,500 items in pages of 1,000: each page lists its own items, with the server's total, and
// together they list each item once.
TEST_F(HubQueriesTest, PagesOfALargeContainerListEachItemOnce) {
    const std::uint64_t big = containerWith("big", 2500);
    std::set<std::uint64_t> ids;
    for (std::uint32_t offset = 0; offset < 2500; offset += 1000) {
        auto events = std::make_shared<AwaitedQueryEvents>();
        hub().query(big, page(offset, 1000), events);
        ASSERT_TRUE(events->waitFor(1));
        const auto listing = events->lastResult();
        ASSERT_NE(listing, nullptr);
        EXPECT_EQ(listing->totalCount(), 2500u);
        EXPECT_EQ(listing->itemsLoaded(), std::min<std::uint64_t>(1000, 2500 - offset));
        for (const auto& item : listing->getItemsSnapshot()) {
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(ids.insert(item->id()).second) << item->id();
        }
    }
    EXPECT_EQ(ids.size(), 2500u);
}

// A listing of containers only is answered with the containers and their number as the
// total, and the chain goes idle: a join queued meanwhile runs and reports.
TEST_F(HubQueriesTest, AContainersOnlyListingDeliversItsCountAndRunsQueuedJoins) {
    const std::uint64_t box = model().addContainer(homeId(), "box");
    model().addContainer(box, "one");
    model().addContainer(box, "two");
    model().addDocument(box, Model::NewDocument{"paper"});
    VTN::Filter containersOnly;
    containersOnly.setDataType(8);
    auto held = service().hold(RequestMatch::rest("GET", "/v1/folders/" + std::to_string(box) + "/"));
    auto events = std::make_shared<AwaitedQueryEvents>();
    auto chain = hub().query(box, containersOnly, events);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto joined = std::make_shared<AwaitedQueryEvents>();
    chain->join(cache()->getContainer(homeId()), "k", "v", joined);
    held->release();
    ASSERT_TRUE(events->waitFor(1));
    ASSERT_TRUE(joined->waitFor(1));
    drainQueryRequests();
    EXPECT_EQ(events->log.only(), "onQueryLoaded(2,2)");
    EXPECT_EQ(joined->log.size(), 1u);
    EXPECT_FALSE(std::dynamic_pointer_cast<VTN::QueryChainInternal>(chain)->inFlight());
}

// A query made before the log-in is answered is held, then sent once the user is known.
TEST_F(HubQueriesTest, AQueryBeforeTheLogInIsHeldThenSent) {
    model().addDocument(homeId(), Model::NewDocument{"early.txt"});
    auto heldLogIn = service().hold(RequestMatch::soap("login"));
    struct Quiet : VTN::AccountEventProtocol {
        void onError(std::uint32_t, std::string, std::string) override {}
    };
    auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, std::make_shared<Quiet>());
    ASSERT_TRUE(heldLogIn->waitForHeld(1, Latch::kGenerousTimeout));
    const std::uint64_t temporaryRoot = session->account()->rootContainer()->id();
    auto events = std::make_shared<AwaitedQueryEvents>();
    session->query(temporaryRoot, events);
    const std::size_t before = documentQueries();
    heldLogIn->release();
    ASSERT_TRUE(events->waitFor(1));
    drainQueryRequests();
    EXPECT_EQ(events->log.only(), "onQueryLoaded(1,1)");
    EXPECT_EQ(documentQueries(), before + 1);
}

// Below a subscription the listing goes through the favourites service, and the search there
// is refused by that service at once.
TEST_F(HubQueriesTest, ASearchBelowASubscriptionIsRefusedByTheFavouritesService) {
    NIMB::Folder record("Shared");
    record.id = 987654;
    record.parentId = homeId();
    auto subscribed = std::make_shared<VTN::ContainerInternal>(record, &hub());
    subscribed->setSubscriptionState(VTN::SubscribeState{5, 6, "Shared/"});
    cache()->cacheContainerPtr(subscribed);
    auto events = std::make_shared<AwaitedQueryEvents>();
    EXPECT_EQ(hub().search("x", record.id, events), nullptr);
    ASSERT_TRUE(events->waitFor(1));
    EXPECT_EQ(events->log.only(),
              R"(onLoadError(400,"search() not yet implemented","search() not yet implemented"))");
}

// A container reached through a subscription is listed by the favourites service; what it
// lists learns its place inside the subscription, so listing a folder found there goes
// through the subscription again, one level deeper.
TEST_F(HubQueriesTest, AListingBelowASubscriptionCarriesItsPlaceDownward) {
    const std::uint64_t bob = model().addUser(kTenant, "bob", "pw");
    const std::uint64_t shared = model().addContainer(model().user("bob")->homeFolderId, "Shared");
    const std::uint64_t photos = model().addContainer(shared, "Photos");
    model().addContainer(photos, "2020");
    model().addDocument(shared, Model::NewDocument{"a.txt"});
    auto storage = model().shared_from_this();
    auto webShares = vt::testing::WebShareEndpoints::attach(service(), storage);
    auto favorites = vt::testing::FavoriteEndpoints::attach(service(), storage, webShares);
    vt::testing::WebShareEndpoints::WebShare share;
    share.ownerId = bob;
    share.ownerName = "bob";
    share.name = "Bob's things";
    share.itemId = shared;
    vt::testing::WebShareEndpoints::Favorite favorite;
    favorite.userId = userId();
    favorite.webShareId = webShares->addWebShare(share);
    favorite.name = "From Bob";
    const std::uint64_t favoriteId = webShares->addFavorite(favorite);

    NIMB::Folder record("From Bob");
    record.id = shared;
    auto subscribed = std::make_shared<VTN::ContainerInternal>(record, &hub());
    subscribed->setSubscriptionState(VTN::SubscribeState{favoriteId, bob, "/"});
    cache()->cacheContainerPtr(subscribed);

    auto top = std::make_shared<AwaitedQueryEvents>();
    hub().query(shared, top);
    ASSERT_TRUE(top->waitFor(1));
    EXPECT_EQ(top->log.only(), "onQueryLoaded(2,2)");
    std::map<std::string, std::string> places;
    for (const auto& item : top->lastResult()->getItemsSnapshot()) {
        std::optional<VTN::SubscribeState> state;
        if (auto container = std::dynamic_pointer_cast<VTN::ContainerInternal>(item)) {
            state = container->subscriptionState();
        } else if (auto object = std::dynamic_pointer_cast<VTN::ObjectInternal>(item)) {
            state = object->subscriptionState();
        }
        ASSERT_TRUE(state.has_value()) << item->name();
        EXPECT_EQ(state->subscribeId, favoriteId);
        EXPECT_EQ(state->subscribeOwnerId, bob);
        places[item->name()] = state->path;
    }
    EXPECT_EQ(places, (std::map<std::string, std::string>{{"Photos", "/Photos/"}, {"a.txt", "/a.txt"}}));

    auto deeper = std::make_shared<AwaitedQueryEvents>();
    hub().query(photos, deeper);
    ASSERT_TRUE(deeper->waitFor(1));
    EXPECT_EQ(deeper->log.only(), "onQueryLoaded(1,1)");
    const auto year = std::dynamic_pointer_cast<VTN::ContainerInternal>(
        deeper->lastResult()->getItemsSnapshot().at(0));
    ASSERT_NE(year, nullptr);
    EXPECT_EQ(year->subscriptionState()->path, "/Photos/2020/");
    EXPECT_EQ(service().requestCount(RequestMatch::soap("queryFolder")), 0u);
}

TEST_F(HubQueriesTest, ASearchReturnsNoResultAndDeliversTheDocumentsFound) {
    model().addDocument(homeId(), Model::NewDocument{"tagged", "text/plain", 0, {{"colour", {"red", true}}}});
    model().addDocument(homeId(), Model::NewDocument{"plain"});
    auto held = service().hold(RequestMatch::rest("GET", "/v1/search/" + std::to_string(homeId())));
    auto events = std::make_shared<AwaitedQueryEvents>();
    EXPECT_EQ(hub().search("red", homeId(), events), nullptr);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    held->release();
    ASSERT_TRUE(events->waitFor(1));
    EXPECT_EQ(events->log.only(), "onQueryLoaded(1,1)");
    EXPECT_EQ(events->lastResult()->getItemsSnapshot().at(0)->name(), "tagged");
}

// Paths from the account's root: the folder the last segment names is listed by the same
// chain; a path that names no folder of the answer ends in one 404 with the path.
TEST_F(HubQueriesTest, APathIsListedThroughTheFolderItsLastSegmentNames) {
    const std::uint64_t docs = model().addContainer(homeId(), "docs");
    const std::uint64_t year = model().addContainer(docs, "2020");
    model().addDocument(year, Model::NewDocument{"report"});
    const std::uint64_t innerTwin =
        model().addContainer(model().addContainer(homeId(), "twin"), "twin");
    model().addDocument(homeId(), Model::NewDocument{"at-home"});
    struct Case {
        const char* path;
        const char* expected;
        std::vector<std::uint64_t> listed;  // the data ids of the listing delivered
    };
    const Case cases[] = {
        {"docs/2020", "onQueryLoaded(1,1)", {year}},
        {"docs/2020/", "onQueryLoaded(1,1)", {year}},
        {"/docs/2020", "onQueryLoaded(1,1)", {year}},
        // A folder on the way has the last one's name: the last one alone is listed.
        {"twin/twin", "onQueryLoaded(0,0)", {innerTwin}},
        {"d", "onQueryLoaded(3,3)", {homeId()}},
        {"docs//", R"(onLoadError(404,"Not Found","docs//"))", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto events = std::make_shared<AwaitedQueryEvents>();
        auto joined = std::make_shared<AwaitedQueryEvents>();
        auto chain = hub().queryWithPath(c.path, events, 0);
        ASSERT_TRUE(events->waitFor(1));
        drainQueryRequests();
        EXPECT_EQ(events->log.only(), c.expected);
        if (c.listed.empty()) {
            // The chain is not left in flight: a later join hears why it cannot run.
            chain->join(cache()->getContainer(homeId()), "k", "v", joined);
            EXPECT_EQ(joined->log.only(), R"(onJoinError(400,"Bad Request","No result to join"))");
            continue;
        }
        auto listing = std::dynamic_pointer_cast<VTN::QueryResultInternal>(events->lastResult());
        ASSERT_NE(listing, nullptr);
        EXPECT_EQ(listing->internalFilter().getDataId(), c.listed);
    }
}

// A failed load reports the filter it was sent with, rebuilt; the chain's queued join hears
// of the same failure, and the chain is idle afterwards.
TEST_F(HubQueriesTest, AFailedLoadReportsItsFilterAndFailsTheQueuedJoins) {
    const std::uint64_t box = containerWith("box", 2);
    service().failWith(RequestMatch::soap("queryFolder"),
                       vt::testing::Reply{500, vt::testing::soapFault(500, "Server", "Server Error", "broken")});
    auto held = service().hold(RequestMatch::soap("queryFolder"));
    VTN::Filter filter = page(5, 7);
    filter.setItemOrder(VTN::FilterOrder::Updated);
    filter.setAscending(false);
    filter.setDataType(4);
    filter.setQuery("report");
    auto events = std::make_shared<AwaitedQueryEvents>();
    auto chain = hub().query(box, filter, events);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto joined = std::make_shared<AwaitedQueryEvents>();
    chain->join(cache()->getContainer(homeId()), "k", "v", joined);
    held->release();
    ASSERT_TRUE(events->waitFor(1));
    ASSERT_TRUE(joined->waitFor(1));
    drainQueryRequests();
    ASSERT_EQ(events->log.size(), 1u);
    EXPECT_EQ(events->log.calls()[0].rfind("onLoadError(500,", 0), 0u) << events->log.calls()[0];
    const VTN::Filter failed = events->failedFilters().at(0);
    EXPECT_EQ(failed.getOffset(), 5u);
    EXPECT_EQ(failed.getCount(), 7u);
    EXPECT_EQ(failed.getItemOrder(), VTN::FilterOrder::Updated);
    EXPECT_FALSE(failed.getAscending());
    EXPECT_EQ(failed.getDataType(), 4);
    EXPECT_EQ(failed.getQuery(), "report");
    EXPECT_EQ(joined->log.only().rfind("onJoinError(500,", 0), 0u) << joined->log.only();
    EXPECT_FALSE(std::dynamic_pointer_cast<VTN::QueryChainInternal>(chain)->inFlight());
}

TEST(HubQueriesFilterFromLoad, EveryFieldOfTheLoadComesBack) {
    NIMB::ItemFilter sent;
    sent.userId = 3;
    sent.subscribeId = 4;
    sent.subscribeOwnerId = 5;
    sent.path = "/a/b";
    sent.url = "/v1/x";
    sent.subscribePath = "Shared/";
    sent.group = "g";
    sent.tagLabels = {{"k", "v"}};
    sent.query = "+kind:\"x\"";
    sent.containerFirst = false;
    sent.ascending = false;
    sent.count = 7;
    sent.offset = 5;
    sent.dataIds = {10, 11};
    sent.dataType = 4;
    sent.deleted = true;
    sent.order("updated");
    const VTN::FilterInternal rebuilt = VTN::HubQueries::filterFromLoad(sent);
    EXPECT_EQ(rebuilt.getUserId(), 3u);
    EXPECT_EQ(rebuilt.getSubscribeId(), 4u);
    EXPECT_EQ(rebuilt.getSubscribeOwnerId(), 5u);
    EXPECT_EQ(rebuilt.getPath(), "/a/b");
    EXPECT_EQ(rebuilt.getUrl(), "/v1/x");
    EXPECT_EQ(rebuilt.getSubscribePath(), "Shared/");
    EXPECT_EQ(rebuilt.getGroup(), "g");
    EXPECT_EQ(rebuilt.getTagLabels(), sent.tagLabels);
    EXPECT_EQ(rebuilt.getQuery(), "+kind:\"x\"");
    EXPECT_EQ(rebuilt.getTerms().size(), 1u);
    EXPECT_FALSE(rebuilt.getContainerFirst());
    EXPECT_FALSE(rebuilt.getAscending());
    EXPECT_EQ(rebuilt.getCount(), 7u);
    EXPECT_EQ(rebuilt.getOffset(), 5u);
    EXPECT_EQ(rebuilt.getDataId(), (std::vector<std::uint64_t>{10, 11}));
    EXPECT_EQ(rebuilt.getDataType(), 4);
    EXPECT_TRUE(rebuilt.getDeleted());
    EXPECT_EQ(rebuilt.order(), "updated");
}

// Answers under an id that holds no query record: nothing is cached, nothing is called, and a
// record of another kind of request stays where it is.
TEST_F(HubQueriesTest, AnAnswerUnderAnIdWithoutAQueryRecordIsDropped) {
    const std::uint64_t unknown = NIMB::OperationHandler::createId();
    const std::uint64_t other = NIMB::OperationHandler::createId();
    auto delegate = std::make_shared<RecordingQueryEvents>();
    VTN::Change rename(homeId(), 42, VTN::Change::kRename, VTN::Change::kPending);
    rename.itemDelegate = delegate;
    rename.id(other);
    hub().changeManager().addChange(other, rename);
    NIMB::Folder ghost("ghost");
    ghost.id = 777001;
    ghost.parentId = homeId();
    NIMB::Document phantom("phantom");
    phantom.id = 777002;
    phantom.folderId = homeId();
    const std::size_t items = cache()->itemsSize();
    for (const std::uint64_t id : {unknown, other}) {
        hub().onFolderDocumentsLoaded(id, {ghost}, {phantom}, 2, 0, 0);
        hub().onDocumentsLoaded(id, {phantom}, 1, 0, 0);
        hub().onFoldersLoaded(id, {ghost});
        hub().onKeyValuesLoaded(id, {}, 0, 0, 0);
        hub().onFolderWithPathLoaded(id, {ghost});
        hub().onLoadError(id, NIMB::ItemFilter(), 10, 500, "Server Error", "broken");
    }
    EXPECT_EQ(cache()->itemsSize(), items);
    EXPECT_FALSE(cache()->containerInCache(ghost.id));
    EXPECT_EQ(delegate->log.size(), 0u);
    EXPECT_TRUE(hub().changeManager().containsChange(other));
    EXPECT_FALSE(hub().changeManager().containsChange(unknown));
}

// Many queries at once, first loaded and then answered from the listings: each delegate hears
// exactly once per query.
TEST_F(HubQueriesTest, ManyQueriesAtOnceAreEachReportedOnce) {
    constexpr int kContainers = 24;
    std::vector<std::uint64_t> boxes;
    for (int i = 0; i < kContainers; ++i) {
        boxes.push_back(containerWith("box" + std::to_string(i), 2));
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "loaded" : "from the listings");
        std::vector<std::shared_ptr<AwaitedQueryEvents>> delegates;
        for (int i = 0; i < kContainers; ++i) {
            delegates.push_back(std::make_shared<AwaitedQueryEvents>());
        }
        Latch start(1);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                start.wait();
                for (int i = t; i < kContainers; i += 4) {
                    hub().query(boxes[i], delegates[i]);
                }
            });
        }
        start.countDown();
        for (auto& thread : threads) {
            thread.join();
        }
        for (auto& delegate : delegates) {
            ASSERT_TRUE(delegate->waitFor(1));
        }
        drainQueryRequests();
        for (auto& delegate : delegates) {
            EXPECT_EQ(delegate->log.only(), "onQueryLoaded(2,2)");
        }
    }
}

// A session that ends while queries wait for their listing (a load held at the service, or
// deliveries from the cache still to come) owes each one report; the late answer of the load
// reaches nothing.
TEST_F(HubQueriesTest, AQueryPendingWhenTheSessionEndsIsReportedOnce) {
    constexpr std::size_t kCachedQueries = 3;
    const std::uint64_t box = containerWith("box", 1);
    const std::string listing = "/v1/folders/" + std::to_string(box) + "/";
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "deliveries from the cache" : "load at the service");
        auto session = logInAgain();
        auto events = std::make_shared<AwaitedQueryEvents>();
        std::shared_ptr<vt::testing::HeldRequests> held;
        std::optional<HeldCachedDeliveries> heldDeliveries;
        std::size_t queries = 1;
        if (cached) {
            auto first = std::make_shared<AwaitedQueryEvents>();
            session->query(box, first);
            ASSERT_TRUE(first->waitFor(1));
            heldDeliveries.emplace();
            queries = kCachedQueries;
            for (std::size_t i = 0; i < queries; ++i) {
                session->query(box, events);
            }
        } else {
            held = service().hold(RequestMatch::rest("GET", listing));
            session->query(box, events);
            ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        }
        session.reset();
        if (held != nullptr) {
            held->release();
        }
        heldDeliveries.reset();
        ASSERT_TRUE(events->waitFor(queries));
        drainQueryRequests();
        const std::string ended = R"(onLoadError(400,"Client Error","Session has ended"))";
        EXPECT_EQ(events->log.calls(), std::vector<std::string>(queries, ended));
        service().clearScripts();
    }
}

// Thousands of queries the cache answers are each delivered once, on a few threads between
// them, however many wait for their delivery at once.
TEST_F(HubQueriesTest, ManyCachedAnswersAreDeliveredOnceEachOnAFewThreads) {
    constexpr std::size_t kQueries = 2000;
    const std::uint64_t box = containerWith("box", 2);
    auto first = std::make_shared<AwaitedQueryEvents>();
    hub().query(box, first);
    ASSERT_TRUE(first->waitFor(1));
    auto events = std::make_shared<AwaitedQueryEvents>();
    for (std::size_t i = 0; i < kQueries; ++i) {
        hub().query(box, events);
    }
    ASSERT_TRUE(events->waitFor(kQueries));
    EXPECT_EQ(events->log.calls(), std::vector<std::string>(kQueries, "onQueryLoaded(2,2)"));
    const std::vector<std::thread::id> threads = events->threads();
    EXPECT_LE(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 16u);
}

// A delegate may end the session inside the report of a cached answer, on the delivering
// thread: the answers still waiting then report the end, each once, and later deliveries of
// other sessions still come.
TEST_F(HubQueriesTest, ASessionEndedInsideACachedReportLeavesOneReportForEveryOtherQuery) {
    // Drops the session's last handle in its first report.
    class EndingEvents : public AwaitedQueryEvents {
    public:
        explicit EndingEvents(std::shared_ptr<VTN::Vantrel> session) : session_(std::move(session)) {}
        void onQueryLoaded(std::shared_ptr<VTN::QueryResult> result) override {
            std::shared_ptr<VTN::Vantrel> last;
            {
                std::lock_guard<std::mutex> lock(sessionMutex_);
                last.swap(session_);
            }
            last.reset();
            AwaitedQueryEvents::onQueryLoaded(std::move(result));
        }

    private:
        std::mutex sessionMutex_;  // guards session_
        std::shared_ptr<VTN::Vantrel> session_;
    };
    constexpr std::size_t kOthers = 5;
    const std::uint64_t box = containerWith("box", 1);
    auto session = logInAgain();
    auto first = std::make_shared<AwaitedQueryEvents>();
    session->query(box, first);
    ASSERT_TRUE(first->waitFor(1));
    auto ending = std::make_shared<EndingEvents>(session);
    auto others = std::make_shared<AwaitedQueryEvents>();
    {
        HeldCachedDeliveries heldDeliveries;
        session->query(box, ending);
        for (std::size_t i = 0; i < kOthers; ++i) {
            session->query(box, others);
        }
        session.reset();  // the delegate now holds the last handle
    }
    ASSERT_TRUE(ending->waitFor(1));
    ASSERT_TRUE(others->waitFor(kOthers));
    EXPECT_EQ(ending->log.only(), "onQueryLoaded(1,1)");
    const std::string ended = R"(onLoadError(400,"Client Error","Session has ended"))";
    const std::vector<std::string> reports = others->log.calls();
    ASSERT_EQ(reports.size(), kOthers);
    for (const std::string& report : reports) {
        // Released together, another answer may be delivered before the end.
        EXPECT_TRUE(report == ended || report == "onQueryLoaded(1,1)") << report;
    }
    // The fixture's own session is untouched: its cached answers still come.
    auto after = std::make_shared<AwaitedQueryEvents>();
    hub().query(box, after);
    hub().query(box, after);
    ASSERT_TRUE(after->waitFor(2));
}

// A key-value query loads the tags once; from then on its listing answers on the caller's
// thread without a request.
TEST_F(HubQueriesTest, AKeyValueQueryLoadsOnceAndThenAnswersFromItsListing) {
    auto tags = vt::testing::TagEndpoints::attach(service(), model().shared_from_this());
    tags->tagItem(homeId(), "Holiday", {{"colour", "blue"}});
    tags->tagItem(homeId(), "Invoice", {{"colour", "red"}});
    VTN::FilterInternal filter;
    filter.setUserId(userId());
    filter.setDataId(homeId());
    filter.setQuery("colour:blue");
    auto first = std::make_shared<AwaitedQueryEvents>();
    hub().getKeyValues(filter, first);
    ASSERT_TRUE(first->waitFor(1));
    drainQueryRequests();
    EXPECT_EQ(first->log.only(), "onQueryLoaded(1,1)");
    EXPECT_EQ(first->lastResult()->getItemsSnapshot().at(0)->name(), "Holiday");
    settle();  // what the log-in and earlier steps sent is not counted
    const std::size_t requests = service().requestCount();
    auto again = std::make_shared<AwaitedQueryEvents>();
    hub().getKeyValues(filter, again);
    EXPECT_EQ(again->log.only(), "onQueryLoaded(1,1)");  // before the call returned
    EXPECT_EQ(again->threads().at(0), std::this_thread::get_id());
    EXPECT_EQ(again->lastResult(), first->lastResult());
    EXPECT_EQ(service().requestCount(), requests);
}

// Loading a listing for the access lists fills the cache and reports nothing.
TEST_F(HubQueriesTest, QueryACLLoadsTheListingAndReportsNothing) {
    const std::uint64_t box = containerWith("box", 2);
    auto events = std::make_shared<AwaitedQueryEvents>();
    hub().queryACL(box, events);
    ASSERT_TRUE(service().waitForRequests(RequestMatch::soap("queryFolder"), 1, Latch::kGenerousTimeout));
    drainQueryRequests();
    EXPECT_EQ(events->log.size(), 0u);
    EXPECT_EQ(cache()->getChildren(box).size(), 2u);
    hub().queryACL(box, events);
    drainQueryRequests();
    EXPECT_EQ(documentQueries(), 1u);
    EXPECT_EQ(events->log.size(), 0u);
}

// A query of a container still being created waits for its server id, and then lists it.
TEST_F(HubQueriesTest, AQueryOfAContainerBeingCreatedWaitsForItsServerId) {
    auto held = service().hold(RequestMatch::soap("newFolder"));
    auto created = std::make_shared<CountingItemEvents>();
    auto home = std::dynamic_pointer_cast<VTN::ContainerInternal>(
        hub().accountPointer()->rootContainer());
    auto pending = home->create("Fresh", created);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    const std::size_t queriesBefore = documentQueries();

    auto listed = std::make_shared<AwaitedQueryEvents>();
    hub().query(pending->id(), listed);
    EXPECT_EQ(documentQueries(), queriesBefore);
    EXPECT_EQ(hub().queuedOperations().size(), 1u);

    held->release();
    ASSERT_TRUE(listed->waitFor(1));
    EXPECT_EQ(listed->log.only(), "onQueryLoaded(0,0)");
    EXPECT_TRUE(pending->idLoaded());
    EXPECT_TRUE(hub().queuedOperations().empty());
}

}  // namespace
