#pragma once

#include <cstdint>

namespace vtr {

// Every stored item, user, group, role, member, share, publication and stream is named by
// one unsigned 64-bit id. An item made locally carries a temporary id until the service has
// confirmed it.
using UserId = std::uint64_t;
using ContainerId = std::uint64_t;
using StreamId = std::uint64_t;
using ShareId = std::uint64_t;
using PublishId = std::uint64_t;
using GroupId = std::uint64_t;
using RoleId = std::uint64_t;
using MemberId = std::uint64_t;

}  // namespace vtr
