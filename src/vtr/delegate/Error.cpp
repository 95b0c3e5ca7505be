/*
 * Builds the error value handed to delegates, tests it, and prints it through the same text helper
 * as ItemError.
 */
#include "vtr/delegate/Error.h"

#include <utility>

#include "vtr/detail/ErrorText.h"

namespace vtr::delegate {

Error::Error(unsigned int errorCode, std::string&& reason, std::string&& message)
    : errorCode(errorCode), reason(std::move(reason)), message(std::move(message)) {}

// Code 0 with a text still counts as an error.
Error::operator bool() const { return errorCode != 0 || !reason.empty() || !message.empty(); }

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return detail::writeErrorText(out, error.errorCode, error.reason, error.message);
}

}  // namespace vtr::delegate
