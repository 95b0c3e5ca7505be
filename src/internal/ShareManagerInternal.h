#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "internal/ManagerContext.h"
#include "internal/ShareManager.h"
#include "services/AclScope.h"

namespace VTN {

class ShareEventProtocol;

// The session's share manager: shares items with users and reads and writes access lists.
// Every outcome reaches the delegate given with the request.
//
// The manager owns a shared pointer to itself from its construction, so that it can hand out
// shared pointers to itself; the hub releases it with `releaseSelf` when the session ends.
class ShareManagerInternal : public virtual ShareManager, public ManagerContext {
public:
    ShareManagerInternal(std::shared_ptr<Account> account, ChangeManager* changeManager,
                         DirectoryCache* directoryCache, ObjectUpdater* objectUpdater);
    ~ShareManagerInternal() override;

    // Hands over the manager's reference to itself; the manager ends once no other owner is
    // left. The caller drops it outside its locks.
    std::shared_ptr<ShareManagerInternal> releaseSelf();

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

private:
    std::mutex selfMutex_;  // guards self_
    std::shared_ptr<ShareManagerInternal> self_;
};

}  // namespace VTN
