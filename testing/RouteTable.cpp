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
        handlers = handlers_;
    }
    for (auto handler = handlers.rbegin(); handler != handlers.rend(); ++handler) {
        if (std::optional<Reply> reply = (*handler)(request)) {
            return reply;
        }
    }
    return std::nullopt;
}

}  // namespace vt::testing
