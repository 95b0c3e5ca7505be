// A process that lives long, as an application does: several sessions at once, listeners that
// take their time, objects that use a session while the process exits, a service that
// restarts underneath. Each session hears its own changes at its own pace, the process ends
// whatever runs when it exits, and a restarted service can be used again.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "model/StorageModel.h"
#include "push/PushMessages.h"
#include "push/PushPorts.h"
#include "support/ChildRun.h"
#include "support/FreshProcess.h"
#include "support/Latch.h"
#include "support/PublicOperationFamilies.h"
#include "support/PublicWorkloadFixture.h"
#include "support/RecordingSessionDelegates.h"
#include "vtr/Container.h"
#include "vtr/Filter.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"
#include "vtr/Vantrel.h"

namespace long_running_test {

using vt::testing::LocalService;
using vt::testing::PushMessages;
using vt::testing::RequestMatch;
using Lines = std::vector<std::string>;

std::string added(std::uint64_t id, std::uint64_t folderId, const std::string& name) {
    return PushMessages::documentChange("addEntry", false, "theirs", id, folderId, name);
}

// Hears an addition, then waits until `other` has heard a change before it returns: an
// application's listener that waits for something only another session can hear.
class WaitingListener : public RecordingListener {
public:
    explicit WaitingListener(const RecordingListener& other) : other_(other) {}

    void onRemoteObjectAdded(vtr::Object&& object) override {
        inside.countDown();
        otherHeard = other_.waitForEvents(1);
        RecordingListener::onRemoteObjectAdded(std::move(object));
    }

    Latch inside;
    std::atomic<bool> otherHeard{false};

private:
    const RecordingListener& other_;
};

class PublicLongRunningTest : public PublicWorkloadTest {
protected:
    // Logs `user` in and returns the session with the numbers of the ports it opened.
    vtr::Vantrel logInAnother(const std::string& user, const std::string& password,
                              std::vector<std::uint64_t>& itsPorts) {
        const std::uint64_t before = ports().lastPort();
        vtr::Vantrel::LogInError error;
        vtr::Vantrel other = vtr::Vantrel::logIn(user, password, kTenant, error);
        EXPECT_TRUE(other) << "the log-in failed: " << error;
        for (std::uint64_t port = before + 1; port <= ports().lastPort(); ++port) itsPorts.push_back(port);
        EXPECT_FALSE(itsPorts.empty()) << "the session listens on no port";
        return other;
    }
};

// Two sessions of two users: the first one's listener waits inside until the second session
// has heard a change. The second session's change is told at once on its own port's thread;
// it does not wait behind the first session's listener (which would then wait for ever).
TEST_F(PublicLongRunningTest, ASlowListenerHoldsBackOnlyItsOwnSession) {
    auto bobHears = std::make_shared<RecordingListener>();
    auto annWaits = std::make_shared<WaitingListener>(*bobHears);
    session().addListener(annWaits);
    std::vector<std::uint64_t> bobPorts;
    vtr::Vantrel bob = logInAnother(kBob, kBobPassword, bobPorts);
    ASSERT_TRUE(bob);
    bob.addListener(bobHears);
    const std::uint64_t bobHome = model().user(kBob)->homeFolderId;

    ports().push(1, {added(880001, homeId(), "for-ann.txt")});
    ASSERT_TRUE(annWaits->inside.wait());
    for (const std::uint64_t port : bobPorts) ports().push(port, {added(880002, bobHome, "for-bob.txt")});

    EXPECT_TRUE(bobHears->waitForEvents(1)) << "the other session's change waits behind this listener";
    ASSERT_TRUE(annWaits->waitForEvents(1));
    EXPECT_TRUE(annWaits->otherHeard);
    EXPECT_EQ(bobHears->events(), Lines{"objectAdded for-bob.txt"});
    EXPECT_EQ(annWaits->events(), Lines{"objectAdded for-ann.txt"});
}

// A second session of the same user hears the changes made while it listens, once, and not
// what the first session's port still had to tell of the time before it logged in.
TEST_F(PublicLongRunningTest, ANewSessionHearsOnlyTheChangesMadeWhileItListens) {
    auto first = std::make_shared<RecordingListener>();
    session().addListener(first);
    std::vector<std::uint64_t> laterPorts;
    vtr::Vantrel later = logInAnother(kUser, kPassword, laterPorts);
    ASSERT_TRUE(later);
    auto second = std::make_shared<RecordingListener>();
    later.addListener(second);
    for (const std::uint64_t port : laterPorts) ASSERT_TRUE(ports().waitForPolls(port, 1, Latch::kGenerousTimeout));

    // Made before the second session listened: only the first session's port tells of it.
    ports().push(1, {added(880001, homeId(), "before.txt")});
    ASSERT_TRUE(first->waitForEvents(1));
    ports().pushToAll({added(880002, homeId(), "after.txt")});
    ASSERT_TRUE(first->waitForEvents(2));
    ASSERT_TRUE(second->waitForEvents(1));
    for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
        ASSERT_TRUE(ports().waitForAnswersTaken(port, Latch::kGenerousTimeout));
    }

