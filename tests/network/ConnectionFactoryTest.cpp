#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Network/Connection.h"
#include "Network/ConnectionFactory.h"
#include "ServiceContract.h"
#include "support/FreshProcess.h"
#include "support/LocalServiceFixture.h"
#include "support/ScopedTransportBounds.h"

namespace {

using vt::testing::Reply;
using vt::testing::RequestMatch;

TEST(ConnectionFactoryDefaultsTest, StartsWithTheServiceDefaultHost) {
    EXPECT_EQ(ConnectionFactory::HOSTNAME, ServiceContract::kDefaultHost);
    EXPECT_EQ(&ConnectionFactory::getInstance(), &ConnectionFactory::getInstance());
}

// The factory pointed at the test's service as the caller's host. The cases that count probes or
// look at what the factory cached for the host start in a process where no earlier case
// probed it.
class ConnectionFactoryTest : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        factory.setHost(service().address());
    }

    // Sends one GET of "/v1/page" on the connection and returns what the service saw of it.
    vt::testing::RecordedRequest sent(const std::shared_ptr<Connection>& connection) {
        service().clearLog();
        connection->setUri("/v1/page");
        EXPECT_TRUE(connection->send());
        EXPECT_EQ(service().requestCount(page), 1u);
        return service().requests().back();
    }

    std::size_t probes() { return service().requestCount(probe); }

    ConnectionFactory& factory = ConnectionFactory::getInstance();
    const RequestMatch probe = RequestMatch::rest("HEAD", "/v1/");
    const RequestMatch page = RequestMatch::rest("GET", "/v1/page");
};

TEST_F(ConnectionFactoryTest, ProbesEachHostOnceAndCachesTheParametersAlone) {
    if (vt::testing::rerunInFreshProcess()) return;
    auto first = factory.getSecureConnection("", "");
    auto second = factory.getSecureConnection("", "");
    EXPECT_EQ(probes(), 1u);
    EXPECT_EQ(factory.getAuthParams(service().address()), service().challengeParameters());
    EXPECT_EQ(probes(), 1u);
    EXPECT_EQ(first->getUserId(), 0u);
}

// A probe that never got an answer leaves no challenge behind: the connection goes out
// without authorisation (and still to the host). The host is then left alone for the
// back-off, so that a host that does not answer costs each request nothing more; once the
// back-off has run out it is probed again.
struct BackOffCase {
    const char* name;
    std::chrono::milliseconds backOff;
    std::size_t secondProbes;
};

class FailedProbeTest : public ConnectionFactoryTest, public ::testing::WithParamInterface<BackOffCase> {};

TEST_P(FailedProbeTest, HostIsLeftAloneForTheBackOff) {
    if (vt::testing::rerunInFreshProcess()) return;
    TransportBounds bounds;
    bounds.probeBackOff = GetParam().backOff;
    ScopedTransportBounds scoped(bounds);
    service().closeConnection(probe, 10);

    auto unauthenticated = factory.getSecureConnection("", "");
    EXPECT_EQ(probes(), 10u);
    EXPECT_FALSE(sent(unauthenticated).header("Authorization").has_value());

    service().clearLog();
    auto next = factory.getSecureConnection("", "");
    EXPECT_EQ(probes(), GetParam().secondProbes);
    EXPECT_EQ(sent(next).header("Authorization").has_value(), GetParam().secondProbes == 1);
}

