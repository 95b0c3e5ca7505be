#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "vtr/Export.h"

namespace vtr::delegate {

// The failure of an operation on one item. Part of the exported interface for callers that
// pass such failures on; the library itself reports Error.
class VTR_EXPORT ItemError {
public:
    struct VTR_EXPORT Error {
        Error() = default;
        Error(unsigned int errorCode, std::string&& reason, std::string&& message);

        std::uint32_t errorCode = 0;
        std::string reason;
        std::string message;
    };

    virtual ~ItemError();
};

VTR_EXPORT std::ostream& operator<<(std::ostream& out, const ItemError::Error& error);

}  // namespace vtr::delegate
