/*
 * Drives the local service with a real HTTPS client and checks both ends of an exchange: the reply
 * the client gets and the request the service logged. A test registers users and routes first,
 * then sends, then reads the log. A request that no route takes is answered 404 and logged all the
 * same, so a test that looks at the log alone needs no route. The last two tests leave the service
 * aside and cover the loopback addresses and the private directory.
 */
#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/String.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "LocalService.h"
#include "PrivateDirectory.h"
#include "ServiceContract.h"
#include "support/HttpsTestClient.h"
#include "support/LocalServiceFixture.h"

namespace {

using vt::testing::RecordedRequest;
using vt::testing::Reply;
using vt::testing::RequestMatch;

class LocalServiceRequests : public LocalServiceTest {
protected:
    // Makes a new client for each call, so the threads of ManyClientsAtOnceAreAllAnswered share
    // none.
    HttpsTestClient client() { return HttpsTestClient(service().address()); }

    // Takes the challenge straight from the service instead of probing for it over the network, so
    // that a test finds a single request in the log.
    HttpsTestClient::Request authenticatedGet(const std::string& user, const std::string& password) {
        HttpsTestClient::Request request;
        request.uri = "/v1/users/7";
        request.digestUser = user;
        request.digestPassword = password;
        request.digestChallenge = service().challengeParameters();
        return request;
    }
};

TEST_F(LocalServiceRequests, ProbeAnswersWithOneDigestChallengeAndIsLogged) {
    HttpsTestClient::Request probe;
    // The URI stays at the request's default, which the log check below shows to be "/v1/".
    probe.method = "HEAD";
    const auto reply = client().send(probe);

    EXPECT_EQ(401, reply.status);
    const auto challenges = reply.headerValues("WWW-Authenticate");
    ASSERT_EQ(1u, challenges.size());
    EXPECT_EQ("Digest " + service().challengeParameters(), challenges[0]);
    // Finding the text at position 0 means that the challenge starts with it: realm first, nonce
    // next.
    EXPECT_EQ(0u, challenges[0].find(std::string("Digest realm=\"") +
                                     ServiceContract::kDigestRealm + "\", nonce=\""));

    ASSERT_EQ(1u, service().requestCount());
    EXPECT_EQ("HEAD", service().requests()[0].method);
    EXPECT_EQ("/v1/", service().requests()[0].uri);
}

TEST_F(LocalServiceRequests, LogKeepsRequestsAsSent) {
    HttpsTestClient::Request request;
    request.method = "POST";
    request.uri = "/v1/users/7/favorites/?count=10&offset=20";
    request.headers = {{"soapAction", "queryFolder"}, {"X-Client-Id", ""}, {"TENANT", "acme"}};
    request.contentType = "text/xml";
    // The length is given because a string built from the pointer alone would end at the zero
    // byte, after "<a>". The zero, the 0xff and the line break show that the body is logged as
    // bytes, without conversion.
    request.body = std::string("<a>\0\xff\r\n</a>", 10);
    client().send(request);

    const auto requests = service().requests();
    ASSERT_EQ(1u, requests.size());
    const RecordedRequest& logged = requests[0];
    EXPECT_EQ("POST", logged.method);
    EXPECT_EQ(request.uri, logged.uri);
    EXPECT_EQ(request.body, logged.body);
    EXPECT_EQ("queryFolder", logged.soapAction());
    // Sent as "X-Client-Id" and found in lower case, so the lookup ignores case. A header sent
    // empty yields one empty value, which tells it from a header that was not sent.
    EXPECT_EQ(std::vector<std::string>{""}, logged.headerValues("x-client-id"));
    EXPECT_FALSE(logged.authenticated);

    // The names keep their spelling and order; the client adds its own among them.
    std::vector<std::string> names;
    for (const auto& header : logged.headers) {
        names.push_back(header.first);
    }
    auto position = [&names](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    // A name that is missing gets the position names.size(). With TENANT below that and the other
    // two in front of it, the three checks together also prove that all three names are there in
    // the spelling sent.
    ASSERT_LT(position("TENANT"), static_cast<long>(names.size())) << "names as sent";
    EXPECT_LT(position("soapAction"), position("X-Client-Id"));
    EXPECT_LT(position("X-Client-Id"), position("TENANT"));

    service().clearLog();
    EXPECT_EQ(0u, service().requestCount());
}

// A service that runs for long keeps the latest requests only.
TEST_F(LocalServiceRequests, ALimitedLogKeepsTheNewestRequests) {
    service().onRequest(RequestMatch::any(), Reply{200, "<pong/>"});
    service().keepNewestRequests(2);
    // Three requests against a limit of two: "first" drops out, and the others stay in the order
    // of arrival, so "second" is at index 0.
    for (const char* action : {"first", "second", "third"}) client().soap(action);
    const std::vector<RecordedRequest> kept = service().requests();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].soapAction(), "second");
    EXPECT_EQ(kept[1].soapAction(), "third");
}

