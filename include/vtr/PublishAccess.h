#pragma once

#include <cstdint>

namespace vtr {

// What visitors of a publication may do. Passed to the service unchanged: a value outside
// these is sent as it is, and the publication then names no access.
enum class PublishAccess : std::uint32_t {
    Read = 1,
    Update = 2,
    Create = 3,
};

}  // namespace vtr
