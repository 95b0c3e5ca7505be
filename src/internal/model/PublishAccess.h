#pragma once

#include <cstdint>

namespace VTN {

// What visitors of a publication may do. Values travel unchanged to the wire; a value outside
// these is passed on as it is and the request then names no access.
enum class PublishAccess : std::uint32_t {
    Read = 1,
    Update = 2,
    Create = 3,
};

}  // namespace VTN
