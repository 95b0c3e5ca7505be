#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Network/Connection.h"
#include "Network/ConnectionFactory.h"
#include "Network/ConnectionPool.h"
#include "events/PortPoll.h"
#include "events/RemoteEventManager.h"
#include "model/EndpointXml.h"
#include "push/PushMessages.h"
#include "push/PushPorts.h"
#include "support/ChildRun.h"
#include "support/FreshProcess.h"
#include "support/Latch.h"
#include "support/LocalServiceFixture.h"
#include "support/RecordingRemoteEvents.h"
#include "support/ScopedTransportBounds.h"
#include "support/WaitBounds.h"

namespace {

using NIMB::RemoteEventManager;
using vt::testing::EndpointXml;
using vt::testing::PushMessages;
using vt::testing::PushPorts;
using vt::testing::Reply;
using vt::testing::RequestMatch;
using Lines = std::vector<std::string>;

constexpr std::uint64_t kListeningUser = 7;
const std::chrono::milliseconds kGenerous = Latch::kGenerousTimeout;


Reply portsAnswer(const std::vector<std::string>& uris) {
    std::string content;
    for (const std::string& uri : uris) content += "<portURI>" + vt::testing::xmlEscaped(uri) + "</portURI>";
    return EndpointXml::soapAnswer("createPorts", content);
}

const RequestMatch kCreatePorts = RequestMatch::soap("createPorts");
// What a front answers in the service's place while it is down: 200 and a page of its own.
const Reply kFrontPage{200, "<html><body><h1>Down for maintenance</h1><p>Back soon.</p></body></html>", "text/html"};
const RequestMatch kPolls = RequestMatch::rest("GET", "/push/");

// A local service that the connection factory points at, with push ports; every case has
// its own manager, so its listeners end with the case.
class PushPortTest : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        ConnectionFactory::getInstance().setHost(service().address());
        ports_ = std::make_unique<PushPorts>(service());
        manager_ = std::make_unique<RemoteEventManager>();
        manager_->addItemDelegate(kListeningUser, &delegate_);
    }
    void TearDown() override {
        // The manager waits for its listeners, which end as soon as the ports let go.
        ports_.reset();
        manager_.reset();
        LocalServiceTest::TearDown();
    }

    std::string url(const std::string& rest) { return "https://" + service().address() + rest; }
    bool listenersDropTo(std::int32_t count) {
        return vt::testing::eventually([&] { return manager_->countActivePortListeners() == count; });
    }
    std::size_t polls() { return service().requestCount(kPollsMatch()); }
    static RequestMatch kPollsMatch() {
        RequestMatch match = kPolls;
        match.pathIsPrefix = true;
        return match;
    }

    RemoteEventManager& manager() { return *manager_; }
    PushPorts& ports() { return *ports_; }
    RecordingRemoteEvents delegate_{"ours"};

private:
    std::unique_ptr<PushPorts> ports_;
    std::unique_ptr<RemoteEventManager> manager_;
};

TEST_F(PushPortTest, CreatePortsBodies) {
    struct Case {
        const char* name;
        std::uint64_t id;
        bool folderListener;
        std::uint64_t ownerId;
        std::string element;
    };
    const Case cases[] = {
        {"Drive", 41, false, 0, "<createPorts><driveListener><drive id='41' /></driveListener></createPorts>"},
        {"DriveOfAnOwner", 41, false, 9,
         "<createPorts><driveListener><drive id='41' owner='9' /></driveListener></createPorts>"},
        // The widest id the service hands out (wider ones are the client's temporary ids).
        {"FolderIgnoresTheOwner", 9223372036854775807u, true, 9,
         "<createPorts><folderListener><folder id='9223372036854775807' /></folderListener></createPorts>"},
    };
    service().failWith(kCreatePorts, Reply{404, ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearLog();
        manager().listenForDriveEvents(kListeningUser, c.id, c.folderListener, c.ownerId);
        EXPECT_EQ(sentElement("createPorts"), c.element);
        for (const auto& request : service().requests()) {
            if (request.soapAction() != "createPorts") continue;
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.uri, "/v1/");
            EXPECT_EQ(request.header("Content-Type"), "text/xml");
        }
    }
    EXPECT_EQ(manager().countActivePortListeners(), 0);
}

