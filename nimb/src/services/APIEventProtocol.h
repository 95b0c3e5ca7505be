#pragma once

#include <cstdint>
#include <string>

#include "Network/EventProtocol.h"

namespace NIMB {

// Callback of the raw requests: the reply body as it came, or the error.
class APIEventProtocol : public EventProtocol {
public:
    ~APIEventProtocol() override = default;

    virtual void onAPIRequest(std::uint64_t requestId, std::string body) = 0;
    virtual void onAPIError(std::uint64_t requestId, std::uint32_t state, std::uint32_t code,
                            std::string reason, std::string message) = 0;
};

}  // namespace NIMB
