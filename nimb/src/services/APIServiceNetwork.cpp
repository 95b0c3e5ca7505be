#include "services/APIServiceNetwork.h"

#include <utility>

#include "records/OperationCode.h"
#include "services/ReplyGuard.h"
#include "services/ServiceRequest.h"

namespace NIMB {

namespace {

// Texts from the caller may carry a NUL; what follows it was never meant to be sent.
std::string upToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

void APIServiceNetwork::rest(std::uint64_t userId, std::string path, std::string contentType,
                             unsigned int httpMethod, APIEventProtocol* delegate,
                             std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate, ServiceRequest::bind(this, &APIServiceNetwork::onCallback, requestId));
    std::string target;
    if (!ServiceRequest::encodeTarget(connection, path, target)) {
        return;
    }
    // The caller reads the reply of a request of its own making: whatever came is handed back,
    // here and for a raw SOAP request alike.
    ServiceRequest::sendRest(connection, httpMethod, target, contentType, std::string(),
                             ServiceAnswer::anything());
}

void APIServiceNetwork::soap(std::uint64_t userId, std::string body, std::string action,
                             APIEventProtocol* delegate, std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate, ServiceRequest::bind(this, &APIServiceNetwork::onCallback, requestId));
    ServiceRequest::sendSoap(connection, upToNul(action), upToNul(body), ServiceAnswer::anything());
}

void APIServiceNetwork::onCallback(std::uint64_t requestId, bool ok, std::string body,
                                   unsigned int status, EventProtocol* delegate) {
    auto* events = dynamic_cast<APIEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    ReplyGuard(FailureWording::standard(),
               [events, requestId](const ServiceError& error) {
                   events->onAPIError(requestId, kReportedState, error.code, error.reason,
                                      error.message);
               })
        .handle(
            replyOf(ok, body, status), [](const ServiceReply& reply) { return reply.body; },
            [events, requestId](std::string& reply) {
                events->onAPIRequest(requestId, std::move(reply));
            });
}

}  // namespace NIMB