TEST_F(PushPortTest, ListenerIdsCountFromOneInAFreshProcess) {
    if (vt::testing::rerunInFreshProcess()) return;
    service().failWith(kCreatePorts, Reply{404, ""});
    RemoteEventManager& shared = RemoteEventManager::getInstance();
    EXPECT_EQ(shared.listenForDriveEvents(kListeningUser, 41, false), 1u);
    EXPECT_EQ(shared.listenForDriveEvents(kListeningUser, 41, true), 2u);
    EXPECT_EQ(shared.countActivePortListeners(), 0);
}

// Answers that start no listener; only one that cannot be read leaves a line on standard error.
TEST_F(PushPortTest, AnswersThatStartNoListener) {
    struct Case {
        const char* name;
        Reply answer;
        bool lineOnStandardError;
    };
    const Case cases[] = {
        {"Fault", EndpointXml::fault(500, "No ports", "none"), false},
        {"NoPortUri", portsAnswer({}), false},
        {"NotXml", Reply{200, "<<not XML"}, true},
        {"TransportFailureText", Reply{502, ""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearScripts();
        service().failWith(kCreatePorts, c.answer);
        ::testing::internal::CaptureStderr();
        manager().listenForDriveEvents(kListeningUser, 41, false);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(manager().countActivePortListeners(), 0);
        if (c.lineOnStandardError) {
            EXPECT_FALSE(errors.empty());
            EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
        } else {
            EXPECT_EQ(errors, "");
        }
    }
    EXPECT_EQ(polls(), 0u);
}

TEST(ListenerUri, LocalProxyPortsAreServedBelowMs) {
    struct Case {
        std::string uri;
        std::string expected;
    };
    const Case cases[] = {
        {"https://127.0.0.1:8088/port/1", "https://127.0.0.1:8088/ms/port/1"},
        {"https://127.0.0.1:8088/a?b=https://127.0.0.1:8088/c", "https://127.0.0.1:8088/ms/a?b=https://127.0.0.1:8088/c"},
        {"https://127.0.0.1:8088/", "https://127.0.0.1:8088/ms/"},
        {"https://127.0.0.1:8089/port/1", "https://127.0.0.1:8089/port/1"},
        {"https://push.example/port/1", "https://push.example/port/1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(RemoteEventManager::listenerUri(c.uri), c.expected);
    }
}

TEST_F(PushPortTest, TwoPortUrisStartOneListenerOnTheFirst) {
    service().failWith(kCreatePorts, portsAnswer({url("/push/1"), url("/push/2")}), 1);
    manager().listenForDriveEvents(kListeningUser, 41, false);
    ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));
    EXPECT_EQ(manager().countActivePortListeners(), 1);
    EXPECT_EQ(polls(), 1u);
    EXPECT_EQ(service().requestCount(RequestMatch::rest("GET", "/push/2")), 0u);
}

// A port with an explicit port and a query is polled on 443 with the path alone; a pushed
// answer reaches the user's delegate as folder events first, an event without an item
// skipped, every record owned by the user; then the port is polled again.
TEST_F(PushPortTest, PushedEventsReachTheDelegate) {
    service().failWith(kCreatePorts, portsAnswer({url(":8443/push/1?session=1&x=y#top")}), 1);
    RecordingRemoteEvents otherUser("other");
    manager().addItemDelegate(kListeningUser + 1, &otherUser);
    manager().listenForDriveEvents(kListeningUser, 41, false);
    ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));
    ASSERT_EQ(service().requests().back().uri, "/push/1");
    EXPECT_EQ(service().requests().back().body, "");

    ports().push(1, {PushMessages::documentChange("addEntry", false, "theirs", 501, 12, "it's.txt"),
                     PushMessages::folderChange("renameFolder", false, "", 98, 12, "Odd"),
                     PushMessages::folderChange("addFolder", false, "", 99, 12, "Reports"),
                     PushMessages::documentChange("replaceEntry", false, "ours", 502, 12, "mine.txt")});
    ASSERT_TRUE(delegate_.waitForCalls(2));
    EXPECT_EQ(delegate_.calls(), (Lines{"FolderAdded(99,12,7)", "DocumentAdded(501,12,7)"}));
    EXPECT_TRUE(ports().waitForPolls(1, 1, kGenerous));
    EXPECT_EQ(polls(), 2u);
    EXPECT_TRUE(otherUser.calls().empty());
    manager().removeItemDelegates(&otherUser);
}

