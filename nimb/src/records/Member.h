#pragma once

#include <cstdint>
#include <string>

namespace NIMB {

// A member of a group, as the group readers list them.
struct Member {
    std::uint64_t id = 0;  // user id
    std::string name;
    std::string visibility;
    std::uint64_t bannedDate = 0;  // seconds since 1970-01-01 UTC
    std::uint64_t bannedBy = 0;    // user who banned the member
    std::string bannedReason;
};

}  // namespace NIMB
