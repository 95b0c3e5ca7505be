#include "events/PortPoll.h"

#include <chrono>
#include <istream>
#include <utility>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/SharedPtr.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include "Network/Connection.h"
#include "Network/ConnectionFactory.h"
#include "Network/ConnectionPool.h"
#include "Network/ExchangeWatch.h"
#include "Network/ReplyBody.h"
#include "Network/TlsContexts.h"
#include "Network/TransportBounds.h"
#include "Network/WatchedSession.h"

namespace NIMB {

namespace {

using Clock = std::chrono::steady_clock;

const Poco::Timespan kStopCheck(0, PortPoll::kStopCheckMilliseconds * 1000);

Poco::Timespan timespanOf(std::chrono::milliseconds duration) {
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(duration.count()) * 1000);
}

// The connection one poll goes on, a kept one when allowed and the pool has one, and the
// transport's watch over it from the TCP connect on, so that the connect, the handshake and
// the request are bounded like any attempt. It goes back to the pool only after a whole
// answer; otherwise it closes with this object, its watch released first.
class PollConnection {
public:
    PollConnection(const std::string& host, bool relaxed, bool mayReuse)
        : host_(host), relaxed_(relaxed), bounds_(Connection::bounds()) {
        WatchedSession::Connected watch = [this](int descriptor) {
            ticket_ = ExchangeWatch::instance().watch(descriptor, Clock::now() + bounds_.attempt, false,
                                                      bounds_.slowestRate, bounds_.slowWindow);
        };
        ConnectionPool::Opened opened = ConnectionPool::instance().open(
            host, relaxed, mayReuse, relaxed ? TlsContexts::relaxed() : TlsContexts::verified(), watch);
        session_ = std::move(opened.session);
        reused_ = opened.reused;
        session_->setTimeout(timespanOf(bounds_.attempt));
        session_->setKeepAlive(true);
    }
    PollConnection(const PollConnection&) = delete;
    PollConnection& operator=(const PollConnection&) = delete;

    WatchedSession& session() { return *session_; }
    bool reused() const { return reused_; }
    ExchangeWatch::Cut cut() const { return ticket_.cut(); }

    // The service answers only when something changes: no deadline from here on, and the
    // body, once it comes, must keep moving.
    void awaitAnswer() { ticket_.set(ExchangeWatch::kNoDeadline, false); }
    void answerBegins() { ticket_.set(ExchangeWatch::kNoDeadline, true); }

    // After the whole of `answer`: the next poll, or any exchange with the host, may take it.
    void giveBack(const Poco::Net::HTTPResponse& answer) {
        ticket_.release();
        ConnectionPool::instance().giveBack(host_, relaxed_, std::move(session_), answer);
    }

private:
    const std::string host_;
    const bool relaxed_;
    const TransportBounds bounds_;
    bool reused_ = false;
    Poco::SharedPtr<WatchedSession> session_;
    // Released before the session closes its socket (members go in reverse order).
    ExchangeWatch::Ticket ticket_;
};

// One poll on `connection`; `answerArrived` is set once a byte of the answer (or the end of
// the connection with none) is there.
std::optional<std::string> poll(PollConnection& connection, const std::string& path,
                                const PortPoll::StopCheck& stopped, bool& answerArrived) {
    WatchedSession& session = connection.session();
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request).flush();

    connection.awaitAnswer();
    WatchedSession::Arrival arrival = WatchedSession::Arrival::Nothing;
    while ((arrival = session.awaitReply(kStopCheck)) == WatchedSession::Arrival::Nothing) {
        if (stopped()) return std::nullopt;
    }
    answerArrived = arrival == WatchedSession::Arrival::Bytes;
    connection.answerBegins();

    Poco::Net::HTTPResponse response;
    std::string body;
    {
        ReplyBody reply(session, request, response);
        const int status = static_cast<int>(response.getStatus());
        if (status < 200 || status > 299) {
            // Not events: reading it as events and polling again at once would go on for ever.
            throw Poco::Net::HTTPException("push port answered " + std::to_string(status), response.getReason());
        }
        std::istream& in = reply.stream();
        char piece[PortPoll::kReadPiece];
        while (in) {
            in.read(piece, sizeof piece);
            const auto got = static_cast<std::size_t>(in.gcount());
            if (body.size() + got > PortPoll::kMaxBodySize) {
                throw Poco::Net::MessageException("push answer larger than " +
                                                  std::to_string(PortPoll::kMaxBodySize) + " bytes");
            }
            body.append(piece, got);
        }
        if (in.bad()) throw Poco::Net::MessageException("push answer broke off");
        if (response.hasContentLength() &&
            static_cast<Poco::Int64>(body.size()) != response.getContentLength64()) {
            throw Poco::Net::MessageException("push answer shorter than its length");
        }
    }
    connection.giveBack(response);
    return body;
}

}  // namespace

std::optional<std::string> PortPoll::exchange(const std::string& portUri, const StopCheck& stopped) {
    const Poco::URI uri(portUri);
    const std::string& host = uri.getHost();
    const bool relaxed = ConnectionFactory::getInstance().relaxesTlsFor(host);
    bool mayReuse = true;
    for (;;) {
        PollConnection connection(host, relaxed, mayReuse);
        bool answerArrived = false;
        try {
            return poll(connection, uri.getPath(), stopped, answerArrived);
        } catch (const Poco::Exception&) {
            // A kept connection the server closed before any byte of an answer: a poll
            // changes nothing, so it goes again, once, on a new connection. Any other failure
            // (an answer that came wrong or broke off, a connection of its own, a cut) ends it.
            const bool keptConnectionFailed =
                connection.reused() && !answerArrived && connection.cut() == ExchangeWatch::Cut::None;
            if (!keptConnectionFailed) throw;
            ConnectionPool::instance().forget(host, relaxed);
            mayReuse = false;
        }
    }
}

}  // namespace NIMB
