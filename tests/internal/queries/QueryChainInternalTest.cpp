#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "internal/cache/Change.h"
#include "internal/cache/ChangeManager.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/EndedRequests.h"
#include "internal/queries/FilterInternal.h"
#include "internal/queries/QueryChain.h"
#include "internal/queries/QueryChainInternal.h"
#include "internal/queries/QueryResultInternal.h"
#include "support/Latch.h"
#include "support/RecordingObjectUpdater.h"
#include "support/RecordingQueryEvents.h"

namespace {

using Chain = VTN::QueryChainInternal;

class QueryChainInternalTest : public ::testing::Test {
protected:
    static std::shared_ptr<VTN::QueryResult> resultWithQuery(const std::string& text) {
        VTN::FilterInternal filter;
        filter.setQuery(text);
        return std::make_shared<VTN::QueryResultInternal>(filter);
    }
    // A chain whose query is running, as the hub leaves it after starting the query.
    std::shared_ptr<Chain> runningChain() {
        auto chain = std::make_shared<Chain>(&hub, queryDelegate);
        chain->setInFlight(true);
        return chain;
    }
    // A chain whose query was answered and delivered.
    std::shared_ptr<Chain> idleChain() {
        auto chain = std::make_shared<Chain>(&hub, queryDelegate);
        chain->setInFlight(true);
        chain->advance(delivered);
        return chain;
    }

