#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/ShareManager.h"
#include "services/AclScope.h"

namespace VTN {

class ShareEventProtocol;

// The session's share manager: shares items with users and reads and writes access lists.
// Every outcome reaches the delegate given with the request.
class ShareManagerInternal : public virtual ShareManager {
public:
    ~ShareManagerInternal() override;

    void createShare(std::uint64_t userId, std::string message, std::uint64_t itemId,
                     std::shared_ptr<ShareEventProtocol> delegate);
    void deleteShare(std::uint64_t shareId, std::uint64_t itemId,
                     std::shared_ptr<ShareEventProtocol> delegate);
    // `treeWalk` is true only for the steps of an access-list change down a folder tree.
    void getACL(std::uint64_t itemId, std::uint64_t parentId,
                std::shared_ptr<ShareEventProtocol> delegate, bool treeWalk);
    void setACL(NIMB::AclMap map, std::string aclTag, std::string name, std::uint64_t itemId,
                std::uint64_t parentId, std::int32_t itemType,
                std::shared_ptr<ShareEventProtocol> delegate);
    // Applies the map to the item and to everything below it, one walk after another.
    void getSetACLs(NIMB::AclMap map, std::uint64_t itemId, std::uint64_t parentId,
                    std::shared_ptr<ShareEventProtocol> delegate);
};

}  // namespace VTN
