#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VTN {

class Item;
class QueryResult;

// Callback of subscribing, held by shared pointer. The successes do nothing unless overridden;
// every implementer handles the error.
class SubscribeEventProtocol {
public:
    virtual ~SubscribeEventProtocol() = default;

    virtual void onListMySubscriptions(std::shared_ptr<QueryResult>) {}
    virtual void onItemSubscribed(std::vector<std::shared_ptr<Item>>) {}
    virtual void onItemUnsubscribed(std::uint64_t /*subscribeId*/, std::uint64_t /*itemId*/) {}
    virtual void onSubscribeError(std::int32_t itemType, std::uint32_t code, std::string reason,
                                  std::string message) = 0;
};

}  // namespace VTN
