#pragma once

#include <cstdint>
#include <string>

#include "services/APIEventProtocol.h"

namespace NIMB {

// Requests of the caller's own making. Implementations hold no state; each call sends one
// request on the calling thread and returns after its one report (onAPIRequest or onAPIError).
class APIService {
public:
    virtual ~APIService() = default;

    // `httpMethod` takes Connection::setHttpType's codes: 1 GET, 2 POST, 3 PUT, 4 DELETE,
    // 5 HEAD. No body is sent.
    virtual void rest(std::uint64_t userId, std::string path, std::string contentType,
                      unsigned int httpMethod, APIEventProtocol* delegate,
                      std::uint64_t requestId) = 0;
    // `body` goes into the envelope unchanged; body and action end at their first NUL.
    virtual void soap(std::uint64_t userId, std::string body, std::string action,
                      APIEventProtocol* delegate, std::uint64_t requestId) = 0;
};

}  // namespace NIMB
