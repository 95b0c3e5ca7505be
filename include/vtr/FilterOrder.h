#pragma once

#include <cstdint>

namespace vtr {

// The sort orders of a query. The values are those of the internal filter's order table; there
// is no 0. A query is sorted by Title or Updated only: Filter::setItemOrder leaves the order as
// it was for any other value.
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

}  // namespace vtr
