/*
 * Builds load failures with or without the filter they concern; only the constructor that takes a
 * filter sets hasFilter.
 */
#include "vtr/delegate/LoadError.h"

#include <utility>

#include "vtr/detail/ErrorText.h"

namespace vtr::delegate {

LoadError::Error::Error(unsigned int errorCode, std::string&& reason, std::string&& message)
    : errorCode(errorCode), reason(std::move(reason)), message(std::move(message)) {}

LoadError::Error::Error(Filter&& filter, unsigned int errorCode, std::string&& reason,
                        std::string&& message)
    : hasFilter(true),
      filter(std::move(filter)),
      errorCode(errorCode),
      reason(std::move(reason)),
      message(std::move(message)) {}

LoadError::~LoadError() = default;

std::ostream& operator<<(std::ostream& out, const LoadError::Error& error) {
    // Without the hasFilter test a default filter would be printed as if it had been loaded. With
    // one, the line starts filter="...", errorCode=...
    if (error.hasFilter) out << "filter=\"" << error.filter << "\", ";
    return detail::writeErrorText(out, error.errorCode, error.reason, error.message);
}

}  // namespace vtr::delegate
