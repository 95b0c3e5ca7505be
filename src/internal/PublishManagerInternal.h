#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "internal/ManagerContext.h"
#include "internal/PublishManager.h"

namespace VTN {

class PublishEventProtocol;

// The session's publish manager: publishes items as web shares and withdraws them. Every
// outcome reaches the delegate given with the request.
class PublishManagerInternal : public virtual PublishManager, public ManagerContext {
public:
    PublishManagerInternal(std::shared_ptr<Account> account, ChangeManager* changeManager,
                           DirectoryCache* directoryCache, ObjectUpdater* objectUpdater);
    ~PublishManagerInternal() override;

    // Lists the user's own publications; with `keep` true the manager keeps what it loads.
    void getPublishedInternal(std::shared_ptr<PublishEventProtocol> delegate, bool keep);
    // Whether a listing that the manager keeps has been asked for.
    bool keepsPublished() const;

    void publish(std::uint64_t itemId, std::uint32_t access, std::uint32_t visibility,
                 std::string description, std::string password,
                 std::shared_ptr<PublishEventProtocol> delegate);
    // Any id is sent as it is, 0 included.
    void unpublish(std::uint64_t publishId, std::shared_ptr<PublishEventProtocol> delegate);

private:
    mutable std::mutex publishedMutex_;  // guards keepPublished_
    bool keepPublished_ = false;
};

}  // namespace VTN