// A port opened for one delegate is heard by it alone, not by the other delegates of its
// user: a session hears what its own port tells.
TEST_F(PushPortTest, APortOpenedForADelegateIsHeardByItAlone) {
    RecordingRemoteEvents opener("opener");
    manager().addItemDelegate(kListeningUser, &opener);
    manager().listenForDriveEvents(kListeningUser, 41, false, 0, &opener);
    ports().push(1, {PushMessages::documentChange("addEntry", false, "theirs", 501, 12, "a.txt")});
    ASSERT_TRUE(opener.waitForCalls(1));
    ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));
    EXPECT_EQ(opener.calls(), Lines{"DocumentAdded(501,12,7)"});
    EXPECT_TRUE(delegate_.calls().empty());
    manager().removeItemDelegates(&opener);
}

TEST_F(PushPortTest, StopDuringTheWaitEndsTheListener) {
    const std::uint64_t id = manager().listenForDriveEvents(kListeningUser, 41, false);
    ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));
    ASSERT_EQ(manager().countActivePortListeners(), 1);

    manager().stopListening(id);

    EXPECT_TRUE(listenersDropTo(0));
    EXPECT_EQ(polls(), 1u);
}

// An answer of exactly the framing carries no event and the port is polled again.
TEST_F(PushPortTest, EmptyAnswerPollsAgain) {
    manager().listenForDriveEvents(kListeningUser, 41, false);
    ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));
    ports().answer(1, Reply{200, std::string(PushMessages::kOpening) + PushMessages::kClosing});
    ASSERT_TRUE(vt::testing::eventually([&] { return polls() == 2; }));
    EXPECT_EQ(manager().countActivePortListeners(), 1);
    EXPECT_TRUE(delegate_.calls().empty());
}

