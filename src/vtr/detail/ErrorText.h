#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace vtr::detail {

// The code and two texts as every error value prints them:
// errorCode=404, reason="Not Found", message="..."
inline std::ostream& writeErrorText(std::ostream& out, std::uint32_t errorCode,
                                    const std::string& reason, const std::string& message) {
    return out << "errorCode=" << errorCode << ", reason=\"" << reason << "\", message=\""
               << message << '"';
}

}  // namespace vtr::detail
