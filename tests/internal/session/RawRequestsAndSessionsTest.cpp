/*
 * Sends raw REST and SOAP requests and document-session requests from real sessions to a scripted
 * local service, and checks both ends: the call logged by the caller's events object and the
 * requests the service recorded. Where the service takes part, a test scripts the reply, makes the
 * call, waits on the events' latch and then reads the logs, because the answer arrives
 * asynchronously. The tests of early requests hold the log-in at the service, make the request on
 * a new session and then release the log-in. Rows of one table share the service, so the loops
 * clear its log or scripts between them.
 */
#include "internal/session/RawRequestsAndSessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ServiceContract.h"
#include "internal/model/APIEventProtocol.h"
#include "internal/model/AccountEventProtocol.h"
#include "internal/model/ItemDataEventProtocol.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"
#include "model/DocumentEndpoints.h"
#include "support/AwaitedAPIEvents.h"
#include "support/CallLog.h"
#include "support/Latch.h"
#include "support/LoggedInSessionFixture.h"

namespace {

using vt::testing::Reply;
using vt::testing::RequestMatch;

class AwaitedSessionEvents : public VTN::ItemDataEventProtocol {
public:
    CallLog log;
    Latch answered;

    void onItemDataLoaded(std::string address) override {
        // The entry is added before the latch opens, so a test that wakes from its wait finds it
        // in the log; the other order would let the test read too early.
        log.add("onItemDataLoaded", address);
        answered.countDown();
    }
};

// A log-in nobody waits for: the session is used before its answer.
class IgnoredLogIn : public VTN::AccountEventProtocol {
public:
    // The error is dropped here because the test of a failed log-in looks for it at the events
    // object of the held request instead.
    void onError(std::uint32_t, std::string, std::string) override {}
};

// Ends without a slash, so the paths joined to it below start with one.
std::string webBase() { return std::string("https://") + ServiceContract::kDefaultHost; }

class RawRequestsTest : public LoggedInSessionTest {};

TEST_F(RawRequestsTest, RestRequestSendsTheCallersMethodAndContentTypeWithoutBody) {
    struct Case {
        std::uint32_t method;
        const char* verb;
    };
    // The number is what the caller passes and the verb is what the service must see. The verb
    // also selects the scripted reply, so a number sent as another verb would miss that reply.
    const Case cases[] = {{1, "GET"}, {2, "POST"}, {3, "PUT"}, {4, "DELETE"}, {5, "HEAD"}};
    // Handed back as it came, not read as a document of any kind.
    const std::string reply = "<gone id='7'/><!-- and more -->";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        // All five rows use the same address and the count below filters by address alone, so a
        // request left from the row before would make it two.
        service().clearLog();
        service().onRequest(RequestMatch::rest(c.verb, "/v1/things/7"), Reply{200, reply});
        auto events = std::make_shared<AwaitedAPIEvents>();
        hub().restRequest("/v1/things/7", c.method, "application/x-thing", events);
        ASSERT_TRUE(events->answered.wait());
        // HEAD has no body in its answer.
        EXPECT_EQ(events->log.only(),
                  "onAPIRequest(\"" + std::string(c.method == 5 ? "" : reply) + "\")");
        // The session's own requests (push listening) may share the log.
        std::vector<vt::testing::RecordedRequest> sent;
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a prefix test.
        for (const auto& request : service().requests()) {
            if (request.uri.rfind("/v1/things", 0) == 0) {
                sent.push_back(request);
            }
        }
        // Stops the test before sent[0] is read from an empty vector.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, c.verb);
        EXPECT_EQ(sent[0].uri, "/v1/things/7");
        // A missing header shows up as "none" in the failure, apart from one with a wrong value.
        EXPECT_EQ(sent[0].header("Content-Type").value_or("none"), "application/x-thing");
        // This holds for POST and PUT too: the content type is sent although no body goes with it.
        EXPECT_EQ(sent[0].body, "");
        EXPECT_TRUE(sent[0].authenticated);
    }
}

