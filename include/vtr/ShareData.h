#pragma once

#include <cstdint>

namespace vtr {

// One user or group an item is shared with under one share. A plain value with no
// dependencies, so the internal items can keep their share maps in the public form and hand
// them out unconverted.
struct ShareData {
    std::uint64_t id = 0;  // a user id or a group id
    bool isUser = false;   // true for a user, false for a group
};

}  // namespace vtr
