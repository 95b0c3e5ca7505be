// The misbehaviours the local service plays for transport tests: each must look on the wire
// exactly as a hostile or broken server would, or the tests built on it prove nothing.

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "LocalService.h"
#include "support/HttpsTestClient.h"
#include "support/Latch.h"
#include "support/LocalServiceFixture.h"

namespace {

using namespace std::chrono_literals;
using vt::testing::LocalService;
using vt::testing::Reply;
using vt::testing::RequestMatch;

Poco::Net::Context::Ptr unverifiedContext() {
    return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
                                  Poco::Net::Context::VERIFY_NONE, 9, false,
                                  "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
}

const std::string kLoginRequest =
    "POST /v1/ HTTP/1.1\r\nHost: service\r\nsoapAction: login\r\nContent-Type: text/xml\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";

// A TLS connection that shows the service's answer as it arrives on the wire, read by read.
class RawConnection {
public:
    explicit RawConnection(const std::string& address)
        : socket_(Poco::Net::SocketAddress(address, 443), unverifiedContext()) {
        socket_.setReceiveTimeout(Poco::Timespan(Latch::kGenerousTimeout.count() * 1000));
    }

    void send(const std::string& bytes) {
        socket_.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    }
    // What one read brings; empty once the service has closed.
    std::string readSome() {
        char buffer[65536];
        const int count = socket_.receiveBytes(buffer, sizeof buffer);
        return std::string(buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
    }
    // Everything until the service closes.
    std::string readToClose() {
        std::string all;
        for (std::string piece = readSome(); !piece.empty(); piece = readSome()) {
            all += piece;
        }
        return all;
    }
    // Whether an answer (data or a close) arrives within `wait`. Below TLS the service's
    // session tickets would count too.
    bool hearsWithin(std::chrono::milliseconds wait) {
        socket_.setReceiveTimeout(Poco::Timespan(wait.count() * 1000));
        char byte;
        try {
            socket_.receiveBytes(&byte, 1);
            return true;
        } catch (const Poco::TimeoutException&) {
            return false;
        }
    }
    void close() { socket_.close(); }

private:
    Poco::Net::SecureStreamSocket socket_;
};

// The head of a raw answer, up to and including its blank line, and what follows it.
std::pair<std::string, std::string> splitHead(const std::string& wire) {
    const auto end = wire.find("\r\n\r\n");
    if (end == std::string::npos) {
        return {wire, ""};
    }
    return {wire.substr(0, end + 4), wire.substr(end + 4)};
}

class Misbehaviour : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        service().onRequest(RequestMatch::soap("login"), Reply{200, kLoginAnswer});
    }
    static constexpr const char* kLoginAnswer = "<loginResponse><user id='7'/></loginResponse>";
};

TEST_F(Misbehaviour, NeverAnswerReadsTheRequestAndStaysSilent) {
    service().neverAnswer(RequestMatch::soap("login"), 1);
    RawConnection connection(service().address());
    connection.send(kLoginRequest);
    ASSERT_TRUE(service().waitForRequests(RequestMatch::soap("login"), 1, Latch::kGenerousTimeout));
    EXPECT_FALSE(connection.hearsWithin(200ms)) << "the service answered";
    connection.close();

    // Its turn is used: the next request is answered.
    EXPECT_EQ(kLoginAnswer, HttpsTestClient(service().address()).soap("login").body);
}

TEST_F(Misbehaviour, TrickleSendsTheNormalAnswerOneByteAtATime) {
    service().trickle(RequestMatch::soap("login"), 1ms, 1);
    RawConnection connection(service().address());
    connection.send(kLoginRequest);

    std::string wire = connection.readSome();
    while (wire.find("\r\n\r\n") == std::string::npos) {
        const std::string piece = connection.readSome();
        ASSERT_FALSE(piece.empty()) << "closed within the head";
        wire += piece;
    }
    auto [head, body] = splitHead(wire);
    EXPECT_NE(std::string::npos, head.find("Content-Length: " + std::to_string(std::string(kLoginAnswer).size())));
    EXPECT_LE(body.size(), 1u) << "the body came with the head";
    for (std::string piece = connection.readSome(); !piece.empty(); piece = connection.readSome()) {
        EXPECT_EQ(1u, piece.size()) << "more than one byte at once";
        body += piece;
    }
    EXPECT_EQ(kLoginAnswer, body);
}

