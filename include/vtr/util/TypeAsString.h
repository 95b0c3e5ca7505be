#pragma once

#include <ostream>
#include <string>
#include <typeindex>

#include "vtr/Export.h"

namespace vtr::util {

// The readable name of a type, e.g. "vtr::delegate::LogInDelegate::Exception": the runtime's
// demangled name, or the raw implementation name when it cannot be demangled.
VTR_EXPORT void typeAsString(std::ostream& out, std::type_index type);
VTR_EXPORT std::string typeAsString(std::type_index type);

}  // namespace vtr::util
