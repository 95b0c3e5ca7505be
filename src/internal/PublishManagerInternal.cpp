/*
 * Passes its constructor arguments to the manager context and remembers one thing: whether a
 * listing with `keep` was asked for. The flag is shared between threads under `publishedMutex_`.
 */
#include "internal/PublishManagerInternal.h"

namespace VTN {

// The requests are built with the publish manager itself; until then they do nothing.

PublishManagerInternal::PublishManagerInternal(std::shared_ptr<Account> account,
                                               ChangeManager* changeManager,
                                               DirectoryCache* directoryCache,
                                               ObjectUpdater* objectUpdater)
    : ManagerContext(std::move(account), changeManager, directoryCache, objectUpdater) {}

PublishManagerInternal::~PublishManagerInternal() = default;

void PublishManagerInternal::getPublishedInternal(std::shared_ptr<PublishEventProtocol>,
                                                  bool keep) {
    // A request without `keep` leaves the flag alone: a call with true followed by one with false
    // still makes `keepsPublished` answer true.
    if (keep) {
        std::lock_guard<std::mutex> lock(publishedMutex_);
        keepPublished_ = true;
    }
}

bool PublishManagerInternal::keepsPublished() const {
    // Locks for a single bool, since a listing may be setting it on another thread.
    std::lock_guard<std::mutex> lock(publishedMutex_);
    return keepPublished_;
}

void PublishManagerInternal::publish(std::uint64_t, std::uint32_t, std::uint32_t, std::string,
                                     std::string, std::shared_ptr<PublishEventProtocol>) {}

void PublishManagerInternal::unpublish(std::uint64_t, std::shared_ptr<PublishEventProtocol>) {}

}  // namespace VTN