    EXPECT_EQ(first->events(), (Lines{"objectAdded before.txt", "objectAdded after.txt"}));
    EXPECT_EQ(second->events(), Lines{"objectAdded after.txt"});
}

// --- A restarted service --------------------------------------------------------------------

struct RestartableService {
    explicit RestartableService(std::unique_ptr<LocalService> started) : service(std::move(started)) {
        model = vt::testing::StorageModel::attach(*service);
        model->addTenant("acme");
        model->addUser("acme", "ann", "secret", "Ann", "Lee");
    }
    std::unique_ptr<LocalService> service;
    std::shared_ptr<vt::testing::StorageModel> model;
};

std::string listingOutcome(vtr::Vantrel& session) {
    vtr::Filter fresh;
    fresh.setByPassCache(true);
    vtr::Container::QueryJoinError error;
    const vtr::QueryResult listed = session.account().rootContainer().query(fresh, error).getQueryResult();
    return error ? errorLine(error.error) : std::string("success");
}

// A service that restarts hands out a new challenge. The session's next request, refused
// with it, goes once more with the challenge fetched again; so does a new log-in. A refusal
// that offers the challenge the request went with (a wrong password) is reported at once, and
// a request refused again after the fetch is reported, sent no more than twice.
TEST(PublicServiceRestart, TheSessionAndNewLogInsWorkAgainOnceTheServiceIsBack) {
    // The process keeps the challenge of each address: the first service of this test must
    // be the first one it meets there.
    if (vt::testing::rerunInFreshProcess()) return;
    const std::string address = vt::testing::uniqueLoopbackAddress(1);
    auto running = std::make_unique<RestartableService>(std::make_unique<LocalService>(address));
    ConnectionFactory::getInstance().setHost(address);
    vtr::Vantrel::LogInError error;
    vtr::Vantrel session = vtr::Vantrel::logIn("ann", "secret", "acme", error);
    ASSERT_TRUE(session) << error;
    ASSERT_EQ(listingOutcome(session), "success");

    const auto restart = [&] {
        running.reset();
        running = std::make_unique<RestartableService>(
            std::make_unique<LocalService>(address, LocalService::Restarted{}));
    };
    restart();
    EXPECT_EQ(listingOutcome(session), "success");
    vtr::Vantrel::LogInError againError;
    vtr::Vantrel again = vtr::Vantrel::logIn("ann", "secret", "acme", againError);
    EXPECT_TRUE(again) << againError;

    const RequestMatch logIns = RequestMatch::soap("login");
    running->service->clearLog();
    vtr::Vantrel::LogInError wrongError;
    EXPECT_FALSE(vtr::Vantrel::logIn("ann", "wrong", "acme", wrongError));
    EXPECT_EQ(wrongError.error.errorCode, 401) << wrongError;
    EXPECT_EQ(running->service->requestCount(logIns), 1u);

    restart();
    vt::testing::Reply refusal{401, ""};
    refusal.headers.emplace_back("WWW-Authenticate", "Digest " + running->service->challengeParameters());
    running->service->failWith(logIns, refusal);
    vtr::Vantrel::LogInError refusedError;
    EXPECT_FALSE(vtr::Vantrel::logIn("ann", "secret", "acme", refusedError));
    EXPECT_EQ(refusedError.error.errorCode, 401) << refusedError;
    EXPECT_EQ(running->service->requestCount(logIns), 2u);
}

