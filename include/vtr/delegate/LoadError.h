#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "vtr/Export.h"
#include "vtr/Filter.h"

namespace vtr::delegate {

// The failure of a listing load. Part of the exported interface for callers that pass such
// failures on; the library itself reports QueryError.
class VTR_EXPORT LoadError {
public:
    // Printed as `filter="<filter>", ` followed by the Error fields; the filter part only
    // when the record was made with one.
    struct VTR_EXPORT Error {
        Error() = default;
        Error(unsigned int errorCode, std::string&& reason, std::string&& message);
        Error(Filter&& filter, unsigned int errorCode, std::string&& reason,
              std::string&& message);

        bool hasFilter = false;
        Filter filter;
        std::uint32_t errorCode = 0;
        std::string reason;
        std::string message;
    };

    virtual ~LoadError();
};

VTR_EXPORT std::ostream& operator<<(std::ostream& out, const LoadError::Error& error);

}  // namespace vtr::delegate
