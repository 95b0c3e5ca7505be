// The whole-reply reader against a raw peer that answers as told: a reply longer than the
// reader's cap fails with "reply too large" after reading at most the cap, also when the peer
// would go on for ever.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include "LocalService.h"
#include "Network/ReplyBody.h"

namespace {

constexpr std::int64_t kCap = 64 * 1024;
// Where a peer that would go on for ever stops after all, so that a reader without a cap
// ends too (and fails the test) rather than hanging it.
constexpr std::int64_t kPeerStops = 1024 * kCap;

enum class Framing { Length, Chunked, UntilClose };

struct CapCase {
    const char* name;
    Framing framing;
    std::int64_t announced;  // Content-Length sent (Length only)
    std::int64_t sent;       // bytes of content the peer sends at most
    bool fits;
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.name; }

const CapCase kCases[] = {
    {"LengthAtTheCap", Framing::Length, kCap, kCap, true},
    {"ChunkedAtTheCap", Framing::Chunked, 0, kCap, true},
    {"UntilCloseAtTheCap", Framing::UntilClose, 0, kCap, true},
    // Refused on its head: nothing of the body needs reading.
    {"LengthAboveTheCap", Framing::Length, kCap + 1, kCap + 1, false},
    {"ChunkedOneByteOver", Framing::Chunked, 0, kCap + 1, false},
    {"EndlessChunked", Framing::Chunked, 0, kPeerStops, false},
    {"EndlessUntilClose", Framing::UntilClose, 0, kPeerStops, false},
};

// Sends the reply head and up to `c.sent` bytes of content; stops early once the reader has
// gone. Returns the content bytes it got rid of.
std::int64_t answer(Poco::Net::StreamSocket& connection, const CapCase& c) {
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (c.framing == Framing::Length) head += "Content-Length: " + std::to_string(c.announced) + "\r\n";
    if (c.framing == Framing::Chunked) head += "Transfer-Encoding: chunked\r\n";
    head += "\r\n";
    std::int64_t sent = 0;
    try {
        connection.sendBytes(head.data(), static_cast<int>(head.size()));
        const std::string block(8192, 'x');
        while (sent < c.sent) {
            const auto size = static_cast<std::size_t>(std::min<std::int64_t>(8192, c.sent - sent));
            std::string frame = block.substr(0, size);
            if (c.framing == Framing::Chunked) {
                char line[32];
                std::snprintf(line, sizeof line, "%zx\r\n", size);
                frame = line + frame + "\r\n";
            }
            connection.sendBytes(frame.data(), static_cast<int>(frame.size()));
            sent += static_cast<std::int64_t>(size);
        }
        if (c.framing == Framing::Chunked) connection.sendBytes("0\r\n\r\n", 5);
        connection.shutdownSend();
    } catch (const Poco::Exception&) {
        // The reader has closed its end.
    }
    return sent;
}

class ReplyCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(ReplyCapTest, ReadsAtMostTheCap) {
    const CapCase& c = GetParam();
    const Poco::Net::SocketAddress address(vt::testing::uniqueLoopbackAddress(), 443);
    Poco::Net::ServerSocket listener(address);
    std::atomic<std::int64_t> peerSent{0};
    std::thread peer([&] {
        Poco::Net::StreamSocket connection = listener.acceptConnection();
        std::string request;
        char byte = 0;
        while (request.find("\r\n\r\n") == std::string::npos && connection.receiveBytes(&byte, 1) == 1) {
            request.push_back(byte);
        }
        peerSent = answer(connection, c);
        connection.close();
    });

    std::string failure;
    std::size_t length = 0;
    {
        Poco::Net::HTTPClientSession session(address);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/v1/", Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentLength(0);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        NIMB::ReplyBody body(session, request, response);
        try {
            length = body.readAll(kCap).size();
        } catch (const Poco::Net::MessageException& error) {
            failure = error.message();
        }
    }  // the session closes: a peer still sending learns that the reader has gone
    peer.join();

    if (c.fits) {
        EXPECT_EQ(failure, "");
        EXPECT_EQ(static_cast<std::int64_t>(length), kCap);
    } else {
        EXPECT_EQ(failure, "reply too large: status 200, more than " + std::to_string(kCap) + " bytes");
        // The reader stopped; the peer got rid of what the sockets buffer at most.
        EXPECT_LT(peerSent.load(), kPeerStops);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyCapTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
