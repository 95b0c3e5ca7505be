#include "internal/SubscribeManagerInternal.h"

namespace VTN {

// The requests are built with the subscribe manager itself; until then the interface's
// defaults answer.

SubscribeManagerInternal::SubscribeManagerInternal(std::shared_ptr<Account> account,
                                                   ChangeManager* changeManager,
                                                   DirectoryCache* directoryCache,
                                                   ObjectUpdater* objectUpdater)
    : ManagerContext(std::move(account), changeManager, directoryCache, objectUpdater) {}

SubscribeManagerInternal::~SubscribeManagerInternal() = default;

void SubscribeManagerInternal::unsubscribe(std::uint64_t,
                                           std::shared_ptr<SubscribeEventProtocol>) {}

}  // namespace VTN
