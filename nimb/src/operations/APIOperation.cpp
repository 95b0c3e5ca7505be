/*
 * Holds one raw request, REST or SOAP, until it is run, then hands it to the API service along
 * with the operation's id and callback. A setup method stores the fields and the form, and
 * callService picks the service call from that form alone. With no service, the request is refused
 * through the same callback.
 */
#include "operations/APIOperation.h"

#include <utility>

namespace NIMB {

APIOperation::APIOperation(std::uint64_t id, std::uint64_t userId, APIService* service,
                           APIEventProtocol* callback)
    : Operation(id, userId), service_(service), callback_(callback) {
    type_ = OperationKind::API;
}

APIOperation::~APIOperation() = default;

void APIOperation::setupREST(std::string path, unsigned int method, std::string contentType) {
    form_ = REST;
    path_ = std::move(path);
    method_ = method;
    contentType_ = std::move(contentType);
}

void APIOperation::setupSOAP(std::string body, std::string action) {
    form_ = SOAP;
    body_ = std::move(body);
    action_ = std::move(action);
}

std::optional<OperationRefusal> APIOperation::unready() const {
    if (service_ == nullptr) {
        return OperationRefusal::missing("its raw-request service", persistenceOperation_);
    }
    return std::nullopt;
}

bool APIOperation::callService() {
    switch (form_) {
    case REST:
        service_->rest(userId_, path_, contentType_, method_, callback_, id_);
        return true;
    case SOAP:
        service_->soap(userId_, body_, action_, callback_, id_);
        return true;
    // No setup method has run, so there is nothing to send.
    default:
        return false;
    }
}

// Needs a non-null callback, which hasCallback reports.
void APIOperation::refuse(const OperationRefusal& refusal) {
    callback_->onAPIError(id_, kReportedState, refusal.code, refusal.reason, refusal.message);
}

}  // namespace NIMB
