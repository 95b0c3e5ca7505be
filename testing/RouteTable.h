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

    void addStreaming(LocalService::StreamClaim claims, LocalService::StreamHandler handler);
    // The handler of the newest streaming route that claims the request, or an empty one.
    LocalService::StreamHandler streamingFor(const RecordedRequest& head) const;

private:
    struct StreamRoute {
        LocalService::StreamClaim claims;
        LocalService::StreamHandler handler;
    };

    mutable std::mutex handlersMutex_;  // guards handlers_ and streamRoutes_
    std::vector<LocalService::Handler> handlers_;  // oldest first
    std::vector<StreamRoute> streamRoutes_;        // oldest first
};

}  // namespace vt::testing
