#pragma once

#include <cstdint>

namespace vtr {

// Who may see a publication. Passed to the service unchanged: a value outside these is sent
// as it is, and the publication then names no visibility.
enum class PublishVisibility : std::uint32_t {
    Public = 1,
    Friends = 2,
    Private = 3,
    Invited = 4,
};

}  // namespace vtr
