#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "vtr/ErrorCodes.h"
#include "vtr/Export.h"

namespace vtr::delegate {

// What the library reports for a failed call: a code (an HTTP status, a service fault code,
// or one of the library's own, vtr/ErrorCodes.h), a short reason and a message. Printed as:
// errorCode=401, reason="Unauthorized", message="..."
struct VTR_EXPORT Error {
    Error() = default;
    Error(unsigned int errorCode, std::string&& reason, std::string&& message);

    // True when anything was reported: a code other than 0 or either text.
    explicit operator bool() const;

    std::uint32_t errorCode = 0;
    std::string reason;
    std::string message;
};

VTR_EXPORT std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace vtr::delegate
