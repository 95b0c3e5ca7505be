#pragma once

#include <cstdint>

namespace vtr {

// What visitors of a publication may do. The numbers travel unchanged to the service; a value
// outside these is passed on as it is, and the request then names no access.
enum class PublishAccess : std::uint32_t {
    Read = 1,
    Update = 2,
    Create = 3,
};

}  // namespace vtr