    RecordingObjectUpdater hub;
    std::shared_ptr<RecordingQueryEvents> queryDelegate = std::make_shared<RecordingQueryEvents>();
    std::shared_ptr<RecordingQueryEvents> joinDelegate = std::make_shared<RecordingQueryEvents>();
    std::shared_ptr<VTN::Container> first = std::make_shared<VTN::ContainerInternal>(&hub);
    std::shared_ptr<VTN::Container> second = std::make_shared<VTN::ContainerInternal>(&hub);
    std::shared_ptr<VTN::QueryResult> delivered = resultWithQuery("+kind:invoice");
};

TEST_F(QueryChainInternalTest, TheBaseChainJoinsNothing) {
    VTN::QueryChain base;
    EXPECT_EQ(base.join(first, "a", "b", joinDelegate), nullptr);
    EXPECT_EQ(base.join(first, "a", "b", VTN::Filter(), joinDelegate), nullptr);
    EXPECT_EQ(base.join(first, "a", "b", second, joinDelegate), nullptr);
    EXPECT_EQ(base.join(first, "a", "b", VTN::Filter(), second, joinDelegate), nullptr);
    EXPECT_EQ(base.getQueryResult(), nullptr);
    EXPECT_EQ(joinDelegate->log.size(), 0u);
}

// Each form, on a chain whose query runs: queued with what it records, nothing reported, no
// step started.
TEST_F(QueryChainInternalTest, EachJoinFormQueuesWhatItRecords) {
    enum Form { Short, WithConstraints, WithResultsContainer, Full };
    struct Case {
        const char* name;
        Form form;
        const char* expectedQuery;
        bool resultsInSecond;
    };
    const Case cases[] = {
        {"keys only", Short, "", false},
        {"constraints", WithConstraints, "kind:\"x\"", false},
        {"results container", WithResultsContainer, "", true},
        {"all", Full, "kind:\"x\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chain = runningChain();
        VTN::Filter constraints;
        constraints.setQuery("kind:\"x\"");
        constraints.setCount(25);
        std::shared_ptr<VTN::QueryChain> returned;
        switch (c.form) {
            case Short: returned = chain->join(first, "number", "owner", joinDelegate); break;
            case WithConstraints:
                returned = chain->join(first, "number", "owner", constraints, joinDelegate);
                break;
            case WithResultsContainer:
                returned = chain->join(first, "number", "owner", second, joinDelegate);
                break;
            case Full:
                returned = chain->join(first, "number", "owner", constraints, second, joinDelegate);
                break;
        }
        EXPECT_EQ(returned, chain);
        EXPECT_EQ(chain->pendingJoinCount(), 1u);
        VTN::JoinValues values = chain->joinValues();
        EXPECT_EQ(values.key1, "number");
        EXPECT_EQ(values.key2, "owner");
        EXPECT_EQ(values.containerToQuery, first);
        EXPECT_EQ(values.containerForResults, c.resultsInSecond ? second : first);
        EXPECT_EQ(values.constraints.getQuery(), c.expectedQuery);
        const bool constrained = !std::string(c.expectedQuery).empty();
        EXPECT_EQ(values.constraints.getCount(), constrained ? 25u : 1000u);
        EXPECT_EQ(values.constraints.getTerms().size(), constrained ? 1u : 0u);
        EXPECT_EQ(chain->delegate(), joinDelegate);
        EXPECT_TRUE(chain->inFlight());
    }
    EXPECT_EQ(hub.log.size(), 0u);
    EXPECT_EQ(joinDelegate->log.size(), 0u);
    EXPECT_EQ(queryDelegate->log.size(), 0u);
}

// An override of the full form serves the three short forms.
TEST_F(QueryChainInternalTest, TheShortFormsGoThroughTheFullFormsOverride) {
    struct CountingChain : Chain {
        using Chain::Chain;
        using Chain::join;
        int fullCalls = 0;
        std::shared_ptr<VTN::QueryChain> join(std::shared_ptr<VTN::Container>, std::string,
                                              std::string, VTN::Filter,
                                              std::shared_ptr<VTN::Container>,
                                              std::shared_ptr<VTN::ItemEventProtocol>) override {
            ++fullCalls;
            return nullptr;
        }
    };
    auto chain = std::make_shared<CountingChain>(&hub, queryDelegate);
    chain->join(first, "a", "b", joinDelegate);
    chain->join(first, "a", "b", VTN::Filter(), joinDelegate);
    chain->join(first, "a", "b", second, joinDelegate);
    EXPECT_EQ(chain->fullCalls, 3);
}

TEST_F(QueryChainInternalTest, AJoinOnAnIdleChainStartsTheStepOnTheCallingThread) {
    auto chain = idleChain();
    EXPECT_FALSE(chain->inFlight());
    EXPECT_EQ(chain->getQueryResult(), delivered);

    EXPECT_EQ(chain->join(first, "number", "owner", joinDelegate), chain);

    // The delivered result is handed over again, but owed to nobody: its delegate heard of it.
    EXPECT_EQ(hub.log.only(), "handleJoin(cb,\"+kind:invoice\",cb,null)");
    EXPECT_TRUE(chain->inFlight());
    ASSERT_EQ(chain->pendingJoinCount(), 1u);
    auto next = chain->advance(delivered);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->delegate, joinDelegate);
    EXPECT_EQ(next->values.key1, "number");
}

// A delegate given to a join is owed that join's report; a join given none reports to the
// chain's delegate as it stands, which a given one replaces.
TEST_F(QueryChainInternalTest, QueuedJoinsCarryTheDelegateOwedTheirReport) {
    auto chain = runningChain();
    chain->join(first, "a", "b", nullptr);
    chain->join(first, "c", "d", joinDelegate);
    chain->join(first, "e", "f", nullptr);
    EXPECT_EQ(chain->delegate(), joinDelegate);
    EXPECT_EQ(chain->pendingJoinCount(), 3u);

    std::vector<std::shared_ptr<VTN::ItemEventProtocol>> owed;
    std::vector<std::string> order;
    while (auto next = chain->advance(delivered)) {
        owed.push_back(next->delegate);
        order.push_back(next->values.key1);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "e"}));
    ASSERT_EQ(owed.size(), 3u);
    EXPECT_EQ(owed[0], queryDelegate);
    EXPECT_EQ(owed[1], joinDelegate);
    EXPECT_EQ(owed[2], joinDelegate);
    EXPECT_EQ(hub.log.size(), 0u);
}

TEST_F(QueryChainInternalTest, AdvanceDeliversOrStartsTheNextJoin) {
    auto chain = runningChain();
    chain->join(first, "a", "b", nullptr);                      // its own result
    chain->join(first, "c", "d", VTN::Filter(), second, nullptr);  // combined into second

    auto r1 = resultWithQuery("");
    auto next = chain->advance(r1);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(chain->currentJoin().key1, "a");
    EXPECT_EQ(chain->resultsContainer(), nullptr);
    EXPECT_EQ(chain->lastResult(), r1);
    EXPECT_EQ(chain->getQueryResult(), r1);
    EXPECT_FALSE(chain->takeCombining().has_value());
    EXPECT_TRUE(chain->inFlight());

    auto r2 = resultWithQuery("");
    next = chain->advance(r2);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(chain->currentJoin().key1, "c");
    EXPECT_EQ(chain->resultsContainer(), second);

    // The answer of the combining join: combined with r2, once.
    auto combining = chain->takeCombining();
    ASSERT_TRUE(combining.has_value());
    EXPECT_EQ(combining->resultsContainer, second);
    EXPECT_EQ(combining->previous, r2);
    EXPECT_EQ(combining->key1, "c");
    EXPECT_EQ(combining->key2, "d");
    EXPECT_FALSE(chain->takeCombining().has_value());

    auto joined = resultWithQuery("");
    EXPECT_FALSE(chain->advance(joined).has_value());
    EXPECT_FALSE(chain->inFlight());
    EXPECT_EQ(chain->delegate(), nullptr);
    EXPECT_EQ(chain->getQueryResult(), joined);
    EXPECT_EQ(chain->lastResult(), joined);
}

