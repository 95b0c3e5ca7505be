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
#include "support/CountingPublicDelegate.h"
#include "support/Latch.h"
#include "support/PublicWorkloadFixture.h"
#include "support/RecordingItemDelegate.h"
#include "support/ScopedTransportBounds.h"
#include "vtr/Group.h"
#include "vtr/GroupManager.h"
#include "vtr/SubscribeManager.h"

namespace {

using vt::testing::RequestMatch;
using namespace vtr::delegate;

constexpr const char* kEnded = R"(error(400,"Client Error","Session has ended"))";
// Read by uploads on the transfer's thread: it outlives every case.
const std::string kUploadContent = "a line that never arrives";

template <typename E>
std::string errorLine(const E& error) {
    std::ostringstream line;
    line << "error(" << error.errorCode << ",\"" << error.reason << "\",\"" << error.message
         << "\")";
    return line.str();
}

// What a case reads of its asynchronous form's delegate.
struct Reports {
    std::function<bool()> waitForFirst;
    std::function<int()> count;
    std::function<std::string()> last;  // "success" or the error line
};

template <typename D>
Reports counted(const std::shared_ptr<CountingPublicDelegate<D>>& d) {
    return {[d] { return d->waitForReport(); }, [d] { return d->reports(); },
            [d] { return d->succeeded() ? std::string("success") : errorLine(d->error().error); }};
}

Reports recorded(const std::shared_ptr<RecordingItemDelegate>& d) {
    return {[d] { return d->waitFor(1); }, [d] { return static_cast<int>(d->count()); },
            [d] { return d->last().rfind("success", 0) == 0 ? "success" : d->last(); }};
}

template <typename D>
std::shared_ptr<CountingPublicDelegate<D>> counting() {
    return std::make_shared<CountingPublicDelegate<D>>();
}

// What a waiting form returned: "success" or the error it filled in.
template <typename Result, typename ErrorInfo>
std::string returned(const Result& result, const ErrorInfo& error) {
    return result ? std::string("success") : errorLine(error.error);
}

// Handles the cases work on, taken before the request goes out. None of them keeps the
// session alive: the session's own handle is the last.
struct Handles {
    vtr::Container trips{vtr::DefaultCtor{}};
    vtr::Container orders{vtr::DefaultCtor{}};
    vtr::Container people{vtr::DefaultCtor{}};
    vtr::Object plan{vtr::DefaultCtor{}};
    vtr::Group walkers{vtr::DefaultCtor{}};
    vtr::SubscribeManager subscriptions{vtr::DefaultCtor{}};
    std::string downloadPath;
    std::string uploadPath;
    std::uint64_t homeId = 0;
    std::uint64_t bobId = 0;
    std::uint64_t annId = 0;
    std::uint64_t tripsShareId = 0;
};

class PublicSessionEndTest;

struct Case {
    const char* name;
    // When the request reports: at the session's end, or only once its reply has come.
    enum When { AtTheEnd, AfterTheReply } when;
    const char* report;
    std::function<RequestMatch(const Handles&)> held;
    // Starts the asynchronous form; for the log-in it replaces the session.
    std::function<Reports(PublicSessionEndTest&, Handles&)> async;
    // Runs the error-returning form (on a thread of the test's own). Null for the log-in,
    // whose waiting form holds the only handle of its session itself.
    std::function<std::string(Handles&)> sync;
};

enum class End { DropLastHandle, TerminateThenDrop };
enum class Form { Async, Waiting };

struct Param {
    const Case* c;
    End end;
    Form form;
};

std::string nameOf(const Param& p) {
    return std::string(p.c->name) + (p.end == End::DropLastHandle ? "_Dropped" : "_Terminated") +
           (p.form == Form::Async ? "_Delegate" : "_Waiting");
}

void PrintTo(const Param& p, std::ostream* out) { *out << nameOf(p); }

class PublicSessionEndTest : public PublicWorkloadTest,
                             public ::testing::WithParamInterface<Param> {
public:
    vtr::Vantrel& theSession() { return session(); }

protected:
    Handles handles() {
        Handles h;
        // Two folders whose documents pair up, for a join: orders by "owner", people by "id".
        const auto orders = model().addContainer(homeId(), "orders");
        model().addDocument(orders, {"o7.txt", "text/plain", 0, {{"owner", {"7", false}}}});
        const auto people = model().addContainer(homeId(), "people");
        model().addDocument(people, {"p7.txt", "text/plain", 0, {{"id", {"7", false}}}});
        h.trips = containerIn(home(), "Trips");
        h.orders = containerIn(home(), "orders");
        h.people = containerIn(home(), "people");
        h.plan = objectIn(h.trips, "plan.txt");
        for (const vtr::Group& group : session().groupManager().listGroups()) {
            if (group && group.name() == "Walkers") h.walkers = group;
        }
        h.subscriptions = session().subscribeManager();
        h.downloadPath = localFile("plan.txt");
        h.uploadPath = localFile("up.txt");
        writeFile(h.uploadPath, kUploadContent);
        h.homeId = homeId();
        h.bobId = bobId();
        h.annId = userId();
        h.tripsShareId = tripsShareId();
        return h;
    }
};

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

RequestMatch uploads(const Handles& h) {
    return RequestMatch::rest("POST", "/v1/documents/" + std::to_string(h.trips.id()) + "/");
}

const Case kCases[] = {
    // A log-in keeps its session alive until it is answered (its delegate is to receive the
    // session), so dropping the handle does not end the session.
    {"LogIn", Case::AfterTheReply, "success",
     [](const Handles&) { return RequestMatch::soap("login"); },
     [](PublicSessionEndTest& t, Handles&) {
         auto d = counting<LogInDelegate>();
         t.theSession() = vtr::Vantrel::logIn("ann", "secret", "acme", d);
         return counted(d);
     },
     nullptr},
    {"Query", Case::AtTheEnd, kEnded,
     [](const Handles& h) { return RequestMatch::rest("GET", folderPath(h.trips.id())); },
     [](PublicSessionEndTest&, Handles& h) {
         auto d = counting<QueryDelegate>();
         vtr::Filter fresh;
         fresh.setByPassCache(true);
         h.trips.query(fresh, d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Filter fresh;
         fresh.setByPassCache(true);
         vtr::Container::QueryJoinError error;
         const vtr::QueryResult result = h.trips.query(fresh, error).getQueryResult();
         return error ? errorLine(error.error) : std::string("success");
     }},
    // The join's own lookup in people, after the listing of orders.
    {"Join", Case::AtTheEnd, kEnded,
     [](const Handles& h) {
         return RequestMatch::soap("queryFolder",
                                   "<folder id='" + std::to_string(h.people.id()) + "'");
     },
     [](PublicSessionEndTest&, Handles& h) {
         auto listed = counting<QueryDelegate>();
         vtr::QueryChain chain = h.orders.query(listed);
         EXPECT_TRUE(listed->waitForReport());
         auto d = counting<JoinDelegate>();
         chain.join(h.people, "owner", "id", d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Container::QueryJoinError error;
         const vtr::QueryResult joined =
             h.orders.query(error).join(h.people, "owner", "id").getQueryResult();
         return error ? errorLine(error.error) : std::string("success");
     }},
    {"Create", Case::AtTheEnd, kEnded, [](const Handles&) { return RequestMatch::soap("newFolder"); },
     [](PublicSessionEndTest&, Handles& h) {
         auto d = counting<CreateContainerDelegate>();
         h.trips.createContainer("days", d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Container::CreateContainerError error;
         return returned(h.trips.createContainer("days", error), error);
     }},
    {"Upload", Case::AtTheEnd, kEnded, uploads,
     [](PublicSessionEndTest&, Handles& h) {
         auto d = std::make_shared<RecordingItemDelegate>();
         h.trips.upload(h.uploadPath, d);
         return recorded(d);
     },
     [](Handles& h) {
         vtr::Container::UploadError error;
         return returned(h.trips.upload(h.uploadPath, error), error);
     }},
    // The transfer reads the caller's buffer until its exchange ends, and the report tells
    // the caller that the buffer is free: it waits for the reply (or the exchange's deadline).
    {"UploadFromMemory", Case::AfterTheReply, kEnded, uploads,
     [](PublicSessionEndTest&, Handles& h) {
         auto d = std::make_shared<RecordingItemDelegate>();
         h.trips.upload("up.txt", kUploadContent.size(), kUploadContent.data(), d);
         return recorded(d);
     },
     [](Handles& h) {
         vtr::Container::UploadError error;
         return returned(
             h.trips.upload("up.txt", kUploadContent.size(), kUploadContent.data(), error),
             error);
     }},
    {"Download", Case::AtTheEnd, kEnded,
     [](const Handles&) {
         RequestMatch content = RequestMatch::rest("GET", "/v1/documents/");
         content.pathIsPrefix = true;
         return content;
     },
     [](PublicSessionEndTest&, Handles& h) {
         auto d = std::make_shared<RecordingItemDelegate>();
         h.plan.download(h.downloadPath, d);
         return recorded(d);
     },
     [](Handles& h) {
         vtr::Object::DownloadError error;
         return returned(h.plan.download(h.downloadPath, error), error);
     }},
    {"KeyValues", Case::AtTheEnd, kEnded, [](const Handles&) { return RequestMatch::soap("saveMetadata"); },
     [](PublicSessionEndTest&, Handles& h) {
         auto d = counting<UpdateKeyValuesDelegate>();
         h.plan.updateKeyValues({{"mood", {"sunny", false}}}, d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Object::UpdateKeyValuesError error;
         return returned(h.plan.updateKeyValues({{"mood", {"sunny", false}}}, error), error);
     }},
    {"Move", Case::AtTheEnd, kEnded, [](const Handles&) { return RequestMatch::soap("moveDocument"); },
     [](PublicSessionEndTest&, Handles& h) {
         auto d = counting<object::MoveDelegate>();
         h.plan.move(h.homeId, d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Object::MoveError error;
         return returned(h.plan.move(h.homeId, error), error);
     }},
    {"Rename", Case::AtTheEnd, kEnded, [](const Handles&) { return RequestMatch::soap("renameDocument"); },
     [](PublicSessionEndTest&, Handles& h) {
         auto d = counting<object::RenameDelegate>();
         h.plan.rename("route.txt", d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Object::RenameError error;
         return returned(h.plan.rename("route.txt", error), error);
     }},
    {"Remove", Case::AtTheEnd, kEnded, [](const Handles&) { return RequestMatch::soap("deleteDocument"); },
     [](PublicSessionEndTest&, Handles& h) {
         auto d = counting<object::RemoveDelegate>();
         h.plan.remove(d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Object::RemoveError error;
         return returned(h.plan.remove(error), error);
     }},
    {"AccessList", Case::AtTheEnd, kEnded, [](const Handles&) { return RequestMatch::soap("setDocumentACL"); },
     [](PublicSessionEndTest&, Handles& h) {
         auto d = counting<AclDelegate>();
         h.plan.setAcl({{h.bobId, {vtr::Permissions::Read, vtr::AclScope::User}}}, d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Object::SetAclError error;
         return returned(
             h.plan.setAcl({{h.bobId, {vtr::Permissions::Read, vtr::AclScope::User}}}, error),
             error);
     }},
    {"Share", Case::AtTheEnd, kEnded, [](const Handles&) { return RequestMatch::soap("createShare"); },
     [](PublicSessionEndTest&, Handles& h) {
         auto d = counting<ShareDelegate>();
         h.trips.share(h.bobId, "for bob", d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Container::ShareError error;
         return returned(h.trips.share(h.bobId, "for bob", error), error);
     }},
    {"Publish", Case::AtTheEnd, kEnded,
     [](const Handles& h) {
         return RequestMatch::rest("POST", "/v1/users/" + std::to_string(h.annId) + "/webshares");
     },
     [](PublicSessionEndTest&, Handles& h) {
         auto d = counting<PublishDelegate>();
         h.plan.publish(vtr::PublishAccess::Read, vtr::PublishVisibility::Public, "the plan",
                        "pw", d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Object::PublishError error;
         return returned(h.plan.publish(vtr::PublishAccess::Read, vtr::PublishVisibility::Public,
                                        "the plan", "pw", error),
                         error);
     }},
    {"Subscribe", Case::AtTheEnd, kEnded,
     [](const Handles& h) {
         return RequestMatch::rest("POST", "/v1/users/" + std::to_string(h.annId) + "/favorites");
     },
     [](PublicSessionEndTest&, Handles& h) {
         auto d = counting<SubscribeDelegate>();
         h.subscriptions.subscribe(h.annId, "ann", h.tripsShareId, "Trips", "pw", "mine", d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::SubscribeManager::SubscribeError error;
         return returned(h.subscriptions.subscribe(h.annId, "ann", h.tripsShareId, "Trips", "pw",
                                                   "mine", error),
                         error);
     }},
    {"Group", Case::AtTheEnd, kEnded, [](const Handles&) { return RequestMatch::soap("createGroup"); },
     [](PublicSessionEndTest&, Handles& h) {
         auto d = counting<CreateGroupDelegate>();
         h.walkers.createGroup("Runners", "ann", vtr::Visibility::Public, d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Group::CreateGroupError error;
         return returned(
             h.walkers.createGroup("Runners", "ann", vtr::Visibility::Public, error), error);
     }},
};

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
    const Case& c = *GetParam().c;
    Handles h = handles();
    ASSERT_TRUE(h.walkers);
    settle();  // the requests of the log-in and of the listings above are all answered
    const ScopedTransportBounds bounds(patient());
    auto held = service().hold(c.held(h));
    const std::size_t before = service().requestCount();

    Reports reports;
    std::promise<std::string> waited;
    std::future<std::string> waitedResult = waited.get_future();
    std::thread caller;
    if (GetParam().form == Form::Async) {
        reports = c.async(*this, h);
    } else {
        caller = std::thread([&] { waited.set_value(c.sync(h)); });
    }
    const bool sent = held->waitForHeld(1, Latch::kGenerousTimeout);
    EXPECT_TRUE(sent) << "the request never reached the service; it sent "
                      << sentSince(service(), before);

    if (GetParam().end == End::TerminateThenDrop) session().terminate();
    session() = vtr::Vantrel(vtr::DefaultCtor{});
    if (c.when == Case::AfterTheReply) held->release();

    if (GetParam().form == Form::Async) {
        const bool reported = reports.waitForFirst();
        if (!reported) held->release();
        ASSERT_TRUE(reported) << "no report";
        EXPECT_EQ(reports.last(), c.report);
    } else {
        const bool back =
            waitedResult.wait_for(Latch::kGenerousTimeout) == std::future_status::ready;
        if (!back) held->release();  // lets the caller go: the case fails rather than hangs
        caller.join();
        ASSERT_TRUE(back) << "the waiting form did not return";
        EXPECT_EQ(waitedResult.get(), c.report);
    }

    // The late reply is dropped: no second report, nothing reaches the ended session.
    held->release();
    settle();
    if (GetParam().form == Form::Async) {
        EXPECT_EQ(reports.count(), 1);
    }
}

std::vector<Param> params() {
    std::vector<Param> all;
    for (const Case& c : kCases) {
        for (End end : {End::DropLastHandle, End::TerminateThenDrop}) {
            all.push_back({&c, end, Form::Async});
            if (c.sync) all.push_back({&c, end, Form::Waiting});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Families, PublicSessionEndTest, ::testing::ValuesIn(params()),
    [](const auto& info) { return nameOf(info.param); });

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
    EXPECT_EQ(countOf(child.output, std::string("report: query ") + kEnded), 1u) << child.output;
    EXPECT_EQ(countOf(child.output, std::string("report: create ") + kEnded), 1u) << child.output;
}

}  // namespace