// --- Process exit ---------------------------------------------------------------------------

constexpr const char* kExitChild = "VT_LONG_RUNNING_EXIT_CHILD";

// Each line in one write: at exit no lock or stream of ours may be left to rely on.
void print(const std::string& what) {
    const std::string line = what + "\n";
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, line.data(), line.size());
}

// A service of the child's own, made before anything of the library so that it ends after it.
struct ChildService {
    ChildService() : service(vt::testing::uniqueLoopbackAddress(2)) {
        model = vt::testing::StorageModel::attach(service);
        model->addTenant("acme");
        model->addUser("acme", "ann", "secret", "Ann", "Lee");
        ports = std::make_unique<vt::testing::PushPorts>(service);
        ConnectionFactory::getInstance().setHost(service.address());
    }
    LocalService service;
    std::shared_ptr<vt::testing::StorageModel> model;
    std::unique_ptr<vt::testing::PushPorts> ports;
};

// An application's object made before the first log-in, so that it ends after the library
// has shut down at exit, and uses the session on its way out.
struct ListsAtItsEnd {
    vtr::Vantrel session{vtr::DefaultCtor{}};
    ~ListsAtItsEnd() {
        if (session) print("late listing: " + listingOutcome(session));
    }
};

// Run only as the child of the case below.
TEST(PublicLongRunningExitChild, ACallMadeAfterTheLibraryShutDown) {
    if (std::getenv(kExitChild) == nullptr) GTEST_SKIP() << "runs as a child process only";
    static ChildService child;
    static ListsAtItsEnd late;
    late.session = vtr::Vantrel::logIn("ann", "secret", "acme");
    print("logged in");
}

TEST(PublicLongRunningExit, ACallMadeAfterTheLibraryShutDownReportsAndTheProcessEnds) {
    const vt::testing::ChildRun child =
        vt::testing::runChild("PublicLongRunningExitChild.ACallMadeAfterTheLibraryShutDown", kExitChild);
    ASSERT_TRUE(child.ended) << "the process did not end:\n" << child.output;
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.output;
    EXPECT_NE(child.output.find("logged in"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("late listing: error("), std::string::npos) << child.output;
}

// Ends the process from inside the listener, on the listener's thread.
class ExitingListener : public RecordingListener {
public:
    void onRemoteObjectAdded(vtr::Object&&) override {
        print("listener exits");
        std::exit(0);
    }
};

// Run only as the child of the case below.
TEST(PublicLongRunningExitChild, ExitInsideAListener) {
    if (std::getenv(kExitChild) == nullptr) GTEST_SKIP() << "runs as a child process only";
    static ChildService child;
    static vtr::Vantrel session = vtr::Vantrel::logIn("ann", "secret", "acme");
    session.addListener(std::make_shared<ExitingListener>());
    const std::uint64_t home = child.model->user("ann")->homeFolderId;
    child.ports->push(child.ports->lastPort(), {added(880001, home, "last.txt")});
    // The listener ends the process; this thread only waits for it.
    for (;;) ::pause();
}

TEST(PublicLongRunningExit, ExitInsideAListenerEndsTheProcess) {
    const vt::testing::ChildRun child =
        vt::testing::runChild("PublicLongRunningExitChild.ExitInsideAListener", kExitChild);
    ASSERT_TRUE(child.ended) << "the process did not end:\n" << child.output;
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.output;
    EXPECT_NE(child.output.find("listener exits"), std::string::npos) << child.output;
}

}  // namespace long_running_test
