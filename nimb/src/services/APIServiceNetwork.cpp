#include "services/APIServiceNetwork.h"

#include <utility>

#include "services/ReplyGuard.h"
#include "services/ServiceRequest.h"

namespace NIMB {

namespace {

constexpr std::uint32_t kState = 3;

// Texts from the caller may carry a NUL; what follows it was never meant to be sent.
std::string upToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

// A transport failure carries no fault, so it reaches the delegate as code 0 with empty texts.
const FailureWording& apiWording() {
    static const FailureWording wording{
        [](const ServiceReply&) { return ServiceError{}; },
        [](const ServiceReply&, const Fault& fault) {
            return ServiceError{static_cast<std::uint32_t>(fault.code), fault.description,
                                fault.detail};
        },
        {}};
    return wording;
}

}  // namespace

void APIServiceNetwork::rest(std::uint64_t userId, std::string path, std::string contentType,
                             unsigned int httpMethod, APIEventProtocol* delegate,
                             std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate, ServiceRequest::bind(this, &APIServiceNetwork::onCallback, requestId));
    ServiceRequest::sendRest(connection, httpMethod, path, contentType, std::string());
}

void APIServiceNetwork::soap(std::uint64_t userId, std::string body, std::string action,
                             APIEventProtocol* delegate, std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate, ServiceRequest::bind(this, &APIServiceNetwork::onCallback, requestId));
    ServiceRequest::sendSoap(connection, upToNul(action), upToNul(body));
}

void APIServiceNetwork::onCallback(std::uint64_t requestId, bool ok, std::string body,
                                   unsigned int status, EventProtocol* delegate) {
    auto* events = dynamic_cast<APIEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    ReplyGuard(apiWording(),
               [events, requestId](const ServiceError& error) {
                   events->onAPIError(requestId, kState, error.code, error.reason, error.message);
               })
        .handle(ServiceReply{ok, std::move(body), status},
                [](const ServiceReply& reply) { return reply.body; },
                [events, requestId](std::string& reply) {
                    events->onAPIRequest(requestId, std::move(reply));
                });
}

}  // namespace NIMB
