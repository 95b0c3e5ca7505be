#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include "LocalService.h"
#include "Network/Connection.h"
#include "Network/ConnectionFactory.h"
#include "Network/ConnectionPool.h"
#include "support/ChildRun.h"
#include "support/LocalServiceFixture.h"
#include "support/WaitBounds.h"

namespace {

using vt::testing::LocalService;
using vt::testing::Reply;
using vt::testing::RequestMatch;

struct Outcome {
    int reports = 0;
    bool ok = false;
    unsigned int status = 0;
    std::string body;
};

// One SOAP exchange of `action` with the caller's host, as the services send it.
Outcome exchange(const std::string& action) {
    auto connection = ConnectionFactory::getInstance().getSecureConnection("", "");
    connection->setUri("/v1/");
    connection->setHttpType(2);
    connection->setHeader("soapAction", action);
    connection->setBody(vt::testing::soapEnvelope("<" + action + "/>"));
    Outcome outcome;
    connection->setCallback([&outcome](bool ok, std::string body, unsigned int status, NIMB::EventProtocol*) {
        ++outcome.reports;
        outcome.ok = ok;
        outcome.status = status;
        outcome.body = std::move(body);
    });
    connection->send();
    return outcome;
}

// A service that keeps connections, as the caller's host. Each case gets its own.
class ConnectionPoolTest : public ::testing::Test {
protected:
    void start(LocalService::KeptConnections kept) {
        ConnectionPool::instance().closeIdle();
        service_ = std::make_unique<LocalService>(vt::testing::uniqueLoopbackAddress(), kept);
        ConnectionFactory::getInstance().setHost(service_->address());
        service_->onRequest(RequestMatch::any(), Reply{200, "<ok/>"});
    }
    void TearDown() override {
        // The service's threads wait on idle connections until they close.
        ConnectionPool::instance().closeIdle();
        service_.reset();
    }

    LocalService& service() { return *service_; }

    Outcome call(const std::string& action) { return exchange(action); }

    // Until every connection the service accepted has closed.
    bool allClosed() {
        return vt::testing::eventually(
            [this] { return service().connectionsClosed() == service().connectionsAccepted(); });
    }

private:
    std::unique_ptr<LocalService> service_;
};

const LocalService::KeptConnections kLongKept{std::chrono::seconds(30), std::chrono::milliseconds(30000)};

TEST_F(ConnectionPoolTest, ARunOfCallsOpensOneConnectionPerCallerAtOnce) {
    start(kLongKept);
    for (int i = 0; i < 20; ++i) {
        const Outcome outcome = call(i % 2 == 0 ? "queryFolder" : "newFolder");
        ASSERT_TRUE(outcome.ok);
        ASSERT_EQ(outcome.status, 200u);
    }
    EXPECT_EQ(service().connectionsAccepted(), 1u) << "the challenge probe and 20 calls, one after another";

    constexpr int kCallers = 4;
    std::vector<std::thread> callers;
    std::vector<int> answered(kCallers, 0);
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([this, c, &answered] {
            for (int i = 0; i < 25; ++i) answered[c] += call("queryFolder").ok ? 1 : 0;
        });
    }
    for (std::thread& caller : callers) caller.join();
    for (int c = 0; c < kCallers; ++c) EXPECT_EQ(answered[c], 25);
    EXPECT_LE(service().connectionsAccepted(), static_cast<std::size_t>(kCallers));
    EXPECT_EQ(service().requestCount(RequestMatch::soap("queryFolder")), 10u + 100u);
}

