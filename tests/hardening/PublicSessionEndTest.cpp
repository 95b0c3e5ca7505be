// The session ends while the service still holds the reply of a request, for every family of
// public operations, in two ways: the last session handle is dropped, or terminate() is called
// and then the last handle dropped. Each request still out ends in exactly one report: the
// asynchronous form's delegate hears it once, and a waiting form on another thread returns
// with it. All but the log-in report at the end, before their reply comes: "Session has ended",
// or for an upload whose last byte went out, that the outcome is unknown; the log-in waits for
// its exchange by design and says why in its row. The late reply is then let through and must
// be dropped: no second report, and nothing touches the ended session (the address sanitizer
// runs these cases in CI). At the end, a process that ends with its session's requests
// unanswered must end, each request reporting once on the way.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "events/RemoteEventManager.h"
#include "model/GroupEndpoints.h"
#include "model/StorageModel.h"
#include "push/PushMessages.h"
#include "support/ChildRun.h"
#include "support/CountingPublicDelegate.h"
#include "support/Latch.h"
#include "support/PublicOperationFamilies.h"
#include "support/RecordingSessionDelegates.h"
#include "support/ScopedTransportBounds.h"
#include "support/SessionEndReports.h"
#include "support/WaitBounds.h"
#include "vtr/Container.h"
#include "vtr/Filter.h"
#include "vtr/GroupFilter.h"
#include "vtr/GroupManager.h"
#include "vtr/GroupQueryResult.h"

