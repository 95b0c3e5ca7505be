#pragma once

#include <memory>

#include "internal/cache/CurrentCache.h"
#include "internal/model/ObjectUpdater.h"

namespace NIMB {
class Operation;
}  // namespace NIMB

namespace VTN {

class Account;
class ChangeManager;
class DirectoryCache;

// What each of the session's four managers is built with: the account and the slot of the
// session's current directory cache (both shared), and plain pointers to the hub's change
// manager and updater, which the hub owns and outlives the manager's use of. The manager reads
// the cache through the slot at each use, so a cleared cache reaches it at once and a
// replaced one goes when its last reader lets go.
//
// Safe for concurrent use: everything is set once at construction.
class ManagerContext {
public:
    ManagerContext(std::shared_ptr<Account> account, ChangeManager* changeManager,
                   std::shared_ptr<const CurrentCache> cache, ObjectUpdater* objectUpdater)
        : account_(std::move(account)),
          changeManager_(changeManager),
          cache_(std::move(cache)),
          objectUpdater_(objectUpdater),
          stop_(objectUpdater != nullptr ? objectUpdater->transferStop() : nullptr) {}
    virtual ~ManagerContext() = default;

    ManagerContext(const ManagerContext&) = delete;
    ManagerContext& operator=(const ManagerContext&) = delete;

    // The current cache, kept alive by the pointer for as long as the caller keeps it.
    std::shared_ptr<DirectoryCache> directoryCache() const { return cache_->get(); }
    // The updater's session link, which the manager's public handles keep: they may be kept
    // past the session, the manager not. Empty for a manager built without an updater.
    std::shared_ptr<ObjectUpdater::Link> sessionLink() const {
        return ObjectUpdater::linkOf(objectUpdater_);
    }

protected:
    // Sends a request as the hub's go: through the current cache's pending queue, under the
    // one rule that holds a request while it names an item still being created and answers
    // it at once when that creation failed. Takes ownership.
    void sendOrHold(NIMB::Operation* operation) const;

    std::shared_ptr<Account> account_;
    ChangeManager* changeManager_;
    const std::shared_ptr<const CurrentCache> cache_;
    ObjectUpdater* objectUpdater_;
    // What cuts the manager's exchanges when the session ends, kept from the updater: the
    // manager may outlive it.
    const std::shared_ptr<NIMB::TransferStop> stop_;
};

}  // namespace VTN