// Each of these ends the listener after one poll: it is neither polled again nor restarted.
TEST_F(PushPortTest, FailedCyclesEndTheListener) {
    struct Case {
        const char* name;
        std::function<void(PushPorts&)> answer;
    };
    const Case cases[] = {
        {"ServiceClosesThePoll", [](PushPorts& p) { p.close(1); }},
        {"NotFound", [](PushPorts& p) { p.answer(1, Reply{404, PushMessages::frame({})}); }},
        {"NotFoundWithEvents",
         [](PushPorts& p) {
             p.answer(1, Reply{404, PushMessages::frame({PushMessages::documentChange("addEntry", false, "", 5, 1, "x")})});
         }},
        {"ShorterThanTheFraming", [](PushPorts& p) { p.answer(1, Reply{200, std::string(42, 'x')}); }},
        {"FrontPage", [](PushPorts& p) { p.answer(1, kFrontPage); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushPorts ports(service());  // newer than the fixture's, so its port numbers count from 1
        service().clearLog();
        manager().listenForDriveEvents(kListeningUser, 41, false);
        ASSERT_TRUE(ports.waitForPolls(1, 1, kGenerous));
        c.answer(ports);
        EXPECT_TRUE(listenersDropTo(0));
        EXPECT_EQ(polls(), 1u);
    }
    EXPECT_TRUE(delegate_.calls().empty());
}

// A front that answers every poll at once with its page: each port is polled once and ends,
// rather than polling again at once for as long as the session lives, with a line on standard
// error each time.
TEST_F(PushPortTest, AFrontAnsweringEveryPollDoesNotSpin) {
    service().failWith(kPollsMatch(), kFrontPage);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    ::testing::internal::CaptureStderr();
    for (std::uint64_t drive : {41, 42, 43}) manager().listenForDriveEvents(kListeningUser, drive, false);
    const bool ended = listenersDropTo(0);
    const std::string written = ::testing::internal::GetCapturedStderr();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto seconds = [](const rusage& usage) {
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    EXPECT_TRUE(ended);
    EXPECT_EQ(polls(), 3u);
    // Generous: three polls take milliseconds; a spinning listener burns a core.
    EXPECT_LT(seconds(after) - seconds(before), 2.0);
    EXPECT_LT(written.size(), 1024u) << written.substr(0, 1024);
    EXPECT_TRUE(delegate_.calls().empty());
}

// An answer is held in memory whole, so its size is bounded.
TEST_F(PushPortTest, OversizedAnswerEndsTheListener) {
    service().sendOversized(kPollsMatch(), static_cast<std::int64_t>(NIMB::PortPoll::kMaxBodySize) + 1, 1);
    manager().listenForDriveEvents(kListeningUser, 41, false);
    EXPECT_TRUE(listenersDropTo(0));
    EXPECT_EQ(polls(), 1u);
    EXPECT_TRUE(delegate_.calls().empty());
}

TEST_F(PushPortTest, UnreadablePortUriEndsTheListener) {
    service().failWith(kCreatePorts, portsAnswer({"https://[::1/push/1"}), 1);
    manager().listenForDriveEvents(kListeningUser, 41, false);
    EXPECT_TRUE(listenersDropTo(0));
    EXPECT_EQ(polls(), 0u);
}

// The wait for an answer is the one wait without a bound; connecting and the handshake keep
// the bound of one attempt.
TEST_F(PushPortTest, OnlyTheWaitIsUnbounded) {
    ScopedTransportBounds bounds(ScopedTransportBounds::brief());
    vt::testing::LocalService elsewhere(vt::testing::uniqueLoopbackAddress(1));
    elsewhere.stallHandshakes();
    service().failWith(kCreatePorts, portsAnswer({"https://" + elsewhere.address() + "/push/1"}), 1);
    manager().listenForDriveEvents(kListeningUser, 41, false);
    EXPECT_TRUE(listenersDropTo(0));

    manager().listenForDriveEvents(kListeningUser, 41, false);
    ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));
    // Not a wait for anything: the held poll has to outlast one attempt's bound.
    std::this_thread::sleep_for(ScopedTransportBounds::brief().attempt * 3 / 2);
    ports().push(1, {PushMessages::documentChange("addEntry", false, "", 501, 12, "a.txt")});
    ASSERT_TRUE(delegate_.waitForCalls(1));
    // The count is read once the next poll is held (or the wait gave up), whatever order the
    // compiler evaluates the comparison's two sides in.
    const bool pollsAgain = ports().waitForPolls(1, 1, kGenerous);
    EXPECT_EQ(polls(), 1u + (pollsAgain ? 1u : 0u));
    EXPECT_EQ(manager().countActivePortListeners(), 1);
}

// The listener follows the transport's TLS rule and leaves nothing process-wide behind: a
// port on a host nobody set is verified like the default host, and after a listener's
// cycle on the host the caller set the transport still refuses an unknown CA.
TEST_F(PushPortTest, TlsFollowsTheTransportsRule) {
    if (vt::testing::rerunInFreshProcess()) return;
    unsetenv("SSL_CERT_FILE");
    vt::testing::LocalService elsewhere(vt::testing::uniqueLoopbackAddress(1));
    PushPorts elsewherePorts(elsewhere);

    service().failWith(kCreatePorts, portsAnswer({"https://" + elsewhere.address() + "/push/1"}), 1);
    manager().listenForDriveEvents(kListeningUser, 41, false);
    EXPECT_TRUE(listenersDropTo(0));
    EXPECT_EQ(elsewhere.requestCount(), 0u) << "no poll may pass an unverified handshake";

    manager().listenForDriveEvents(kListeningUser, 41, false);
    ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));
    ports().push(1, {PushMessages::documentChange("addEntry", false, "", 501, 12, "a.txt")});
    ASSERT_TRUE(delegate_.waitForCalls(1));
    ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));

    Connection connection(0);
    connection.setHostName(elsewhere.address());
    connection.setUri("/v1/page");
    connection.setMaxRetries(1);
    EXPECT_FALSE(connection.send());
    EXPECT_EQ(elsewhere.requestCount(), 0u) << "no request may pass an unverified handshake";
}

// --- Kept connections -------------------------------------------------------------------

