#pragma once

#include <cstdint>
#include <string>

#include "operations/Operation.h"
#include "operations/OperationRefusal.h"
#include "services/APIEventProtocol.h"
#include "services/APIService.h"

namespace NIMB {

// A queued raw request of the caller's own making, REST or SOAP. It dispatches on its request
// form, not on an operation code (which stays 0). Neither the service nor the callback is
// owned.
//
// Not synchronised, like every operation: set up on one thread, run on its own.
class APIOperation : public Operation {
public:
    // The form of the request set up.
    enum Form : std::uint8_t { None = 0, REST = 1, SOAP = 2 };

    APIOperation(std::uint64_t id, std::uint64_t userId, APIService* service,
                 APIEventProtocol* callback);
    ~APIOperation() override;

    // `method` takes Connection::setHttpType's codes (1 GET, 2 POST, 3 PUT, 4 DELETE, 5 HEAD).
    void setupREST(std::string path, unsigned int method, std::string contentType);
    void setupSOAP(std::string body, std::string action);

    APIEventProtocol* callback() const { return callback_; }

private:
    bool hasCallback() const override { return callback_ != nullptr; }
    std::optional<OperationRefusal> unready() const override;
    // Makes the call the form names; false when there is none.
    bool callService() override;
    void refuse(const OperationRefusal& refusal) override;

    Form form_ = None;
    APIService* service_;
    APIEventProtocol* callback_;
    std::string path_;  // of a REST request
    std::string body_;
    std::string action_;
    std::string contentType_;
    unsigned int method_ = 0;
};

}  // namespace NIMB
