#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "LocalService.h"

namespace vt::testing {

// The service's endpoints, tried newest first.
//
// Thread safety: safe for concurrent use; handlers run outside the table's lock, so a
// handler may add routes.
class RouteTable {
public:
    void add(LocalService::Handler handler);
    // The first answer a handler gives, or nullopt when none answers.
    std::optional<Reply> answer(const RecordedRequest& request) const;

private:
    mutable std::mutex handlersMutex_;  // guards handlers_
    std::vector<LocalService::Handler> handlers_;  // oldest first
};

}  // namespace vt::testing
