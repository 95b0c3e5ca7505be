#pragma once

#include <functional>
#include <optional>
#include <string>

#include "LocalService.h"

namespace vt::testing {

// Refuses, loudly, any request that names an id the client has only made up for itself: the
// client marks its temporary ids with the top bit, a range the service never hands out, so a
// number of that range in a request's address or body can only be such an id that should
// have waited for the service's own. The request gets a 400 fault, and the alarm goes off:
// by default it writes the request to standard error and aborts the process, so that no test
// passes while a temporary id reaches the service.
//
// Thread safety: safe for concurrent use; the alarm is process-wide.
class TemporaryIdCheck {
public:
    using Alarm = std::function<void(const std::string& what)>;

    // The first number of the marked range in `text` (as written there, a sign included), or
    // nullopt. Both the unsigned and the signed 64-bit spelling count.
    static std::optional<std::string> findIn(const std::string& text);
    // The 400 fault for a request naming a temporary id (and the alarm), or nullopt.
    std::optional<Reply> refusal(const RecordedRequest& request) const;

    // Replaces the alarm; an empty one restores the default. Returns the one it replaced.
    static Alarm setAlarm(Alarm alarm);
};

}  // namespace vt::testing
