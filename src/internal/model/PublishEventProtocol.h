#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VTN {

class Item;
class QueryResult;

// Callback of publishing, held by shared pointer. Every operation does nothing unless
// overridden, so a bare instance is a valid callback that ignores its answer (the session
// uses one for the listing it starts at log-in).
class PublishEventProtocol {
public:
    virtual ~PublishEventProtocol() = default;

    virtual void onListMyPublications(std::shared_ptr<QueryResult>) {}
    virtual void onItemsPublished(std::vector<std::shared_ptr<Item>>) {}
    virtual void onItemsUnpublished(std::uint64_t /*publishId*/, std::uint64_t /*itemId*/) {}
    virtual void onPublishError(std::int32_t /*itemType*/, std::uint32_t /*code*/,
                                std::string /*reason*/, std::string /*message*/) {}
};

}  // namespace VTN
