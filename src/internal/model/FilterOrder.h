#pragma once

#include <cstdint>

namespace VTN {

// Sort orders shared by the item and group filters. Each filter maps a value to the sort-field
// name the service understands; 0 means no order and has no name.
enum class FilterOrder : std::uint32_t {
    Title = 1,
    Relevance = 2,
    Published = 3,
    Updated = 4,
    Length = 5,
    S1 = 6,
    S2 = 7,
    S3 = 8,
    S4 = 9,
};

}  // namespace VTN