TEST_F(RawRequestsTest, SoapRequestAnswersWithTheReplyOrTheServicesError) {
    struct Case {
        const char* name;
        Reply reply;
        const char* expected;
    };
    // The body counts as well as the status. A fault inside a 200 reply is reported with the
    // fault's own 404, while a 503 page without a fault gives a message made from the status, with
    // the page's text as the detail.
    const Case cases[] = {
        {"plain reply", Reply{200, "<doneThing>yes</doneThing>"},
         R"(onAPIRequest("<doneThing>yes</doneThing>"))"},
        {"fault", Reply{409, vt::testing::soapFault(409, "Conflict", "Taken", "name is taken")},
         R"(onAPIError(409,"Taken","name is taken"))"},
        {"fault in a 200", Reply{200, vt::testing::soapFault(404, "Gone", "Missing", "no such")},
         R"(onAPIError(404,"Missing","no such"))"},
        {"error page", Reply{503, "<html>busy</html>", "text/html"},
         R"(onAPIError(503,"HTTP status 503","<html>busy</html>"))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows all script the same action, so the reply of the row before is dropped first.
        service().clearScripts();
        service().clearLog();
        service().failWith(RequestMatch::soap("doThing"), c.reply);
        auto events = std::make_shared<AwaitedAPIEvents>();
        hub().soapRequest("doThing", "<doThing><what>it</what></doThing>", events);
        ASSERT_TRUE(events->answered.wait());
        EXPECT_EQ(events->log.only(), c.expected);
        // Exactly one request also for the 409 and 503 rows: an error reply is handed to the
        // caller, not tried again.
        ASSERT_EQ(service().requestCount(RequestMatch::soap("doThing")), 1u);
        for (const auto& request : service().requests()) {
            if (request.soapAction() == "doThing") {
                // The body may carry more around the caller's XML, so the XML is searched for in
                // it, unchanged, and not compared with the whole.
                EXPECT_NE(request.body.find("<doThing><what>it</what></doThing>"),
                          std::string::npos);
            }
        }
    }
}

TEST_F(RawRequestsTest, RequestMadeBeforeLogInGoesOutOnceTheUserIsKnown) {
    // Set before logIn is called, so that the log-in cannot be answered before the early request
    // is made.
    auto held = service().hold(RequestMatch::soap("login"));
    service().onRequest(RequestMatch::rest("GET", "/v1/things"), Reply{200, "<things/>"});
    auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, std::make_shared<IgnoredLogIn>());
    auto& early = dynamic_cast<VTN::VantrelInternal&>(*session);
    // From here the log-in has reached the service and has no answer, so the session cannot know
    // its user yet.
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

    auto events = std::make_shared<AwaitedAPIEvents>();
    early.restRequest("/v1/things", 1, "text/plain", events);
    // One operation in the queue and none at the service: the request waits inside the session and
    // is not sent without a user.
    EXPECT_EQ(early.queuedOperations().size(), 1u);
    EXPECT_EQ(service().requestCount(RequestMatch::rest("GET", "/v1/things")), 0u);

    held->release();
    ASSERT_TRUE(events->answered.wait());
    EXPECT_EQ(events->log.only(), R"(onAPIRequest("<things/>"))");
    const auto sent = service().requests();
    const auto raw = std::find_if(sent.begin(), sent.end(),
                                  [](const auto& r) { return r.uri == "/v1/things"; });
    // The log also holds the log-in, so the request was looked up by its address; this guards the
    // reads through the iterator below.
    ASSERT_NE(raw, sent.end());
    EXPECT_TRUE(raw->authenticated);
    EXPECT_EQ(raw->authenticatedUser, kUser);
}

TEST_F(RawRequestsTest, RequestHeldForAFailedLogInIsAnsweredWithTheLogInsError) {
    auto held = service().hold(RequestMatch::soap("login"));
    // Works together with the hold: the log-in first waits, and gets this fault once it is
    // released.
    service().failWith(RequestMatch::soap("login"),
                       Reply{403, vt::testing::soapFault(403, "Forbidden", "Locked", "account locked")});
    auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, std::make_shared<IgnoredLogIn>());
    auto& early = dynamic_cast<VTN::VantrelInternal&>(*session);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

    auto events = std::make_shared<AwaitedAPIEvents>();
    early.soapRequest("doThing", "<doThing/>", events);
    held->release();
    ASSERT_TRUE(events->answered.wait());
    // The message is the fault's second argument, "Forbidden", whereas a fault answering
    // soapRequest itself is reported with the third, as "Taken" is in the table above.
    EXPECT_EQ(events->log.only(), R"(onAPIError(403,"Forbidden","account locked"))");
    // The held request is answered without being sent, and it leaves the queue, so nothing goes
    // out later under a user who was never logged in.
    EXPECT_EQ(service().requestCount(RequestMatch::soap("doThing")), 0u);
    EXPECT_TRUE(early.queuedOperations().empty());
}

class DocumentSessionsTest : public LoggedInSessionTest {};

