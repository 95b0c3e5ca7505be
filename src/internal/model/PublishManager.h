#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VTN {

class Item;
class PublishEventProtocol;

// The session's publish manager as the rest of the system sees it: the items reach it through
// this interface alone. The defaults do nothing.
class PublishManager {
public:
    virtual ~PublishManager() = default;

    // Publishes the cached folder or document of that id.
    virtual void publish(std::uint64_t /*itemId*/, std::uint32_t /*access*/,
                         std::uint32_t /*visibility*/, std::string /*description*/,
                         std::string /*password*/, std::shared_ptr<PublishEventProtocol>) {}
    virtual void unpublish(std::uint64_t /*publishId*/, std::shared_ptr<PublishEventProtocol>) {}
    // Withdraws the publication the item of that id (a document in `folderId`, or a folder
    // when it is 0) carries when the request goes, after the item's earlier requests;
    // `publishId` (0: none) is what it carries at the call, withdrawn when the cache no longer
    // holds the item.
    virtual void unpublishItem(std::uint64_t /*itemId*/, std::uint64_t /*folderId*/,
                               std::uint64_t /*publishId*/, std::shared_ptr<PublishEventProtocol>) {}

    // The items this account has published, as far as the session knows them; asks nobody.
    virtual std::vector<std::shared_ptr<Item>> getPublished() { return {}; }
};

}  // namespace VTN
