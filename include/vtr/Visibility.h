#pragma once

#include <cstdint>

namespace vtr {

// Who sees a group, or a member inside one. Passed to the service unchanged; any value other
// than Public counts as private there.
enum class Visibility : std::int32_t {
    Public = 1,
    Private = 2,
};

}  // namespace vtr
