#pragma once

#include <cstdint>
#include <string>

#include "Network/EventProtocol.h"
#include "services/APIService.h"

namespace NIMB {

// Raw REST and SOAP requests over the network. The reply reaches onAPIRequest as it came,
// unless it is a SOAP fault (whatever the method), a status outside 2xx, or a transport
// failure: those give one onAPIError with state 3 and, in that order, the fault's code,
// description and detail; the status, "HTTP status <n>" and the reply; or code 0 and empty
// texts.
//
// Thread safety: stateless; safe for concurrent use.
class APIServiceNetwork : public APIService {
public:
    ~APIServiceNetwork() override = default;

    void rest(std::uint64_t userId, std::string path, std::string contentType,
              unsigned int httpMethod, APIEventProtocol* delegate,
              std::uint64_t requestId) override;
    void soap(std::uint64_t userId, std::string body, std::string action,
              APIEventProtocol* delegate, std::uint64_t requestId) override;

    // The reply handler of both, bound to the request id.
    virtual void onCallback(std::uint64_t requestId, bool ok, std::string body,
                            unsigned int status, EventProtocol* delegate);
};

}  // namespace NIMB
