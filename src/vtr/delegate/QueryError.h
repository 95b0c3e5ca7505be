#pragma once

#include <ostream>
#include <string>

#include "vtr/Export.h"
#include "vtr/delegate/Error.h"

namespace vtr::delegate {

// The error of a failed query, search or join. Printed as an Error.
struct VTR_EXPORT QueryError : Error {
    QueryError() = default;
    QueryError(unsigned int errorCode, std::string&& reason, std::string&& message);
};

VTR_EXPORT std::ostream& operator<<(std::ostream& out, const QueryError& error);

}  // namespace vtr::delegate
