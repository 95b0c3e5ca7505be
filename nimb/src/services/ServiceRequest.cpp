/*
 * Prepares connections and sends requests on them. `open` attaches the delegate and the result
 * callback; each send then fills in the request, wraps that callback in a screen through `expect`,
 * and only then passes the connection to the `RequestManager`. The order matters because the
 * exchange runs inside that last call, so anything set afterwards would come too late for it.
 */
#include "services/ServiceRequest.h"

#include <optional>
#include <utility>

#include <Poco/Exception.h>

#include "Network/ConnectionFactory.h"
#include "Network/HtmlUtils.h"
#include "Network/RequestManager.h"
#include "Network/TransferStop.h"

namespace NIMB {

namespace {

std::shared_ptr<Connection> prepared(std::shared_ptr<Connection> connection,
                                     EventProtocol* delegate,
                                     Connection::ResultCallback callback) {
    connection->setDelegate(delegate);
    connection->setCallback(std::move(callback));
    // Every exchange of a session is cut when the session ends, as its transfers are.
    if (std::shared_ptr<TransferStop> stop = delegate != nullptr ? delegate->transferStop() : nullptr) {
        connection->onWatched(
            [stop = std::move(stop)](ExchangeWatch::Ticket& ticket) { stop->follow(ticket); });
    }
    return connection;
}

// Puts the screen in front of the connection's result callback: a reply that is not the
// service's answer reaches it as a failure (ok false) under its HTTP status, which the reply
// guard reports as such. The connection outlives the call: its callback runs inside its send.
void expect(const std::shared_ptr<Connection>& connection, ServiceAnswer answer) {
    // A raw pointer on purpose: the connection stores the lambda, so a captured `shared_ptr` would
    // make it own itself and never be freed.
    Connection* exchange = connection.get();
    // The captures are initialised before `setCallback` runs, so `received` is the callback given
    // to `open`, not this wrapper. A second `expect` on the same connection would wrap the first
    // and screen the reply twice.
    connection->setCallback([exchange, answer = std::move(answer), received = connection->getCallback()](
                                bool ok, std::string body, unsigned int status, EventProtocol* delegate) {
        // Calling an empty `std::function` would throw `std::bad_function_call`.
        if (!received) return;
        // A transport failure skips the screen: its body is already a failure text and passes on
        // unchanged.
        if (ok) {
            if (const std::optional<std::string> why =
                    answer.refusal(exchange->getResponse(), body, exchange->streamsReply())) {
                // The HTTP status is kept next to ok false, and that pair is what
                // `ServiceReply::notTheAnswer` looks for: 200 with ok false is a refused reply,
                // while 9000 and above is a transport failure.
                received(false, ServiceAnswer::refusalText(*why, body), status, delegate);
                return;
            }
        }
        // The body is moved only here, after `refusal` has read it.
        received(ok, std::move(body), status, delegate);
    });
}

}  // namespace

std::shared_ptr<Connection> ServiceRequest::open(std::uint64_t userId, EventProtocol* delegate,
                                                 Connection::ResultCallback callback) {
    return prepared(ConnectionFactory::getInstance().getSecureConnection(userId), delegate,
                    std::move(callback));
}

std::shared_ptr<Connection> ServiceRequest::open(const std::string& userName,
                                                 const std::string& password,
                                                 EventProtocol* delegate,
                                                 Connection::ResultCallback callback) {
    return prepared(ConnectionFactory::getInstance().getSecureConnection(userName, password),
                    delegate, std::move(callback));
}

// Meant to run before a send, which the caller must skip on false. If the encoding throws, the
// assignment never happens and `target` keeps its old value.
bool ServiceRequest::encodeTarget(const std::shared_ptr<Connection>& connection,
                                  const std::string& uri, std::string& target) {
    try {
        target = Html::Utils::encodeRequestTarget(uri);
        return true;
    } catch (const Poco::Exception& error) {
        connection->ErrorHandler(error.name(), error.message(), error.code());
        return false;
    }
}

// Derives the expected answer from the action, so "deleteFolder" accepts a "deleteFolderResponse"
// element or a fault.
void ServiceRequest::sendSoap(const std::shared_ptr<Connection>& connection,
                              const std::string& action, const std::string& element) {
    sendSoap(connection, action, element, ServiceAnswer::soap(action));
}

void ServiceRequest::sendSoap(const std::shared_ptr<Connection>& connection,
                              const std::string& action, const std::string& element,
                              const ServiceAnswer& answer) {
    RequestManager* manager = RequestManager::getInstance();
    // `element` goes in as it is, so the caller must already have escaped the texts inside it, for
    // example with `RequestText::escaped`.
    connection->setBody(manager->soapPrefix + element + manager->soapSuffix);
    expect(connection, answer);
    manager->sendSoap(connection, action);
}

void ServiceRequest::sendGet(const std::shared_ptr<Connection>& connection,
                             const std::string& uri) {
    // The REST screen lets an HTML page through as a failure only, even under status 200.
    expect(connection, ServiceAnswer::rest());
    RequestManager::getInstance()->restRequestGet(connection, uri);
}

void ServiceRequest::sendRest(const std::shared_ptr<Connection>& connection,
                              unsigned int httpType, const std::string& uri,
                              const std::string& contentType, const std::string& body,
                              const ServiceAnswer& answer) {
    // Body, screen, target, type and method must all be in place before the connection is queued
    // below, since the result callback has already run when that call returns.
    connection->setBody(body);
    expect(connection, answer);
    connection->setUri(uri);
    connection->setContentType(contentType);
    connection->setHttpType(httpType);
    RequestManager::getInstance()->queueConnectionRequest(connection);
}

}  // namespace NIMB
