#pragma once

#include <map>
#include <string>
#include <utility>

namespace NIMB {

// Metadata of a document or tag: key -> (value, indexed). Indexed keys travel in the
// directory namespace, the others in the no-index namespace.
using KeyValue = std::pair<std::string, bool>;
using KeyValueMap = std::map<std::string, KeyValue>;

}  // namespace NIMB
