#pragma once

#include <cstdint>
#include <string>

namespace NIMB {

// A SOAP fault. A reply carries a fault only when `code` is not 0; everything else is filled
// as far as the reply provides it even when it is not a fault.
struct Fault {
    std::string faultcode;
    std::string faultstring;
    std::int32_t number = 0;
    std::int32_t code = 0;
    std::string description;
    std::string detail;
};

}  // namespace NIMB