namespace {

using vt::testing::RequestMatch;
using namespace vtr::delegate;

constexpr const char* kSessionEnded = R"(error(400,"Client Error","Session has ended"))";
using session_end::kOutcomeUnknown;

// How each family's request ends when its session ends under it.
struct Ending {
    const char* family;
    // When the request reports: at the session's end, or only once its reply has come.
    enum When { AtTheEnd, AfterTheReply } when;
    const char* report;
    // The other report a row may give, or null. The service logs an upload on its head, and
    // whether the few bytes of its body followed before the end is not the test's to decide.
    const char* orReport;
    // Whether the error-returning form runs too: the log-in's holds the only handle of its
    // session itself, so there is no other handle to drop.
    bool waiting;
};

const Ending kEndings[] = {
    // A log-in keeps its session alive until it is answered (its delegate is to receive the
    // session), so dropping the handle does not end the session.
    {"LogIn", Ending::AfterTheReply, "success", nullptr, false},
    {"Query", Ending::AtTheEnd, kSessionEnded, nullptr, true},
    {"Join", Ending::AtTheEnd, kSessionEnded, nullptr, true},
    {"Create", Ending::AtTheEnd, kSessionEnded, nullptr, true},
    // The end stops a transfer at once; the report of an upload from memory, which tells the
    // caller that the buffer is free, comes once the transfer has let go of it.
    {"Upload", Ending::AtTheEnd, kSessionEnded, kOutcomeUnknown, true},
    {"UploadFromMemory", Ending::AtTheEnd, kSessionEnded, kOutcomeUnknown, true},
    {"Download", Ending::AtTheEnd, kSessionEnded, nullptr, true},
    {"KeyValues", Ending::AtTheEnd, kSessionEnded, nullptr, true},
    {"Move", Ending::AtTheEnd, kSessionEnded, nullptr, true},
    {"Rename", Ending::AtTheEnd, kSessionEnded, nullptr, true},
    {"Remove", Ending::AtTheEnd, kSessionEnded, nullptr, true},
    {"AccessList", Ending::AtTheEnd, kSessionEnded, nullptr, true},
    {"Share", Ending::AtTheEnd, kSessionEnded, nullptr, true},
    {"Publish", Ending::AtTheEnd, kSessionEnded, nullptr, true},
    {"Subscribe", Ending::AtTheEnd, kSessionEnded, nullptr, true},
    {"Group", Ending::AtTheEnd, kSessionEnded, nullptr, true},
};

enum class End { DropLastHandle, TerminateThenDrop };
enum class EndForm { Async, Waiting };

struct EndCase {
    const PublicOperationFamily* family;
    const Ending* ending;
    End end;
    EndForm form;
};

std::string nameOfEndCase(const EndCase& p) {
    return std::string(p.family->name) +
           (p.end == End::DropLastHandle ? "_Dropped" : "_Terminated") +
           (p.form == EndForm::Async ? "_Delegate" : "_Waiting");
}

void PrintTo(const EndCase& p, std::ostream* out) { *out << nameOfEndCase(p); }

class PublicSessionEndTest : public PublicOperationsTest,
                             public ::testing::WithParamInterface<EndCase> {};

// The requests logged after the first `count`, by SOAP action or method and path.
std::string sentSince(const vt::testing::LocalService& service, std::size_t count) {
    std::string names;
    const auto requests = service.requests();
    for (std::size_t i = count; i < requests.size(); ++i) {
        const auto& r = requests[i];
        names += (r.soapAction().empty() ? r.method + " " + r.uri : r.soapAction()) + "; ";
    }
    return names.empty() ? "nothing" : names;
}

void expectReport(const std::string& report, const Ending& ending) {
    if (ending.orReport != nullptr && report == ending.orReport) return;
    EXPECT_EQ(report, ending.report);
}

std::string folderPath(std::uint64_t id) { return "/v1/folders/" + std::to_string(id) + "/"; }

TransportBounds patient() { return ScopedTransportBounds::patient(); }

// Whether the client has closed the connection of every request the service holds (at least
// one): the service's end of each has had the client's end of the stream.
bool heldConnectionsClosed(const vt::testing::LocalService& service) {
    std::size_t held = 0;
    for (const std::string& request : service.inFlightRequests()) {
        if (request.find("by a script") == std::string::npos) continue;
        ++held;
        if (request.find("service end: CLOSE_WAIT") == std::string::npos &&
            request.find("service end: gone") == std::string::npos) {
            return false;
        }
    }
    return held != 0;
}

std::string inFlight(const vt::testing::LocalService& service) {
    std::string lines;
    for (const std::string& request : service.inFlightRequests()) lines += "\n  " + request;
    return lines;
}

TEST_P(PublicSessionEndTest, ARequestOutWhenTheSessionEndsReportsOnceAndItsReplyIsDropped) {
    const PublicOperationFamily& family = *GetParam().family;
    const Ending& ending = *GetParam().ending;
    OperationHandles h = handles();
    ASSERT_TRUE(h.walkers);
    settle();  // the requests of the log-in and of the listings above are all answered
    const ScopedTransportBounds bounds(patient());
    auto held = service().hold(family.match(h));
    const std::size_t before = service().requestCount();

    DelegateReports reports;
    std::promise<std::string> waited;
    std::future<std::string> waitedResult = waited.get_future();
    std::thread caller;
    if (GetParam().form == EndForm::Async) {
        reports = family.delegate(h);
    } else {
        caller = std::thread([&] { waited.set_value(family.returning(h)); });
    }
    const bool sent = held->waitForHeld(1, Latch::kGenerousTimeout);
    EXPECT_TRUE(sent) << "the request never reached the service; it sent "
                      << sentSince(service(), before);

    if (GetParam().end == End::TerminateThenDrop) session().terminate();
    session() = vtr::Vantrel(vtr::DefaultCtor{});
    if (ending.when == Ending::AfterTheReply) held->release();

    if (GetParam().form == EndForm::Async) {
        const bool reported = reports.waitForFirst();
        if (!reported) held->release();
        ASSERT_TRUE(reported) << "no report";
        expectReport(reports.last(), ending);
    } else {
        const bool back =
            waitedResult.wait_for(Latch::kGenerousTimeout) == std::future_status::ready;
        if (!back) held->release();  // lets the caller go: the case fails rather than hangs
        caller.join();
        ASSERT_TRUE(back) << "the waiting form did not return";
        expectReport(waitedResult.get(), ending);
    }

    // The session's end closed the request's connection, the report being made: nobody reads
    // its reply, and it is never sent again.
    if (ending.when == Ending::AtTheEnd) {
        EXPECT_TRUE(vt::testing::eventually([this] { return heldConnectionsClosed(service()); }))
            << "a request the service holds still has its connection open:" << inFlight(service());
    }

    // The late reply is dropped: no second report, nothing reaches the ended session.
    held->release();
    settle();
    if (GetParam().form == EndForm::Async) {
        EXPECT_EQ(reports.count(), 1);
    }
}

std::vector<EndCase> endCases() {
    std::vector<EndCase> all;
    for (const PublicOperationFamily& family : publicOperationFamilies()) {
        const Ending* ending = nullptr;
        for (const Ending& e : kEndings) {
            if (family.name == std::string(e.family)) ending = &e;
        }
        if (ending == nullptr) {
            ADD_FAILURE() << "no ending for the family " << family.name;
            continue;
        }
        for (End end : {End::DropLastHandle, End::TerminateThenDrop}) {
            all.push_back({&family, ending, end, EndForm::Async});
            if (ending->waiting) all.push_back({&family, ending, end, EndForm::Waiting});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Families, PublicSessionEndTest, ::testing::ValuesIn(endCases()),
    [](const auto& info) { return nameOfEndCase(info.param); });

// --- Answers that change the session's own state -------------------------------------------

// Answers that do more than report: a group search and a join make group objects (whose
// folders the hub caches, and a joined group's drive it listens to), a walk of the share
// manager fans out into further requests, and a pushed change updates the cache and reaches
// the listeners. The session's last handle goes while the service holds the answer, which is
// then let through: the request reports once (a pushed change held back is never heard), and
// nothing of the ended session keeps polling for changes.
struct RaceScene {
    vtr::Vantrel* session = nullptr;
    vt::testing::PushPorts* ports = nullptr;
    vtr::Container trips{vtr::DefaultCtor{}};
    vtr::Group joinable{vtr::DefaultCtor{}};
    std::uint64_t homeId = 0;
    std::uint64_t bobId = 0;
};

struct Race {
    const char* name;
    std::function<RequestMatch(const RaceScene&)> held;
    // Starts the request (or, for a pushed change, lets one change through first and sends
    // the next poll into the hold).
    std::function<DelegateReports(RaceScene&)> start;
    const char* report;  // the one report, or the one change heard before the end
};

const Race kRaces[] = {
    {"GroupSearch", [](const RaceScene&) { return RequestMatch::soap("queryGroupDB"); },
     [](RaceScene& s) {
         auto d = std::make_shared<CountingPublicDelegate<SearchGroupsDelegate>>();
         s.session->groupManager().searchGroups(vtr::GroupFilter().setQuery("Hikers").setCount(50),
                                                d, 0);
         return countedReports(d);
     },
     kEnded},
    {"GroupJoin", [](const RaceScene&) { return RequestMatch::soap("requestGroupMembership"); },
     [](RaceScene& s) {
         auto d = std::make_shared<CountingPublicDelegate<group::JoinDelegate>>();
         s.joinable.join("annie", vtr::Visibility::Private, "hello", d);
         return countedReports(d);
     },
     kEnded},
    // The walk's listing of its root, from which it would go on to every item below.
    {"ShareWalk",
     [](const RaceScene& s) { return RequestMatch::rest("GET", folderPath(s.trips.id())); },
     [](RaceScene& s) {
         auto d = std::make_shared<CountingPublicDelegate<AclDelegate>>();
         s.trips.setAcl({{s.bobId, {vtr::Permissions::Read, vtr::AclScope::User}}}, d);
         return countedReports(d);
     },
     kEnded},
    // The session's first port carries the changes; its next poll is held with a change
    // waiting for it.
    {"PushedChange", [](const RaceScene&) { return RequestMatch::rest("GET", "/push/1"); },
     [](RaceScene& s) {
         using vt::testing::PushMessages;
         auto listener = std::make_shared<RecordingListener>();
         s.session->addListener(listener);
         s.ports->push(1, {PushMessages::documentChange("addEntry", false, "", 7701, s.homeId,
                                                        "first.txt")});
         s.ports->push(1, {PushMessages::documentChange("addEntry", false, "", 7702, s.homeId,
                                                        "late.txt")});
         return DelegateReports{
             [listener] { return listener->waitForEvents(1); },
             [listener] { return static_cast<int>(listener->events().size()); },
             [listener] { return listener->events().back(); },
             {}};
     },
     "objectAdded first.txt"},
};

void PrintTo(const Race& race, std::ostream* out) { *out << race.name; }

class PublicSessionEndRaceTest : public PublicWorkloadTest,
                                 public ::testing::WithParamInterface<Race> {};

TEST_P(PublicSessionEndRaceTest, TheSessionEndsWhileTheAnswerIsHeld) {
    const Race& race = GetParam();
    RaceScene scene;
    scene.session = &session();
    scene.ports = &ports();
    scene.homeId = homeId();
    scene.bobId = bobId();
    scene.trips = containerIn(home(), "Trips");
    ASSERT_TRUE(scene.trips);
    // A group ann does not belong to, found by a search as an application finds it.
    vt::testing::GroupEndpoints::Group hikers;
    hikers.parentId = groups().group(walkersId())->parentId;
    hikers.name = "Hikers";
    hikers.ownerId = bobId();
    hikers.ownerAlias = kBob;
    hikers.application = "open";
    groups().addGroup(std::move(hikers));
    const vtr::GroupQueryResult found =
        session().groupManager().searchGroups(vtr::GroupFilter().setQuery("Hikers").setCount(50), 0);
    for (const vtr::Group& group : found.getGroupsSnapshot()) {
        if (group.name() == "Hikers") scene.joinable = group;
    }
    ASSERT_TRUE(scene.joinable);
    ASSERT_TRUE(ports().waitForPolls(1, 1, Latch::kGenerousTimeout));
    settle();
    const ScopedTransportBounds bounds(patient());

    auto held = service().hold(race.held(scene));
    const DelegateReports reports = race.start(scene);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout)) << "nothing reached the hold";
    session() = vtr::Vantrel(vtr::DefaultCtor{});

    const bool reported = reports.waitForFirst();
    held->release();
    ASSERT_TRUE(reported) << "no report";
    settle();
    EXPECT_TRUE(vt::testing::eventually([] {
        return NIMB::RemoteEventManager::getInstance().countActivePortListeners() == 0;
    })) << "the ended session still polls for changes";
    EXPECT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.last(), race.report);
}

