#pragma once

#include <cstdint>
#include <string>

namespace NIMB {

// A request to join a group.
struct Request {
    std::uint64_t userId = 0;
    std::string alias;
    std::string comment;
    std::uint64_t date = 0;  // seconds since 1970-01-01 UTC
};

}  // namespace NIMB
