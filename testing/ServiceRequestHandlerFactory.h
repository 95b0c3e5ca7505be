#pragma once

#include <memory>

#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include "ServiceCore.h"

namespace vt::testing {

// Makes one ServiceRequestHandler per request.
//
// Thread safety: safe for concurrent use.
class ServiceRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit ServiceRequestHandlerFactory(std::shared_ptr<ServiceCore> core);
    Poco::Net::HTTPRequestHandler* createRequestHandler(
        const Poco::Net::HTTPServerRequest& request) override;
    // Shuts down the socket of every connection being served, so that their requests end.
    void abortConnections();

private:
    std::shared_ptr<ServiceCore> core_;
};

}  // namespace vt::testing
