#pragma once

#include <cstdint>
#include <string>

namespace VTN {

// One request to join a group, as the service listed it.
struct Request {
    std::uint64_t userId = 0;  // the requesting user
    std::string alias;         // the requesting user's alias
    std::string comment;
    std::uint64_t date = 0;  // seconds since 1970-01-01 UTC
};

}  // namespace VTN