INSTANTIATE_TEST_SUITE_P(Races, PublicSessionEndRaceTest, ::testing::ValuesIn(kRaces),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Process exit ---------------------------------------------------------------------------

constexpr const char* kExitChild = "VT_PUBLIC_SESSION_EXIT_CHILD";

// Writes each report as one line, in one write: at exit no lock or stream of ours may be
// left to rely on.
class PrintingDelegates : public CreateContainerDelegate, public QueryDelegate {
public:
    void onCreateContainerSuccess(vtr::Container&&) override { print("create success"); }
    void onCreateContainerError(Error&& e, vtr::util::Context&&) override {
        print("create " + errorLine(e));
    }
    void onQuerySuccess(vtr::QueryResult&&) override { print("query success"); }
    void onQueryError(QueryError&& e, vtr::util::Context&&) override {
        print("query " + errorLine(e));
    }

private:
    static void print(const std::string& what) {
        const std::string line = "report: " + what + "\n";
        [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, line.data(), line.size());
    }
};

// Run only as the child of the case below. A session kept for the life of the process (as an
// application may keep its one session) has two requests the service leaves unanswered when
// the process ends. The statics end in the reverse order of their making: the session first (it
// is made after the log-in has started the library's own), then the library, then the service.
TEST(PublicSessionExitChild, RequestsHeldWhenTheProcessEnds) {
    if (std::getenv(kExitChild) == nullptr) GTEST_SKIP() << "runs as a child process only";
    static vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress(2));
    static const std::shared_ptr<vt::testing::StorageModel> model =
        vt::testing::StorageModel::attach(service);
    model->addTenant("acme");
    model->addUser("acme", "ann", "secret", "Ann", "Lee");
    ConnectionFactory::getInstance().setHost(service.address());
    static vtr::Vantrel session = vtr::Vantrel::logIn("ann", "secret", "acme");
    const std::uint64_t homeId = model->user("ann")->homeFolderId;
    // Never answered (rather than held, which the service's end would let through to the
    // model while the process's statics go).
    const RequestMatch listing = RequestMatch::rest("GET", folderPath(homeId));
    const RequestMatch creation = RequestMatch::soap("newFolder");
    service.neverAnswer(listing);
    service.neverAnswer(creation);

    auto printing = std::make_shared<PrintingDelegates>();
    vtr::Container home = session.account().rootContainer();
    vtr::Filter fresh;
    fresh.setByPassCache(true);
    home.query(fresh, std::shared_ptr<QueryDelegate>(printing));
    home.createContainer("late", std::shared_ptr<CreateContainerDelegate>(printing));
    ASSERT_TRUE(service.waitForRequests(listing, 1, Latch::kGenerousTimeout));
    ASSERT_TRUE(service.waitForRequests(creation, 1, Latch::kGenerousTimeout));
    std::cout << "both held" << std::endl;
}

std::size_t countOf(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

// The process ends, without a hang, and each held request reports exactly once on the way.
TEST(PublicSessionExit, AProcessEndsWithItsSessionsRequestsHeldAndEachReportsOnce) {
    const vt::testing::ChildRun child =
        vt::testing::runChild("PublicSessionExitChild.RequestsHeldWhenTheProcessEnds", kExitChild);
    ASSERT_TRUE(child.ended) << "the process did not end:\n" << child.output;
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.output;
    EXPECT_EQ(countOf(child.output, "both held"), 1u) << child.output;
    EXPECT_EQ(countOf(child.output, "report: query "), 1u) << child.output;
    EXPECT_EQ(countOf(child.output, "report: create "), 1u) << child.output;
    EXPECT_EQ(countOf(child.output, std::string("report: query ") + kSessionEnded), 1u) << child.output;
    EXPECT_EQ(countOf(child.output, std::string("report: create ") + kSessionEnded), 1u) << child.output;
}

}  // namespace
