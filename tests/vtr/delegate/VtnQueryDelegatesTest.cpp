/*
 * Drives the adapters that stand between the internal query events and the public delegates, and
 * checks what each delegate hears. A factory wraps a recording delegate and a Context into an
 * ItemEventProtocol; the tests fire internal events at it and read the shared QueryReports, which
 * outlives both adapter and delegate. The main test crosses three adapter kinds with three events.
 * The others cover the filter carried by a load error, the one report per adapter, and a join
 * without a delegate.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/Filter.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/queries/QueryResultInternal.h"
#include "support/RecordingQueryDelegates.h"
#include "vtr/delegate/VtnQueryDelegates.h"

namespace {

using Adapter = std::shared_ptr<VTN::ItemEventProtocol>;

vtr::util::Context queryContext() {
    return vtr::util::Context(
        [](std::ostream& out) { out << "Failed to query container '7'"; },
        "vtr::QueryChain vtr::Container::query(vtr::Container::QueryDelegatePtr)");
}

// The quotes around 7 are not escaped inside the quoted report, so two single quotes stand
// together before the comma.
const std::string kContextText =
    "{report='Failed to query container '7'', fnName=vtr::QueryChain "
    "vtr::Container::query(vtr::Container::QueryDelegatePtr)}";

// Each adapter kind against each internal event: what its delegate hears.
TEST(VtnQueryDelegatesTest, EachAdapterForwardsTheEventsOfItsDelegateKind) {
    // The first two entries call the same factory with different delegate types, and the
    // difference shows in the join error column. Each delegate gets its own prefix, q, qj or j, so
    // the log tells who was called.
    const std::function<Adapter(std::shared_ptr<QueryReports>)> kinds[] = {
        [](auto reports) {
            return vtr::delegate::createVtnQueryDelegate(
                std::make_shared<RecordingQueryDelegate>(reports, "q"), queryContext());
        },
        [](auto reports) {
            return vtr::delegate::createVtnQueryDelegate(
                std::make_shared<RecordingQueryJoinDelegate>(reports, "qj"), queryContext());
        },
        [](auto reports) {
            return vtr::delegate::createVtnJoinDelegate(
                std::make_shared<RecordingJoinDelegate>(reports, "j"), queryContext());
        },
    };
    const std::function<void(VTN::ItemEventProtocol&)> events[] = {
        [](VTN::ItemEventProtocol& adapter) {
            // The result is given a total of 1 and the expected success reports read success(1).
            auto result = std::make_shared<VTN::QueryResultInternal>();
            result->totalCount(1);
            result->initItems();
            adapter.onQueryLoaded(result);
        },
        [](VTN::ItemEventProtocol& adapter) {
            // The load error passes a filter and the join error has none to pass, hence the
            // "filter" and "nofilter" endings below.
            VTN::Filter filter;
            filter.setCount(25);
            adapter.onLoadError(filter, 503, "Service Unavailable", "busy");
        },
        [](VTN::ItemEventProtocol& adapter) {
            adapter.onJoinError(400, "Bad Request", "Key1 does not exist on table.");
        },
    };
    const char* join = "error(400,\"Bad Request\",\"Key1 does not exist on table.\",\"nofilter\")";
    const char* load = "error(503,\"Service Unavailable\",\"busy\",\"filter\")";
    // Rows: adapter kind; columns: loaded, load error, join error. "" is no call; a plain
    // query's adapter stays owed its report after a join error, so it reports the unanswered
    // error when released.
    const std::string expected[3][3] = {
        {"q.success(1)", std::string("q.") + load,
         "q.error(0,\"Client Error\",\"The request "
         "ended without an answer.\",\"nofilter\")"},
        {"qj.success(1)", std::string("qj.") + load, std::string("qj.") + join},
        {"j.success(1)", std::string("j.") + load, std::string("j.") + join},
    };
    for (int kind = 0; kind < 3; ++kind) {
        for (int event = 0; event < 3; ++event) {
            // A fresh record for each pair keeps one combination from adding to the log of the
            // next.
            auto reports = std::make_shared<QueryReports>();
            {
                // The adapter must be gone before the log is read. For kind 0 and event 2 the join
                // error itself reports nothing, and the expected entry appears when this scope
                // releases the adapter.
                Adapter adapter = kinds[kind](reports);
                events[event](*adapter);
            }
            EXPECT_EQ(reports->log.only(), expected[kind][event]) << kind << "/" << event;
            // Success reports carry no context, so only the two error columns are compared.
            if (event > 0) {
                EXPECT_EQ(reports->lastContext(), kContextText) << kind;
            }
        }
    }
}

TEST(VtnQueryDelegatesTest, ALoadErrorCarriesTheFilterTheInternalLayerReported) {
    auto reports = std::make_shared<QueryReports>();
    Adapter adapter = vtr::delegate::createVtnJoinDelegate(
        std::make_shared<RecordingJoinDelegate>(reports, "j"), queryContext());
    VTN::Filter filter;
    filter.setCount(25);
    // The quotes in the query check that the text arrives unchanged: it is printed as
    // query="+a:"b"", without escapes.
    filter.setQuery("+a:\"b\"");
    adapter->onLoadError(filter, 404, "Not Found", "gone");
    EXPECT_NE(reports->lastError().find("count=25"), std::string::npos) << reports->lastError();
    EXPECT_NE(reports->lastError().find("query=\"+a:\"b\"\""), std::string::npos);
}

// An adapter stands for one request: later events reach nobody.
TEST(VtnQueryDelegatesTest, OnlyTheFirstReportReachesTheDelegate) {
    auto reports = std::make_shared<QueryReports>();
    Adapter adapter = vtr::delegate::createVtnJoinDelegate(
        std::make_shared<RecordingJoinDelegate>(reports, "j"), queryContext());
    // The join error uses up the single report, so the loaded event that follows must leave no
    // second entry.
    adapter->onJoinError(400, "Bad Request", "first");
    adapter->onQueryLoaded(std::make_shared<VTN::QueryResultInternal>());
    EXPECT_EQ(reports->log.only(), "j.error(400,\"Bad Request\",\"first\",\"nofilter\")");
}

// A join made without a delegate and with nobody behind it drops its events.
TEST(VtnQueryDelegatesTest, AJoinAdapterWithoutDelegateDropsEverything) {
    // Unlike a core built directly on a null delegate, this factory accepts null and still returns
    // an adapter. The test passes if the three events below neither crash nor throw.
    Adapter adapter = vtr::delegate::createVtnJoinDelegate(nullptr, queryContext());
    ASSERT_NE(adapter, nullptr);
    adapter->onQueryLoaded(std::make_shared<VTN::QueryResultInternal>());
    adapter->onJoinError(400, "Bad Request", "x");
    adapter->onLoadError(VTN::Filter(), 500, "r", "m");
}

}  // namespace
