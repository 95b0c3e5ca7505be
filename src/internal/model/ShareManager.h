#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "services/AclScope.h"

namespace VTN {

class ShareEventProtocol;

// The session's share manager as the rest of the system sees it: the items reach it through
// this interface alone. The defaults do nothing.
class ShareManager {
public:
    virtual ~ShareManager() = default;

    // Both need the item in the cache.
    virtual void createShare(std::uint64_t /*userId*/, std::string /*message*/,
                             std::uint64_t /*itemId*/, std::shared_ptr<ShareEventProtocol>) {}
    virtual void deleteShare(std::uint64_t /*shareId*/, std::uint64_t /*itemId*/,
                             std::shared_ptr<ShareEventProtocol>) {}
    // The item's access list; `treeWalk` is true only for the steps of a walk.
    virtual void getACL(std::uint64_t /*itemId*/, std::uint64_t /*parentId*/,
                        std::shared_ptr<ShareEventProtocol>, bool /*treeWalk*/) {}
    // Writes a document's access list.
    virtual void setACL(NIMB::AclMap, std::string /*aclTag*/, std::string /*name*/,
                        std::uint64_t /*itemId*/, std::uint64_t /*parentId*/,
                        std::int32_t /*itemType*/, std::shared_ptr<ShareEventProtocol>) {}
    // Writes the map into the folder and everything below it.
    virtual void getSetACLs(NIMB::AclMap, std::uint64_t /*itemId*/, std::uint64_t /*parentId*/,
                            std::shared_ptr<ShareEventProtocol>) {}

    // Shares other users made available to this user.
    virtual void listAvailableShares(std::shared_ptr<ShareEventProtocol>) {}
    // Shares this user made.
    virtual void listMyShares(std::shared_ptr<ShareEventProtocol>) {}
};

}  // namespace VTN
