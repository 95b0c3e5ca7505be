// The chunked body reader against a raw peer that writes chunk frames byte for byte and then
// closes in good order: a body is complete only when its last chunk has come.

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include "LocalService.h"
#include "Network/ChunkedBody.h"

namespace {

struct FrameCase {
    const char* name;
    std::string frames;   // the body as the peer writes it, then closes
    bool complete;        // read to its end without a failure
    std::string content;  // what a complete body holds
};

void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

const FrameCase kFrames[] = {
    {"TwoChunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", true, "hello world"},
    {"ExtensionAndTrailer", "5;name=value\r\nhello\r\n0\r\nX-Check: 1\r\n\r\n", true, "hello"},
    {"UpperCaseSizeAndBareLineFeeds", "A\nhello worl\n0\n\n", true, "hello worl"},
    // The content is complete with the last chunk; a peer that closes before the empty line
    // after it has lost nothing.
    {"ClosedAfterTheLastChunk", "5\r\nhello\r\n0\r\n", true, "hello"},
    {"EmptyBody", "0\r\n\r\n", true, ""},
    {"ClosedBetweenChunks", "5\r\nhello\r\n", false, ""},
    {"ClosedInsideAChunk", "a\r\nhello", false, ""},
    {"ClosedInsideASizeLine", "5\r\nhello\r\n6", false, ""},
    {"ClosedBeforeAnyChunk", "", false, ""},
    {"SizeLineWithoutDigits", "zz\r\nhello\r\n0\r\n\r\n", false, ""},
    {"ChunkLongerThanItsSize", "3\r\nhello\r\n0\r\n\r\n", false, ""},
    {"SizeBeyondAnyStream", "1000000000000000\r\nhello\r\n", false, ""},
};

class ChunkedBodyTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ChunkedBodyTest, CompleteOnlyWithTheLastChunk) {
    const Poco::Net::SocketAddress address(vt::testing::uniqueLoopbackAddress(), 443);
    Poco::Net::ServerSocket listener(address);
    std::thread peer([&listener] {
        Poco::Net::StreamSocket connection = listener.acceptConnection();
        std::string head;
        char c = 0;
        while (head.find("\r\n\r\n") == std::string::npos && connection.receiveBytes(&c, 1) == 1) {
            head.push_back(c);
        }
        const std::string reply =
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
            GetParam().frames;
        connection.sendBytes(reply.data(), static_cast<int>(reply.size()));
        connection.shutdownSend();  // FIN, not a reset
        connection.close();
    });

    Poco::Net::HTTPClientSession session(address);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/content",
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    session.receiveResponse(response);
    ASSERT_TRUE(response.getChunkedTransferEncoding());

    NIMB::ChunkedBody body(session);
    std::istream in(&body);
    // Read the way the transfer engine reads: until the stream is no longer good.
    std::string content;
    char block[4];
    while (in.good()) {
        in.read(block, sizeof block);
        content.append(block, static_cast<std::size_t>(in.gcount()));
    }
    const bool failed = in.bad();
    peer.join();

    EXPECT_EQ(!failed, GetParam().complete);
    if (GetParam().complete) {
        EXPECT_EQ(content, GetParam().content);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, ChunkedBodyTest, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
