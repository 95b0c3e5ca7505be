/*
 * Drives the raw REST and SOAP calls against the test service and checks both ends: what reached
 * the service and what came back through the callback. An echo endpoint answers with a description
 * of the request it received, so one comparison of the logged report covers the whole round trip.
 * Other tests plant a prepared, malformed or garbled reply before the call and check how it is
 * reported. The log is read straight after each call, so the tests rely on the callback having run
 * before rest() or soap() returns.
 */
#include <string>

#include <gtest/gtest.h>

#include "EchoEndpoint.h"
#include "Network/RequestManager.h"
#include "services/APIServiceNetwork.h"
#include "support/CallLog.h"
#include "support/RecordingAPIEvents.h"
#include "support/StorageServiceFixture.h"

namespace {

using vt::testing::EchoEndpoint;
using vt::testing::Reply;
using vt::testing::RequestMatch;

using vt::testing::soapEnvelope;

// The one report the log should hold, written the way CallLog writes it.
template <typename... Args>
std::string call(const char* name, const Args&... args) {
    // The expected text comes from a scratch log, so a change in CallLog's formatting reaches both
    // sides of a comparison.
    CallLog expected;
    expected.add(name, args...);
    return expected.only();
}

class APIServiceNetworkTest : public StorageServiceTest {
protected:
    // The base set-up comes first because the next line already uses service(), and the echo is
    // attached before a test sends its request.
    void SetUp() override {
        StorageServiceTest::SetUp();
        EchoEndpoint::attach(service());
        signIn();
    }

    std::size_t sent(const RequestMatch& match) { return service().requestCount(match); }

