/*
 * Runs the public lookups and joins of sessions and containers against a local service with a
 * storage model behind it. A test fills the model, may hold or fail chosen requests, makes the
 * call and compares what reaches the caller by one of three ways: a delegate's report, a filled
 * error info or a thrown exception. Small helpers turn each way into its failure text, so tables
 * of calls can be checked by one loop. Order matters: handles and listings that must succeed are
 * loaded before faults are set, and a request is held before the call that sends it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LocalService.h"
#include "internal/items/ContainerInternal.h"
#include "model/StorageModel.h"
#include "operations/OperationHandler.h"
#include "support/HeldCachedDeliveries.h"
#include "support/Latch.h"
#include "support/PublicSessionFixture.h"
#include "support/RecordingQueryDelegates.h"
#include "support/StorageServiceFixture.h"
#include "vtr/Container.h"
#include "vtr/Filter.h"
#include "vtr/QueryChain.h"
#include "vtr/QueryChainExt.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"
#include "vtr/Vantrel.h"
#include "vtr/util/Exception.h"

namespace {

using vt::testing::RequestMatch;
using Model = vt::testing::StorageModel;
using ErrorInfo = vtr::delegate::QueryDelegate::ErrorInfo;

// The message of a join whose key1 is found on none of the items joined from. It comes with code
// 400 and without a filter, which tells it from a failed load.
constexpr const char* kLookupMissingKey = "Key1 does not exist on table.";

// Lookups of the session and of containers against the local service.
class QueryLookupsTest : public PublicSessionTest {
protected:
    void SetUp() override {
        PublicSessionTest::SetUp();
        // A fatal failure in the base SetUp() ends just that function, so control comes back here.
        // Without this check the model would be filled although the fixture is not ready.
        if (HasFatalFailure()) return;
        // One document without key values, for joins that fail at once on its missing key.
        withDoc_ = model().addContainer(homeId(), "withDoc");
        model().addDocument(withDoc_, Model::NewDocument{"plain.txt"});
        people_ = model().addContainer(homeId(), "people");
        // The id values 7, 8 and 9 fix the numbers expected later: orders with the owners 7 and 8
        // find two people, and people joined with themselves by id find three.
        for (const char* id : {"7", "8", "9"}) {
            model().addDocument(
                people_,
                Model::NewDocument{
                    std::string("p") + id + ".txt", "text/plain", 0, {{"id", {id, false}}}});
        }
    }

    // Fresh containers below home, listed once (so their handles exist) but never queried.
    std::vector<std::uint64_t> addBoxes(int count) {
        // Position and name go together: ids[i] is the id of "box" followed by i, so a test can
        // use ids[i] and child("box" + i) for the same container.
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < count; ++i) {
            ids.push_back(model().addContainer(homeId(), "box" + std::to_string(i)));
        }
        return ids;
    }

    // The handle of a container below home, from a listing of home (loaded on first use).
    vtr::Container child(const std::string& name) {
        // Home is listed on the first call and that result is reused. Tests therefore add the
        // containers they ask for by name before their first child() call, and can still call
        // child() after failListings(), since no new listing of home is sent.
        if (!home_) home_.emplace(session().query(homeId()).getQueryResult());
        for (const vtr::Item& item : home_->getItemsSnapshot()) {
            if (item.name() == name) return vtr::Vantrel::castContainer(item);
        }
        // A non-fatal failure, because the fatal macros need a function returning void. The caller
        // goes on with an empty handle and the test is marked as failed.
        ADD_FAILURE() << "no container " << name;
        return vtr::Container(vtr::DefaultCtor{});
    }

    // Every listing, path lookup and search fails from now on.
    void failListings() {
        const vt::testing::Reply fault{
            503, vt::testing::soapFault(503, "Service Unavailable", "down", "")};
        service().failWith(RequestMatch{"", "GET", "/v1/folders/", true, ""}, fault);
        service().failWith(RequestMatch{"", "GET", "/v1/folderpath/", true, ""}, fault);
        service().failWith(RequestMatch{"", "GET", "/v1/search/", true, ""}, fault);
        // Loads do not all go through the REST paths above: some are sent as a SOAP queryFolder
        // call, which needs its own rule.
        service().failWith(RequestMatch::soap("queryFolder"), fault);
    }

    std::uint64_t withDoc_ = 0;
    std::uint64_t people_ = 0;
    // Empty until child() is first called, because the session that lists home exists only once
    // SetUp() has run.
    std::optional<vtr::QueryResult> home_;
};

// The text each call form leaves for a failure: the delegate's Context, the error info's
// context, the exception's message.
std::string asyncText(const std::function<void(std::shared_ptr<RecordingQueryDelegate>)>& call) {
    // The report may come after the call has returned, so the context is read after the wait. New
    // reports per call keep the answers of different lookups apart.
    auto reports = std::make_shared<QueryReports>();
    call(std::make_shared<RecordingQueryDelegate>(reports, "q"));
    EXPECT_TRUE(reports->waitFor(1));
    return reports->lastContext();
}

// Differs from asyncText in the delegate's type alone. The callers pass lambdas with an auto
// parameter, so the same words, s.query(ids[i], d), pick the QueryChain overload there and the
// QueryChainExt overload here.
std::string asyncJoinText(
    const std::function<void(std::shared_ptr<RecordingQueryJoinDelegate>)>& call) {
    auto reports = std::make_shared<QueryReports>();
    call(std::make_shared<RecordingQueryJoinDelegate>(reports, "q"));
    EXPECT_TRUE(reports->waitFor(1));
    return reports->lastContext();
}

// Needs no wait: a waiting call has filled the error by the time it returns. An error info is true
// once it holds a failure, which is checked before its context is used.
std::string returningText(const std::function<void(ErrorInfo&)>& call) {
    ErrorInfo error;
    call(error);
    EXPECT_TRUE(error);
    return error.context;
}

// Accepts a vtr::util::Exception or a type derived from it, and checks that its message begins as
// a context does. Another exception type passes through and fails the test; no exception at all
// ends at the failure below.
std::string throwingText(const std::function<void()>& call) {
    try {
        call();
    } catch (const vtr::util::Exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("{report='", 0), 0u) << e.what();
        return e.what();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

// Every public lookup and join names its own signature in each form of its failure.
TEST_F(QueryLookupsTest, EveryLookupAndJoinNamesItsSignature) {
    // The 33 lookup rows need at most one container each; the path lookup without a root needs
    // none. With a container of its own, a row cannot be answered by a listing or a running load
    // left by another row.
    const std::vector<std::uint64_t> ids = addBoxes(33);
    std::vector<vtr::Container> boxes;
    for (int i = 0; i < 33; ++i) boxes.push_back(child("box" + std::to_string(i)));
    vtr::Container withDoc = child("withDoc");
    vtr::Container people = child("people");
    vtr::Vantrel& s = session();
    // Joins fail at once on the listing of withDoc, loaded now, whose document lacks the key.
    EXPECT_EQ(withDoc.query().getQueryResult().itemsLoaded(), 1u);
    // Gives an idle chain that already holds its result. The query's report goes to reports of its
    // own, so the join's reports contain nothing but the join. It still succeeds after
    // failListings(), as the listing was loaded before.
    auto listed = [&] {
        auto reports = std::make_shared<QueryReports>();
        auto chain = withDoc.query(std::make_shared<RecordingQueryDelegate>(reports, "x"));
        EXPECT_TRUE(reports->waitFor(1));
        return chain;
    };
    // Makes a plain join with a delegate of its own and returns the context that delegate
    // received.
    auto joinText =
        [&](const std::function<void(vtr::QueryChain, vtr::QueryChain::JoinDelegatePtr)>& join) {
            auto reports = std::make_shared<QueryReports>();
            join(listed(), std::make_shared<RecordingJoinDelegate>(reports, "j"));
            EXPECT_TRUE(reports->waitFor(1));
            // The expected error is the missing key with code 400. A 503 here would mean that the
            // step had gone to the service and met the fault set for the listings, so the test
            // would no longer cover a join that fails at once.
            EXPECT_EQ(reports->log.only(), std::string("j.error(400,\"Bad Request\",\"") +
                                               kLookupMissingKey + "\",\"nofilter\")");
            return reports->lastContext();
        };
    // Query and join report to the same delegate here. The first report is the query's success,
    // and it is awaited before joining; the second belongs to the join, so the last context is the
    // join's.
    auto extJoinText = [&](const std::function<void(vtr::QueryChainExt)>& join) {
        auto reports = std::make_shared<QueryReports>();
        auto chain = withDoc.query(std::make_shared<RecordingQueryJoinDelegate>(reports, "q"));
        EXPECT_TRUE(reports->waitFor(1));
        join(chain);
        EXPECT_TRUE(reports->waitFor(2));
        return reports->lastContext();
    };
    // Has to follow the handles and the listing of withDoc above, which need a working service.
    // From here on the boxes, which were never queried, fail to load.
    failListings();
    const vtr::Filter filter;
    int box = 0;
    // Used in init-captures, which are evaluated while the table is built and in the order of the
    // rows. The first row keeps index 0, the second 1, and so on; the call itself runs later, in
    // the loop.
    auto next = [&] { return box++; };

    // Pairs the exact signature a failure has to name with a function that provokes the failure
    // and returns its text.
    const struct Row {
        const char* signature;
        std::function<std::string()> fail;
    } rows[] = {
        {"vtr::QueryChain vtr::Vantrel::query(vtr::ContainerId, vtr::delegate::QueryDelegatePtr)",
         [&, i = next()] { return asyncText([&](auto d) { s.query(ids[i], d); }); }},
        {"vtr::QueryChainExt vtr::Vantrel::query(vtr::ContainerId, "
         "vtr::delegate::QueryJoinDelegatePtr)",
         [&, i = next()] { return asyncJoinText([&](auto d) { s.query(ids[i], d); }); }},
        {"vtr::QueryChainSync vtr::Vantrel::query(vtr::ContainerId)",
         [&, i = next()] { return throwingText([&] { s.query(ids[i]); }); }},
        {"vtr::QueryChainSync vtr::Vantrel::query(vtr::ContainerId, "
         "vtr::Vantrel::QueryJoinError&)",
         [&, i = next()] { return returningText([&](ErrorInfo& e) { s.query(ids[i], e); }); }},
        {"vtr::QueryChain vtr::Vantrel::query(vtr::ContainerId, vtr::Filter, "
         "vtr::delegate::QueryDelegatePtr)",
         [&, i = next()] { return asyncText([&](auto d) { s.query(ids[i], filter, d); }); }},
        {"vtr::QueryChainExt vtr::Vantrel::query(vtr::ContainerId, vtr::Filter, "
         "vtr::delegate::QueryJoinDelegatePtr)",
         [&, i = next()] { return asyncJoinText([&](auto d) { s.query(ids[i], filter, d); }); }},
        {"vtr::QueryChainSync vtr::Vantrel::query(vtr::ContainerId, vtr::Filter)",
         [&, i = next()] { return throwingText([&] { s.query(ids[i], filter); }); }},
        {"vtr::QueryChainSync vtr::Vantrel::query(vtr::ContainerId, vtr::Filter, "
         "vtr::Vantrel::QueryJoinError&)",
         [&, i = next()] {
             return returningText([&](ErrorInfo& e) { s.query(ids[i], filter, e); });
         }},
        {"vtr::QueryChain vtr::Vantrel::queryWithPath(std::string, vtr::ContainerId, "
         "vtr::Vantrel::QueryDelegatePtr)",
         [&, i = next()] { return asyncText([&](auto d) { s.queryWithPath("/x", ids[i], d); }); }},
        {"vtr::QueryChain vtr::Vantrel::queryWithPath(std::string, "
         "vtr::Vantrel::QueryDelegatePtr)",
         [&] { return asyncText([&](auto d) { s.queryWithPath("/x", d); }); }},
        {"vtr::QueryResult vtr::Vantrel::search(std::string, vtr::ContainerId, "
         "vtr::Vantrel::QueryDelegatePtr)",
         [&, i = next()] { return asyncText([&](auto d) { s.search("t", ids[i], d); }); }},
        {"vtr::QueryResult vtr::Vantrel::search(std::string, vtr::ContainerId)",
         [&, i = next()] { return throwingText([&] { s.search("t", ids[i]); }); }},
        {"vtr::util::Optional<vtr::QueryResult> vtr::Vantrel::search(std::string, "
         "vtr::ContainerId, vtr::Vantrel::QueryError&)",
         [&, i = next()] {
             // The error form returns an optional, so the row also checks that a failed search
             // leaves it empty, besides the text in the error info.
             return returningText([&](ErrorInfo& e) { EXPECT_FALSE(s.search("t", ids[i], e)); });
         }},
        {"vtr::QueryResult vtr::Vantrel::search(vtr::Filter, vtr::ContainerId, "
         "vtr::Vantrel::QueryDelegatePtr)",
         [&, i = next()] { return asyncText([&](auto d) { s.search(filter, ids[i], d); }); }},
        {"vtr::QueryResult vtr::Vantrel::search(vtr::Filter, vtr::ContainerId)",
         [&, i = next()] { return throwingText([&] { s.search(filter, ids[i]); }); }},
        {"vtr::util::Optional<vtr::QueryResult> vtr::Vantrel::search(vtr::Filter, "
         "vtr::ContainerId, vtr::Vantrel::QueryError&)",
         [&, i = next()] {
             return returningText([&](ErrorInfo& e) { EXPECT_FALSE(s.search(filter, ids[i], e)); });
         }},
        {"vtr::QueryChain vtr::Container::query(vtr::Container::QueryDelegatePtr)",
         [&, i = next()] { return asyncText([&](auto d) { boxes[i].query(d); }); }},
        {"vtr::QueryChainExt vtr::Container::query(vtr::delegate::QueryJoinDelegatePtr)",
         [&, i = next()] { return asyncJoinText([&](auto d) { boxes[i].query(d); }); }},
        {"vtr::QueryChainSync vtr::Container::query()",
         [&, i = next()] { return throwingText([&] { boxes[i].query(); }); }},
        {"vtr::QueryChainSync vtr::Container::query(vtr::Container::QueryJoinError&)",
         [&, i = next()] { return returningText([&](ErrorInfo& e) { boxes[i].query(e); }); }},
        {"vtr::QueryChain vtr::Container::query(vtr::Filter, vtr::Container::QueryDelegatePtr)",
         [&, i = next()] { return asyncText([&](auto d) { boxes[i].query(filter, d); }); }},
        {"vtr::QueryChainExt vtr::Container::query(vtr::Filter, "
         "vtr::delegate::QueryJoinDelegatePtr)",
         [&, i = next()] { return asyncJoinText([&](auto d) { boxes[i].query(filter, d); }); }},
        {"vtr::QueryChainSync vtr::Container::query(vtr::Filter)",
         [&, i = next()] { return throwingText([&] { boxes[i].query(filter); }); }},
        {"vtr::QueryChainSync vtr::Container::query(vtr::Filter, vtr::Container::QueryJoinError&)",
         [&, i = next()] {
             return returningText([&](ErrorInfo& e) { boxes[i].query(filter, e); });
         }},
        {"vtr::QueryChain vtr::Container::queryWithPath(std::string, "
         "vtr::delegate::QueryDelegatePtr)",
         [&, i = next()] { return asyncText([&](auto d) { boxes[i].queryWithPath("/x", d); }); }},
        {"vtr::QueryResult vtr::Container::queryWithPath(std::string)",
         [&, i = next()] { return throwingText([&] { boxes[i].queryWithPath("/x"); }); }},
        {"vtr::util::Optional<vtr::QueryResult> vtr::Container::queryWithPath(std::string, "
         "vtr::Container::QueryError&)",
         [&, i = next()] {
             return returningText(
                 [&](ErrorInfo& e) { EXPECT_FALSE(boxes[i].queryWithPath("/x", e)); });
         }},
        {"vtr::QueryResult vtr::Container::search(std::string, vtr::Container::QueryDelegatePtr)",
         [&, i = next()] { return asyncText([&](auto d) { boxes[i].search("t", d); }); }},
        {"vtr::QueryResult vtr::Container::search(std::string)",
         [&, i = next()] { return throwingText([&] { boxes[i].search("t"); }); }},
        {"vtr::util::Optional<vtr::QueryResult> vtr::Container::search(std::string, "
         "vtr::Container::QueryError&)",
         [&, i = next()] {
             return returningText([&](ErrorInfo& e) { EXPECT_FALSE(boxes[i].search("t", e)); });
         }},
        {"vtr::QueryResult vtr::Container::search(vtr::Filter, vtr::Container::QueryDelegatePtr)",
         [&, i = next()] { return asyncText([&](auto d) { boxes[i].search(filter, d); }); }},
        {"vtr::delegate::QueryDelegate::Success vtr::Container::search(vtr::Filter)",
         [&, i = next()] { return throwingText([&] { boxes[i].search(filter); }); }},
        {"vtr::util::Optional<vtr::QueryResult> vtr::Container::search(vtr::Filter, "
         "vtr::Container::SearchError&)",
         [&, i = next()] {
             return returningText([&](ErrorInfo& e) { EXPECT_FALSE(boxes[i].search(filter, e)); });
         }},
        {"vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
         "vtr::QueryChain::JoinDelegatePtr)",
         [&] {
             // The join rows take no box: their chain comes from withDoc, whose one document has
             // no "owner" key.
             return joinText([&](vtr::QueryChain c, auto d) { c.join(people, "owner", "id", d); });
         }},
        {"vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
         "vtr::Filter, vtr::QueryChain::JoinDelegatePtr)",
         [&] {
             return joinText(
                 [&](vtr::QueryChain c, auto d) { c.join(people, "owner", "id", filter, d); });
         }},
        {"vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
         "vtr::Container, vtr::QueryChain::JoinDelegatePtr)",
         [&] {
             // People serves both as the joined container and as the container for results. The
             // join fails on its key, so the second role matters for the choice of overload alone.
             return joinText(
                 [&](vtr::QueryChain c, auto d) { c.join(people, "owner", "id", people, d); });
         }},
        {"vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
         "vtr::Filter, vtr::Container, vtr::QueryChain::JoinDelegatePtr)",
         [&] {
             return joinText([&](vtr::QueryChain c, auto d) {
                 c.join(people, "owner", "id", filter, people, d);
             });
         }},
        {"vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string)",
         [&] { return extJoinText([&](vtr::QueryChainExt c) { c.join(people, "owner", "id"); }); }},
        {"vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string, "
         "vtr::Filter)",
         [&] {
             return extJoinText(
                 [&](vtr::QueryChainExt c) { c.join(people, "owner", "id", filter); });
         }},
        {"vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string, "
         "vtr::Container)",
         [&] {
             return extJoinText(
                 [&](vtr::QueryChainExt c) { c.join(people, "owner", "id", people); });
         }},
        {"vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string, "
         "vtr::Filter, vtr::Container)",
         [&] {
             return extJoinText(
                 [&](vtr::QueryChainExt c) { c.join(people, "owner", "id", filter, people); });
         }},
        {"vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, "
         "std::string)",
         [&] { return throwingText([&] { withDoc.query().join(people, "owner", "id"); }); }},
        {"vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, "
         "std::string, vtr::Filter)",
         [&] {
             // The error info is given to the query, not to the join. The query succeeds on the
             // loaded listing and leaves it clear; the join that follows fills the same object.
             return returningText(
                 [&](ErrorInfo& e) { withDoc.query(e).join(people, "owner", "id", filter); });
         }},
        {"vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, "
         "std::string, vtr::Container)",
         [&] {
             // Started without an error info, the row throws instead. Were the query itself to
             // throw, its text would name Container::query and not the join, so the search for the
             // signature would fail.
             return throwingText([&] { withDoc.query().join(people, "owner", "id", people); });
         }},
        {"vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, "
         "std::string, vtr::Filter, vtr::Container)",
         [&] {
             return returningText([&](ErrorInfo& e) {
                 withDoc.query(e).join(people, "owner", "id", filter, people);
             });
         }},
    };
    // 33 lookups and 12 joins, four for each of the three chain kinds, make 45. The check stops
    // the test when a row is lost or added unnoticed.
    ASSERT_EQ(sizeof rows / sizeof rows[0], 45u);
    for (const Row& row : rows) {
        const std::string text = row.fail();
        // The closing brace is part of the search, so the signature must end where the row says it
        // ends. The text is searched and not compared whole, because the sentence before it is the
        // subject of the next test and the text of a waiting join has a second report nested in
        // it.
        EXPECT_NE(text.find(std::string("fnName=") + row.signature + "}"), std::string::npos)
            << row.signature << "\n  in: " << text;
    }
}

// The failure sentences, byte for byte: quotes and apostrophes in texts stay as given.
TEST_F(QueryLookupsTest, FailureSentencesNameTheArguments) {
    // One box per row, apart from the row that gives no root: boxes 0 to 4 are addressed by id
    // through the session, boxes 5 to 9 through their handles.
    const std::vector<std::uint64_t> ids = addBoxes(10);
    std::vector<vtr::Container> boxes;
    for (int i = 0; i < 10; ++i) boxes.push_back(child("box" + std::to_string(i)));
    failListings();
    vtr::Vantrel& s = session();
    // The query text has quotes of its own. Printed between quotes, +a:"b" becomes query="+a:"b"",
    // with nothing escaped.
    const vtr::Filter filter = vtr::Filter().setCount(50).setQuery("+a:\"b\"");
    const std::string printedFilter =
        "{dataType=(Object|Container), query=\"+a:\"b\"\", ascending=true, deleted=false, "
        "containerFirst=true, joinedResult=false, offset=0, count=50, byPassCache=false, "
        "itemOrder=1}";
    // Contains an apostrophe and quotes, the same signs that the texts use as delimiters around
    // the report and around the arguments.
    const std::string odd = "it's \"x\"";
    // The ids come from the model while the test runs, so the sentences are put together from them
    // and not written out as constants.
    auto id = [&](int i) { return std::to_string(ids[i]); };
    auto nameId = [&](int i) { return "box" + std::to_string(i) + "(" + id(i) + ")"; };
    const struct Row {
        std::function<std::string()> fail;
        std::string sentence;
    } rows[] = {
        {[&] { return asyncText([&](auto d) { s.query(ids[0], d); }); },
         "Failed to query container with id=" + id(0)},
        {[&] { return asyncText([&](auto d) { s.query(ids[1], filter, d); }); },
         "Failed to query container with id=" + id(1) + ", and filter=" + printedFilter},
        {[&] { return asyncText([&](auto d) { s.queryWithPath("/" + odd, ids[2], d); }); },
         "Failed to query with path relativePath=\"/" + odd + "\", and queryRoot=" + id(2)},
        {[&] { return asyncText([&](auto d) { s.queryWithPath("/docs", d); }); },
         "Failed to query with path relativePath=\"/docs\", and queryRoot=0"},
        {[&] { return asyncText([&](auto d) { s.search(odd, ids[3], d); }); },
         "Failed to search for with containerId=" + id(3) + ", and tags=\"" + odd + "\""},
        {[&] { return asyncText([&](auto d) { s.search(filter, ids[4], d); }); },
         "Failed to search for with containerId=" + id(4) + ", and filter=" + printedFilter},
        {[&] { return asyncText([&](auto d) { boxes[5].query(d); }); },
         "Failed to query container '" + nameId(5) + "'"},
        {[&] { return asyncText([&](auto d) { boxes[6].query(filter, d); }); },
         "Failed to query container '" + nameId(6) + "', filter=" + printedFilter},
        {[&] { return asyncText([&](auto d) { boxes[7].queryWithPath("/" + odd, d); }); },
         "Failed to query container '" + nameId(7) + "', relativePath=\"/" + odd + "\""},
        {[&] { return asyncText([&](auto d) { boxes[8].search(odd, d); }); },
         "Failed to search tags=\"" + odd + "\" in container '" + nameId(8) + "'"},
        {[&] { return asyncText([&](auto d) { boxes[9].search(filter, d); }); },
         "Failed to search filter=\"" + printedFilter + "\" in container '" + nameId(9) + "'"},
    };
    for (const Row& row : rows) {
        const std::string text = row.fail();
        // A match at position 0 means that the text starts with the sentence. Including the
        // closing apostrophe and ", fnName=" proves that nothing follows the sentence; the
        // signature after it is checked in the test above.
        EXPECT_EQ(text.rfind("{report='" + row.sentence + "', fnName=", 0), 0u)
            << row.sentence << "\n  in: " << text;
    }
}

// A container's failure text names it as it is when the failure is written: renamed while
// the service holds the query, and with its last handle dropped meanwhile.
TEST_F(QueryLookupsTest, AContainerIsNamedAsItIsWhenItsFailureIsWritten) {
    const std::uint64_t id = addBoxes(1).front();
    vtr::Container box = child("box0");
    // Used for both rules below: the request is first held and, once released, answered with the
    // 404.
    const RequestMatch listing =
        RequestMatch::rest("GET", "/v1/folders/" + std::to_string(id) + "/");
    auto held = service().hold(listing);
    service().failWith(
        listing, vt::testing::Reply{404, vt::testing::soapFault(404, "Not found", "gone", "")});
    auto reports = std::make_shared<QueryReports>();
    // The internal container behind the handle, fetched while box still has one. The rename goes
    // through it, and the cast gives null for another type, hence the check.
    auto peer = std::dynamic_pointer_cast<VTN::ContainerInternal>(box.getVtnPeerPtr());
    ASSERT_NE(peer, nullptr);
    box.query(std::make_shared<RecordingQueryDelegate>(reports, "q"));
    // From here on the query is known to be under way. Without this wait the rename could come
    // before the call has reached the service, and the test would not cover a change made in
    // between.
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    peer->name("renamed");  // as a confirmed rename leaves the session's container
    // Empties the caller's handle before the failure is written, so the text cannot depend on the
    // caller keeping its container.
    box = vtr::Container(vtr::DefaultCtor{});
    held->release();
    ASSERT_TRUE(reports->waitFor(1));
    // The new name with the unchanged id: a text composed at the time of the call would say box0
    // instead.
    EXPECT_EQ(reports->lastContext().rfind("{report='Failed to query container 'renamed(" +
                                               std::to_string(id) + ")'', fnName=",
                                           0),
              0u)
        << reports->lastContext();
}

// A listing the session holds is still delivered later, on another thread: until then the
// chain holds no result, and from inside the delegate on it holds the delivered one.
TEST_F(QueryLookupsTest, ACachedListingReachesTheDelegateOnAnotherThreadAfterTheCall) {
    vtr::Container withDoc = child("withDoc");
    ASSERT_TRUE(withDoc.query().getQueryResult());  // now held by the session
    // Two ways to the same held listing, once through the container's handle and once through the
    // session by id. Both must behave alike.
    for (const bool viaSession : {false, true}) {
        auto reports = std::make_shared<QueryReports>();
        Latch chainKept;
        std::optional<vtr::QueryChain> chain;
        bool resultInside = false;
        // Set before the query starts, because it runs on the thread that delivers the report. It
        // waits until the test has stored the chain and only then asks it for a result; otherwise
        // it could read the optional while emplace() is still at work.
        reports->onReport = [&](const std::string&) {
            chainKept.wait();
            resultInside = static_cast<bool>(chain->getQueryResult());
        };
        auto delegate = std::make_shared<RecordingQueryDelegate>(reports, "q");
        // Has to exist before the query. It keeps the delivery back, so the checks that there is
        // no result and no report yet do not depend on which thread is faster.
        HeldCachedDeliveries heldDeliveries;
        chain.emplace(viaSession ? session().query(withDoc_, delegate) : withDoc.query(delegate));
        EXPECT_FALSE(chain->getQueryResult()) << viaSession;
        EXPECT_EQ(reports->log.size(), 0u);
        // Two gates open in turn: this lets the delivery start, and the latch below then lets the
        // delegate look at the chain, which has been stored by now.
        heldDeliveries.release();
        chainKept.countDown();
        ASSERT_TRUE(reports->waitFor(1));
        EXPECT_EQ(reports->log.only(), "q.success(1)");
        EXPECT_TRUE(resultInside) << viaSession;
        // The thread that reported must differ from the one that called, although the listing was
        // at hand and could have been answered within the call.
        EXPECT_NE(reports->threads().front(), std::this_thread::get_id());
        EXPECT_EQ(chain->getQueryResult().itemsLoaded(), 1u);
    }
}

TEST_F(QueryLookupsTest, AnAsynchronousSearchReturnsAnEmptyResultAndTheWaitingOneTheFound) {
    const std::uint64_t tagged = model().addContainer(homeId(), "tagged");
    // One of the two documents carries the key "red". A count of 1 therefore stands for the
    // search's own result, where the plain listing of the container would give 2.
    model().addDocument(tagged,
                        Model::NewDocument{"a.txt", "text/plain", 0, {{"red", {"1", false}}}});
    model().addDocument(tagged, Model::NewDocument{"b.txt"});
    vtr::Container box = child("tagged");
    auto reports = std::make_shared<QueryReports>();
    // Loaded: the service holds the search until the call has returned.
    auto held = service().hold(RequestMatch::rest("GET", "/v1/search/" + std::to_string(tagged)));
    // With a delegate the call returns an empty result, and the finding goes to the delegate. The
    // service still holds the search, so the emptiness checked below is not a matter of timing.
    const vtr::QueryResult atOnce =
        session().search("red", tagged, std::make_shared<RecordingQueryDelegate>(reports, "q"));
    EXPECT_FALSE(atOnce);
    EXPECT_EQ(atOnce.itemsLoaded(), 0u);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    held->release();
    ASSERT_TRUE(reports->waitFor(1));
    EXPECT_EQ(reports->log.only(), "q.success(1)");
    // Served from the listing: its delivery is held until the call has returned.
    {
        // Lives for this block alone. The delivery is free to go when the block ends, and the wait
        // for the second report depends on that.
        HeldCachedDeliveries heldDeliveries;
        EXPECT_FALSE(box.search("red", std::make_shared<RecordingQueryDelegate>(reports, "c")));
    }
    ASSERT_TRUE(reports->waitFor(2));
    EXPECT_EQ(reports->log.calls(), (std::vector<std::string>{"q.success(1)", "c.success(1)"}));
    // The waiting forms give the one document found directly as their return value, first through
    // the session, then through the handle.
    EXPECT_EQ(session().search("red", tagged).itemsLoaded(), 1u);
    EXPECT_EQ(box.search("red").itemsLoaded(), 1u);
    vtr::Container::SearchError error;
    // With an error info the result is optional. It is true here because the search succeeded, and
    // the error is printed should it not be.
    const auto found = box.search(vtr::Filter().setQuery("red"), error);
    EXPECT_TRUE(found) << error;
}

// A failed waiting query: the error form gives a failed chain and the error, the throwing
// form the query delegate's exception.
TEST_F(QueryLookupsTest, AFailedWaitingQueryGivesAFailedChainOrThrows) {
    // Two boxes, so that the throwing query at the end does not touch the container whose load has
    // already failed.
    const std::vector<std::uint64_t> ids = addBoxes(2);
    vtr::Container box = child("box0");
    failListings();
    const std::size_t before = service().requestCount();
    vtr::Vantrel::QueryJoinError error;
    // The error form does not throw. It returns a chain without a result and fills the error,
    // which carries the filter of the load: the count of 9 set here is read back below.
    vtr::QueryChainSync failed = session().query(ids[1], vtr::Filter().setCount(9), error);
    EXPECT_FALSE(failed.getQueryResult());
    EXPECT_EQ(error.error.errorCode, 503u);
    EXPECT_TRUE(error.error.hasFilter());
    EXPECT_EQ(error.error.getFilter().getCount(), 9u);
    EXPECT_EQ(error.context.rfind("{report='Failed to query container with id=", 0), 0u);
    // The query must have sent something, or the comparison after the joins would prove nothing.
    // This count is the baseline for them.
    const std::size_t afterQuery = service().requestCount();
    EXPECT_GT(afterQuery, before);
    // Works in spite of failListings(), because the handle of box0 was fetched earlier and home
    // has been listed since.
    vtr::Container withDoc = child("withDoc");
    // Joins on a failed chain hand the failed state on: the second join also works on a chain
    // without a result, and the unchanged request count shows that neither of them asked the
    // service.
    EXPECT_FALSE(failed.join(withDoc, "a", "b").join(withDoc, "c", "d").getQueryResult());
    EXPECT_EQ(service().requestCount(), afterQuery);
    EXPECT_THROW(box.query(), vtr::delegate::QueryDelegate::Exception);
}

// A lookup made while the log-in is unanswered returns at once; its load waits for the
// log-in and then reaches the delegate.
// Each delegate of a chain gets one report for each request it was given: the query's
// delegate the query's result; a join with a delegate its own step, also when it waited for
// the query; an extended join its step through the query's QueryJoinDelegate; and every join
// after a failed step that failure.
TEST_F(QueryLookupsTest, EachDelegateHearsOnceOfEachRequestItWasGiven) {
    vtr::Container people = child("people");
    // The report without the delegate's name. The table puts the name in front, giving
    // "j0.error(400,..." for a join's own delegate and "q.error(400,..." for the query's.
    const std::string missing =
        std::string("error(400,\"Bad Request\",\"") + kLookupMissingKey + "\",\"nofilter\")";
    enum Join { Good, Bad };
    const struct Case {
        const char* name;
        bool extended;
        // True when the joins are made while the service still holds the query, so that they have
        // to wait for it; false when the query's result has been reported first.
        bool queued;
        std::vector<Join> joins;
        // The reports in the order they must arrive. With the joins Bad, Good the query succeeds,
        // the first join reports the missing key, and the second, good in itself, reports that
        // same failure and never runs.
        std::vector<std::string> expected;
    } cases[] = {
        {"no join", false, true, {}, {"q.success(2)"}},
        {"one queued join", false, true, {Good}, {"q.success(2)", "j0.success(2)"}},
        {"two queued joins",
         false,
         true,
         {Good, Good},
         {"q.success(2)", "j0.success(2)", "j1.success(2)"}},
        {"a failing first join",
         false,
         true,
         {Bad, Good},
         {"q.success(2)", "j0." + missing, "j1." + missing}},
        {"a failing second join",
         false,
         true,
         {Good, Bad},
         {"q.success(2)", "j0.success(2)", "j1." + missing}},
        {"a join on the idle chain", false, false, {Good}, {"q.success(2)", "j0.success(2)"}},
        {"extended, no join", true, true, {}, {"q.success(2)"}},
        {"extended, one queued join", true, true, {Good}, {"q.success(2)", "q.success(2)"}},
        {"extended, two queued joins",
         true,
         true,
         {Good, Good},
         {"q.success(2)", "q.success(2)", "q.success(2)"}},
        {"extended, a failing first join",
         true,
         true,
         {Bad, Good},
         {"q.success(2)", "q." + missing, "q." + missing}},
        {"extended, a join on the idle chain",
         true,
         false,
         {Bad},
         {"q.success(2)", "q." + missing}},
    };
    std::vector<std::pair<std::shared_ptr<QueryReports>, std::size_t>> all;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new container per case has not been listed yet, so the query really goes to the
        // service, where it can be held.
        const std::uint64_t orders =
            model().addContainer(homeId(), "orders" + std::to_string(number++));
        // Owners 7 and 8 match two of the three people, which gives the success(2) of a first
        // join. Joining those two with people by id gives 2 again.
        for (const char* owner : {"7", "8"}) {
            model().addDocument(orders, Model::NewDocument{std::string("o") + owner + ".txt",
                                                           "text/plain",
                                                           0,
                                                           {{"owner", {owner, false}}}});
        }
        auto held = service().hold(
            RequestMatch::rest("GET", "/v1/folders/" + std::to_string(orders) + "/"));
        auto reports = std::make_shared<QueryReports>();
        // Plain and extended chains are different types with different join() parameters, so a
        // case fills one of the two and leaves the other empty.
        std::optional<vtr::QueryChain> plain;
        std::optional<vtr::QueryChainExt> extended;
        if (c.extended) {
            extended.emplace(session().query(
                orders, std::make_shared<RecordingQueryJoinDelegate>(reports, "q")));
        } else {
            plain.emplace(
                session().query(orders, std::make_shared<RecordingQueryDelegate>(reports, "q")));
        }
        // The joins below count as queued only if the query is known to be unanswered, which this
        // wait makes certain.
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        // For a chain that should be idle, the query is answered and its report awaited before the
        // first join.
        if (!c.queued) {
            held->release();
            ASSERT_TRUE(reports->waitFor(1));
        }
        for (std::size_t j = 0; j < c.joins.size(); ++j) {
            // The first join pairs orders with people by owner; the second people with
            // people by id. A bad join names a key the objects lack.
            const std::string key1 = c.joins[j] == Bad ? "nokey" : j == 0 ? "owner" : "id";
            if (c.extended) {
                // Each join continues from the chain that the previous one returned. The argument
                // of emplace() is evaluated before the old value is destroyed, so the chain is
                // still there while its join() runs.
                extended.emplace(extended->join(people, key1, "id"));
            } else {
                // A plain join needs its own delegate. The names j0 and j1 tell in the shared log
                // which step a report belongs to.
                plain.emplace(plain->join(
                    people, key1, "id",
                    std::make_shared<RecordingJoinDelegate>(reports, "j" + std::to_string(j))));
            }
        }
        // Lets the query and the joins queued behind it proceed. In the idle cases the request was
        // already released above.
        held->release();
        ASSERT_TRUE(reports->waitFor(c.expected.size()));
        EXPECT_EQ(reports->log.calls(), c.expected);
        // The wait above ends as soon as the expected number is reached, so a surplus report could
        // still follow. The reports are kept and counted again after the request operations have
        // finished.
        all.emplace_back(reports, c.expected.size());
    }
    // Nothing came late.
    NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish();
    for (const auto& [reports, count] : all) EXPECT_EQ(reports->log.size(), count);
}

// A failed load reaches each kind of delegate with the filter of the load.
TEST_F(QueryLookupsTest, AFailedLoadReachesEachDelegateKindWithItsFilter) {
    const std::uint64_t orders = model().addContainer(homeId(), "orders");
    model().addDocument(orders,
                        Model::NewDocument{"o.txt", "text/plain", 0, {{"owner", {"7", false}}}});
    const std::uint64_t broken = model().addContainer(homeId(), "broken");
    vtr::Container brokenBox = child("broken");
    // Loaded before the faults are set. The SOAP rule below names no container, so the orders must
    // already be held when they are queried again for the join.
    ASSERT_EQ(session().query(orders).getQueryResult().itemsLoaded(), 1u);
    // Every load of `broken` fails (the join step's one with terms is a document query).
    const vt::testing::Reply gone{404, vt::testing::soapFault(404, "Not found", "gone", "")};
    service().failWith(RequestMatch{"", "GET", "/v1/folders/" + std::to_string(broken), true, ""},
                       gone);
    service().failWith(RequestMatch::soap("queryFolder"), gone);
    // The last field says that the error carries a filter. A failed load has one, while a join
    // that fails on a missing key is reported with "nofilter".
    const std::string expected = "error(404,\"gone\",\"\",\"filter\")";
    auto reports = std::make_shared<QueryReports>();
    session().query(broken, vtr::Filter().setCount(5),
                    std::make_shared<RecordingQueryDelegate>(reports, "q"));
    ASSERT_TRUE(reports->waitFor(1));
    // Shows that the filter in the error is the caller's own, recognised by its count of 5.
    EXPECT_NE(reports->lastError().find("count=5"), std::string::npos) << reports->lastError();
    // Given without a filter, yet the report must contain one here too: the error names the filter
    // the load was made with.
    brokenBox.query(std::make_shared<RecordingQueryJoinDelegate>(reports, "qj"));
    ASSERT_TRUE(reports->waitFor(2));
    // The query of the orders succeeds, and its join step then has to load the broken container
    // and fails. Two reports are due, one for each delegate, which makes four with the earlier
    // two.
    session()
        .query(orders, std::make_shared<RecordingQueryDelegate>(reports, "o"))
        .join(brokenBox, "owner", "id", std::make_shared<RecordingJoinDelegate>(reports, "j"));
    ASSERT_TRUE(reports->waitFor(4));
    // The order is certain because each earlier report was awaited before the next call, and the
    // join's step needs the result of its query.
    EXPECT_EQ(reports->log.calls(), (std::vector<std::string>{"q." + expected, "qj." + expected,
                                                              "o.success(1)", "j." + expected}));
}

// Rows of waiting joins against the service: the error form stops at the first failure and
// sends nothing more; the throwing form throws there.
TEST_F(QueryLookupsTest, WaitingJoinRowsStopAtTheirFirstFailure) {
    vtr::Container people = child("people");
    const std::uint64_t orders = model().addContainer(homeId(), "orders");
    for (const char* owner : {"7", "8"}) {
        model().addDocument(
            orders,
            Model::NewDocument{
                std::string("o") + owner + ".txt", "text/plain", 0, {{"owner", {owner, false}}}});
    }
    vtr::Vantrel::QueryJoinError error;
    // One error info, given to the query, serves the whole row. The query and the first join
    // succeed; the second join names a key that the people lack and fails.
    vtr::QueryChainSync second =
        session().query(orders, error).join(people, "owner", "id").join(people, "nokey", "id");
    const std::size_t sent = service().requestCount();
    // This join would be good by itself, but its chain has already failed. It must send nothing
    // and leave the error of the earlier join as it is.
    vtr::QueryChainSync last = second.join(people, "id", "id");
    EXPECT_EQ(service().requestCount(), sent);
    EXPECT_FALSE(last.getQueryResult());
    EXPECT_EQ(error.error.message, kLookupMissingKey);
    // Joins are numbered from 0, so the second one is call #1. The report for the chained call is
    // nested inside the report for the join.
    EXPECT_EQ(error.context.rfind(
                  "{report='{report='Chained call to join() failed at call #1:', fnName=", 0),
              0u)
        << error.context;

    // The same row without an error info. The two owners match two people, and the good join must
    // not throw.
    vtr::QueryChainSync first = session().query(orders).join(people, "owner", "id");
    EXPECT_EQ(first.getQueryResult().itemsLoaded(), 2u);
    try {
        // Throws at the failing join itself. The chain has one join behind it, so this one is
        // again call #1, though it is made in a separate statement.
        first.join(people, "nokey", "id");
        ADD_FAILURE() << "no exception";
    } catch (const vtr::delegate::JoinDelegate::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("failed at call #1:"), std::string::npos) << e.what();
    }
}

// The failure of a join that fails while it starts, as the caller's error info holds it,
// and the number of the call it names further down a row of good joins.
TEST_F(QueryLookupsTest, AJoinFailingWhileItStartsNamesItsCallInTheRow) {
    vtr::Container people = child("people");
    const std::string signature =
        "vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, "
        "std::string)";
    // Builds the full text for a given call number. The signature occurs twice: once closing the
    // inner report about the chained call, and once at the end, after the sentence with the
    // arguments.
    auto failure = [&](int call) {
        return "{report='{report='Chained call to join() failed at call #" +
               std::to_string(call) + ":', fnName=" + signature +
               "}Failed to join container with containerToQuery=people(" +
               std::to_string(people_) + "), key1=\"nokey\", key2=\"id\"', fnName=" + signature +
               "}";
    };
    // People are joined with themselves by a key they lack, as the first join of the row, so the
    // text must say call #0.
    vtr::Vantrel::QueryJoinError error;
    EXPECT_FALSE(session().query(people_, error).join(people, "nokey", "id").getQueryResult());
    EXPECT_EQ(error.context, failure(0));
    EXPECT_EQ(error.error.errorCode, 400u);
    EXPECT_EQ(error.error.reason, "Bad Request");
    // The missing key is no failed load, so there is no filter to hand on; the delegates show the
    // same case as "nofilter".
    EXPECT_FALSE(error.error.hasFilter());

    // Declared before the chain, and so destroyed after it: the chain writes its failure into this
    // object long after the query has returned.
    vtr::Vantrel::QueryJoinError later;
    vtr::QueryChainSync third = session().query(people_, later)
                                    .join(people, "id", "id")
                                    .join(people, "id", "id")
                                    .join(people, "id", "id");
    // The ids 7, 8 and 9 each find themselves, so the three joins keep the count at 3 and leave
    // the error clear.
    EXPECT_EQ(third.getQueryResult().itemsLoaded(), 3u);
    EXPECT_FALSE(later);
    // The returned chain is not needed, since the failure arrives in later. Three joins came
    // before, at 0, 1 and 2, so this one is call #3.
    third.join(people, "nokey", "id");
    EXPECT_EQ(later.context, failure(3));
}

// Texts pass through untouched: a path and a search text with blanks, "&", "#" and "%"
// reach the service as given.
TEST_F(QueryLookupsTest, PathsAndSearchTextsArriveIntact) {
    // In a URL "&" separates parameters, "#" starts a fragment and "%" starts an escape. Sent
    // unescaped, the text could be cut or changed on its way and the lookups below would miss
    // their target.
    const std::string odd = "a b&c#d%e";
    const std::uint64_t outer = model().addContainer(homeId(), "outer");
    // The odd text serves as the name of a container here and as a key of a document below, so
    // that paths and searches can be tried with the same text.
    const std::uint64_t inner = model().addContainer(outer, odd);
    model().addDocument(inner, Model::NewDocument{"x.txt"});
    model().addDocument(outer, Model::NewDocument{"t.txt", "text/plain", 0, {{odd, {"1", false}}}});
    vtr::Container outerBox = child("outer");
    // The path starts at the container itself and leads to the inner one, whose single document
    // gives the count of 1.
    const vtr::QueryResult listed = outerBox.queryWithPath("/" + odd);
    EXPECT_EQ(listed.itemsLoaded(), 1u);
    EXPECT_EQ(session().search(odd, outer).itemsLoaded(), 1u);
    EXPECT_EQ(outerBox.search(odd).itemsLoaded(), 1u);
    auto reports = std::make_shared<QueryReports>();
    // Without a root, the path starts at the account's root container.
    session().queryWithPath("/withDoc", std::make_shared<RecordingQueryDelegate>(reports, "r"));
    // Awaited before the next lookup, so that the order of the two reports in the log is certain.
    ASSERT_TRUE(reports->waitFor(1));
    // With home as the root the path has two steps, and the odd name is the second of them.
    session().queryWithPath("/outer/" + odd, homeId(),
                            std::make_shared<RecordingQueryDelegate>(reports, "q"));
    ASSERT_TRUE(reports->waitFor(2));
    EXPECT_EQ(reports->log.calls(), (std::vector<std::string>{"r.success(1)", "q.success(1)"}));
}

// Built on the service fixture and not on the session fixture, because the test has to hold the
// log-in before it makes its own session.
class QueryBeforeLogInTest : public StorageServiceTest {};

// The log-in is held at the service while a query is made. The call must return a chain without a
// result and send no listing; after the release the listing is loaded and reported to the query's
// delegate.
TEST_F(QueryBeforeLogInTest, ALookupBeforeTheLogInAnswerIsAnsweredAfterIt) {
    const std::uint64_t box = model().addContainer(homeId(), "early");
    model().addDocument(box, Model::NewDocument{"a.txt"});
    auto held = service().hold(RequestMatch::soap("login"));
    // The log-in needs a delegate, but its outcome is not what the test looks at, so both reports
    // are ignored.
    struct Quiet : vtr::delegate::LogInDelegate {
        void onLogInSuccess(vtr::Vantrel&&) override {}
        void onLogInError(vtr::delegate::Error&&, vtr::util::Context&&) override {}
    };
    vtr::Vantrel session =
        vtr::Vantrel::logIn(kUser, kPassword, kTenant, std::make_shared<Quiet>());
    // Makes sure that the log-in has reached the service and is unanswered before the query is
    // made.
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto reports = std::make_shared<QueryReports>();
    const vtr::QueryChain chain =
        session.query(box, std::make_shared<RecordingQueryDelegate>(reports, "q"));
    // The chain is usable at once although the session is not logged in yet; it merely has no
    // result.
    EXPECT_TRUE(chain);
    EXPECT_FALSE(chain.getQueryResult());
    // Counted before the release: a listing sent by now would have gone out without waiting for
    // the log-in's answer.
    EXPECT_EQ(service().requestCount(RequestMatch{"", "GET", "/v1/folders/", true, ""}), 0u);
    held->release();
    ASSERT_TRUE(reports->waitFor(1));
    EXPECT_EQ(reports->log.only(), "q.success(1)");
    // The session was made by the test itself, so the test ends it as well.
    session.terminate();
}

}  // namespace
