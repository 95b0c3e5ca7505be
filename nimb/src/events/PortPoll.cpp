#include "events/PortPoll.h"

#include <istream>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include "Network/ConnectionFactory.h"
#include "Network/ReplyBody.h"

namespace NIMB {

namespace {

const Poco::Timespan kStopCheck(0, PortPoll::kStopCheckMilliseconds * 1000);

// A session that can tell whether its answer has begun without blocking for long.
class PollSession : public Poco::Net::HTTPSClientSession {
public:
    using HTTPSClientSession::HTTPSClientSession;

    // True once answer bytes (or the end of the connection) are there to read. A readable
    // socket alone is not enough: after a TLS 1.3 handshake the server's session tickets
    // arrive with no answer behind them, so the first byte is fetched with a short bound.
    bool answerBegun() {
        if (buffered() > 0) return true;
        Poco::Net::StreamSocket& connection = socket();
        if (!connection.poll(kStopCheck, Poco::Net::Socket::SELECT_READ)) return false;
        const Poco::Timespan perRead = connection.getReceiveTimeout();
        connection.setReceiveTimeout(kStopCheck);
        bool begun = true;
        try {
            peek();
        } catch (const Poco::TimeoutException&) {
            // Only TLS records without data: nothing has been taken from the answer.
            clearException();
            begun = false;
        }
        connection.setReceiveTimeout(perRead);
        return begun;
    }
};

}  // namespace

std::optional<std::string> PortPoll::exchange(const std::string& portUri, const StopCheck& stopped) {
    const Poco::URI uri(portUri);
    const std::string& host = uri.getHost();
    PollSession session(host, 443, ConnectionFactory::getInstance().tlsContextFor(host));
    session.setTimeout(ConnectionFactory::kAttemptTimeout);
    session.setKeepAlive(true);

    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri.getPath(),
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request).flush();

    while (!session.answerBegun()) {
        if (stopped()) return std::nullopt;
    }

    Poco::Net::HTTPResponse response;
    ReplyBody reply(session, request, response);
    const int status = static_cast<int>(response.getStatus());
    if (status < 200 || status > 299) {
        // Not events: reading it as events and polling again at once would go on for ever.
        throw Poco::Net::HTTPException("push port answered " + std::to_string(status),
                                       response.getReason());
    }
    std::istream& in = reply.stream();
    std::string body;
    char piece[kReadPiece];
    while (in) {
        in.read(piece, sizeof piece);
        const auto got = static_cast<std::size_t>(in.gcount());
        if (body.size() + got > kMaxBodySize) {
            throw Poco::Net::MessageException("push answer larger than " +
                                              std::to_string(kMaxBodySize) + " bytes");
        }
        body.append(piece, got);
    }
    if (in.bad()) throw Poco::Net::MessageException("push answer broke off");
    if (response.hasContentLength() &&
        static_cast<Poco::Int64>(body.size()) != response.getContentLength64()) {
        throw Poco::Net::MessageException("push answer shorter than its length");
    }
    return body;
}

}  // namespace NIMB
