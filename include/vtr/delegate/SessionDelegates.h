#pragma once

#include "vtr/Export.h"
#include "vtr/Handles.h"
#include "vtr/Ids.h"
#include "vtr/delegate/DelegateTypes.h"
#include "vtr/delegate/Error.h"
#include "vtr/util/Context.h"

// Delegates of the session's log-in and account creation. Both report on an operation
// thread when the service has answered (see DelegateTypes.h for the rules of all delegates).
namespace vtr::delegate {

class VTR_EXPORT LogInDelegate {
public:
    // The logged-in session.
    virtual void onLogInSuccess(Vantrel&& session) = 0;
    virtual void onLogInError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(LogInDelegate, Error, Vantrel);
};

class VTR_EXPORT CreateAccountDelegate {
public:
    // The new account's user id.
    virtual void onCreateAccountSuccess(UserId&& userId) = 0;
    virtual void onCreateAccountError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(CreateAccountDelegate, Error, UserId);
};

}  // namespace vtr::delegate

// What the declarations above take and return, complete for the includer. Included last:
// these headers include this one.
#include "vtr/Vantrel.h"
