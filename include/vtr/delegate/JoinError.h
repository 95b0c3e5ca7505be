#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "vtr/Export.h"

namespace vtr::delegate {

// The failure of a join step. Part of the exported interface for callers that pass such
// failures on; the library itself reports QueryError.
class VTR_EXPORT JoinError {
public:
    struct VTR_EXPORT Error {
        Error() = default;
        Error(unsigned int errorCode, std::string&& reason, std::string&& message);

        std::uint32_t errorCode = 0;
        std::string reason;
        std::string message;
    };

    virtual ~JoinError();
};

VTR_EXPORT std::ostream& operator<<(std::ostream& out, const JoinError::Error& error);

}  // namespace vtr::delegate