// Push ports on a service that keeps connections open between requests, for as long as a
// case runs.
class KeptPollsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConnectionPool::instance().closeIdle();
        service_ = std::make_unique<vt::testing::LocalService>(
            vt::testing::uniqueLoopbackAddress(),
            vt::testing::LocalService::KeptConnections{std::chrono::seconds(30), std::chrono::milliseconds(30000)});
        ConnectionFactory::getInstance().setHost(service_->address());
        ports_ = std::make_unique<PushPorts>(*service_);
        delegate_ = std::make_unique<RecordingRemoteEvents>("ours");
        manager_ = std::make_unique<RemoteEventManager>();
        manager_->addItemDelegate(kListeningUser, delegate_.get());
    }
    void TearDown() override {
        ports_.reset();
        manager_.reset();
        // The service's threads wait on idle connections until they close.
        ConnectionPool::instance().closeIdle();
        service_.reset();
    }

    vt::testing::LocalService& service() { return *service_; }
    PushPorts& ports() { return *ports_; }
    RemoteEventManager& manager() { return *manager_; }
    RecordingRemoteEvents& delegate() { return *delegate_; }
    static std::string change(std::uint64_t id) {
        return PushMessages::documentChange("addEntry", false, "", id, 12, "f" + std::to_string(id) + ".txt");
    }
    static std::string heard(std::uint64_t id) { return "DocumentAdded(" + std::to_string(id) + ",12,7)"; }

private:
    std::unique_ptr<vt::testing::LocalService> service_;
    std::unique_ptr<PushPorts> ports_;
    std::unique_ptr<RecordingRemoteEvents> delegate_;
    std::unique_ptr<RemoteEventManager> manager_;
};

// The port's request, the challenge probe and every poll go on one connection, also after a
// poll held for longer than an attempt may take.
TEST_F(KeptPollsTest, ARunOfPollsOpensOneConnection) {
    ScopedTransportBounds bounds(ScopedTransportBounds::brief());
    manager().listenForDriveEvents(kListeningUser, 41, false);
    Lines expected;
    for (std::uint64_t id = 501; id <= 505; ++id) {
        ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));
        // Not a wait for anything: one poll is held past an attempt's bound.
        if (id == 503) std::this_thread::sleep_for(ScopedTransportBounds::brief().attempt * 3 / 2);
        ports().push(1, {change(id)});
        expected.push_back(heard(id));
        ASSERT_TRUE(delegate().waitForCalls(expected.size()));
    }
    ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));
    EXPECT_EQ(delegate().calls(), expected);
    EXPECT_EQ(service().connectionsAccepted(), 1u);
}

// The service drops the kept connection of the next poll(s) once their request is in, before
// any answer: the poll goes again once on a new connection, and the listener hears every
// change once; a poll dropped on the new connection too ends the listener.
TEST_F(KeptPollsTest, APollWhoseKeptConnectionIsDropped) {
    struct Case {
        const char* name;
        int drops;
        bool listens;
        std::size_t connections;
    };
    const Case cases[] = {
        {"GoesAgainOnANewConnection", 1, true, 2},
        {"GoesAgainOnlyOnce", 2, false, 2},
    };
    RequestMatch polls = RequestMatch::rest("GET", "/push/");
    polls.pathIsPrefix = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        manager().listenForDriveEvents(kListeningUser, 41, false);
        ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));
        service().closeConnection(polls, c.drops);
        ports().push(1, {change(501)});
        ASSERT_TRUE(delegate().waitForCalls(1));
        if (c.listens) {
            ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));
            ports().push(1, {change(502)});
            ASSERT_TRUE(delegate().waitForCalls(2));
            ASSERT_TRUE(ports().waitForPolls(1, 1, kGenerous));
            EXPECT_EQ(delegate().calls(), (Lines{heard(501), heard(502)}));
            EXPECT_EQ(manager().countActivePortListeners(), 1);
        } else {
            EXPECT_TRUE(vt::testing::eventually([&] { return manager().countActivePortListeners() == 0; }));
            EXPECT_EQ(service().requestCount(polls), 3u);
            EXPECT_EQ(delegate().calls(), Lines{heard(501)});
        }
        EXPECT_EQ(service().connectionsAccepted(), c.connections);
    }
}

// --- Process exit -----------------------------------------------------------------------

