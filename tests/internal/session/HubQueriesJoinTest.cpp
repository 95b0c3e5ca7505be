#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/model/Container.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/model/Filter.h"
#include "internal/queries/QueryChain.h"
#include "internal/queries/QueryChainInternal.h"
#include "internal/queries/QueryResult.h"
#include "internal/session/VantrelInternal.h"
#include "operations/OperationHandler.h"
#include "support/AwaitedQueryEvents.h"
#include "support/Latch.h"
#include "support/LoggedInSessionFixture.h"

namespace {

using vt::testing::RequestMatch;
using Model = vt::testing::StorageModel;

void drainRequests() { NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish(); }

// Joins against the local service. Container "numbers" holds a sub-container (which takes no
// part in a join) and the objects n7, n8 and n9 with the entry "number"; container "owners"
// holds o07, o8 and o9 with the entry "owner" (07, 8, 9). The service finds an entry when its
// value contains the term's value, so owner:7 finds o07 there; the hub pairs values as exact
// texts only.
class HubQueriesJoinTest : public LoggedInSessionTest {
protected:
    void SetUp() override {
        LoggedInSessionTest::SetUp();
        numbers = model().addContainer(homeId(), "numbers");
        model().addContainer(numbers, "sub");
        add(numbers, "n7", "number", "7", true);
        add(numbers, "n8", "number", "8", true);
        add(numbers, "n9", "number", "9", false);
        owners = model().addContainer(homeId(), "owners");
        add(owners, "o07", "owner", "07", false);
        add(owners, "o8", "owner", "8", false);
        add(owners, "o9", "owner", "9", true);
        // The containers themselves are cached by listing home once.
        auto events = std::make_shared<AwaitedQueryEvents>();
        hub().query(homeId(), events);
        EXPECT_TRUE(events->waitFor(1));
        drainRequests();
        service().clearLog();
    }
    void add(std::uint64_t folder, const std::string& name, const std::string& key,
             const std::string& value, bool indexed) {
        model().addDocument(folder, Model::NewDocument{name, "text/plain", 0, {{key, {value, indexed}}}});
    }
    std::shared_ptr<VTN::Container> container(std::uint64_t id) { return cache()->getContainer(id); }
    // The query texts of the document queries sent, in order.
    std::vector<std::string> queryTexts() {
        std::vector<std::string> texts;
        for (const auto& request : service().requests()) {
            if (request.soapAction() != "queryFolder") {
                continue;
            }
            const auto open = request.body.find("<query>");
            const auto close = request.body.find("</query>");
            std::string text =
                open == std::string::npos ? "" : request.body.substr(open + 7, close - open - 7);
            // The body escapes the quotes around each value.
            for (auto at = text.find("&quot;"); at != std::string::npos; at = text.find("&quot;", at)) {
                text.replace(at, 6, "\"");
            }
            texts.push_back(std::move(text));
        }
        return texts;
    }
    static std::vector<std::string> names(const std::shared_ptr<VTN::QueryResult>& result) {
        std::vector<std::string> listed;
        for (const auto& item : result->getItemsSnapshot()) {
            listed.push_back(item->name());
        }
        return listed;
    }

