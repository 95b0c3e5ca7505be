/*
 * Checks how public query chains pass a join on to the internal chain and how they word its
 * failure, with a fake standing in for the internal chain. A test wraps the shared fake in a plain
 * or an extended chain, calls join() and then reads two records: the fake's log of joins that
 * reached it and the reports collected by the recording delegates. Outcomes are scripted on the
 * fake before the join, delivered by hand, or left open. Refused joins must leave the fake's log
 * unchanged.
 */
#include "vtr/QueryChain.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "internal/items/ContainerInternal.h"
#include "internal/model/ItemType.h"
#include "support/FakeQueryChain.h"
#include "support/RecordingQueryDelegates.h"
#include "vtr/Container.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Filter.h"
#include "vtr/QueryChainExt.h"
#include "vtr/QueryChainImpl.h"
#include "vtr/QueryResult.h"

namespace {

using vtr::Container;
using vtr::Filter;
using vtr::QueryChain;
using vtr::QueryChainExt;

// Builds a container without a session. The id and name set here are what the expected texts
// print, for example people(42).
std::shared_ptr<VTN::ContainerInternal> internalContainer(std::uint64_t id, std::string name) {
    auto made = std::make_shared<VTN::ContainerInternal>(nullptr);
    made->type(VTN::ItemType::Container);
    made->id(id);
    made->idLoaded(true);
    made->name(std::move(name));
    return made;
}

// Googletest makes a new fixture object per test, so the fake and the reports start empty. The
// members are public because the case table's lambdas reach them through a QueryChainTest&, which
// protected access would not allow from the derived test class.
class QueryChainTest : public ::testing::Test {
public:
    std::shared_ptr<FakeQueryChain> fake = makeFakeQueryChain();
    std::shared_ptr<QueryReports> reports = std::make_shared<QueryReports>();
    // Kept beside the public handle so that a test can rename the container behind it.
    std::shared_ptr<VTN::ContainerInternal> peopleInternal = internalContainer(42, "people");
    // Built from peopleInternal, which must stay declared above it: members are initialised in the
    // order of their declaration.
    Container people{std::shared_ptr<VTN::Container>(peopleInternal)};
    Container teams{std::shared_ptr<VTN::Container>(internalContainer(43, "teams"))};
    // The count of 25 marks this filter in both records: the fake logs it as 25 and the failure
    // text prints count=25. Joins without a filter are logged with 0.
    Filter constraints = Filter().setCount(25);

