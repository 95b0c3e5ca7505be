#include "ServiceRequestHandler.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <cstdint>
#include <exception>
#include <istream>
#include <optional>
#include <ostream>
#include <utility>

namespace vt::testing {
namespace {

bool isProbe(const RecordedRequest& request) {
    return RequestMatch::rest("HEAD", "/v1/").matches(request);
}

void send(Poco::Net::HTTPServerResponse& response, const Reply& reply) {
    response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
    for (const auto& [name, value] : reply.headers) {
        response.add(name, value);
    }
    if (!reply.contentType.empty()) {
        response.setContentType(reply.contentType);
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

void discard(std::istream& body) {
    char scratch[32768];
    while (body.read(scratch, sizeof scratch) || body.gcount() > 0) {
    }
}

// What a streaming route gets: the request's head, its body unread, and the response.
class Exchange : public StreamExchange {
public:
    Exchange(const RecordedRequest& head, Poco::Net::HTTPServerRequest& request,
             Poco::Net::HTTPServerResponse& response)
        : head_(head), request_(request), response_(response) {}

    const RecordedRequest& request() const override { return head_; }
    std::istream& requestBody() override { return request_.stream(); }

    std::ostream& startReply(int status, const std::string& contentType,
                             std::int64_t contentLength) override {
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
        return *body_;
    }

    void reply(const Reply& reply) override { send(response_, reply); }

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

    void writeBody(const char* data, std::size_t size) override {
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

    const RecordedRequest& head_;
    Poco::Net::HTTPServerRequest& request_;
    Poco::Net::HTTPServerResponse& response_;
    std::ostream* body_ = nullptr;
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
    InFlightGauge::Scope inFlight(core_->inFlight);
    // One catch-all: a failing route or a vanished client must not take the server thread
    // down, and the client gets a 500 when it can still be told.
    try {
        RecordedRequest recorded = captureHead(request);
        const LocalService::StreamHandler streaming = core_->routes.streamingFor(recorded);
        if (!streaming) {
            Poco::StreamCopier::copyToString(request.stream(), recorded.body);
        }
        core_->log.record(recorded);
        ScriptBook::Decision decision = core_->scripts.apply(recorded);
        if (streaming && decision.outcome == ScriptBook::Outcome::Proceed) {
            if (std::optional<Reply> refused = refusal(recorded)) {
                decision.outcome = ScriptBook::Outcome::Answer;
                decision.reply = std::move(*refused);
            }
        }
        switch (decision.outcome) {
            case ScriptBook::Outcome::CloseConnection:
                closeWithoutAnswer(request, response);
                return;
            case ScriptBook::Outcome::Answer:
                if (streaming) {
                    // Read to the end so that the client's upload completes and it sees the answer.
                    discard(request.stream());
                }
                send(response, decision.reply);
                return;
            case ScriptBook::Outcome::Proceed:
                if (streaming) {
                    Exchange exchange(recorded, request, response);
                    streaming(exchange);
                } else {
                    send(response, answer(recorded));
                }
                return;
        }
    } catch (const std::exception& error) {
        if (!response.sent()) {
            try {
                Reply failure;
                failure.status = 500;
                failure.contentType = "text/plain";
                failure.body = error.what();
                response.setKeepAlive(false);
                send(response, failure);
            } catch (const std::exception&) {
                // The connection is gone; nobody is left to tell.
            }
        }
    }
}

}  // namespace vt::testing
