#pragma once

#include <atomic>
#include <memory>

#include "internal/ObjectUpdater.h"

namespace VTN {

class Account;
class ChangeManager;
class DirectoryCache;

// What each of the session's four managers is built with: the account (shared), and plain
// pointers to the hub's change manager, directory cache and updater, which the hub owns and
// outlives the manager's use of. The hub replaces the cache pointer when it clears its cache;
// the replaced cache stays alive until the hub ends, so a reader holding the old pointer is
// safe.
//
// Safe for concurrent use: the cache pointer is atomic; the rest is set once at construction.
class ManagerContext {
public:
    ManagerContext(std::shared_ptr<Account> account, ChangeManager* changeManager,
                   DirectoryCache* directoryCache, ObjectUpdater* objectUpdater)
        : account_(std::move(account)),
          changeManager_(changeManager),
          directoryCache_(directoryCache),
          objectUpdater_(objectUpdater) {}
    virtual ~ManagerContext() = default;

    ManagerContext(const ManagerContext&) = delete;
    ManagerContext& operator=(const ManagerContext&) = delete;

    void setDirectoryCache(DirectoryCache* cache) { directoryCache_.store(cache); }
    DirectoryCache* directoryCache() const { return directoryCache_.load(); }
    // The updater's session link, which the manager's public handles keep: they may be kept
    // past the session, the manager not. Empty for a manager built without an updater.
    std::shared_ptr<ObjectUpdater::Link> sessionLink() const {
        return ObjectUpdater::linkOf(objectUpdater_);
    }

protected:
    std::shared_ptr<Account> account_;
    ChangeManager* changeManager_;
    std::atomic<DirectoryCache*> directoryCache_;
    ObjectUpdater* objectUpdater_;
};

}  // namespace VTN
