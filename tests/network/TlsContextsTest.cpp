#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "LocalService.h"
#include "Network/Connection.h"
#include "Network/ConnectionFactory.h"
#include "Network/TlsContexts.h"
#include "ServiceContract.h"
#include "support/FreshProcess.h"
#include "support/LocalServiceFixture.h"

namespace {

using vt::testing::RequestMatch;

class TlsContextsTest : public LocalServiceTest {};

// GET "/v1/page" on the streaming path, which keeps the session: the context its socket
// shook hands with, once the reply head is in.
Poco::Net::Context* contextOfExchange(const std::shared_ptr<Connection>& connection) {
    connection->setUri("/v1/page");
    connection->getSendStream().flush();
    connection->receiveReply();
    EXPECT_EQ(connection->getResponse().getStatus(), Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
    return Poco::Net::SecureStreamSocket(connection->getUnderlyingSession()->socket()).context().get();
}

// The verified and the relaxed set-up are each made once and shared by every exchange of
// their kind, while every exchange still has a connection of its own.
TEST_F(TlsContextsTest, ExchangesShareOneContextPerKind) {
    if (vt::testing::rerunInFreshProcess()) return;
    ASSERT_EQ(setenv("SSL_CERT_FILE", service().caCertificatePath().c_str(), 1), 0);
    ConnectionFactory& factory = ConnectionFactory::getInstance();

    ConnectionFactory::HOSTNAME = service().address();  // verified: no host was set
    Poco::Net::Context* verified[2];
    for (auto& context : verified) {
        auto connection = factory.getSecureConnection("", "");
        ASSERT_FALSE(connection->isCustomHost());
        context = contextOfExchange(connection);
    }
    factory.setHost(service().address());  // the caller's host: relaxed
    Poco::Net::Context* relaxed[2];
    for (auto& context : relaxed) {
        auto connection = factory.getSecureConnection("", "");
        ASSERT_TRUE(connection->isCustomHost());
        context = contextOfExchange(connection);
    }

    EXPECT_EQ(verified[0], verified[1]);
    EXPECT_EQ(relaxed[0], relaxed[1]);
    EXPECT_NE(verified[0], relaxed[0]);
    EXPECT_EQ(verified[0], TlsContexts::verified().get());
    EXPECT_EQ(relaxed[0], TlsContexts::relaxed().get());
    EXPECT_EQ(service().requestCount(RequestMatch::rest("GET", "/v1/page")), 4u);
}

// Sharing the set-ups must not let one kind's policy leak into the other, whichever is made
// first: the verified path still refuses a CA it does not know, and the relaxed path still
// takes it. Each order runs in a process of its own, where neither set-up exists yet.
struct OrderCase {
    const char* name;
    bool relaxedFirst;
};

class TlsPolicyOrderTest : public LocalServiceTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(TlsPolicyOrderTest, EachKindKeepsItsPolicy) {
    if (vt::testing::rerunInFreshProcess()) return;
    unsetenv("SSL_CERT_FILE");
    ConnectionFactory& factory = ConnectionFactory::getInstance();
    vt::testing::LocalService other(vt::testing::uniqueLoopbackAddress(1));

    const auto relaxedAccepts = [&] {
        factory.setHost(service().address());
        auto connection = factory.getSecureConnection("", "");
        connection->setUri("/v1/page");
        EXPECT_TRUE(connection->send());
        EXPECT_EQ(service().requestCount(RequestMatch::rest("GET", "/v1/page")), 1u);
    };
    // Any host but the caller's is probed with verification.
    const auto verifiedRejects = [&] {
        EXPECT_TRUE(factory.getAuthParams(other.address()).empty());
        EXPECT_EQ(other.requestCount(), 0u) << "no request may pass an unverified handshake";
    };
    if (GetParam().relaxedFirst) {
        relaxedAccepts();
        verifiedRejects();
    } else {
        verifiedRejects();
        relaxedAccepts();
    }
}

INSTANTIATE_TEST_SUITE_P(TlsContexts, TlsPolicyOrderTest,
                         ::testing::Values(OrderCase{"RelaxedFirst", true}, OrderCase{"VerifiedFirst", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The key-exchange group a bare handshake with `context` settles on with the service, or 0
// when the handshake fails.
int negotiatedGroup(SSL_CTX* context, const std::string& address) {
    Poco::Net::StreamSocket socket;
    socket.connect(Poco::Net::SocketAddress(address, 443), Poco::Timespan(30, 0));
    socket.setReceiveTimeout(Poco::Timespan(30, 0));
    socket.setSendTimeout(Poco::Timespan(30, 0));
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context), &SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), socket.impl()->sockfd()) != 1 || SSL_connect(ssl.get()) != 1) return 0;
    const int group = SSL_get_negotiated_group(ssl.get());
    SSL_shutdown(ssl.get());
    return group;
}

// Both kinds take X25519 with the local service, the cheapest exchange both offer. Trusting
// the service's CA lets the verified kind finish its handshake.
TEST_F(TlsContextsTest, BothKindsNegotiateX25519) {
    if (vt::testing::rerunInFreshProcess()) return;
    ASSERT_EQ(setenv("SSL_CERT_FILE", service().caCertificatePath().c_str(), 1), 0);
    EXPECT_EQ(negotiatedGroup(TlsContexts::verified()->sslContext(), service().address()), NID_X25519);
    EXPECT_EQ(negotiatedGroup(TlsContexts::relaxed()->sslContext(), service().address()), NID_X25519);
    // Without verification nothing reads the chain's verdict, so no callback is paid for.
    EXPECT_EQ(SSL_CTX_get_verify_callback(TlsContexts::relaxed()->sslContext()), nullptr);
}

}  // namespace