TEST_F(LocalServiceRequests, DigestAuthorisationIsVerifiedAndRecorded) {
    service().addUser("alice", "digest-key");
    struct Case {
        const char* name;
        std::string user;
        std::string password;
        bool authenticated;
    };
    const Case cases[] = {
        {"right password", "alice", "digest-key", true},
        {"wrong password", "alice", "other", false},
        {"unknown user", "bob", "digest-key", false},
    };
    for (const Case& c : cases) {
        // Leaves the log to this case alone, so that requests[0] below is its request and not that
        // of the case before. The reply is not looked at: authentication is not required here, and
        // the outcome shows in the log.
        service().clearLog();
        client().send(authenticatedGet(c.user, c.password));
        const auto requests = service().requests();
        ASSERT_EQ(1u, requests.size()) << c.name;
        EXPECT_EQ(c.authenticated, requests[0].authenticated) << c.name;
        // A name that was claimed but not verified must not be recorded, so both failing cases
        // expect an empty user.
        EXPECT_EQ(c.authenticated ? c.user : "", requests[0].authenticatedUser) << c.name;
    }
}

TEST_F(LocalServiceRequests, RequiredAuthenticationRefusesAllButTheProbe) {
    service().addUser("alice", "digest-key");
    // With a route that answers 200 in place, the 401 below can come only from the missing
    // authentication and not from an unknown path.
    service().onRequest(RequestMatch::rest("GET", "/v1/users/7"), Reply{200, "<ok/>"});
    service().setRequireAuthentication(true);

    HttpsTestClient::Request anonymous;
    anonymous.uri = "/v1/users/7";
    EXPECT_EQ(401, client().send(anonymous).status);
    EXPECT_EQ(200, client().send(authenticatedGet("alice", "digest-key")).status);
    HttpsTestClient::Request probe;
    probe.method = "HEAD";
    // The probe carries no credentials either, but it must still bring back the challenge, without
    // which a client could not work out a digest.
    EXPECT_EQ(1u, client().send(probe).headerValues("WWW-Authenticate").size());

    service().setRequireAuthentication(false);
    EXPECT_EQ(200, client().send(anonymous).status);
}

TEST_F(LocalServiceRequests, LowerCaseHeaderNamesSpellsEveryNameOfAnAnswerInLowerCase) {
    service().onRequest(RequestMatch::rest("GET", "/v1/users/7"), Reply{200, "<ok/>"});
    service().setLowerCaseHeaderNames(true);
    HttpsTestClient::Request probe;
    probe.method = "HEAD";
    HttpsTestClient::Request get;
    get.uri = "/v1/users/7";
    // Two kinds of answer are tried: the challenge the service makes itself and the reply of a
    // registered route.
    for (const auto& [request, expected] :
         {std::pair{probe, "www-authenticate"}, std::pair{get, "content-type"}}) {
        const HttpsTestClient::Reply response = client().send(request);
        std::set<std::string> names;
        for (const auto& header : response.headers) names.insert(header.first);
        EXPECT_EQ(1u, names.count(expected)) << request.method << " " << request.uri;
        EXPECT_EQ(1u, names.count("content-length")) << request.method << " " << request.uri;
        // The set compares names with their case, so the counts above already prove two spellings;
        // this loop covers whatever other headers the answer has.
        for (const std::string& name : names) {
            EXPECT_EQ(Poco::toLower(name), name) << request.method << " " << request.uri;
        }
    }
}

TEST_F(LocalServiceRequests, RoutesAnswerNewestFirstAndOthersGet404) {
    service().onRequest(RequestMatch::soap("login"), Reply{200, "<first/>"});
    // Both routes match the login, and the later one has to win; a test can thus override an
    // answer that was set up earlier.
    service().onRequest(RequestMatch::soap("login"), Reply{200, "<second/>"});
    RequestMatch folders = RequestMatch::rest("GET", "/v1/folders/");
    // Lets "/v1/folders/" also take the longer "/v1/folders/12/children?count=5" requested below.
    folders.pathIsPrefix = true;
    service().onRequest(folders, Reply{200, "<folders/>"});
    service().route([](const RecordedRequest& request) -> std::optional<Reply> {
        if (request.uri == "/v1/echo") {
            return Reply{201, request.body, "text/plain"};
        }
        // An empty result passes the request on to the older routes. This route is the newest, so
        // without it the login and the folders would not reach theirs.
        return std::nullopt;
    });

    EXPECT_EQ("<second/>", client().soap("login").body);
    HttpsTestClient::Request listing;
    listing.uri = "/v1/folders/12/children?count=5";
    EXPECT_EQ("<folders/>", client().send(listing).body);
    HttpsTestClient::Request echo;
    echo.method = "POST";
    echo.uri = "/v1/echo";
    echo.body = "ping";
    const auto echoed = client().send(echo);
    EXPECT_EQ(201, echoed.status);
    EXPECT_EQ("ping", echoed.body);

    const auto unknown = client().soap("createUser");
    EXPECT_EQ(404, unknown.status);
    EXPECT_EQ("", unknown.body);
    // One login and one createUser make 2: the request answered 404 is counted as well, while the
    // two REST requests match neither action.
    EXPECT_EQ(2u, service().requestCount(RequestMatch::soap("login")) +
                      service().requestCount(RequestMatch::soap("createUser")));
}

