#pragma once

#include <cstdint>

namespace NIMB {

// One user or group that an item is shared with under a given share.
struct ShareData {
    std::uint64_t id = 0;  // a user id or a group id
    bool isUser = false;   // true for a user, false for a group
};

}  // namespace NIMB
