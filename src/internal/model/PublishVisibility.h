#pragma once

#include <cstdint>

namespace VTN {

// Who may see a publication. Values travel unchanged to the wire; a value outside these is
// passed on as it is and the request then names no visibility.
enum class PublishVisibility : std::uint32_t {
    Public = 1,
    Friends = 2,
    Private = 3,
    Invited = 4,
};

}  // namespace VTN
