#include "DemoService.h"

#include <gtest/gtest.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPSClientSession.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Network/ConnectionFactory.h"
#include "push/PushMessages.h"
#include "support/HttpsTestClient.h"
#include "support/LocalServiceFixture.h"
#include "support/SanitizerBuild.h"
#include "support/WaitBounds.h"
#include "vtr/Container.h"
#include "vtr/Vantrel.h"

// The local service as it runs on its own, tried as a person trying the examples or an
// application's tests would: many sessions over its life, many at once, each one ending.
namespace {

using vt::testing::DemoService;
using vt::testing::PushPorts;

class DemoServiceTest : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        ConnectionFactory::getInstance().setHost(service().address());
        // Ports not polled for a moment are forgotten, so that the test need not wait for the
        // ports of sessions that ended between two polls.
        demo_ = std::make_unique<DemoService>(service(), std::chrono::milliseconds(50));
    }
    void TearDown() override {
        demo_.reset();
        LocalServiceTest::TearDown();
    }

    DemoService& demo() { return *demo_; }

    // A session of "demo" that has listed its home; a false handle (and a test failure) when
    // the log-in or the listing failed.
    static vtr::Vantrel loggedInAndListed() {
        vtr::Vantrel::LogInError error;
        vtr::Vantrel session = vtr::Vantrel::logIn("demo", "demo", "demo", error);
        if (!session) {
            ADD_FAILURE() << "the log-in failed: " << error;
            return session;
        }
        vtr::Filter filter;
        filter.setByPassCache(true);
        const vtr::QueryResult listing =
            session.account().rootContainer().query(filter).getQueryResult();
        bool documents = false;
        for (const vtr::Item& item : listing.getItemsSnapshot()) {
            documents = documents || item.name() == "Documents";
        }
        EXPECT_TRUE(documents) << "the home listing holds no \"Documents\"";
        return session;
    }

private:
    std::unique_ptr<DemoService> demo_;
};

