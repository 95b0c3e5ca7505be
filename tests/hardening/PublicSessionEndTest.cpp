// The session ends while the service still holds the reply of a request, for every family of
// public operations, in two ways: the last session handle is dropped, or terminate() is called
// and then the last handle dropped. Each request still out ends in exactly one report: the
// asynchronous form's delegate hears it once, and a waiting form on another thread returns
// with it. Most report "Session has ended" before their reply comes; the two that wait for
// their exchange by design say why in their row. The late reply is then let through and must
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
#include "model/StorageModel.h"
#include "support/ChildRun.h"
#include "support/Latch.h"
#include "support/PublicOperationFamilies.h"
#include "support/ScopedTransportBounds.h"
#include "vtr/Container.h"
#include "vtr/Filter.h"

namespace {

using vt::testing::RequestMatch;
using namespace vtr::delegate;

constexpr const char* kSessionEnded = R"(error(400,"Client Error","Session has ended"))";

// How each family's request ends when its session ends under it.
struct Ending {
    const char* family;
    // When the request reports: at the session's end, or only once its reply has come.
    enum When { AtTheEnd, AfterTheReply } when;
    const char* report;
    // Whether the error-returning form runs too: the log-in's holds the only handle of its
    // session itself, so there is no other handle to drop.
    bool waiting;
};

const Ending kEndings[] = {
    // A log-in keeps its session alive until it is answered (its delegate is to receive the
    // session), so dropping the handle does not end the session.
    {"LogIn", Ending::AfterTheReply, "success", false},
    {"Query", Ending::AtTheEnd, kSessionEnded, true},
    {"Join", Ending::AtTheEnd, kSessionEnded, true},
    {"Create", Ending::AtTheEnd, kSessionEnded, true},
    {"Upload", Ending::AtTheEnd, kSessionEnded, true},
    // The transfer reads the caller's buffer until its exchange ends, and the report tells
    // the caller that the buffer is free: it waits for the reply (or the exchange's deadline).
    {"UploadFromMemory", Ending::AfterTheReply, kSessionEnded, true},
    {"Download", Ending::AtTheEnd, kSessionEnded, true},
    {"KeyValues", Ending::AtTheEnd, kSessionEnded, true},
    {"Move", Ending::AtTheEnd, kSessionEnded, true},
    {"Rename", Ending::AtTheEnd, kSessionEnded, true},
    {"Remove", Ending::AtTheEnd, kSessionEnded, true},
    {"AccessList", Ending::AtTheEnd, kSessionEnded, true},
    {"Share", Ending::AtTheEnd, kSessionEnded, true},
    {"Publish", Ending::AtTheEnd, kSessionEnded, true},
    {"Subscribe", Ending::AtTheEnd, kSessionEnded, true},
    {"Group", Ending::AtTheEnd, kSessionEnded, true},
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

std::string folderPath(std::uint64_t id) { return "/v1/folders/" + std::to_string(id) + "/"; }

// Bounds far beyond the generous wait: a report that waited for the held exchange to give up
// would miss the wait and fail the case rather than pass it late.
TransportBounds patient() {
    using namespace std::chrono_literals;
    TransportBounds bounds;
    bounds.attempt = 10min;
    bounds.exchange = 10min;
    bounds.slowWindow = 10min;
    return bounds;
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
        EXPECT_EQ(reports.last(), ending.report);
    } else {
        const bool back =
            waitedResult.wait_for(Latch::kGenerousTimeout) == std::future_status::ready;
        if (!back) held->release();  // lets the caller go: the case fails rather than hangs
        caller.join();
        ASSERT_TRUE(back) << "the waiting form did not return";
        EXPECT_EQ(waitedResult.get(), ending.report);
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
