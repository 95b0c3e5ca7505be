#pragma once

#include <cstdint>
#include <string>

namespace VTN {

// Delegate of one raw REST or SOAP request: the reply text, or the error. Both do nothing by
// default.
class APIEventProtocol {
public:
    virtual ~APIEventProtocol() = default;

    virtual void onAPIRequest(std::string reply) { (void)reply; }
    virtual void onAPIError(std::uint32_t code, std::string reason, std::string message) {
        (void)code, (void)reason, (void)message;
    }
};

}  // namespace VTN
