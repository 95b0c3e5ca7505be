#include "vtr/delegate/QueryError.h"

#include <utility>

namespace vtr::delegate {

QueryError::QueryError(unsigned int errorCode, std::string&& reason, std::string&& message)
    : Error(errorCode, std::move(reason), std::move(message)) {}

std::ostream& operator<<(std::ostream& out, const QueryError& error) {
    return out << static_cast<const Error&>(error);
}

}  // namespace vtr::delegate
