#pragma once

#include <cstdint>
#include <memory>

#include "internal/ManagerContext.h"
#include "internal/SubscribeManager.h"

namespace VTN {

// The session's subscribe manager: subscriptions to what others publish. Every outcome
// reaches the delegate given with the request.
class SubscribeManagerInternal : public virtual SubscribeManager, public ManagerContext {
public:
    SubscribeManagerInternal(std::shared_ptr<Account> account, ChangeManager* changeManager,
                             DirectoryCache* directoryCache, ObjectUpdater* objectUpdater);
    ~SubscribeManagerInternal() override;

    // Ends the subscription with that id; the outcome goes to the delegate.
    void unsubscribe(std::uint64_t subscribeId, std::shared_ptr<SubscribeEventProtocol> delegate);
};

}  // namespace VTN