constexpr const char* kChildVariable = "VT_PUSH_EXIT_CHILD";

// Run only as the child of the case below: leaves two listeners waiting on a service that
// lasts until the end of the process, removes one of two delegates, and lets the process end.
TEST(PushExitChild, ListenersRunAtExit) {
    if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs as a child process only";
    // Made before the manager, so they end after it, at exit.
    static vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress(2));
    static PushPorts ports(service);
    static RecordingRemoteEvents kept("kept");
    ConnectionFactory::getInstance().setHost(service.address());
    kept.setDuringCall([](const std::string& line) { std::cout << "kept: " << line << std::endl; });
    RecordingRemoteEvents removed("removed");
    RemoteEventManager& manager = RemoteEventManager::getInstance();
    manager.addItemDelegate(kListeningUser, &kept);
    manager.addItemDelegate(kListeningUser, &removed);
    manager.listenForDriveEvents(kListeningUser, 41, false);
    manager.listenForDriveEvents(kListeningUser, 42, false);
    ASSERT_TRUE(ports.waitForPolls(1, 1, kGenerous));
    ASSERT_TRUE(ports.waitForPolls(2, 1, kGenerous));
    manager.removeItemDelegates(&removed);
}

// Set by the slow thread-local object of a listener thread when that thread ends.
std::atomic<bool> slowListenerEnded{false};

// Ends with its thread, slowly, as a thread's own clean-up (OpenSSL's, say) may.
struct SlowThreadEnd {
    ~SlowThreadEnd() {
        // Not a wait for anything: the window in which a manager that did not wait for its
        // threads would already be gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        slowListenerEnded = true;
    }
};

// Made before the manager, so it ends after it, at exit: says whether the listener thread
// had ended by then.
struct ListenerEndCheck {
    bool armed = false;
    ~ListenerEndCheck() {
        if (!armed) return;
        const std::string line = slowListenerEnded ? "listener thread ended before the manager\n"
                                                   : "listener thread still ending after the manager\n";
        (void)!::write(STDOUT_FILENO, line.data(), line.size());
    }
};

// Run only as the child of the case below: a listener thread that has taken a pushed event
// holds a thread-local object that ends slowly with it; the process ends while it waits.
TEST(PushExitChild, ListenerThreadsEndBeforeTheManager) {
    if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs as a child process only";
    static ListenerEndCheck check;
    static vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress(2));
    static PushPorts ports(service);
    static RecordingRemoteEvents delegate("delegate");
    ConnectionFactory::getInstance().setHost(service.address());
    delegate.setDuringCall([](const std::string&) {
        thread_local SlowThreadEnd slow;
        (void)slow;
    });
    RemoteEventManager& manager = RemoteEventManager::getInstance();
    manager.addItemDelegate(kListeningUser, &delegate);
    manager.listenForDriveEvents(kListeningUser, 41, false);
    ASSERT_TRUE(ports.waitForPolls(1, 1, kGenerous));
    ports.push(1, {PushMessages::documentChange("addEntry", false, "", 501, 12, "a.txt")});
    ASSERT_TRUE(delegate.waitForCalls(1));
    check.armed = true;
}

// Runs one PushExitChild case in a child process of this test binary.
vt::testing::ChildRun runExitChild(const std::string& name) {
    return vt::testing::runChild("PushExitChild." + name, kChildVariable);
}

TEST(PushExit, ProcessEndsWhileListenersWait) {
    const vt::testing::ChildRun run = runExitChild("ListenersRunAtExit");
    ASSERT_TRUE(run.ended) << "the process did not end:\n" << run.output;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("kept: EventManagerExit()"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("removed"), std::string::npos) << run.output;
}

// The manager's end waits until each listener thread has ended, its thread-local clean-up
// included: what that clean-up refers to is torn down as the process goes on to exit.
TEST(PushExit, TheManagerEndsAfterItsListenerThreads) {
    const vt::testing::ChildRun run = runExitChild("ListenerThreadsEndBeforeTheManager");
    ASSERT_TRUE(run.ended) << "the process did not end:\n" << run.output;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("listener thread ended before the manager"), std::string::npos)
        << run.output;
}

}  // namespace