INSTANTIATE_TEST_SUITE_P(ConnectionFactory, FailedProbeTest,
                         ::testing::Values(BackOffCase{"WithinTheBackOff", std::chrono::hours(1), 0},
                                           BackOffCase{"AfterTheBackOff", std::chrono::milliseconds(0), 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the host the caller set goes unverified: any other host is probed with verification,
// so a certificate from an unknown CA leaves it without a challenge and unasked.
TEST_F(ConnectionFactoryTest, AnotherHostIsProbedWithVerification) {
    unsetenv("SSL_CERT_FILE");
    vt::testing::LocalService other(vt::testing::uniqueLoopbackAddress(1));

    EXPECT_TRUE(factory.getAuthParams(other.address()).empty());

    EXPECT_EQ(other.requestCount(), 0u);
    EXPECT_EQ(factory.getAuthParams(service().address()), service().challengeParameters());
}

// Relaxed TLS is for hosts the caller brings. Naming the service's own host keeps it
// verified. Run in a child inside a network namespace of its own, so that the probe of the
// service's host fails at once without a packet leaving the machine.
TEST(ConnectionFactoryHostTest, OnlyHostsOtherThanTheServicesOwnAreRelaxed) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNET) != 0) std::_Exit(77);
        ConnectionFactory& factory = ConnectionFactory::getInstance();
        factory.setHost("127.0.0.1");
        const bool otherRelaxed = factory.getSecureConnection("", "")->isCustomHost();
        factory.setHost(ServiceContract::kDefaultHost);
        const bool ownRelaxed = factory.getSecureConnection("", "")->isCustomHost();
        std::_Exit(otherRelaxed && !ownRelaxed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ConnectionFactoryTest, UsersGetTheirCredentialsAndTenant) {
    service().addUser("alice", "digest-key-a");
    factory.addCredential(7, "alice", "wrong");
    factory.addCredential(7, "alice", "digest-key-a");  // the second registration wins
    factory.addTenantSource(7, "other");
    factory.addTenantSource(7, "acme");

    struct Case {
        const char* name;
        std::uint64_t askedFor;
        std::uint64_t userId;
        bool authenticated;
        std::optional<std::string> tenant;
    };
    const Case cases[] = {
        {"Registered", 7, 7, true, std::string("acme")},
        {"Unknown", 42, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(factory.doesCredentialExist(c.askedFor), c.authenticated);
        auto connection = factory.getSecureConnection(c.askedFor);
        EXPECT_EQ(connection->getUserId(), c.userId);
        const auto request = sent(connection);
        EXPECT_EQ(request.authenticated, c.authenticated);
        EXPECT_EQ(request.authenticatedUser, c.authenticated ? "alice" : "");
        EXPECT_EQ(request.header("TENANT"), c.tenant);
    }
}

// A service may offer several schemes; only the Digest challenge is usable, wherever it
// stands and however long the others are. "@" stands for the service's challenge parameters.
struct ChallengeCase {
    const char* name;
    std::vector<std::string> challenges;
    bool usable;
    // HTTP header names have no letter case; fronts on HTTP/2 write them in lower case.
    const char* header = "WWW-Authenticate";
};

void PrintTo(const ChallengeCase& c, std::ostream* out) { *out << c.name; }

class ChallengeSelectionTest : public ConnectionFactoryTest,
                               public ::testing::WithParamInterface<ChallengeCase> {};

TEST_P(ChallengeSelectionTest, TakesTheDigestChallenge) {
    if (vt::testing::rerunInFreshProcess()) return;
    Reply reply{401, "", "", {}};
    for (const std::string& value : GetParam().challenges) {
        const auto at = value.find('@');
        reply.headers.emplace_back(GetParam().header, at == std::string::npos
                                                           ? value
                                                           : value.substr(0, at) + service().challengeParameters());
    }
    service().failWith(probe, reply, 1);
    const std::string expected = GetParam().usable ? service().challengeParameters() : "";
    EXPECT_EQ(factory.getAuthParams(service().address()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    ConnectionFactory, ChallengeSelectionTest,
    ::testing::Values(ChallengeCase{"BasicFirst", {"Basic realm=\"x\"", "Digest @"}, true},
                      ChallengeCase{"LongerOneAfterDigest", {"Digest @", "Negotiate " + std::string(400, 'a')}, true},
                      ChallengeCase{"SchemeInLowerCase", {"digest @"}, true},
                      ChallengeCase{"HeaderNameInLowerCase", {"Digest @"}, true, "www-authenticate"},
                      ChallengeCase{"HeaderNameInMixedCase", {"Basic realm=\"x\"", "Digest @"}, true, "Www-Authenticate"},
                      ChallengeCase{"NoDigest", {"Basic realm=\"x\""}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Log-ins register users from operation threads while other threads take connections.
TEST_F(ConnectionFactoryTest, ConcurrentRegistrationsAndConnections) {
    constexpr int kThreads = 8;
    std::vector<std::shared_ptr<Connection>> connections(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([this, i, &connections] {
            const std::uint64_t user = 100 + i;
            factory.addCredential(user, "user" + std::to_string(i), "key");
            factory.addTenantSource(user, "tenant" + std::to_string(i));
            connections[i] = factory.getSecureConnection(user);
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(connections[i]->getUserId(), 100u + i);
        EXPECT_EQ(connections[i]->getRequest().get("TENANT"), "tenant" + std::to_string(i));
    }
}

}  // namespace