    std::uint64_t numbers = 0;
    std::uint64_t owners = 0;
    std::shared_ptr<AwaitedQueryEvents> queried = std::make_shared<AwaitedQueryEvents>();
    std::shared_ptr<AwaitedQueryEvents> joined = std::make_shared<AwaitedQueryEvents>();
};

TEST_F(HubQueriesJoinTest, EachJoinListsItsContainerWithTheTermsOfThePreviousObjects) {
    struct Case {
        const char* name;
        const char* constraints;
        bool combine;
        const char* sentText;
        const char* report;
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {"its own result", "", false, " owner:\"7\" owner:\"8\" owner:\"9\"", "onQueryLoaded(3,3)",
         {"o07", "o8", "o9"}},
        // 7 and 07 are different texts; the entries' indexed flags make no difference.
        {"combined", "", true, " owner:\"7\" owner:\"8\" owner:\"9\"", "onQueryLoaded(2,0)", {"n8", "n9"}},
        {"constraints gain a plus", "kind:x", false, "+kind:x owner:\"7\" owner:\"8\" owner:\"9\"",
         "onQueryLoaded(0,0)", {}},
        {"a plus is kept", "+kind:x", false, "+kind:x owner:\"7\" owner:\"8\" owner:\"9\"",
         "onQueryLoaded(0,0)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearLog();
        auto query = std::make_shared<AwaitedQueryEvents>();
        auto join = std::make_shared<AwaitedQueryEvents>();
        VTN::Filter constraints;
        constraints.setQuery(c.constraints);
        constraints.setByPassCache(true);  // each join's query is sent, to show its text
        auto chain = hub().query(numbers, query);
        chain->join(container(owners), "number", "owner", constraints,
                    c.combine ? container(numbers) : container(owners), join);
        ASSERT_TRUE(join->waitFor(1));
        drainRequests();
        EXPECT_EQ(query->log.only(), "onQueryLoaded(4,4)");
        EXPECT_EQ(join->log.only(), c.report);
        EXPECT_EQ(names(join->lastResult()), c.delivered);
        ASSERT_FALSE(queryTexts().empty());
        EXPECT_EQ(queryTexts().back(), c.sentText);
        if (c.combine) {
            const VTN::Filter filter = join->lastResult()->filter();
            EXPECT_TRUE(filter.isJoinedResult());
            EXPECT_EQ(filter.container(), container(numbers));
        }
        EXPECT_EQ(chain->getQueryResult(), join->lastResult());
    }
}

// A first result without objects has no value to join on: nothing has a partner, so the join
// delivers nothing and asks the service nothing (a query of the constraints alone would list
// the whole joined container).
TEST_F(HubQueriesJoinTest, AFirstResultWithoutObjectsJoinsNothing) {
    const std::uint64_t empty = model().addContainer(homeId(), "folders only");
    model().addContainer(empty, "f1");
    for (const bool combine : {false, true}) {
        SCOPED_TRACE(combine ? "combined" : "its own result");
        auto query = std::make_shared<AwaitedQueryEvents>();
        auto join = std::make_shared<AwaitedQueryEvents>();
        VTN::Filter sent;
        sent.setByPassCache(true);
        auto chain = hub().query(empty, query);
        ASSERT_TRUE(query->waitFor(1));
        drainRequests();
        service().clearLog();
        chain->join(container(owners), "number", "owner", sent,
                    combine ? container(numbers) : container(owners), join);
        ASSERT_TRUE(join->waitFor(1));
        drainRequests();
        EXPECT_EQ(join->log.only(), "onQueryLoaded(0,0)");
        EXPECT_TRUE(queryTexts().empty());
    }
}

// A value is one term of the query text: a blank would cut it in two and a quote end it, so
// a value holding either is never sent; the join fails with the reason, as do the joins
// behind it.
TEST_F(HubQueriesJoinTest, AValueTheQueryTextCannotCarryFailsTheJoin) {
    for (const char* value : {"ann smith", "say \"hi\"", "tab\there"}) {
        SCOPED_TRACE(value);
        const std::uint64_t people = model().addContainer(homeId(), std::string("people ") + value[0] + value[1]);
        add(people, "p", "number", value, false);
        auto listed = std::make_shared<AwaitedQueryEvents>();
        VTN::Filter reload;
        reload.setByPassCache(true);
        hub().query(homeId(), reload, listed);  // caches the new container
        ASSERT_TRUE(listed->waitFor(1));
        drainRequests();
        service().clearLog();
        auto query = std::make_shared<AwaitedQueryEvents>();
        auto join = std::make_shared<AwaitedQueryEvents>();
        auto later = std::make_shared<AwaitedQueryEvents>();
        auto chain = hub().query(people, query);
        chain->join(container(owners), "number", "owner", join);
        chain->join(container(owners), "owner", "number", later);
        ASSERT_TRUE(later->waitFor(1));
        drainRequests();
        const std::string error =
            R"(onJoinError(400,"Bad Request","A join value holding a blank or a quote cannot be one term of a query text."))";
        EXPECT_EQ(join->log.only(), error);
        EXPECT_EQ(later->log.only(), error);
        EXPECT_EQ(queryTexts().size(), 1u);  // the query's own
    }
}

// An object without the key1 entry stops the chain there: that join and every join behind it
// hear of it once, no query is started, and the query itself got its own result.
TEST_F(HubQueriesJoinTest, AnObjectWithoutKey1FailsThatJoinAndTheJoinsBehindIt) {
    model().addDocument(numbers, Model::NewDocument{"unnumbered"});
    auto held = service().hold(RequestMatch::rest("GET", "/v1/folders/" + std::to_string(numbers) + "/"));
    auto later = std::make_shared<AwaitedQueryEvents>();
    auto chain = hub().query(numbers, queried);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    chain->join(container(owners), "number", "owner", joined);
    chain->join(container(owners), "owner", "number", later);
    held->release();
    ASSERT_TRUE(later->waitFor(1));
    drainRequests();
    const std::string error = R"(onJoinError(400,"Bad Request","Key1 does not exist on table."))";
    EXPECT_EQ(queried->log.only(), "onQueryLoaded(5,5)");
    EXPECT_EQ(joined->log.only(), error);
    EXPECT_EQ(later->log.only(), error);
    EXPECT_EQ(queryTexts().size(), 1u);
    EXPECT_FALSE(std::dynamic_pointer_cast<VTN::QueryChainInternal>(chain)->inFlight());
}

// Two joins run in the order given; the second's terms come from the first's (combined)
// result; each delegate hears of its own step.
TEST_F(HubQueriesJoinTest, TwoJoinsRunInOrderEachOverThePreviousResult) {
    const std::uint64_t refs = model().addContainer(homeId(), "refs");
    add(refs, "r8", "ref", "8", false);
    add(refs, "r1", "ref", "1", false);
    auto refsListed = std::make_shared<AwaitedQueryEvents>();
    VTN::Filter reload;
    reload.setByPassCache(true);
    hub().query(homeId(), reload, refsListed);  // caches the new container
    ASSERT_TRUE(refsListed->waitFor(1));
    service().clearLog();

    auto second = std::make_shared<AwaitedQueryEvents>();
    auto chain = hub().query(numbers, queried);
    chain->join(container(owners), "number", "owner", container(numbers), joined)
        ->join(container(refs), "number", "ref", second);
    ASSERT_TRUE(second->waitFor(1));
    drainRequests();
    EXPECT_EQ(queried->log.only(), "onQueryLoaded(4,4)");
    EXPECT_EQ(joined->log.only(), "onQueryLoaded(2,0)");
    EXPECT_EQ(second->log.only(), "onQueryLoaded(1,1)");
    EXPECT_EQ(names(second->lastResult()), std::vector<std::string>{"r8"});
    EXPECT_EQ(queryTexts(), (std::vector<std::string>{"", " owner:\"7\" owner:\"8\" owner:\"9\"",
                                                      " ref:\"8\" ref:\"9\""}));
}

// A join reports once to its own delegate whether it was queued behind the running query (a
// load or a listing about to be delivered from the cache) or made on the idle chain; the
// query's delegate hears only of the query.
TEST_F(HubQueriesJoinTest, AJoinReportsToItsOwnDelegateWhenQueuedAndWhenIdle) {
    enum When { QueuedBehindALoad, QueuedBehindTheCache, OnTheIdleChain };
    for (const When when : {QueuedBehindALoad, QueuedBehindTheCache, OnTheIdleChain}) {
        SCOPED_TRACE(when);
        auto query = std::make_shared<AwaitedQueryEvents>();
        auto join = std::make_shared<AwaitedQueryEvents>();
        VTN::Filter page;
        page.setCount(100 + when);  // a listing of its own each time
        if (when == QueuedBehindTheCache) {
            auto first = std::make_shared<AwaitedQueryEvents>();
            hub().query(numbers, page, first);
            ASSERT_TRUE(first->waitFor(1));
        }
        auto chain = hub().query(numbers, page, query);
        if (when == OnTheIdleChain) {
            ASSERT_TRUE(query->waitFor(1));
        }
        chain->join(container(owners), "number", "owner", join);
        ASSERT_TRUE(join->waitFor(1));
        drainRequests();
        EXPECT_EQ(query->log.only(), "onQueryLoaded(4,4)");
        EXPECT_EQ(join->log.only(), "onQueryLoaded(3,3)");
    }
}

// A join given no delegate reports to the chain's: the query's while it runs; nobody once the
// chain has delivered, though the step still runs.
TEST_F(HubQueriesJoinTest, AJoinWithoutADelegateReportsToTheChainsDelegate) {
    auto held = service().hold(RequestMatch::rest("GET", "/v1/folders/" + std::to_string(numbers) + "/"));
    auto chain = hub().query(numbers, queried);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    chain->join(container(owners), "number", "owner", nullptr);
    held->release();
    ASSERT_TRUE(queried->waitFor(2));
    drainRequests();
    EXPECT_EQ(queried->log.calls(),
              (std::vector<std::string>{"onQueryLoaded(4,4)", "onQueryLoaded(3,3)"}));

    service().clearLog();
    chain->join(container(numbers), "owner", "number", nullptr);
    ASSERT_TRUE(service().waitForRequests(RequestMatch::soap("queryFolder"), 1,
                                          Latch::kGenerousTimeout));
    drainRequests();
    EXPECT_EQ(queryTexts(), std::vector<std::string>{" number:\"07\" number:\"8\" number:\"9\""});
    EXPECT_EQ(queried->log.size(), 2u);
}

}  // namespace
