/*
 * Defines the session delegates' defaulted destructors out of line.
 */
#include "vtr/delegate/SessionDelegates.h"

namespace vtr::delegate {

LogInDelegate::~LogInDelegate() = default;
CreateAccountDelegate::~CreateAccountDelegate() = default;

}  // namespace vtr::delegate