// Every session polls its push ports until it ends; an ended session's polls must not keep
// the service's threads, nor what it pushes to every port keep growing.
TEST_F(DemoServiceTest, SessionsInARowThenAtOnceAllLogInAndList) {
    // Each session in a row runs the code of the one before it again: a sanitizer sees in a
    // few what it would in all of them, and the plain build keeps the long row.
    constexpr int kInARow = vt::testing::roundsUnderSanitizer(200, 40);
    constexpr int kAtOnce = 20;
    for (int i = 0; i < kInARow; ++i) {
        SCOPED_TRACE("session " + std::to_string(i) + " in a row");
        ASSERT_TRUE(loggedInAndListed());
    }

    std::vector<vtr::Vantrel> sessions(kAtOnce, vtr::Vantrel(vtr::DefaultCtor{}));
    std::vector<std::thread> threads;
    for (int i = 0; i < kAtOnce; ++i) {
        threads.emplace_back([&sessions, i] { sessions[i] = loggedInAndListed(); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const vtr::Vantrel& session : sessions) EXPECT_TRUE(session);
    // All of them polling, one more still gets through.
    EXPECT_TRUE(loggedInAndListed());
    sessions.clear();

    // The ports of the ended sessions are forgotten with what waited for them.
    EXPECT_TRUE(vt::testing::eventually([&] {
        demo().ports().pushToAll({});
        return demo().ports().portsServed() == 0;
    })) << demo().ports().portsServed() << " ports still served";
    EXPECT_EQ(demo().ports().answersWaiting(), 0u);
}

// A long run of ordinary rounds (a session logs in, makes, lists and removes, and ends)
// leaves nothing that later requests walk: the listings and queries of a container walk what
// it holds, and the pushes go to the ports of the sessions still there, so what is live and
// what waits on the ports stay as they were after the first round.
TEST_F(DemoServiceTest, ALongRunLeavesNothingForLaterRequestsToWalk) {
    const auto round = [](int i) {
        vtr::Vantrel session = loggedInAndListed();
        ASSERT_TRUE(session);
        vtr::Container home = session.account().rootContainer();
        vtr::Container made = home.createContainer("round " + std::to_string(i));
        made.createObject("notes.txt", vtr::KeyValues{});
        made.createContainer("inner").createObject("deeper.txt", vtr::KeyValues{});
        vtr::Filter filter;
        filter.setByPassCache(true);
        for (const vtr::Item& item : made.query(filter).getQueryResult().getItemsSnapshot()) {
            if (item.name() == "notes.txt") vtr::Vantrel::castObject(item).remove();
        }
        made.remove();
    };
    // Every port of an ended session is forgotten, whether it was polled or not as it ended.
    const auto portsForgotten = [&] {
        return vt::testing::eventually([&] {
            demo().ports().pushToAll({});
            return demo().ports().portsServed() == 0;
        });
    };
    round(0);
    ASSERT_TRUE(portsForgotten());
    const vt::testing::StorageModel::Footprint before = demo().model().footprint();
    // What a round leaves behind shows after the first few; the plain build runs the long row.
    constexpr int kRounds = vt::testing::roundsUnderSanitizer(20, 5);
    for (int i = 1; i <= kRounds; ++i) round(i);
    ASSERT_TRUE(portsForgotten()) << demo().ports().portsServed() << " ports served";
    EXPECT_EQ(demo().ports().answersWaiting(), 0u);
    const vt::testing::StorageModel::Footprint after = demo().model().footprint();
    EXPECT_EQ(after.liveContainers, before.liveContainers);
    EXPECT_EQ(after.liveDocuments, before.liveDocuments);
}

class PushPortsTest : public LocalServiceTest {
protected:
    // A poll of port 1 sent and left waiting for its answer.
    std::unique_ptr<Poco::Net::HTTPSClientSession> pollLeftWaiting(PushPorts& ports) {
        HttpsTestClient(service().address()).soap("createPorts");
        Poco::Net::Context::Ptr context = new Poco::Net::Context(
            Poco::Net::Context::TLS_CLIENT_USE, "", Poco::Net::Context::VERIFY_NONE);
        auto session =
            std::make_unique<Poco::Net::HTTPSClientSession>(service().address(), 443, context);
        Poco::Net::HTTPRequest poll(Poco::Net::HTTPRequest::HTTP_GET, "/push/1?session=1",
                                    Poco::Net::HTTPMessage::HTTP_1_1);
        session->sendRequest(poll).flush();
        EXPECT_TRUE(ports.waitForPolls(1, 1, vt::testing::generousWait()));
        return session;
    }
};

TEST_F(PushPortsTest, APollWhoseClientWentEndsAndItsPortIsForgotten) {
    // Held far longer than the test waits: only the client's going can end it.
    PushPorts ports(service(), std::chrono::hours(1));
    auto session = pollLeftWaiting(ports);
    session->reset();  // the client goes without its answer
    EXPECT_TRUE(ports.waitForNoPolls(1, vt::testing::generousWait()));
    ports.pushToAll({vt::testing::PushMessages::documentChange("addEntry", false, "", 501, 12, "a.txt")});
    EXPECT_EQ(ports.portsServed(), 0u);
    EXPECT_EQ(ports.answersWaiting(), 0u);
}

TEST_F(PushPortsTest, APollHeldLongestIsAnsweredWithoutMessages) {
    PushPorts ports(service(), std::chrono::milliseconds(1));
    HttpsTestClient(service().address()).soap("createPorts");
    HttpsTestClient::Request poll;
    poll.uri = "/push/1?session=1";
    const HttpsTestClient::Reply answer = HttpsTestClient(service().address()).send(poll);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, vt::testing::PushMessages::frame({}));
    // The port still hears what comes next.
    EXPECT_EQ(ports.portsServed(), 1u);
}

// A port polled once and never again (its client went between two polls) does not keep
// what is pushed for ever: it is forgotten once it has not been polled for a while.
TEST_F(PushPortsTest, APortNobodyPollsAnyMoreIsForgottenAfterAWhile) {
    PushPorts ports(service(), std::chrono::milliseconds(1), std::chrono::milliseconds(1));
    HttpsTestClient(service().address()).soap("createPorts");
    HttpsTestClient::Request poll;
    poll.uri = "/push/1?session=1";
    HttpsTestClient(service().address()).send(poll);
    const std::string change = vt::testing::PushMessages::documentChange("addEntry", false, "", 501, 12, "a.txt");
    EXPECT_TRUE(vt::testing::eventually([&] {
        ports.pushToAll({change});
        return ports.portsServed() == 0;
    }));
    EXPECT_EQ(ports.answersWaiting(), 0u);
}

// ... and at once when what waits for it piles up.
TEST_F(PushPortsTest, APortNobodyPollsAnyMoreIsForgottenOnceItsAnswersPileUp) {
    PushPorts ports(service(), std::chrono::milliseconds(1));
    HttpsTestClient(service().address()).soap("createPorts");
    HttpsTestClient::Request poll;
    poll.uri = "/push/1?session=1";
    HttpsTestClient(service().address()).send(poll);
    const std::string change = vt::testing::PushMessages::documentChange("addEntry", false, "", 501, 12, "a.txt");
    for (std::size_t i = 0; i <= PushPorts::kMostQueued; ++i) ports.pushToAll({change});
    EXPECT_EQ(ports.portsServed(), 0u);
    EXPECT_EQ(ports.answersWaiting(), 0u);
}

}  // namespace
