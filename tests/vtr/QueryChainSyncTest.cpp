/*
 * Runs rows of joins through QueryChainSync against a fake chain whose answers are scripted in
 * advance, and checks results, error texts and the number of calls that got through. Each test
 * scripts the fake first, then starts from a delivered query and joins from there. An error info
 * passed in selects the form that records a failure, while a null pointer selects the one that
 * throws. The expected texts are compared whole, so a change in their wording or in the signature
 * of join() has to be followed here.
 */
#include "vtr/QueryChainSync.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "internal/items/ContainerInternal.h"
#include "internal/model/ItemType.h"
#include "internal/queries/QueryResultInternal.h"
#include "support/FakeQueryChain.h"
#include "vtr/Container.h"
#include "vtr/QuerySync.h"

namespace {

using vtr::QueryChainSync;
using ErrorInfo = vtr::delegate::QueryDelegate::ErrorInfo;

constexpr const char* kShortJoin =
    "vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, std::string)";
const std::string kMissingKey =
    "errorCode=400, reason=\"Bad Request\", message=\"Key1 does not exist on table.\"";

// The text nests two reports: the inner one has the call number, the outer one wraps it together
// with the join's arguments. Calls count from 0, so startFailure(1) describes a second join that
// failed after one good one. The arguments are fixed, so it fits only joins of people on "owner"
// and "id".
std::string startFailure(int call) {
    return "{report='{report='Chained call to join() failed at call #" + std::to_string(call) +
           ":', fnName=" + kShortJoin +
           "}Failed to join container with containerToQuery=people(42), key1=\"owner\", "
           "key2=\"id\"', fnName=" + kShortJoin + "}";
}

class QueryChainSyncTest : public ::testing::Test {
protected:
    // Id and name are set because the error texts print the container as people(42).
    QueryChainSyncTest() {
        auto made = std::make_shared<VTN::ContainerInternal>(nullptr);
        made->type(VTN::ItemType::Container);
        made->id(42);
        made->name("people");
        people = vtr::Container(std::shared_ptr<VTN::Container>(made));
    }

    // The chain a synchronous query hands back after delivering 5 entries.
    QueryChainSync queried(ErrorInfo* error) {
        // The result has to be delivered before the chain is built, since its query result is read
        // on the next line. The error info is held by pointer and must outlive the chain.
        fake->deliver(5);
        return QueryChainSync(vtr::QueryChain(fake).getQueryResult(),
                              vtr::QueryChain(std::shared_ptr<VTN::QueryChain>(fake)), error);
    }

    // Shared with the chains under test, so its log can still be read after they have run.
    std::shared_ptr<FakeQueryChain> fake = makeFakeQueryChain();
    vtr::Container people{vtr::DefaultCtor{}};
};

TEST_F(QueryChainSyncTest, AFirstJoinFailingWhileStartingNamesCallZero) {
    fake->script({FakeQueryChain::missingKey()});
    ErrorInfo error;
    QueryChainSync failed = queried(&error).join(people, "owner", "id");
    EXPECT_FALSE(failed.getQueryResult());
    EXPECT_EQ(error.context, startFailure(0));
    EXPECT_EQ(error.error.errorCode, 400u);
    EXPECT_EQ(error.error.message, "Key1 does not exist on table.");
    EXPECT_FALSE(error.error.hasFilter());
}

// A failure reported from another thread is written there, without the chain's call number.
TEST_F(QueryChainSyncTest, AFailureReportedLaterNamesTheJoinButNoCallNumber) {
    fake->script({FakeQueryChain::missingKey(true)});
    ErrorInfo error;
    // Compared with startFailure(), the inner report with the call number is absent and a single
    // layer remains.
    queried(&error).join(people, "owner", "id");
    EXPECT_EQ(error.context,
              std::string("{report='Failed to join container with containerToQuery=people(42), "
                          "key1=\"owner\", key2=\"id\"', fnName=") +
                  kShortJoin + "}");
}

// Error form: the row stops at the first failure, which the error info keeps; later joins
// reach nothing.
TEST_F(QueryChainSyncTest, TheErrorFormKeepsTheFirstFailureOfARow) {
    fake->script({FakeQueryChain::result(3, true), FakeQueryChain::missingKey(),
                  FakeQueryChain::result(1)});
    ErrorInfo error;
    QueryChainSync last = queried(&error)
                              .join(people, "owner", "id")
                              .join(people, "owner", "id")
                              .join(people, "owner", "id");
    // Three joins were asked for but two reached the chain: the second failed, and the third
    // scripted answer is never used.
    EXPECT_EQ(fake->log.size(), 2u);
    EXPECT_EQ(error.context, startFailure(1));
    EXPECT_FALSE(last.getQueryResult());
    // Joins on a failed chain leave the error info alone.
    error.context = "kept";
    last.join(people, "a", "b");
    EXPECT_EQ(error.context, "kept");
    EXPECT_EQ(fake->log.size(), 2u);
}

TEST_F(QueryChainSyncTest, TheThrowingFormThrowsAtTheFailingJoin) {
    fake->script({FakeQueryChain::result(3), FakeQueryChain::missingKey()});
    // The null pointer selects the throwing form. The good join replaces the query's 5 entries
    // with its own 3.
    QueryChainSync first = queried(nullptr).join(people, "owner", "id");
    EXPECT_EQ(first.getQueryResult().itemsLoaded(), 3u);
    try {
        first.join(people, "owner", "id");
        FAIL() << "no exception";
    } catch (const vtr::delegate::JoinDelegate::Exception& e) {
        // The exception's text is the context, a space and then the error itself.
        EXPECT_EQ(std::string(e.what()), startFailure(1) + " " + kMissingKey);
        EXPECT_EQ(e.errorInfo.context, startFailure(1));
    }
}

TEST_F(QueryChainSyncTest, ThreeGoodJoinsGiveTheThirdResultAndAFourthFailureNamesCallThree) {
    fake->script({FakeQueryChain::result(3), FakeQueryChain::result(2, true),
                  FakeQueryChain::result(7), FakeQueryChain::missingKey()});
    ErrorInfo error;
    QueryChainSync third =
        queried(&error).join(people, "a", "b").join(people, "c", "d").join(people, "e", "f");
    EXPECT_EQ(third.getQueryResult().itemsLoaded(), 7u);
    // Good joins leave the error info empty, so it tests false until the fourth join fails.
    EXPECT_FALSE(error);
    third.join(people, "owner", "id");
    // The three good joins were calls 0, 1 and 2, so the count runs on across the row and the
    // failure is number 3.
    EXPECT_EQ(error.context, startFailure(3));
}

TEST_F(QueryChainSyncTest, AChainOfAFailedQueryFailsEveryJoinAtOnce) {
    // Built without a chain or an error info. Its joins give empty results and, unlike a failing
    // join in the throwing form, raise nothing.
    QueryChainSync failed(vtr::kFailedQueryCall);
    EXPECT_FALSE(failed.getQueryResult());
    EXPECT_FALSE(failed.join(people, "a", "b").join(people, "c", "d").getQueryResult());
}

}  // namespace
