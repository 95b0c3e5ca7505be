#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LocalService.h"
#include "model/StorageModel.h"
#include "support/Latch.h"
#include "support/PublicSessionFixture.h"
#include "support/RecordingQueryDelegates.h"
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

constexpr const char* kMissingKey = "Key1 does not exist on table.";

// Lookups of the session and of containers against the local service.
class QueryLookupsTest : public PublicSessionTest {
protected:
    void SetUp() override {
        PublicSessionTest::SetUp();
        if (HasFatalFailure()) return;
        // One document without key values, for joins that fail at once on its missing key.
        withDoc_ = model().addContainer(homeId(), "withDoc");
        model().addDocument(withDoc_, Model::NewDocument{"plain.txt"});
        people_ = model().addContainer(homeId(), "people");
        for (const char* id : {"7", "8", "9"}) {
            model().addDocument(people_, Model::NewDocument{std::string("p") + id + ".txt",
                                                            "text/plain",
                                                            0,
                                                            {{"id", {id, false}}}});
        }
    }

    // Fresh containers below home, listed once (so their handles exist) but never queried.
    std::vector<std::uint64_t> addBoxes(int count) {
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < count; ++i) {
            ids.push_back(model().addContainer(homeId(), "box" + std::to_string(i)));
        }
        return ids;
    }

    // The handle of a container below home, from a listing of home (loaded on first use).
    vtr::Container child(const std::string& name) {
        if (!home_) home_.emplace(session().query(homeId()).getQueryResult());
        for (const vtr::Item& item : home_->getItemsSnapshot()) {
            if (item.name() == name) return vtr::Vantrel::castContainer(item);
        }
        ADD_FAILURE() << "no container " << name;
        return vtr::Container(vtr::DefaultCtor{});
    }

    // Every listing, path lookup and search fails from now on.
    void failListings() {
        const vt::testing::Reply fault{503, vt::testing::soapFault(503, "Service Unavailable",
                                                                   "down", "")};
        service().failWith(RequestMatch{"", "GET", "/v1/folders/", true}, fault);
        service().failWith(RequestMatch{"", "GET", "/v1/folderpath/", true}, fault);
        service().failWith(RequestMatch{"", "GET", "/v1/search/", true}, fault);
        service().failWith(RequestMatch::soap("queryFolder"), fault);
    }

    std::uint64_t withDoc_ = 0;
    std::uint64_t people_ = 0;
    std::optional<vtr::QueryResult> home_;
};

// The text each call form leaves for a failure: the delegate's Context, the error info's
// context, the exception's message.
std::string asyncText(const std::function<void(std::shared_ptr<RecordingQueryDelegate>)>& call) {
    auto reports = std::make_shared<QueryReports>();
    call(std::make_shared<RecordingQueryDelegate>(reports, "q"));
    EXPECT_TRUE(reports->waitFor(1));
    return reports->lastContext();
}

std::string asyncJoinText(
    const std::function<void(std::shared_ptr<RecordingQueryJoinDelegate>)>& call) {
    auto reports = std::make_shared<QueryReports>();
    call(std::make_shared<RecordingQueryJoinDelegate>(reports, "q"));
    EXPECT_TRUE(reports->waitFor(1));
    return reports->lastContext();
}