TEST_F(LocalServiceRequests, ARouteThatThrowsGives500AndTheServiceGoesOn) {
    service().route([](const RecordedRequest&) -> std::optional<Reply> {
        throw std::runtime_error("broken route");
    });
    EXPECT_EQ(500, client().soap("login").status);
    // The second call shows that the exception cost one answer and did not take the service down.
    EXPECT_EQ(500, client().soap("login").status);
}

TEST_F(LocalServiceRequests, ManyClientsAtOnceAreAllAnswered) {
    service().onRequest(RequestMatch::soap("ping"), Reply{200, "<pong/>"});
    constexpr int kClients = 24;
    std::vector<std::future<int>> replies;
    for (int i = 0; i < kClients; ++i) {
        // std::launch::async forces a thread for each request; under the default policy the calls
        // could be put off until get() and run one after another.
        replies.push_back(std::async(std::launch::async, [this] { return client().soap("ping").status; }));
    }
    for (auto& reply : replies) {
        // get() waits for its client and rethrows what the client threw, so by the time of the
        // count below all 24 requests have been answered.
        EXPECT_EQ(200, reply.get());
    }
    EXPECT_EQ(static_cast<std::size_t>(kClients), service().requestCount());
}

TEST_F(LocalServiceRequests, ClientsThatVanishDoNotHurtTheOthers) {
    const Poco::Net::SocketAddress where(service().address(), 443);
    for (int i = 0; i < 3; ++i) {
        // The socket closes at the end of each turn of the loop, before a TLS handshake has begun.
        Poco::Net::StreamSocket silent(where);  // connects, never speaks, goes
    }
    {
        // Plain text where a TLS handshake is expected.
        Poco::Net::StreamSocket confused(where);
        confused.sendBytes("GET / HTTP/1.1\r\n\r\n", 18);
    }
    service().onRequest(RequestMatch::soap("ping"), Reply{200, "<pong/>"});
    EXPECT_EQ(200, client().soap("ping").status);
}

TEST_F(LocalServiceRequests, CertificateVerifiesAgainstItsCaOnly) {
    HttpsTestClient trusting(service().address(), service().caCertificatePath());
    // Nothing is registered for "ping", so a 404 is the success here: the handshake passed and the
    // request reached the service.
    EXPECT_EQ(404, trusting.soap("ping").status);

    // A CA file that does not hold the service's CA: the system's bundle.
    HttpsTestClient other(service().address(), "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_THROW(other.soap("ping"), Poco::Exception);
    // The refused client gave up in the handshake, before it sent a request, so the log holds just
    // the one from the trusting client.
    EXPECT_EQ(1u, service().requestCount());
}

TEST(UniqueLoopbackAddress, IsOwnedByThisProcessAndStable) {
    std::set<std::string> addresses;
    for (unsigned index = 0; index < 3; ++index) {
        const std::string address = vt::testing::uniqueLoopbackAddress(index);
        unsigned octets[4] = {};
        char end = 0;
        // The trailing %c catches leftovers: a clean address converts four fields, while one with
        // text after the last number would convert five.
        ASSERT_EQ(4, std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &octets[0], &octets[1],
                                 &octets[2], &octets[3], &end))
            << address;
        EXPECT_EQ(127u, octets[0]);
        EXPECT_GE(octets[1], 64u) << address;
        for (unsigned octet : octets) {
            EXPECT_LE(octet, 255u) << address;
        }
        EXPECT_EQ(address, vt::testing::uniqueLoopbackAddress(index));
        addresses.insert(address);
    }
    EXPECT_EQ(3u, addresses.size());
    // The valid indexes are 0 to 2; the first one past them is refused rather than wrapped round
    // to an address already given out.
    EXPECT_THROW(vt::testing::uniqueLoopbackAddress(3), std::invalid_argument);
}

}  // namespace

// A forked child that ends through exit() runs the destructors of what it copied; the
// directory (the local service's certificates, shared by every service the process starts on
// its address) stays for the parent.
TEST(PrivateDirectoryTest, AForkedChildEndingItsCopyLeavesTheParentsDirectory) {
    // Held by pointer so that each process can run the destructor at a chosen moment.
    auto directory = std::make_unique<vt::testing::PrivateDirectory>("vt-private-test");
    const std::string path = directory->path();
    const pid_t pid = ::fork();
    if (pid == 0) {
        directory.reset();
        // Ends the child without exit handlers or static destructors, and keeps it from returning
        // into GoogleTest and running the remaining tests a second time.
        std::_Exit(0);
    }
    int status = 0;
    // The child has to be finished before the directory is looked at, or the check could pass just
    // because its destructor had not run yet.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // Shows that the directory outlived the child because of who owns it, and not because the
    // destructor leaves directories behind.
    directory.reset();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the parent removes it";
}
