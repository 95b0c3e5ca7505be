#pragma once

#include <map>
#include <string>
#include <utility>

namespace vtr {

// The key values (metadata) of an object: key -> (value, indexed). An indexed key is one the
// service can search by. Ordered by key.
using KeyValues = std::map<std::string, std::pair<std::string, bool>>;

}  // namespace vtr
