#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "LocalService.h"

namespace vt::testing {

// Checks that a SOAP request's body element is named as its "soapAction" header says, as the
// real service dispatches on the element: a request whose two disagree gets a 400 fault, so
// that a test of a malformed request fails instead of passing on a lenient route.
//
// Thread safety: safe for concurrent use.
class SoapActionCheck {
public:
    // Lets requests with `action` carry any body (endpoints that reflect raw requests).
    void exempt(const std::string& action);
    // The 400 fault for a request whose body does not match its action; nullopt for one that
    // matches, carries no action or no body, or is exempt.
    std::optional<Reply> refusal(const RecordedRequest& request) const;

private:
    mutable std::mutex exemptMutex_;  // guards exempt_
    std::set<std::string> exempt_;
};

}  // namespace vt::testing
