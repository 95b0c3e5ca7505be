#include "ServiceRequestHandler.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

namespace vt::testing {
namespace {

bool isProbe(const RecordedRequest& request) {
    return RequestMatch::rest("HEAD", "/v1/").matches(request);
}

// Renames every header of `response` to its lower-case spelling, as fronts speaking HTTP/2
// write them. Later sets of a header (the length sendBuffer writes) find it under any
// spelling and keep the name it has.
void lowerCaseNames(Poco::Net::HTTPServerResponse& response) {
    std::vector<std::pair<std::string, std::string>> headers(response.begin(), response.end());
    response.clear();
    for (auto& [name, value] : headers) {
        response.add(Poco::toLower(name), value);
    }
}

// `lowerCase`: every header name goes out in lower case.
void send(Poco::Net::HTTPServerResponse& response, const Reply& reply, bool lowerCase) {
    response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
    for (const auto& [name, value] : reply.headers) {
        response.add(name, value);
    }
    if (!reply.contentType.empty()) {
        response.setContentType(reply.contentType);
    }
    if (lowerCase) {
        response.setContentLength64(static_cast<Poco::Int64>(reply.body.size()));
        lowerCaseNames(response);
    }
    // sendBuffer sets the content length and leaves the body out for HEAD.
    response.sendBuffer(reply.body.data(), reply.body.size());
}

// Drops the connection with a reset, so that the client sees a transport failure rather
// than any HTTP answer.
void closeWithoutAnswer(Poco::Net::HTTPServerRequest& request,
                        Poco::Net::HTTPServerResponse& response) {
    response.setKeepAlive(false);
    auto& impl = static_cast<Poco::Net::HTTPServerRequestImpl&>(request);
    Poco::Net::StreamSocket& socket = impl.socket();
    try {
        socket.setLinger(true, 0);
    } catch (const Poco::Exception&) {
        // The client may have gone already; closing is all that matters.
    }
    socket.close();
}

// Keeps the connection open without a word until the client goes (it closes or sends
// anything, which after a whole request can only be its close) or the service stops.
void sayNothing(Poco::Net::HTTPServerRequest& request, ScriptBook& scripts) {
    auto& impl = static_cast<Poco::Net::HTTPServerRequestImpl&>(request);
    pollfd watched{impl.socket().impl()->sockfd(), POLLIN, 0};
    constexpr int kWatchSliceMs = 100;
    while (!scripts.shuttingDown()) {
        if (::poll(&watched, 1, kWatchSliceMs) != 0) {
            break;
        }
    }
}

// Writes `count` bytes of `text` repeated, from `offset` into it, in writes of at most `size`.
bool writeRepeated(std::ostream& out, const std::string& text, std::int64_t count,
                   ScriptBook& scripts) {
    std::string block;
    while (block.size() < 16384) {
        block += text;
    }
    while (count > 0 && out.good() && !scripts.shuttingDown()) {
        const auto size = static_cast<std::size_t>(
            std::min<std::int64_t>(count, static_cast<std::int64_t>(block.size())));
        out.write(block.data(), static_cast<std::streamsize>(size));
        count -= static_cast<std::int64_t>(size);
    }
    out.flush();
    return count == 0 && out.good();
}

// What the oversized and endless bodies repeat: XML-like, so that a reader that tries to
// parse it finds nothing wrong before it has read much.
const char* const kFiller = "<item>filler</item>";

void sendOversized(Poco::Net::HTTPServerResponse& response, std::int64_t length,
                   ScriptBook& scripts) {
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/xml");
    response.setContentLength64(length);
    response.setKeepAlive(false);
    writeRepeated(response.send(), kFiller, length, scripts);
}

void sendEndless(Poco::Net::HTTPServerResponse& response, ScriptBook& scripts) {
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/xml");
    response.setChunkedTransferEncoding(true);
    response.setKeepAlive(false);
    std::ostream& out = response.send();
    constexpr std::int64_t kChunk = 16384;
    while (writeRepeated(out, kFiller, kChunk, scripts)) {
    }
}

void writeRawAndClose(Poco::Net::HTTPServerRequest& request, const std::string& bytes);

// `reply` under a Content-Length of `length` whatever its body's size: the whole body goes
// out, past the announced end if need be, and then the connection closes in good order.
void sendMislabelled(Poco::Net::HTTPServerRequest& request, const Reply& reply,
                     std::int64_t length) {
    Poco::Net::HTTPResponse head(Poco::Net::HTTPMessage::HTTP_1_1,
                                 static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
    for (const auto& [name, value] : reply.headers) {
        head.add(name, value);
    }
    if (!reply.contentType.empty()) {
        head.setContentType(reply.contentType);
    }
    head.setContentLength64(length);
    head.setKeepAlive(false);
    std::ostringstream wire;
    head.write(wire);
    wire << reply.body;
    writeRawAndClose(request, wire.str());
}

// `bytes` straight onto the socket, then a close in good order.
void writeRawAndClose(Poco::Net::HTTPServerRequest& request, const std::string& bytes) {
    auto& impl = static_cast<Poco::Net::HTTPServerRequestImpl&>(request);
    Poco::Net::StreamSocket& socket = impl.socket();
    // Straight onto the socket: the server's own body stream would stop at the length.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int count = socket.sendBytes(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        if (count <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(count);
    }
    socket.close();
}

// An output stream that passes each byte on by itself, one per pace, flushed at once.
class PacedBuffer : public std::streambuf {
public:
    PacedBuffer(std::ostream& out, std::chrono::milliseconds pace, ScriptBook& scripts)
        : out_(out), pace_(pace), scripts_(scripts) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        if (!started_) {
            started_ = true;
        } else if (!scripts_.pause(pace_)) {
            return traits_type::eof();
        }
        out_.put(traits_type::to_char_type(c));
        out_.flush();
        return out_.good() ? c : traits_type::eof();
    }
    int sync() override {
        out_.flush();
        return out_.good() ? 0 : -1;
    }

private:
    std::ostream& out_;
    const std::chrono::milliseconds pace_;
    ScriptBook& scripts_;
    bool started_ = false;
};

void discard(std::istream& body) {
    char scratch[32768];
    while (body.read(scratch, sizeof scratch) || body.gcount() > 0) {
    }
}

// What a streaming route gets: the request's head, its body unread, and the response.
class Exchange : public StreamExchange {
public:
    Exchange(const RecordedRequest& head, Poco::Net::HTTPServerRequest& request,
             Poco::Net::HTTPServerResponse& response, ScriptBook& scripts,
             std::chrono::milliseconds pace, InFlightGauge::Scope& inFlight, bool lowerCase)
        : head_(head), request_(request), response_(response), scripts_(scripts), pace_(pace),
          inFlight_(inFlight), lowerCase_(lowerCase) {}

