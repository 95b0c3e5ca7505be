/*
 * Builds a join failure by moving the caller's reason and message into it, and prints it through
 * writeErrorText, giving text such as errorCode=404, reason="Not Found", message="...".
 */
#include "vtr/delegate/JoinError.h"

#include <utility>

#include "vtr/detail/ErrorText.h"

namespace vtr::delegate {

JoinError::Error::Error(unsigned int errorCode, std::string&& reason, std::string&& message)
    : errorCode(errorCode), reason(std::move(reason)), message(std::move(message)) {}

JoinError::~JoinError() = default;

std::ostream& operator<<(std::ostream& out, const JoinError::Error& error) {
    return detail::writeErrorText(out, error.errorCode, error.reason, error.message);
}

}  // namespace vtr::delegate