std::string returningText(const std::function<void(ErrorInfo&)>& call) {
    ErrorInfo error;
    call(error);
    EXPECT_TRUE(error);
    return error.context;
}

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
    const std::vector<std::uint64_t> ids = addBoxes(33);
    std::vector<vtr::Container> boxes;
    for (int i = 0; i < 33; ++i) boxes.push_back(child("box" + std::to_string(i)));
    vtr::Container withDoc = child("withDoc");
    vtr::Container people = child("people");
    vtr::Vantrel& s = session();
    // Joins fail at once on the listing of withDoc, loaded now, whose document lacks the key.
    EXPECT_EQ(withDoc.query().getQueryResult().itemsLoaded(), 1u);
    auto listed = [&] {
        auto reports = std::make_shared<QueryReports>();
        auto chain = withDoc.query(std::make_shared<RecordingQueryDelegate>(reports, "x"));
        EXPECT_TRUE(reports->waitFor(1));
        return chain;
    };
    auto joinText = [&](const std::function<void(vtr::QueryChain, vtr::QueryChain::JoinDelegatePtr)>& join) {
        auto reports = std::make_shared<QueryReports>();
        join(listed(), std::make_shared<RecordingJoinDelegate>(reports, "j"));
        EXPECT_TRUE(reports->waitFor(1));
        EXPECT_EQ(reports->log.only(),
                  std::string("j.error(400,\"Bad Request\",\"") + kMissingKey + "\",\"nofilter\")");
        return reports->lastContext();
    };
    auto extJoinText = [&](const std::function<void(vtr::QueryChainExt)>& join) {
        auto reports = std::make_shared<QueryReports>();
        auto chain = withDoc.query(std::make_shared<RecordingQueryJoinDelegate>(reports, "q"));
        EXPECT_TRUE(reports->waitFor(1));
        join(chain);
        EXPECT_TRUE(reports->waitFor(2));
        return reports->lastContext();
    };
    failListings();
    const vtr::Filter filter;
    int box = 0;
    auto next = [&] { return box++; };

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
         [&, i = next()] {
             return asyncText([&](auto d) { s.queryWithPath("/x", ids[i], d); });
         }},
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
             return returningText(
                 [&](ErrorInfo& e) { EXPECT_FALSE(s.search(filter, ids[i], e)); });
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
             return returningText(
                 [&](ErrorInfo& e) { EXPECT_FALSE(boxes[i].search(filter, e)); });
         }},
        {"vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
         "vtr::QueryChain::JoinDelegatePtr)",
         [&] {
             return joinText([&](vtr::QueryChain c, auto d) { c.join(people, "owner", "id", d); });
         }},
        {"vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
         "vtr::Filter, vtr::QueryChain::JoinDelegatePtr)",
         [&] {
             return joinText([&](vtr::QueryChain c, auto d) { c.join(people, "owner", "id", filter, d); });
         }},
        {"vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
         "vtr::Container, vtr::QueryChain::JoinDelegatePtr)",
         [&] {
             return joinText([&](vtr::QueryChain c, auto d) { c.join(people, "owner", "id", people, d); });
         }},
        {"vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
         "vtr::Filter, vtr::Container, vtr::QueryChain::JoinDelegatePtr)",
         [&] {
             return joinText([&](vtr::QueryChain c, auto d) { c.join(people, "owner", "id", filter, people, d); });
         }},
        {"vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string)",
         [&] {
             return extJoinText([&](vtr::QueryChainExt c) { c.join(people, "owner", "id"); });
         }},
        {"vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string, "
         "vtr::Filter)",
         [&] {
             return extJoinText([&](vtr::QueryChainExt c) { c.join(people, "owner", "id", filter); });
         }},
        {"vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string, "
         "vtr::Container)",
         [&] {
             return extJoinText([&](vtr::QueryChainExt c) { c.join(people, "owner", "id", people); });
         }},
        {"vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string, "
         "vtr::Filter, vtr::Container)",
         [&] {
             return extJoinText([&](vtr::QueryChainExt c) { c.join(people, "owner", "id", filter, people); });
         }},
        {"vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, "
         "std::string)",
         [&] { return throwingText([&] { withDoc.query().join(people, "owner", "id"); }); }},
        {"vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, "
         "std::string, vtr::Filter)",
         [&] {
             return returningText(
                 [&](ErrorInfo& e) { withDoc.query(e).join(people, "owner", "id", filter); });
         }},
        {"vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, "
         "std::string, vtr::Container)",
         [&] {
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
    ASSERT_EQ(sizeof rows / sizeof rows[0], 45u);
    for (const Row& row : rows) {
        const std::string text = row.fail();
        EXPECT_NE(text.find(std::string("fnName=") + row.signature + "}"), std::string::npos)
            << row.signature << "\n  in: " << text;
    }
}

}  // namespace
