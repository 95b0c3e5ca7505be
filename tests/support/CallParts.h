#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

// A logged call such as `onObjectAdded("12/3/a.txt")` or `onContainerRemoved(7,"a")`: its name
// and the number its first argument begins with (0 when it begins with none).
inline std::pair<std::string, std::uint64_t> kindAndId(const std::string& call) {
    const auto open = call.find('(');
    std::size_t at = open + 1;
    if (at < call.size() && call[at] == '"') ++at;
    return {call.substr(0, open), std::strtoull(call.c_str() + at, nullptr, 10)};
}