    // Wraps the current fake, so two calls give two chains over the same internal chain. After a
    // test replaces the fake, later calls use the new one.
    QueryChain chain() { return QueryChain(std::shared_ptr<VTN::QueryChain>(fake)); }
    // The chain of a query made with a QueryJoinDelegate named "qj".
    QueryChainExt extendedChain() {
        return QueryChainExt(QueryChain(std::make_shared<QueryChain::Impl>(
            fake, std::make_shared<RecordingQueryJoinDelegate>(reports, "qj"))));
    }
    QueryChain::JoinDelegatePtr joinDelegate(const char* name) {
        return std::make_shared<RecordingJoinDelegate>(reports, name);
    }
};

// The refusal's text is this start, the signature of the refused join and the end below, compared
// as a whole.
const std::string kNullDelegateStart = "Not allowed to call method \"";
const std::string kNullDelegateEnd =
    "\" with a nullptr as joinDelegate argument. Use the similar join() method "
    "withoutjoinDelegate parameter";

// Each of the eight joins: the internal join it makes, the signature its failures name and
// the sentence they write.
TEST_F(QueryChainTest, EachJoinNamesItsSignatureAndArguments) {
    // Stops before the quote that closes key2; the ending of each case supplies it, followed by
    // the optional arguments.
    const std::string start =
        "Failed to join container with containerToQuery=people(42), key1=\"owner\", "
        "key2=\"id";
    const std::string filterText =
        "{dataType=(Object|Container), query=\"\", ascending=true, deleted=false, "
        "containerFirst=true, joinedResult=false, offset=0, count=25, byPassCache=false, "
        "itemOrder=1}";
    const struct Case {
        const char* fnName;
        // Takes the fixture as a parameter, so fake and reports are read when the join runs, after
        // the loop has replaced them.
        std::function<void(QueryChainTest&)> join;
        // The logged internal join: its kind, the joined container, both keys, the filter's count
        // or 0, and the container for results or "-".
        const char* shape;
        std::string ending;
    } cases[] = {
        {"vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
         "vtr::QueryChain::JoinDelegatePtr)",
         [](QueryChainTest& t) { t.chain().join(t.people, "owner", "id", t.joinDelegate("j")); },
         "join(\"short\",\"people\",\"owner\",\"id\",0,\"-\")", "\""},
        {"vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
         "vtr::Filter, vtr::QueryChain::JoinDelegatePtr)",
         [](QueryChainTest& t) {
             t.chain().join(t.people, "owner", "id", t.constraints, t.joinDelegate("j"));
         },
         "join(\"constraints\",\"people\",\"owner\",\"id\",25,\"-\")", "\", constraints=" + filterText},
        {"vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
         "vtr::Container, vtr::QueryChain::JoinDelegatePtr)",
         [](QueryChainTest& t) {
             t.chain().join(t.people, "owner", "id", t.teams, t.joinDelegate("j"));
         },
         "join(\"forResults\",\"people\",\"owner\",\"id\",0,\"teams\")",
         "\", containerForResults=teams(43)"},
        {"vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
         "vtr::Filter, vtr::Container, vtr::QueryChain::JoinDelegatePtr)",
         [](QueryChainTest& t) {
             t.chain().join(t.people, "owner", "id", t.constraints, t.teams, t.joinDelegate("j"));
         },
         "join(\"both\",\"people\",\"owner\",\"id\",25,\"teams\")",
         "\", constraints=" + filterText + ", containerForResults=teams(43)"},
        {"vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string)",
         [](QueryChainTest& t) { t.extendedChain().join(t.people, "owner", "id"); },
         "join(\"short\",\"people\",\"owner\",\"id\",0,\"-\")", "\""},
        {"vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string, "
         "vtr::Filter)",
         [](QueryChainTest& t) { t.extendedChain().join(t.people, "owner", "id", t.constraints); },
         "join(\"constraints\",\"people\",\"owner\",\"id\",25,\"-\")", "\", constraints=" + filterText},
        {"vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string, "
         "vtr::Container)",
         [](QueryChainTest& t) { t.extendedChain().join(t.people, "owner", "id", t.teams); },
         "join(\"forResults\",\"people\",\"owner\",\"id\",0,\"teams\")",
         "\", containerForResults=teams(43)"},
        {"vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string, "
         "vtr::Filter, vtr::Container)",
         [](QueryChainTest& t) {
             t.extendedChain().join(t.people, "owner", "id", t.constraints, t.teams);
         },
         "join(\"both\",\"people\",\"owner\",\"id\",25,\"teams\")",
         "\", constraints=" + filterText + ", containerForResults=teams(43)"},
    };
    for (const Case& c : cases) {
        // A new fake and new reports per case keep earlier joins out of the log; only() and the
        // size check below both count on a single entry.
        fake = makeFakeQueryChain();
        reports = std::make_shared<QueryReports>();
        // The failure has to be scripted before the join, because the report is checked without
        // waiting once join() has returned.
        fake->script({FakeQueryChain::missingKey()});
        c.join(*this);
        EXPECT_EQ(fake->log.only(), c.shape) << c.fnName;
        // Fatal on purpose: without a report there would be no last context to compare.
        ASSERT_EQ(reports->log.size(), 1u) << c.fnName;
        EXPECT_EQ(reports->lastContext(),
                  "{report='" + start + c.ending + "', fnName=" + c.fnName + "}");
    }
}

TEST_F(QueryChainTest, ABaseJoinWithoutDelegateIsRefusedBeforeAnythingStarts) {
    try {
        chain().join(people, "owner", "id", nullptr);
        FAIL() << "no exception";
    } catch (const QueryChain::Exception& e) {
        // Comparing the whole message also proves that the text names the overload that was
        // called, here the one without filter or container for results.
        EXPECT_EQ(std::string(e.what()),
                  kNullDelegateStart +
                      "vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, "
                      "std::string, vtr::QueryChain::JoinDelegatePtr)" +
                      kNullDelegateEnd);
    }
    EXPECT_EQ(fake->log.size(), 0u);
}

// An extended join makes one base join without a delegate; the next base join on the thread
// needs one again.
TEST_F(QueryChainTest, AnExtendedJoinExcusesOnlyItsOwnJoin) {
    // The extended join passes although no delegate is given, and the plain join after it must be
    // refused. The log size of 1 below counts just the extended one.
    EXPECT_NO_THROW(extendedChain().join(people, "owner", "id"));
    EXPECT_THROW(chain().join(people, "owner", "id", constraints, nullptr), QueryChain::Exception);
    EXPECT_EQ(fake->log.size(), 1u);
}

// The report of a join without its own delegate goes to the query's QueryJoinDelegate; a
// chain without one refuses such a join at the call, before anything starts.
TEST_F(QueryChainTest, ExtendedJoinsReportToTheQueryJoinDelegateOrAreRefused) {
    fake->script({FakeQueryChain::result(3), FakeQueryChain::missingKey(true),
                  FakeQueryChain::result(1)});
    QueryChainExt extended = extendedChain();
    QueryChainExt joined = extended.join(people, "owner", "id");
    joined.join(teams, "team", "id");
    // Both outcomes must be in before the joins are counted, so that the count is a firm baseline
    // for the refused joins below.
    ASSERT_TRUE(reports->waitFor(2));
    const std::size_t joinsMade = fake->log.size();
    // chain() passes no QueryJoinDelegate along, so this extended chain has nowhere to report a
    // join to.
    QueryChainExt bare{chain()};
    EXPECT_THROW(bare.join(people, "a", "b"), std::invalid_argument);
    EXPECT_THROW(bare.join(people, "a", "b", constraints, teams), std::invalid_argument);
    EXPECT_EQ(fake->log.size(), joinsMade);
    // The refusal takes the extended join's excuse with it: the next plain join needs a
    // delegate again.
    EXPECT_THROW(chain().join(people, "a", "b", nullptr), QueryChain::Exception);
    EXPECT_EQ(reports->log.calls(),
              (std::vector<std::string>{
                  "qj.success(3)",
                  "qj.error(400,\"Bad Request\",\"Key1 does not exist on table.\",\"nofilter\")"}));
}

// Names and ids are read when the failure text is written.
TEST_F(QueryChainTest, TheFailureTextShowsTheContainerAsItIsWhenWritten) {
    chain().join(people, "owner", "id", joinDelegate("j"));  // kept, unanswered for now
    // The rename falls between the join and the writing of its text. A text composed during the
    // join would still say people(42); the expected one says staff(42), the new name with the old
    // id.
    peopleInternal->name("staff");
    fake.reset();  // the kept adapter is released unanswered and writes its text now
    EXPECT_NE(reports->lastContext().find("containerToQuery=staff(42)"), std::string::npos)
        << reports->lastContext();
}

TEST_F(QueryChainTest, EmptyChainsAndResultsConvertToFalse) {
    EXPECT_FALSE(QueryChain(vtr::DefaultCtor{}));
    EXPECT_FALSE(QueryChain(vtr::DefaultCtor{}).getQueryResult());
    EXPECT_FALSE(QueryChain(std::shared_ptr<VTN::QueryChain>()));
    QueryChain held = chain();
    // The truth of a chain and of its result are separate: a chain over an internal chain is true
    // while its result is still empty.
    EXPECT_TRUE(held);
    EXPECT_FALSE(held.getQueryResult());
    // Delivered after held was made, and still seen through it: the chain asks for the result at
    // the time of the call and keeps no early copy.
    fake->deliver(2);
    EXPECT_EQ(held.getQueryResult().itemsLoaded(), 2u);
    // A real delegate is passed here and below, so the throw is due to the empty chain, then to
    // the empty container.
    EXPECT_THROW(QueryChain(vtr::DefaultCtor{}).join(people, "a", "b", joinDelegate("j")),
                 std::logic_error);
    EXPECT_THROW(held.join(Container(vtr::DefaultCtor{}), "a", "b", joinDelegate("j")),
                 std::logic_error);
}

}  // namespace
