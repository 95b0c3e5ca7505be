/*
 * Adds an optional filter to the common Error: the code and texts go to the base, and hasFilter_
 * records which constructor ran.
 */
#include "vtr/delegate/QueryError.h"

#include <utility>

#include "vtr/detail/Preconditions.h"

namespace vtr::delegate {

QueryError::QueryError(unsigned int errorCode, std::string&& reason, std::string&& message)
    : Error(errorCode, std::move(reason), std::move(message)) {}

QueryError::QueryError(Filter&& filter, unsigned int errorCode, std::string&& reason,
                       std::string&& message)
    : Error(errorCode, std::move(reason), std::move(message)),
      hasFilter_(true),
      filter(std::move(filter)) {}

// Has requireHandle check hasFilter_ first, since filter alone does not tell whether one was
// given.
const Filter& QueryError::getFilter() const {
    detail::requireHandle(hasFilter_, "vtr::delegate::QueryError", "hasFilter_");
    return filter;
}

std::ostream& operator<<(std::ostream& out, const QueryError& error) {
    // The cast picks the base operator; without it this one would call itself endlessly.
    out << static_cast<const Error&>(error);
    if (error.hasFilter_) out << ", filter=\"" << error.filter << '"';
    return out;
}

}  // namespace vtr::delegate