// The container's id comes before the document's. The large id is the highest unsigned 64-bit
// value, which a conversion to a signed type would print as -1.
TEST(DocumentAddressTest, JoinsTheWebHostThePathTheIdsAndTheToken) {
    EXPECT_EQ(VTN::RawRequestsAndSessions::documentAddress(12, 345, "tok-1"),
              webBase() + "/v1/documents/12/345/1?access_token=tok-1");
    // Ids are unsigned decimals whatever their size.
    EXPECT_EQ(VTN::RawRequestsAndSessions::documentAddress(18446744073709551615u, 0, "t"),
              webBase() + "/v1/documents/18446744073709551615/0/1?access_token=t");
}

TEST_F(DocumentSessionsTest, GrantedSessionGivesTheDocumentsAddressOnTheWebHost) {
    auto documents = vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
    const std::uint64_t plan = model().addDocument(homeId(), {"plan.txt"});
    auto events = std::make_shared<AwaitedSessionEvents>();
    hub().getDocumentSession(userId(), homeId(), plan, events);
    ASSERT_TRUE(events->answered.wait());
    const auto sessions = documents->sessions();
    // The token is read back from the service's own list, since the test does not choose it; the
    // size is asserted before the first entry is used.
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(events->log.only(), "onItemDataLoaded(\"" + webBase() + "/v1/documents/" +
                                      std::to_string(homeId()) + "/" + std::to_string(plan) +
                                      "/1?access_token=" + sessions[0].token + "\")");
    EXPECT_EQ(sessions[0].userName, kUser);
}

// Asked for before the log-in answer: held, then sent for the user once known.
TEST_F(DocumentSessionsTest, SessionAskedForBeforeLogInGoesOutOnceTheUserIsKnown) {
    auto documents = vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
    const std::uint64_t plan = model().addDocument(homeId(), {"plan.txt"});
    auto held = service().hold(RequestMatch::soap("login"));
    auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, std::make_shared<IgnoredLogIn>());
    auto& early = dynamic_cast<VTN::VantrelInternal&>(*session);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

    auto events = std::make_shared<AwaitedSessionEvents>();
    // The user's id is not known before the log-in answer, so 0 is passed; the user name checked
    // below shows that the request still goes out for the right user.
    early.getDocumentSession(0, homeId(), plan, events);
    EXPECT_EQ(early.queuedOperations().size(), 1u);
    held->release();
    ASSERT_TRUE(events->answered.wait());
    const auto sessions = documents->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].userName, kUser);
    EXPECT_EQ(events->log.only(), "onItemDataLoaded(\"" + webBase() + "/v1/documents/" +
                                      std::to_string(homeId()) + "/" + std::to_string(plan) +
                                      "/1?access_token=" + sessions[0].token + "\")");
}

// Every session request ends in one answer; without a session it is an empty address.
TEST_F(DocumentSessionsTest, EachAnswerOfTheServiceEndsInOneAddress) {
    struct Case {
        const char* name;
        // A function and not a plain reply, because the rows differ in what they call on the
        // service: a reply, a failure or a dropped connection.
        std::function<void(vt::testing::LocalService&, const RequestMatch&)> script;
        std::string expected;
    };
    const Case cases[] = {
        {"granted",
         [](auto& s, const auto& m) {
             // The sessionId becomes the access_token of the expected address. The next row leaves
             // out just that attribute and ends in an empty address, although its status is 200 as
             // well.
             s.onRequest(m, Reply{200, "<document-session sessionId='tok-1' documentId='345' "
                                       "folderId='12'/>"});
         },
         webBase() + "/v1/documents/12/345/1?access_token=tok-1"},
        {"no token",
         [](auto& s, const auto& m) {
             s.onRequest(m, Reply{200, "<document-session documentId='345' folderId='12'/>"});
         },
         ""},
        {"refused",
         [](auto& s, const auto& m) {
             s.failWith(m, Reply{404, vt::testing::soapFault(404, "Not Found", "Gone", "no")});
         },
         ""},
        {"connection dropped", [](auto& s, const auto& m) { s.closeConnection(m); }, ""},
    };
    const RequestMatch session = RequestMatch::rest("GET", "/v1/documents/12/345/session");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearScripts();
        c.script(service(), session);
        auto events = std::make_shared<AwaitedSessionEvents>();
        hub().getDocumentSession(userId(), 12, 345, events);
        ASSERT_TRUE(events->answered.wait());
        EXPECT_EQ(events->log.only(), "onItemDataLoaded(\"" + c.expected + "\")");
        // A lower bound, so the check also holds if a request is sent again after its connection
        // was dropped.
        EXPECT_GE(service().requestCount(session), 1u);
        service().clearLog();
    }
}

}  // namespace