// A join that combined leaves nothing to combine: a later join on the idle chain starts from
// the combined result and must not pair it with itself again.
TEST_F(QueryChainInternalTest, ACombinedResultIsNotCombinedAgainByALaterJoin) {
    auto chain = runningChain();
    chain->join(first, "c", "d", VTN::Filter(), second, nullptr);
    chain->advance(delivered);
    // The step's answer arrives without the step taking the combining (a load of containers
    // only, say): the chain still goes idle without one.
    EXPECT_FALSE(chain->advance(resultWithQuery("")).has_value());
    EXPECT_EQ(chain->resultsContainer(), nullptr);
    EXPECT_FALSE(chain->takeCombining().has_value());
}

TEST_F(QueryChainInternalTest, JoinsThatCanNeverRunAreRefusedOnce) {
    struct Case {
        const char* name;
        bool running;
        bool delivered;
        bool container;
        const char* expected;
    };
    const Case cases[] = {
        {"idle, nothing delivered", false, false, true,
         "onJoinError(400,\"Bad Request\",\"No result to join\")"},
        {"idle, no container", false, true, false,
         "onJoinError(400,\"Bad Request\",\"No container to query\")"},
        {"running, no container", true, false, false,
         "onJoinError(400,\"Bad Request\",\"No container to query\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chain = c.running ? runningChain()
                     : c.delivered ? idleChain()
                                   : std::make_shared<Chain>(&hub, queryDelegate);
        auto before = chain->delegate();
        auto refused = std::make_shared<RecordingQueryEvents>();
        EXPECT_EQ(chain->join(c.container ? first : nullptr, "a", "b", refused), chain);
        EXPECT_EQ(refused->log.only(), c.expected);
        EXPECT_EQ(chain->pendingJoinCount(), 0u);
        EXPECT_EQ(chain->delegate(), before);
        EXPECT_EQ(chain->inFlight(), c.running);
    }
    EXPECT_EQ(hub.log.size(), 0u);
    // A refused join given no delegate reports to the chain's.
    auto chain = std::make_shared<Chain>(&hub, queryDelegate);
    chain->join(first, "a", "b", nullptr);
    EXPECT_EQ(queryDelegate->log.only(),
              "onJoinError(400,\"Bad Request\",\"No result to join\")");
}

TEST_F(QueryChainInternalTest, AFailedStepReportsToEveryQueuedJoinOnceAndLeavesTheChainIdle) {
    struct Throwing : RecordingQueryEvents {
        void onJoinError(std::uint32_t code, std::string reason, std::string message) override {
            RecordingQueryEvents::onJoinError(code, reason, message);
            throw std::runtime_error("delegate fault");
        }
    };
    auto thrower = std::make_shared<Throwing>();
    auto chain = runningChain();
    chain->join(first, "a", "b", joinDelegate);
    chain->join(first, "c", "d", VTN::Filter(), second, thrower);
    chain->join(first, "e", "f", nullptr);  // owed to the thrower, the chain's delegate then
    chain->join(first, "g", "h", joinDelegate);

    chain->advance(delivered);  // the first join's query starts, then fails
    chain->failQueuedJoins(404, "Not Found", "/docs");

    const std::string error = "onJoinError(404,\"Not Found\",\"/docs\")";
    EXPECT_EQ(joinDelegate->log.only(), error);
    EXPECT_EQ(thrower->log.calls(), (std::vector<std::string>{error, error}));
    EXPECT_EQ(queryDelegate->log.size(), 0u);
    EXPECT_FALSE(chain->inFlight());
    EXPECT_EQ(chain->pendingJoinCount(), 0u);
    EXPECT_EQ(chain->delegate(), nullptr);
    EXPECT_EQ(chain->resultsContainer(), nullptr);

    // Not stuck: a later join starts from the last delivered result.
    chain->join(first, "k", "l", joinDelegate);
    EXPECT_EQ(hub.log.size(), 1u);
}

// The session ends while a query's load is out: the query and every join queued behind it on
// its chain hear "Session has ended" once each.
TEST_F(QueryChainInternalTest, JoinsQueuedBehindALoadOutAtTheSessionsEndAreAnsweredOnce) {
    auto chain = runningChain();
    chain->join(first, "a", "b", joinDelegate);
    chain->join(first, "c", "d", joinDelegate);
    VTN::ChangeManager changes;
    VTN::Change load(0, 0, VTN::Change::kQuery, VTN::Change::kPending);
    load.itemDelegate = queryDelegate;
    load.queryChain = chain;
    changes.addChange(7, load);

    EXPECT_EQ(VTN::EndedRequests::answerAll(changes), 1u);

    const std::string ended = "(400,\"Client Error\",\"Session has ended\")";
    EXPECT_EQ(queryDelegate->log.only().rfind("onLoadError(", 0), 0u) << queryDelegate->log.only();
    EXPECT_EQ(joinDelegate->log.calls(),
              (std::vector<std::string>{"onJoinError" + ended, "onJoinError" + ended}));
    EXPECT_EQ(chain->pendingJoinCount(), 0u);
}

TEST_F(QueryChainInternalTest, AChainNotOwnedBySharedPointerRefusesToJoin) {
    Chain chain(&hub, queryDelegate);
    chain.setInFlight(true);
    EXPECT_THROW(chain.join(first, "a", "b", joinDelegate), std::bad_weak_ptr);
    EXPECT_EQ(chain.pendingJoinCount(), 0u);
    EXPECT_EQ(chain.delegate(), queryDelegate);
}

TEST_F(QueryChainInternalTest, SetQueryResultPtrReplacesAndClears) {
    auto chain = std::make_shared<Chain>(&hub, queryDelegate);
    EXPECT_EQ(chain->getQueryResult(), nullptr);
    chain->setQueryResultPtr(delivered);
    EXPECT_EQ(chain->getQueryResult(), delivered);
    chain->setQueryResultPtr(nullptr);
    EXPECT_EQ(chain->getQueryResult(), nullptr);
}

// Joins made at once on an idle chain from many threads start one step; the rest queue
// behind it instead of each running a step of their own over the same result.
TEST_F(QueryChainInternalTest, ConcurrentJoinsOnAnIdleChainStartOneStep) {
    constexpr int kThreads = 16;
    auto chain = idleChain();
    Latch start(1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.wait();
            chain->join(first, "k" + std::to_string(i), "v", nullptr);
        });
    }
    start.countDown();
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(hub.log.size(), 1u);
    EXPECT_EQ(chain->pendingJoinCount(), static_cast<std::size_t>(kThreads));
    EXPECT_TRUE(chain->inFlight());
}

