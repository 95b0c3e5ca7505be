#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LocalService.h"
#include "model/StorageModel.h"

namespace vt::testing {

// Key/value tag listings on top of a StorageModel:
// GET "/v1/tags/<container>/?tag=<expression>&count=<n>&offset=<n>" answers an Atom feed of the
// tagged items held by the container or by any container below it, in the order they were
// tagged, with OpenSearch totals (the total counts every match, the page holds `count` of them
// from `offset`).
//
//     auto storage = StorageModel::attach(service);
//     auto tags = TagEndpoints::attach(service, storage);
//     tags->tagItem(folderId, "Holiday photo", {{"colour", "blue"}, {"place", "Oslo"}});
//
// An expression is a list of alternatives separated by "|"; "key" matches an item that carries
// the key, "key:value" one whose key has that value. An empty expression matches every item.
//
// The requesting user is the one whose digest the request carries; an unauthenticated request
// gets 401 with the challenge. An unknown container is fault 404.
//
// Thread safety: safe for concurrent use; `tagsMutex_` guards the items. It is never held
// while the storage model is asked (the model has its own lock).
class TagEndpoints {
public:
    using Tags = std::map<std::string, std::string>;  // key -> value

    // Installs the route on `service`, newer than the storage model's. The route keeps the
    // endpoints alive; `service` must outlive them.
    static std::shared_ptr<TagEndpoints> attach(LocalService& service,
                                                std::shared_ptr<StorageModel> storage);

    TagEndpoints(const TagEndpoints&) = delete;
    TagEndpoints& operator=(const TagEndpoints&) = delete;

    // An item named `name` in `containerId` carrying `tags`; returns its id. Keys become
    // element names of the feed, so they must be letters, digits, "_" or "-" (starting with a
    // letter); anything else throws std::invalid_argument.
    std::uint64_t tagItem(std::uint64_t containerId, const std::string& name, Tags tags);

private:
    struct Item {
        std::uint64_t id = 0;
        std::uint64_t containerId = 0;
        std::string name;
        std::uint64_t created = 0;
        Tags tags;
    };

    TagEndpoints(LocalService& service, std::shared_ptr<StorageModel> storage);

    std::optional<Reply> answer(const RecordedRequest& request);
    Reply list(std::uint64_t containerId, const std::string& expression, std::uint32_t count,
               std::uint32_t offset);
    // Whether `containerId` is `ancestorId` or lies below it.
    bool isBelow(std::uint64_t containerId, std::uint64_t ancestorId) const;

    LocalService& service_;
    const std::shared_ptr<StorageModel> storage_;

    mutable std::mutex tagsMutex_;  // guards everything below
    std::uint64_t lastId_ = 700000;
    std::uint64_t clock_ = 1700000000;  // seconds; advances by one per item
    std::vector<Item> items_;           // in the order tagged
};

}  // namespace vt::testing
