#pragma once

#include <cstdint>
#include <map>
#include <utility>

namespace NIMB {

// Whom an access-list entry names. The request writers put every value other than User down
// as a group, so a map may carry values outside the two named ones and still be sent.
enum class AclScope : std::int64_t {
    User = 1,
    Group = 2,
};

// Permission bits of an access-list entry. Only these four are written on the wire; higher
// bits are dropped silently.
namespace AclPermission {
inline constexpr std::int32_t Read = 1;
inline constexpr std::int32_t Write = 2;
inline constexpr std::int32_t Delete = 4;
inline constexpr std::int32_t ChangeAcl = 8;
inline constexpr std::int32_t All = Read | Write | Delete | ChangeAcl;
}  // namespace AclPermission

// An item's access list: user or group id to (permission bits, scope). The requests write the
// entries in ascending id order, which is the map's own order.
using AclMap = std::map<std::uint64_t, std::pair<std::int32_t, AclScope>>;

}  // namespace NIMB