// Joins made on two threads while a third delivers the running query's answer: each join is
// run exactly once, whichever thread ends up running it.
TEST_F(QueryChainInternalTest, JoinsRacingTheAnswerAreEachRunOnce) {
    // Runs the queued joins as the hub's step would, each one's query answering at once.
    struct SteppingHub : RecordingObjectUpdater {
        std::atomic<int> ran{0};
        std::shared_ptr<VTN::QueryChain> handleJoin(
            std::shared_ptr<VTN::QueryChainInternal> chain, VTN::Filter,
            std::shared_ptr<VTN::QueryResult> result,
            std::shared_ptr<VTN::ItemEventProtocol>) override {
            while (chain->advance(result)) {
                ++ran;
            }
            return chain;
        }
    };
    constexpr int kJoinsPerThread = 500;
    SteppingHub stepping;
    auto chain = std::make_shared<Chain>(&stepping, queryDelegate);
    chain->setInFlight(true);
    Latch start(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            start.wait();
            for (int i = 0; i < kJoinsPerThread; ++i) {
                chain->join(first, "a", "b", nullptr);
            }
        });
    }
    threads.emplace_back([&] {
        start.wait();
        stepping.handleJoin(chain, VTN::Filter(), delivered, queryDelegate);
    });
    start.countDown();
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(stepping.ran.load(), 2 * kJoinsPerThread);
    EXPECT_FALSE(chain->inFlight());
    EXPECT_EQ(chain->pendingJoinCount(), 0u);
}

}  // namespace
