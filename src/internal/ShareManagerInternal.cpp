/*
 * Keeps itself alive through `self_` until `releaseSelf` gives that reference away. The
 * constructor makes the owning pointer from `this`, so the object must be created with plain
 * `new`, and no second owner may be made from the raw pointer: each would delete it.
 */
#include "internal/ShareManagerInternal.h"

namespace VTN {

// The requests are built with the share manager itself; until then they do nothing.

ShareManagerInternal::ShareManagerInternal(std::shared_ptr<Account> account,
                                           ChangeManager* changeManager,
                                           DirectoryCache* directoryCache,
                                           ObjectUpdater* objectUpdater)
    : ManagerContext(std::move(account), changeManager, directoryCache, objectUpdater),
      self_(this) {}

ShareManagerInternal::~ShareManagerInternal() = default;

std::shared_ptr<ShareManagerInternal> ShareManagerInternal::releaseSelf() {
    // The result is built before the lock is released, and the caller can drop it only afterwards,
    // so the mutex is not destroyed while held. The move leaves `self_` empty: a second call
    // returns null.
    std::lock_guard<std::mutex> lock(selfMutex_);
    return std::move(self_);
}

void ShareManagerInternal::createShare(std::uint64_t, std::string, std::uint64_t,
                                       std::shared_ptr<ShareEventProtocol>) {}

void ShareManagerInternal::deleteShare(std::uint64_t, std::uint64_t,
                                       std::shared_ptr<ShareEventProtocol>) {}

void ShareManagerInternal::getACL(std::uint64_t, std::uint64_t,
                                  std::shared_ptr<ShareEventProtocol>, bool) {}

void ShareManagerInternal::setACL(NIMB::AclMap, std::string, std::string, std::uint64_t,
                                  std::uint64_t, std::int32_t,
                                  std::shared_ptr<ShareEventProtocol>) {}

void ShareManagerInternal::getSetACLs(NIMB::AclMap, std::uint64_t, std::uint64_t,
                                      std::shared_ptr<ShareEventProtocol>) {}

}  // namespace VTN
