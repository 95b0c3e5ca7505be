#pragma once

#include <memory>
#include <optional>

#include <Poco/Net/HTTPRequestHandler.h>

#include "ServiceCore.h"

namespace vt::testing {

// Handles one request: reads and records it (a streaming route reads the body itself), checks its digest authorisation, applies the
// scripts and answers from the routes (404 with an empty body when none answers).
//
// Thread safety: one instance per request, used by that request's thread only.
class ServiceRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit ServiceRequestHandler(std::shared_ptr<ServiceCore> core);
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override;

private:
    // Method, address, headers and the digest check; the body is left unread.
    RecordedRequest captureHead(Poco::Net::HTTPServerRequest& request) const;
    // The 401 answer when authentication is required and the request lacks it.
    std::optional<Reply> refusal(const RecordedRequest& request) const;
    Reply answer(const RecordedRequest& request) const;

    std::shared_ptr<ServiceCore> core_;
};

}  // namespace vt::testing
