#include "ServiceRequestHandlerFactory.h"

#include <utility>

#include "ServiceRequestHandler.h"

namespace vt::testing {

ServiceRequestHandlerFactory::ServiceRequestHandlerFactory(std::shared_ptr<ServiceCore> core)
    : core_(std::move(core)) {}

Poco::Net::HTTPRequestHandler* ServiceRequestHandlerFactory::createRequestHandler(
    const Poco::Net::HTTPServerRequest&) {
    // The server takes ownership of the handler.
    return new ServiceRequestHandler(core_);
}

void ServiceRequestHandlerFactory::abortConnections() {
    // What the server itself does when told to stop all: each connection listens for this.
    serverStopped(this, true);
}

}  // namespace vt::testing