// The server closes an idle connection, before or after the time it announced; a request
// sent once it has goes on a new connection, and is sent once.
TEST_F(ConnectionPoolTest, AnIdleConnectionTheServerClosedIsNotUsed) {
    struct Case {
        const char* name;
        LocalService::KeptConnections kept;
    };
    const Case cases[] = {
        {"ClosedWhenAnnounced", {std::chrono::seconds(1), std::chrono::milliseconds(1000)}},
        {"ClosedLongBeforeAnnounced", {std::chrono::seconds(30), std::chrono::milliseconds(200)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.kept);
        ASSERT_TRUE(call("newFolder").ok);
        ASSERT_EQ(service().connectionsAccepted(), 1u);
        ASSERT_TRUE(allClosed());

        const Outcome outcome = call("deleteFolder");

        EXPECT_EQ(outcome.reports, 1);
        EXPECT_TRUE(outcome.ok) << outcome.body;
        EXPECT_EQ(service().requestCount(RequestMatch::soap("deleteFolder")), 1u);
        EXPECT_EQ(service().connectionsAccepted(), 2u);
        TearDown();
    }
}

// The new connection resumes the TLS session of the one before it.
TEST_F(ConnectionPoolTest, ANewConnectionResumesTheHostsTlsSession) {
    start({std::chrono::seconds(30), std::chrono::milliseconds(200)});
    ASSERT_TRUE(call("queryFolder").ok);
    ASSERT_TRUE(allClosed());
    ASSERT_TRUE(call("queryFolder").ok);
    ConnectionPool::instance().closeIdle();
    ASSERT_TRUE(allClosed());
    EXPECT_EQ(service().connectionsAccepted(), 2u);
    EXPECT_EQ(service().connectionsResumed(), 1u);
}

// A kept connection dropped by the server after the whole request went out, before any
// answer: a change is reported once and never sent again (the service may have carried it
// out); a listing goes again once, on a new connection, and no more.
TEST_F(ConnectionPoolTest, AKeptConnectionDroppedAfterTheRequestWentOut) {
    struct Case {
        const char* name;
        const char* action;
        int drops;
        bool answered;
        std::size_t sent;
        std::size_t connections;  // the first call's one included
    };
    const Case cases[] = {
        {"ChangeIsReportedOnce", "newFolder", 1, false, 1, 1},
        {"ListingGoesAgainOnANewConnection", "queryFolder", 1, true, 2, 2},
        {"ListingGoesAgainOnlyOnce", "queryFolder", 2, false, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(kLongKept);
        ASSERT_TRUE(call("getStreams").ok);  // leaves a kept connection
        ASSERT_EQ(ConnectionPool::instance().idleCount(), 1u);
        service().closeConnection(RequestMatch::soap(c.action), c.drops);

        const Outcome outcome = call(c.action);

        EXPECT_EQ(outcome.reports, 1);
        EXPECT_EQ(outcome.ok, c.answered) << outcome.body;
        EXPECT_EQ(service().requestCount(RequestMatch::soap(c.action)), c.sent);
        EXPECT_EQ(service().connectionsAccepted(), c.connections);
        TearDown();
    }
}

// A kept connection whose idle time has run out closes at the next use of the pool, whatever
// host that use is for: it is not left open until the server closes it.
TEST_F(ConnectionPoolTest, AConnectionIdleTooLongClosesAtTheNextUseOfThePool) {
    start({std::chrono::seconds(1), std::chrono::milliseconds(30000)});  // kept here for 500 ms
    ASSERT_TRUE(call("queryFolder").ok);
    ASSERT_EQ(ConnectionPool::instance().idleCount(), 1u);
    EXPECT_TRUE(vt::testing::eventually([] {
        ConnectionPool::instance().take("elsewhere.invalid", false);
        return ConnectionPool::instance().idleCount() == 0;
    }));
    EXPECT_TRUE(allClosed());
}

constexpr const char* kExitChildVariable = "VT_POOL_EXIT_CHILD";

// At exit, between the pool's closing and the service's end, says whether every connection
// the service accepted has closed.
struct ClosedConnectionsAtExit {
    LocalService& service;
    ~ClosedConnectionsAtExit() {
        const bool closed = vt::testing::eventually(
            [this] { return service.connectionsClosed() == service.connectionsAccepted(); });
        std::cout << (closed ? "every kept connection closed at exit" : "a kept connection left open at exit")
                  << std::endl;
    }
};

// Run only as the child of the case below: keeps a connection with a service that would hold
// it open for an hour and lets the process end.
TEST(ConnectionPoolExitChild, KeepsAConnectionAndEnds) {
    if (std::getenv(kExitChildVariable) == nullptr) GTEST_SKIP() << "runs as a child process only";
    static LocalService service(vt::testing::uniqueLoopbackAddress(),
                                LocalService::KeptConnections{std::chrono::seconds(3600), std::chrono::hours(1)});
    // Made before anything is kept, so it ends after the pool's closing at exit.
    static ClosedConnectionsAtExit check{service};
    ConnectionFactory::getInstance().setHost(service.address());
    service.onRequest(RequestMatch::any(), Reply{200, "<ok/>"});
    ASSERT_TRUE(exchange("queryFolder").ok);
    ASSERT_EQ(ConnectionPool::instance().idleCount(), 1u);
}

// The process's end closes the connections it kept, though no operation ever ran in it.
TEST(ConnectionPoolExit, TheProcessEndClosesTheKeptConnections) {
    const vt::testing::ChildRun run =
        vt::testing::runChild("ConnectionPoolExitChild.KeepsAConnectionAndEnds", kExitChildVariable);
    ASSERT_TRUE(run.ended) << "the process did not end:\n" << run.output;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("every kept connection closed at exit"), std::string::npos) << run.output;
}

TEST(ConnectionPoolIdleTime, FollowsTheServersKeepAliveAnswer) {
    struct Case {
        const char* name;
        const char* connection;  // empty: none
        const char* keepAlive;   // empty: none
        bool framed;
        long expectedMs;
    };
    const Case cases[] = {
        {"NothingAnnounced", "", "", true, ConnectionPool::kIdleBound.count()},
        {"LongTimeout", "", "timeout=75, max=100", true, ConnectionPool::kIdleBound.count()},
        {"ShortTimeoutLessASecond", "", "timeout=3", true, 2000},
        {"OneSecondHalved", "", "timeout=1", true, 500},
        {"NoRequestsLeft", "", "timeout=5, max=0", true, 0},
        {"ServerCloses", "close", "", true, 0},
        {"BodyUpToTheClose", "", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Poco::Net::HTTPResponse reply(Poco::Net::HTTPMessage::HTTP_1_1, Poco::Net::HTTPResponse::HTTP_OK);
        if (*c.connection != '\0') reply.set("Connection", c.connection);
        if (*c.keepAlive != '\0') reply.set("Keep-Alive", c.keepAlive);
        if (c.framed) reply.setContentLength(5);
        EXPECT_EQ(ConnectionPool::idleTimeFor(reply).count(), c.expectedMs);
    }
}

}  // namespace
