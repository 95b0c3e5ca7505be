#pragma once

#include <cstdint>
#include <map>
#include <utility>

namespace vtr {

// What a user or group may do with an item: a bit set, combinations are the sums (0 to 15).
enum class Permissions : std::int32_t {
    Read = 1,
    Write = 2,
    Delete = 4,
    ChangeAcl = 8,
};

// Whether the key of an access-list entry is a user id or a group id.
enum class AclScope : std::uint64_t {
    User = 1,
    Group = 2,
};

// An item's access list, keyed by user or group id.
using AclMap = std::map<std::uint64_t, std::pair<Permissions, AclScope>>;

}  // namespace vtr
