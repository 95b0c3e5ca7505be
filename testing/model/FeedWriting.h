#pragma once

#include <cstdint>
#include <string>

namespace vt::testing {

// The Atom feed of the REST listings (tags, favourites): the directory and no-index namespaces
// declared, the three OpenSearch totals first, then `entries` (whole "atom:entry" elements).
std::string atomFeed(const std::string& entries, std::uint64_t total, std::uint64_t startIndex,
                     std::uint64_t itemsPerPage);

}  // namespace vt::testing
