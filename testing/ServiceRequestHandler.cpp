#include "ServiceRequestHandler.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <exception>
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

}  // namespace

ServiceRequestHandler::ServiceRequestHandler(std::shared_ptr<ServiceCore> core)
    : core_(std::move(core)) {}

RecordedRequest ServiceRequestHandler::capture(Poco::Net::HTTPServerRequest& request) const {
    RecordedRequest recorded;
    recorded.method = request.getMethod();
    recorded.uri = request.getURI();
    // The header collection keeps the order and spelling of the wire.
    for (const auto& header : request) {
        recorded.headers.emplace_back(header.first, header.second);
    }
    Poco::StreamCopier::copyToString(request.stream(), recorded.body);
    if (auto authorization = recorded.header("Authorization")) {
        if (auto user = core_->digest.verify(recorded.method, recorded.uri, *authorization)) {
            recorded.authenticated = true;
            recorded.authenticatedUser = std::move(*user);
        }
    }
    return recorded;
}

Reply ServiceRequestHandler::answer(const RecordedRequest& request) const {
    if (core_->requireAuthentication && !request.authenticated && !isProbe(request)) {
        Reply refusal;
        refusal.status = 401;
        refusal.contentType.clear();
        refusal.headers.emplace_back("WWW-Authenticate",
                                     "Digest " + core_->digest.challengeParameters());
        return refusal;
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
        RecordedRequest recorded = capture(request);
        core_->log.record(recorded);
        ScriptBook::Decision decision = core_->scripts.apply(recorded);
        switch (decision.outcome) {
            case ScriptBook::Outcome::CloseConnection:
                closeWithoutAnswer(request, response);
                return;
            case ScriptBook::Outcome::Answer:
                send(response, decision.reply);
                return;
            case ScriptBook::Outcome::Proceed:
                send(response, answer(recorded));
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
