#include "services/ServiceRequest.h"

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

void ServiceRequest::sendSoap(const std::shared_ptr<Connection>& connection,
                              const std::string& action, const std::string& element) {
    RequestManager* manager = RequestManager::getInstance();
    connection->setBody(manager->soapPrefix + element + manager->soapSuffix);
    manager->sendSoap(connection, action);
}

void ServiceRequest::sendGet(const std::shared_ptr<Connection>& connection,
                             const std::string& uri) {
    RequestManager::getInstance()->restRequestGet(connection, uri);
}

void ServiceRequest::sendRest(const std::shared_ptr<Connection>& connection,
                              unsigned int httpType, const std::string& uri,
                              const std::string& contentType, const std::string& body) {
    connection->setBody(body);
    connection->setUri(uri);
    connection->setContentType(contentType);
    connection->setHttpType(httpType);
    RequestManager::getInstance()->queueConnectionRequest(connection);
}

}  // namespace NIMB