    const RecordedRequest& request() const override { return head_; }
    std::istream& requestBody() override {
        inFlight_.stage("reading the body in its route");
        return request_.stream();
    }

    std::ostream& startReply(int status, const std::string& contentType,
                             std::int64_t contentLength) override {
        parkAnswer();
        // A body streamed from a route is not kept: its status says what it was.
        if (answeredInstead(Reply{status, {}, contentType})) {
            return discarded_;
        }
        response_.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
        if (!contentType.empty()) {
            response_.setContentType(contentType);
        }
        if (contentLength >= 0) {
            response_.setContentLength64(contentLength);
        } else {
            response_.setChunkedTransferEncoding(true);
        }
        body_ = &response_.send();
        inFlight_.stage("sending the answer's body from its route");
        if (pace_.count() > 0) {
            // The head goes out whole and at once; only the body trickles.
            body_->flush();
            paced_.emplace(*body_, pace_, scripts_);
            pacedStream_.emplace(&*paced_);
            return *pacedStream_;
        }
        return *body_;
    }

    void reply(const Reply& reply) override {
        parkAnswer();
        if (answeredInstead(reply)) {
            return;
        }
        inFlight_.stage("sending the answer");
        if (pace_.count() == 0) {
            send(response_, reply, lowerCase_);
            return;
        }
        for (const auto& [name, value] : reply.headers) {
            response_.add(name, value);
        }
        std::ostream& out = startReply(reply.status, reply.contentType,
                                       static_cast<std::int64_t>(reply.body.size()));
        out.write(reply.body.data(), static_cast<std::streamsize>(reply.body.size()));
        out.flush();
    }

    void abort() override {
        if (body_ != nullptr) {
            body_->flush();
        }
        closeWithoutAnswer(request_, response_);
    }