TEST_F(Misbehaviour, OversizedBodyHasTheAnnouncedLength) {
    constexpr std::int64_t kLength = 3 * 1024 * 1024 + 7;
    service().sendOversized(RequestMatch::soap("login"), kLength, 1);
    const auto reply = HttpsTestClient(service().address()).soap("login");
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ(static_cast<std::size_t>(kLength), reply.body.size());
}

TEST_F(Misbehaviour, EndlessBodyGoesOnWhileTheClientReads) {
    service().sendEndless(RequestMatch::soap("login"), 1);
    Poco::Net::HTTPSClientSession session(service().address(), 443, unverifiedContext());
    session.setTimeout(Poco::Timespan(Latch::kGenerousTimeout.count() * 1000));
    Poco::Net::HTTPRequest request("POST", "/v1/", Poco::Net::HTTPMessage::HTTP_1_1);
    request.add("soapAction", "login");
    request.setContentLength(0);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& body = session.receiveResponse(response);
    EXPECT_TRUE(response.getChunkedTransferEncoding());

    // Far more than any reply the tests expect, and still no end.
    constexpr std::size_t kRead = 8 * 1024 * 1024;
    std::string buffer(kRead, '\0');
    body.read(&buffer[0], static_cast<std::streamsize>(kRead));
    EXPECT_EQ(static_cast<std::streamsize>(kRead), body.gcount());
    session.abort();  // the server thread must notice and end (or the service could not stop)
}

struct LengthCase {
    const char* name;
    std::int64_t announced;  // against a body of 10 bytes
};

class AnnouncedLength : public Misbehaviour, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(AnnouncedLength, SendsTheWholeBodyUnderTheWrongLengthAndCloses) {
    const std::string kBody = "0123456789";
    service().announceLength(RequestMatch::soap("login"), Reply{200, kBody}, GetParam().announced, 1);
    RawConnection connection(service().address());
    connection.send(kLoginRequest);

    const auto [head, body] = splitHead(connection.readToClose());
    EXPECT_EQ(0u, head.find("HTTP/1.1 200")) << head;
    EXPECT_NE(std::string::npos,
              head.find("Content-Length: " + std::to_string(GetParam().announced) + "\r\n"));
    EXPECT_EQ(kBody, body);
}

INSTANTIATE_TEST_SUITE_P(LocalService, AnnouncedLength,
                         ::testing::Values(LengthCase{"Shorter", 4}, LengthCase{"Longer", 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Misbehaviour, StalledHandshakesAcceptButNeverFinishTls) {
    service().stallHandshakes(1);
    Poco::Net::SecureStreamSocket stalled(unverifiedContext());
    stalled.setLazyHandshake(true);
    stalled.connect(Poco::Net::SocketAddress(service().address(), 443));
    stalled.setReceiveTimeout(Poco::Timespan(0, 300000));
    stalled.setSendTimeout(Poco::Timespan(0, 300000));
    // The TCP connection stands; the server's hello never comes.
    EXPECT_THROW(stalled.completeHandshake(), Poco::Exception);
    stalled.close();

    // The stall had one turn: the next connection gets its answer, and only it was logged.
    EXPECT_EQ(kLoginAnswer, HttpsTestClient(service().address()).soap("login").body);
    EXPECT_EQ(1u, service().requestCount());
}

// Stopping must not wait for a connection stalled before its handshake or a silent request.
TEST(MisbehaviourShutdown, LetsStalledConnectionsGo) {
    auto service = std::make_unique<LocalService>(vt::testing::uniqueLoopbackAddress(1));
    service->neverAnswer(RequestMatch::soap("login"));
    const HttpsTestClient client(service->address());
    auto silent = std::async(std::launch::async, [client] {
        try {
            client.soap("login");
        } catch (const Poco::Exception&) {
        }
    });
    ASSERT_TRUE(service->waitForRequests(RequestMatch::soap("login"), 1, Latch::kGenerousTimeout));
    service->stallHandshakes();
    Poco::Net::StreamSocket stalled(Poco::Net::SocketAddress(service->address(), 443));
    const char hello[] = "\x16\x03\x01";  // what starts a TLS hello: it is swallowed
    stalled.sendBytes(hello, 3);

    service.reset();
    EXPECT_EQ(std::future_status::ready, silent.wait_for(Latch::kGenerousTimeout));
}

}  // namespace
