#pragma once

#include <memory>

#include <Poco/Net/HTTPRequestHandler.h>

#include "ServiceCore.h"

namespace vt::testing {

// Handles one request: reads and records it, checks its digest authorisation, applies the
// scripts and answers from the routes (404 with an empty body when none answers).
//
// Thread safety: one instance per request, used by that request's thread only.
class ServiceRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit ServiceRequestHandler(std::shared_ptr<ServiceCore> core);
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override;

private:
    RecordedRequest capture(Poco::Net::HTTPServerRequest& request) const;
    Reply answer(const RecordedRequest& request) const;

    std::shared_ptr<ServiceCore> core_;
};

}  // namespace vt::testing