    void closeMidBody() override {
        if (body_ != nullptr) {
            body_->flush();  // whole chunks so far; the last chunk never follows
        }
        response_.setKeepAlive(false);
        auto& impl = static_cast<Poco::Net::HTTPServerRequestImpl&>(request_);
        // Without a zero linger the close is orderly: the TLS layer sends close_notify first.
        impl.socket().close();
    }

    bool clientGone() override {
        auto& impl = static_cast<Poco::Net::HTTPServerRequestImpl&>(request_);
        pollfd watched{impl.socket().impl()->sockfd(), POLLIN | POLLRDHUP, 0};
        return ::poll(&watched, 1, 0) != 0;
    }

    void writeBody(const char* data, std::size_t size) override {
        if (replaced_) {
            return;
        }
        // The status line and headers wait in the stream's buffer until flushed.
        if (body_ != nullptr && !body_->flush()) {
            throw Poco::Net::NetException("cannot send the reply head");
        }
        auto& impl = static_cast<Poco::Net::HTTPServerRequestImpl&>(request_);
        Poco::Net::StreamSocket& socket = impl.socket();
        while (size > 0) {
            const std::size_t step = size < kLargestWrite ? size : kLargestWrite;
            const int sent = socket.sendBytes(data, static_cast<int>(step));
            if (sent <= 0) {
                throw Poco::Net::NetException("the client stopped reading");
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
    }

private:
    static constexpr std::size_t kLargestWrite = 1 << 30;

    // The request was carried out: its answer waits out the answer holds, once.
    void parkAnswer() {
        if (!answerParked_) {
            answerParked_ = true;
            inFlight_.stage("carried out, its answer held by a script");
            scripts_.parkAnswer(head_);
        }
    }

    // A script may put another answer, or a dropped connection, in place of the one the
    // request earned once carried out (ScriptBook::afterCarryingOut): true when it did, and
    // whatever the route writes after goes nowhere. `earned` is the answer it puts aside.
    bool answeredInstead(const Reply& earned) {
        if (replaced_) {
            return true;
        }
        const std::optional<ScriptBook::Decision> instead =
            scripts_.answerAfterCarryingOut(head_, earned);
        if (!instead) {
            return false;
        }
        replaced_ = true;
        inFlight_.stage("carried out, answering as its script says instead");
        if (instead->outcome == ScriptBook::Outcome::CloseConnection) {
            closeWithoutAnswer(request_, response_);
        } else {
            send(response_, instead->reply, lowerCase_);
        }
        return true;
    }

    const RecordedRequest& head_;
    Poco::Net::HTTPServerRequest& request_;
    Poco::Net::HTTPServerResponse& response_;
    ScriptBook& scripts_;
    const std::chrono::milliseconds pace_;  // zero: the body goes out as fast as it can
    const bool lowerCase_;                  // header names go out in lower case
    std::ostream* body_ = nullptr;
    std::optional<PacedBuffer> paced_;
    std::optional<std::ostream> pacedStream_;
    bool answerParked_ = false;
    bool replaced_ = false;
    std::ostream discarded_{nullptr};  // no buffer: every write fails quietly
    InFlightGauge::Scope& inFlight_;
};

}  // namespace

ServiceRequestHandler::ServiceRequestHandler(std::shared_ptr<ServiceCore> core)
    : core_(std::move(core)) {}

RecordedRequest ServiceRequestHandler::captureHead(Poco::Net::HTTPServerRequest& request) const {
    RecordedRequest recorded;
    recorded.method = request.getMethod();
    recorded.uri = request.getURI();
    // The header collection keeps the order and spelling of the wire.
    for (const auto& header : request) {
        recorded.headers.emplace_back(header.first, header.second);
    }
    if (auto authorization = recorded.header("Authorization")) {
        if (auto user = core_->digest.verify(recorded.method, recorded.uri, *authorization)) {
            recorded.authenticated = true;
            recorded.authenticatedUser = std::move(*user);
        }
    }
    return recorded;
}

std::optional<Reply> ServiceRequestHandler::refusal(const RecordedRequest& request) const {
    if (!core_->requireAuthentication || request.authenticated || isProbe(request)) {
        return std::nullopt;
    }
    Reply refusal;
    refusal.status = 401;
    refusal.contentType.clear();
    refusal.headers.emplace_back("WWW-Authenticate", "Digest " + core_->digest.challengeParameters());
    return refusal;
}

Reply ServiceRequestHandler::answer(const RecordedRequest& request) const {
    if (std::optional<Reply> refused = refusal(request)) {
        return std::move(*refused);
    }
    if (std::optional<Reply> mismatch = core_->soapCheck.refusal(request)) {
        return std::move(*mismatch);
    }
    if (std::optional<Reply> reply = core_->routes.answer(request)) {
        return std::move(*reply);
    }
    Reply notFound;
    notFound.status = 404;
    notFound.contentType.clear();
    return notFound;
}

void ServiceRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                          Poco::Net::HTTPServerResponse& response) {
    InFlightGauge::Scope inFlight(core_->inFlight, request.serverAddress().toString(),
                                  request.clientAddress().toString());
    const bool lowerCase = core_->lowerCaseHeaderNames;
    // One catch-all: a failing route or a vanished client must not take the server thread
    // down, and the client gets a 500 when it can still be told.
    try {
        // Every answer closes its connection unless the service keeps connections; then it
        // says for how long an idle one stays open.
        if (core_->keepAliveSeconds > 0) {
            response.set("Keep-Alive", "timeout=" + std::to_string(core_->keepAliveSeconds));
        } else {
            response.setKeepAlive(false);
        }
        RecordedRequest recorded = captureHead(request);
        inFlight.identify(recorded);
        const LocalService::StreamHandler streaming = core_->routes.streamingFor(recorded);
        if (!streaming) {
            inFlight.stage("reading the body");
            Poco::StreamCopier::copyToString(request.stream(), recorded.body);
        }
        core_->log.record(recorded);
        // Before any script: a temporary id is refused however the test scripted the route.
        if (std::optional<Reply> refused = core_->temporaryIds.refusal(recorded)) {
            if (streaming) {
                discard(request.stream());
            }
            send(response, *refused, lowerCase);
            return;
        }
        inFlight.stage("held, stalled or delayed by a script");
        ScriptBook::Decision decision = core_->scripts.apply(recorded);
        inFlight.stage("answering as its script says");
        if (streaming && decision.outcome == ScriptBook::Outcome::Proceed) {
            if (std::optional<Reply> refused = refusal(recorded)) {
                decision.outcome = ScriptBook::Outcome::Answer;
                decision.reply = std::move(*refused);
            }
        }
        ScriptBook& scripts = core_->scripts;
        std::chrono::milliseconds pace{0};
        switch (decision.outcome) {
            case ScriptBook::Outcome::CloseConnection:
                closeWithoutAnswer(request, response);
                return;
            case ScriptBook::Outcome::NeverAnswer:
                inFlight.stage("saying nothing until the client goes");
                sayNothing(request, scripts);
                closeWithoutAnswer(request, response);
                return;
            case ScriptBook::Outcome::AnnounceLength:
                if (streaming) {
                    discard(request.stream());
                }
                sendMislabelled(request, decision.reply, decision.length);
                return;
            case ScriptBook::Outcome::Raw:
                if (streaming) {
                    discard(request.stream());
                }
                writeRawAndClose(request, decision.reply.body);
                return;
            case ScriptBook::Outcome::Oversize:
                if (streaming) {
                    discard(request.stream());
                }
                sendOversized(response, decision.length, scripts);
                return;
            case ScriptBook::Outcome::Endless:
                if (streaming) {
                    discard(request.stream());
                }
                sendEndless(response, scripts);
                return;
            case ScriptBook::Outcome::Trickle:
                pace = decision.pace;
                break;
            case ScriptBook::Outcome::Answer:
                if (streaming) {
                    // Read to the end so that the client's upload completes and it sees the answer.
                    discard(request.stream());
                }
                send(response, decision.reply, lowerCase);
                return;
            case ScriptBook::Outcome::Proceed:
                break;
        }
        // The normal answer, trickled when the script says so.
        Exchange exchange(recorded, request, response, scripts, pace, inFlight, lowerCase);
        if (streaming) {
            inFlight.stage("in its streaming route");
            streaming(exchange);
        } else {
            exchange.reply(answer(recorded));
        }
    } catch (const std::exception& error) {
        if (!response.sent()) {
            try {
                Reply failure;
                failure.status = 500;
                failure.contentType = "text/plain";
                failure.body = error.what();
                response.setKeepAlive(false);
                send(response, failure, lowerCase);
            } catch (const std::exception&) {
                // The connection is gone; nobody is left to tell.
            }
        }
    }
}

}  // namespace vt::testing
