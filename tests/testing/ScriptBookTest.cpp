/*
 * Runs LocalService against real HTTPS requests to show that a scripted misbehaviour replaces or
 * delays the normal reply just for the requests it matches, and that normal replies come back
 * afterwards. A request goes through sendAndSee, which folds an answer or a transport failure into
 * one Seen value that the tests compare. The table of counted scripts is run twice, once with a
 * limit of two turns and once without a limit. Requests that block on a hold or stall are sent
 * from other threads, and the tests wait until the service has them before checking, releasing or
 * stopping anything.
 */
#include <gtest/gtest.h>

#include <Poco/DOM/DOMParser.h>
#include <Poco/Exception.h>
#include <Poco/SAX/SAXException.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "LocalService.h"
#include "support/HttpsTestClient.h"
#include "support/Latch.h"
#include "support/LocalServiceFixture.h"
#include "support/WaitBounds.h"

namespace {

using namespace std::chrono_literals;
using vt::testing::LocalService;
using vt::testing::Reply;
using vt::testing::RequestMatch;

// What a client saw: a status and body, or a transport failure.
struct Seen {
    // When this is true, the other two fields carry no answer: status is 0 and body is empty.
    bool transportFailure = false;
    int status = 0;
    std::string body;
};

// Turns a Poco exception into a value, so a script that cuts the connection can be judged by the
// same predicates as one that answers. Other exceptions still reach the caller, through the future
// when it runs under std::async.
Seen sendAndSee(const HttpsTestClient& client, const HttpsTestClient::Request& request) {
    try {
        const auto reply = client.send(request);
        return Seen{false, reply.status, reply.body};
    } catch (const Poco::Exception&) {
        return Seen{true, 0, ""};
    }
}

// The parser reports bad input by throwing an exception derived from Poco::Exception; the parsed
// document itself is dropped. This checks syntax alone, so any well-formed XML passes, whatever
// its elements.
bool isWellFormedXml(const std::string& text) {
    try {
        Poco::XML::DOMParser().parseString(text);
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

// The body stays empty, which the service's check of the body against the soapAction lets through.
// A caller that sets a body must give one that fits the action, or have the check lifted with
// acceptAnySoapBody.
HttpsTestClient::Request soapRequest(const std::string& action) {
    HttpsTestClient::Request request;
    request.method = "POST";
    request.headers = {{"soapAction", action}};
    request.contentType = "text/xml";
    return request;
}

// No path is set here, so the request's default path has to be the /v1/ that the probe row of the
// table matches on.
HttpsTestClient::Request probeRequest() {
    HttpsTestClient::Request request;
    request.method = "HEAD";
    return request;
}

struct CountedCase {
    const char* name;
    RequestMatch match;
    HttpsTestClient::Request request;
    // Installs the script for the given match. A positive count limits its turns; -1 leaves it in
    // force until clearScripts.
    std::function<void(LocalService&, const RequestMatch&, int times)> script;
    std::function<bool(const Seen&)> isScripted;
    int normalStatus;  // what the request gets once the script has no turns left
};

const Reply kScriptedFailure{503, vt::testing::soapFault(503, "Busy", "Try later", "queue full")};
const Reply kGatewayTimeout{504, "<html>Gateway Timeout</html>", "text/html"};

// Each row pairs a script with a predicate that recognises its effect on the client. The match
// must cover the row's request, since the same match both installs the script and counts the
// logged requests. Login rows fall back to the route from SetUp and get 200; the probe has no
// route there and expects 401.
const CountedCase kCountedCases[] = {
    {"failWith", RequestMatch::soap("login"), soapRequest("login"),
     [](LocalService& s, const RequestMatch& m, int n) { s.failWith(m, kScriptedFailure, n); },
     [](const Seen& seen) { return seen.status == 503 && seen.body == kScriptedFailure.body; }, 200},
    {"closeConnection", RequestMatch::soap("login"), soapRequest("login"),
     [](LocalService& s, const RequestMatch& m, int n) { s.closeConnection(m, n); },
     [](const Seen& seen) { return seen.transportFailure; }, 200},
    {"closeConnectionOnProbe", RequestMatch::rest("HEAD", "/v1/"), probeRequest(),
     [](LocalService& s, const RequestMatch& m, int n) { s.closeConnection(m, n); },
     [](const Seen& seen) { return seen.transportFailure; }, 401},
    // Carried out by its route first (ChangesMadeElsewhereTest shows the service's change).
    {"carryOutThenAnswer", RequestMatch::soap("login"), soapRequest("login"),
     [](LocalService& s, const RequestMatch& m, int n) { s.carryOutThenAnswer(m, kGatewayTimeout, n); },
     [](const Seen& seen) { return seen.status == 504 && seen.body == kGatewayTimeout.body; }, 200},
    {"carryOutThenDrop", RequestMatch::soap("login"), soapRequest("login"),
     [](LocalService& s, const RequestMatch& m, int n) { s.carryOutThenDrop(m, n); },
     [](const Seen& seen) { return seen.transportFailure; }, 200},
    {"sendMalformed", RequestMatch::soap("login"), soapRequest("login"),
     [](LocalService& s, const RequestMatch& m, int n) { s.sendMalformed(m, n); },
     [](const Seen& seen) {
         // The bad body has to arrive under a 200 status: an error status or a cut connection
         // would not show that the client was handed broken XML as a success.
         return !seen.transportFailure && seen.status == 200 && !isWellFormedXml(seen.body);
     },
     200},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CountedCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CountedCase& c, std::ostream* out) { *out << c.name; }

class CountedScripts : public LocalServiceTest,
                       public ::testing::WithParamInterface<CountedCase> {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        service().onRequest(RequestMatch::soap("login"), Reply{200, "<ok/>"});
    }
};

// With two turns, a failWith login gets 503, 503 and then 200, and the log holds three requests.
// The third request shows that the count ends the script, since nothing clears it here.
TEST_P(CountedScripts, ApplyForTheirTurnsThenTheServiceBehaves) {
    const CountedCase& c = GetParam();
    const HttpsTestClient client(service().address());
    c.script(service(), c.match, 2);

    for (int turn = 0; turn < 2; ++turn) {
        EXPECT_TRUE(c.isScripted(sendAndSee(client, c.request))) << "turn " << turn;
    }
    const Seen normal = sendAndSee(client, c.request);
    EXPECT_FALSE(normal.transportFailure);
    EXPECT_EQ(c.normalStatus, normal.status);
    // Every attempt reached the log, also those that got no answer.
    EXPECT_EQ(3u, service().requestCount(c.match));
}

TEST_P(CountedScripts, WithoutACountApplyForEverUntilCleared) {
    const CountedCase& c = GetParam();
    const HttpsTestClient client(service().address());
    c.script(service(), c.match, -1);

    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_TRUE(c.isScripted(sendAndSee(client, c.request))) << "turn " << turn;
    }
    // Other requests are untouched.
    EXPECT_EQ(404, sendAndSee(client, soapRequest("createUser")).status);

    // Clearing removes the script but must leave the routes: a login gets 200 again from the route
    // set in SetUp.
    service().clearScripts();
    EXPECT_EQ(c.normalStatus, sendAndSee(client, c.request).status);
}

// The row's name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(LocalService, CountedScripts, ::testing::ValuesIn(kCountedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The answer a carry-out script kept from the client is what the route earned, once per
// request it took: a test learns from it whether the service made the change.
TEST_F(LocalServiceTest, ACarryOutScriptKeepsTheAnswerEachRequestItTookEarned) {
    service().onRequest(RequestMatch::soap("login"), Reply{200, "<ok/>"});
    const HttpsTestClient client(service().address());
    const auto answered = service().carryOutThenAnswer(RequestMatch::soap("login"), kGatewayTimeout, 1);
    const auto dropped = service().carryOutThenDrop(RequestMatch::soap("login"), 1);
    // The requests go one after another. Two scripts with one turn each take two of them and the
    // third is left to the route, so each handle must have kept exactly one reply: the route's
    // 200, not the 504 or the dropped connection the client saw.
    for (int request = 0; request < 3; ++request) sendAndSee(client, soapRequest("login"));
    for (const auto& kept : {answered, dropped}) {
        const std::vector<Reply> earned = kept->earned();
        ASSERT_EQ(1u, earned.size());
        EXPECT_EQ(200, earned.front().status);
        EXPECT_EQ("<ok/>", earned.front().body);
    }
}

// A script that names a text of the body singles out one request among others of its action.
TEST_F(LocalServiceTest, ABodyMatchScriptsOnlyTheRequestsThatCarryTheText) {
    // The bodies below start with a document or folder element rather than setDocumentACL, so the
    // check of body against action would refuse them with 400 before the route or the script could
    // be told apart.
    service().acceptAnySoapBody("setDocumentACL");
    service().onRequest(RequestMatch::soap("setDocumentACL"), Reply{200, "<ok/>"});
    // The closing quote is part of the text. It keeps id='420' from matching, which a search for
    // id='42 would take as well.
    service().failWith(RequestMatch::soap("setDocumentACL", "<document id='42'"), Reply{409, "<no/>"});
    const HttpsTestClient client(service().address());
    HttpsTestClient::Request request = soapRequest("setDocumentACL");
    struct Case {
        const char* body;
        int status;
    };
    const Case cases[] = {{"<document id='42' />", 409},
                          {"<document id='420' />", 200},
                          {"<folder id='42' />", 200}};
    for (const Case& c : cases) {
        request.body = c.body;
        EXPECT_EQ(c.status, sendAndSee(client, request).status) << c.body;
    }
}

class HeldAndStalled : public LocalServiceTest {
protected:
    // The client and request are captured by copy because the thread may outlive the caller's
    // temporaries. The future's destructor waits for the request to finish, so a held request must
    // be released before its future goes out of scope.
    std::future<Seen> sendLater(const HttpsTestClient::Request& request) {
        const HttpsTestClient client(service().address());
        return std::async(std::launch::async, [client, request] { return sendAndSee(client, request); });
    }
};

TEST_F(HeldAndStalled, HeldRequestsWaitForReleaseWhileOthersPass) {
    service().onRequest(RequestMatch::soap("upload"), Reply{200, "<uploaded/>"});
    service().onRequest(RequestMatch::soap("ping"), Reply{200, "<pong/>"});
    auto held = service().hold(RequestMatch::soap("upload"));

    std::vector<std::future<Seen>> uploads;
    for (int i = 0; i < 3; ++i) {
        uploads.push_back(sendLater(soapRequest("upload")));
    }
    // Without this wait the next check could pass merely because the uploads had not reached the
    // service yet.
    ASSERT_TRUE(held->waitForHeld(3, Latch::kGenerousTimeout));
    for (auto& upload : uploads) {
        // A zero wait only polls. The launch::async policy matters here: a deferred task would
        // report deferred instead of timeout.
        EXPECT_EQ(std::future_status::timeout, upload.wait_for(0s)) << "answered while held";
    }
    EXPECT_EQ(200, sendAndSee(HttpsTestClient(service().address()), soapRequest("ping")).status);
    EXPECT_EQ(3u, service().requestCount(RequestMatch::soap("upload"))) << "logged on arrival";

    held->release();
    for (auto& upload : uploads) {
        EXPECT_EQ("<uploaded/>", upload.get().body);
    }
    // The three parked uploads were in flight together (the ping may have overlapped them).
    EXPECT_GE(service().maxInFlight(), 3u);
    // Three uploads plus the ping make four at most; the later upload is sent after this check, so
    // it cannot add to the figure.
    EXPECT_LE(service().maxInFlight(), 4u);
    // Once released, the gate stays open.
    EXPECT_EQ(200, sendAndSee(HttpsTestClient(service().address()), soapRequest("upload")).status);
}

// A request left in flight names itself, what the service is doing with it, and the state of
// both ends of its connection: a test that finds one left over says which it is.
TEST_F(HeldAndStalled, ARequestInFlightSaysWhatItIsAndWhereItWaits) {
    service().onRequest(RequestMatch::soap("upload"), Reply{200, "<uploaded/>"});
    auto held = service().hold(RequestMatch::soap("upload"));
    auto upload = sendLater(soapRequest("upload"));
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

    const std::vector<std::string> inFlight = service().inFlightRequests();
    // Asserted rather than expected, because the checks below index the first entry.
    ASSERT_EQ(inFlight.size(), 1u);
    for (const char* part : {"POST /v1/ (upload), in flight for ", "held, stalled or delayed by a script",
                             "service end: ESTABLISHED", "client end: ESTABLISHED"}) {
        EXPECT_NE(inFlight[0].find(part), std::string::npos) << part << " in " << inFlight[0];
    }
    // Both ends are this process's own.
    const std::string own = "held by a descriptor of this process: ";
    // The phrase must occur twice, once for each end of the connection. The second search starts
    // one character past the first hit so that it cannot find the same one again, and it is
    // skipped when there was no first hit.
    const auto first = inFlight[0].find(own);
    EXPECT_TRUE(first != std::string::npos && inFlight[0].find(own, first + 1) != std::string::npos)
        << inFlight[0];
    EXPECT_NE(inFlight[0].find("connection " + service().address()), std::string::npos) << inFlight[0];

    held->release();
    EXPECT_EQ("<uploaded/>", upload.get().body);
    // Polled, since the client can have its whole answer slightly before the service takes the
    // request off its list.
    EXPECT_TRUE(vt::testing::eventually([this] { return service().inFlightRequests().empty(); }));
}

TEST_F(HeldAndStalled, StalledRequestIsAnsweredNormallyAfterItsDelay) {
    service().onRequest(RequestMatch::soap("slow"), Reply{200, "<late/>"});
    service().stall(RequestMatch::soap("slow"), 50ms);
    EXPECT_EQ("<late/>", sendLater(soapRequest("slow")).get().body);
}

// Both scripts match the same login. The hold must not use up the single turn of closeConnection,
// nor send the request straight on to normal handling when released: either way the client would
// get an answer instead of a transport failure.
TEST_F(HeldAndStalled, ScriptsStillDecideAfterAHold) {
    auto held = service().hold(RequestMatch::soap("login"));
    service().closeConnection(RequestMatch::soap("login"), 1);
    auto login = sendLater(soapRequest("login"));
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    held->release();
    EXPECT_TRUE(login.get().transportFailure);
}

// Stopping the service must not wait for a hold nobody releases or a long stall.
TEST(LocalServiceShutdown, LetsHeldAndStalledRequestsGo) {
    // The service is owned by the test itself rather than a fixture, because destroying it is the
    // step under test.
    auto service = std::make_unique<LocalService>(vt::testing::uniqueLoopbackAddress(1));
    auto held = service->hold(RequestMatch::soap("held"));
    service->stall(RequestMatch::soap("stalled"), std::chrono::hours(1));
    const HttpsTestClient client(service->address());
    auto heldRequest = std::async(std::launch::async, [client] { return sendAndSee(client, soapRequest("held")); });
    auto stalledRequest = std::async(std::launch::async, [client] { return sendAndSee(client, soapRequest("stalled")); });
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    // Both waits are needed before the reset. A request that had not arrived yet would fail simply
    // because nobody was listening, and the test would pass without having stopped a busy service.
    ASSERT_TRUE(service->waitForRequests(RequestMatch::soap("stalled"), 1, Latch::kGenerousTimeout));

    // The hold is never released and the stall has an hour to run, so the destructor has to end
    // both itself. What the clients then see is left open; they must only finish within the
    // timeout.
    service.reset();
    EXPECT_EQ(std::future_status::ready, heldRequest.wait_for(Latch::kGenerousTimeout));
    EXPECT_EQ(std::future_status::ready, stalledRequest.wait_for(Latch::kGenerousTimeout));
}

}  // namespace
