/*
 * Picks who answers a request by walking the registered routes from newest to oldest, so a later
 * route overrides an earlier one. Plain handlers decide by returning a reply or nothing, while
 * streaming routes have a separate claim test. Both lookups work on a copy taken under the lock.
 */
#include "RouteTable.h"

#include <utility>

namespace vt::testing {

void RouteTable::add(LocalService::Handler handler) {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    handlers_.push_back(std::move(handler));
}

std::optional<Reply> RouteTable::answer(const RecordedRequest& request) const {
    std::vector<LocalService::Handler> handlers;
    {
        std::lock_guard<std::mutex> lock(handlersMutex_);
        // A route that a handler adds while running is not in this copy and first serves a later
        // lookup.
        handlers = handlers_;
    }
    for (auto handler = handlers.rbegin(); handler != handlers.rend(); ++handler) {
        if (std::optional<Reply> reply = (*handler)(request)) {
            return reply;
        }
    }
    return std::nullopt;
}

void RouteTable::addStreaming(LocalService::StreamClaim claims, LocalService::StreamHandler handler) {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    streamRoutes_.push_back({std::move(claims), std::move(handler)});
}

LocalService::StreamHandler RouteTable::streamingFor(const RecordedRequest& head) const {
    std::vector<StreamRoute> routes;
    {
        std::lock_guard<std::mutex> lock(handlersMutex_);
        routes = streamRoutes_;
    }
    for (auto route = routes.rbegin(); route != routes.rend(); ++route) {
        if (route->claims(head)) {
            return route->handler;
        }
    }
    return {};
}

}  // namespace vt::testing