    NIMB::APIServiceNetwork api;
    RecordingAPIEvents events;
};

struct MethodCase {
    const char* name;
    // Passed to rest() as it is: 1 to 5 pick the five methods, and 9 falls back to GET.
    unsigned int code;
    std::string method;
};

void PrintTo(const MethodCase& c, std::ostream* out) { *out << c.name; }

class RestMethodTest : public APIServiceNetworkTest,
                       public ::testing::WithParamInterface<MethodCase> {};

// The echo shows what arrived: method, address, content type, no body, on the user's
// authenticated connection.
TEST_P(RestMethodTest, SendsTheMethodPathAndContentTypeWithoutBody) {
    const std::string uri = "/v1/echo/items/5?view=full";
    api.rest(userId(), uri, "application/json", GetParam().code, &events, 7);
    // The fourth argument is the SOAP action and the last is the body; both are empty for a REST
    // request.
    const std::string echoed =
        GetParam().method == "HEAD"
            ? std::string()  // a HEAD answer has no body
            : EchoEndpoint::describe(GetParam().method, uri, "application/json", "", kUser, "");
    EXPECT_EQ(events.log.only(), call("onAPIRequest", 7, echoed));
    // The match names the path without "?view=full", although the query was sent and shows up in
    // the echo.
    EXPECT_EQ(sent(RequestMatch::rest(GetParam().method, "/v1/echo/items/5")), 1u);
}

INSTANTIATE_TEST_SUITE_P(Methods, RestMethodTest,
                         ::testing::Values(MethodCase{"Get", 1, "GET"},
                                           MethodCase{"Post", 2, "POST"},
                                           MethodCase{"Put", 3, "PUT"},
                                           MethodCase{"Delete", 4, "DELETE"},
                                           MethodCase{"Head", 5, "HEAD"},
                                           MethodCase{"UnknownCodeIsGet", 9, "GET"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(APIServiceNetworkTest, RestReplyThatIsNotXmlArrivesUnchanged) {
    const std::string json = "{\"items\": [1, 2], \"note\": \"<not xml>\"}";
    // Despite its name, failWith() also plants successful replies: here a plain 200 whose text
    // holds angle brackets, so it must not be taken for a fault or parsed.
    service().failWith(RequestMatch::rest("GET", "/v1/stats"), Reply{200, json, "application/json"});
    api.rest(userId(), "/v1/stats", "application/json", 1, &events, 2);
    EXPECT_EQ(events.log.only(), call("onAPIRequest", 2, json));
}

TEST_F(APIServiceNetworkTest, SoapBodyTravelsUnchangedInsideTheEnvelope) {
    // Single quotes, a namespace prefix and an entity would probably come out changed if the body
    // were parsed and written again, or escaped a second time.
    const std::string body = "<my:ping xmlns:my='urn:x'><x a=\"1\">t&amp;u</x></my:ping>";
    api.soap(userId(), body, "echo", &events, 3);
    EXPECT_EQ(events.log.only(), call("onAPIRequest", 3,
                                      EchoEndpoint::describe("POST", "/v1/", "text/xml", "echo",
                                                             kUser, soapEnvelope(body))));
}

TEST_F(APIServiceNetworkTest, SoapBodyAndActionEndAtTheirFirstNul) {
    // The length 9 is needed: 4 characters, the NUL and 4 more. Without it the string constructor
    // would itself stop at the NUL, and the test would pass whatever soap() did.
    api.soap(userId(), std::string("<a/>\0<b/>", 9), std::string("echo\0more", 9), &events, 4);
    const auto requests = service().requests();
    // Stops the test here if nothing was sent, since back() on an empty vector is undefined.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().soapAction(), "echo");
    EXPECT_EQ(requests.back().body, soapEnvelope("<a/>"));
    EXPECT_EQ(events.log.size(), 1u);
}

struct ErrorCase {
    const char* name;
    Reply reply;
    // With a fault this is the fault's own code, so a 403 fault in a 200 reply gives 403. Without
    // one it is the HTTP status, the reason is built from that status and the message is the
    // reply's body.
    std::uint32_t code;
    std::string reason;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class RawErrorTest : public APIServiceNetworkTest,
                     public ::testing::WithParamInterface<ErrorCase> {};

// REST and SOAP alike: one onAPIError, and the request is not sent again.
TEST_P(RawErrorTest, IsOneErrorForRestAndSoap) {
    service().failWith(RequestMatch::rest("GET", "/v1/raw"), GetParam().reply);
    // Both replies are planted before the first call. The calls carry ids 5 and 6, so the expected
    // list also fixes the order of the two reports.
    service().failWith(RequestMatch::soap("rawAction"), GetParam().reply);
    api.rest(userId(), "/v1/raw", "text/plain", 1, &events, 5);
    api.soap(userId(), "<rawAction/>", "rawAction", &events, 6);
    const auto expected = [](std::uint64_t requestId) {
        return call("onAPIError", requestId, 3u, GetParam().code, GetParam().reason,
                    GetParam().message);
    };
    EXPECT_EQ(events.log.calls(), (std::vector<std::string>{expected(5), expected(6)}));
    EXPECT_EQ(sent(RequestMatch::rest("GET", "/v1/raw")), 1u);
    EXPECT_EQ(sent(RequestMatch::soap("rawAction")), 1u);
}

const std::string kPage = "<html><body>Not found</body></html>";

INSTANTIATE_TEST_SUITE_P(
    Replies, RawErrorTest,
    ::testing::Values(
        // A fault counts whatever the status, also on a REST request.
        ErrorCase{"FaultWithStatus200",
                  Reply{200, vt::testing::soapFault(403, "Denied", "Not yours", "folder 9")}, 403,
                  "Not yours", "folder 9"},
        ErrorCase{"FaultWithStatus500",
                  Reply{500, vt::testing::soapFault(500, "Broken", "Broken", "disk")}, 500,
                  "Broken", "disk"},
        ErrorCase{"ErrorPage", Reply{404, kPage, "text/html"}, 404, "HTTP status 404", kPage},
        ErrorCase{"EmptyBadRequest", Reply{400, "", "text/plain"}, 400, "HTTP status 400", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(APIServiceNetworkTest, UnknownPathGivesTheServicesStatus) {
    api.rest(userId(), "/v1/nowhere", "text/plain", 1, &events, 8);
    // The status and an empty body arrive in the same form as a planted error reply without a
    // fault.
    EXPECT_EQ(events.log.only(), call("onAPIError", 8, 3u, 404u, "HTTP status 404", ""));
}

TEST_F(APIServiceNetworkTest, MalformedReplyIsHandedOverOnceAsItCame) {
    service().sendMalformed(RequestMatch::rest("GET", "/v1/echo/x"));
    api.rest(userId(), "/v1/echo/x", "text/plain", 1, &events, 9);
    ASSERT_EQ(events.log.size(), 1u);
    // rfind with start position 0 is a prefix test: it pins the callback and the request id, and
    // leaves the text that follows open.
    EXPECT_EQ(events.log.calls()[0].rfind("onAPIRequest(9,", 0), 0u);
    EXPECT_EQ(sent(RequestMatch::rest("GET", "/v1/echo/x")), 1u);
}

TEST_F(APIServiceNetworkTest, TransportFailureIsCodeZeroWithTheExceptionsNameAndMessage) {
    service().sendRaw(RequestMatch::rest("GET", "/v1/echo/x"), vt::testing::kGarbledHead);
    api.rest(userId(), "/v1/echo/x", "text/plain", 1, &events, 10);
    // Code 0 sets a failure with no usable reply apart from the HTTP statuses in the other error
    // reports.
    EXPECT_EQ(events.log.only(), call("onAPIError", 10, 3u, 0u, vt::testing::kGarbledHeadName,
                                      vt::testing::kGarbledHeadMessage));
}

}  // namespace
