#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/PublishManager.h"

namespace VTN {

class PublishEventProtocol;

// The session's publish manager: publishes items as web shares and withdraws them. Every
// outcome reaches the delegate given with the request.
class PublishManagerInternal : public virtual PublishManager {
public:
    ~PublishManagerInternal() override;

    void publish(std::uint64_t itemId, std::uint32_t access, std::uint32_t visibility,
                 std::string description, std::string password,
                 std::shared_ptr<PublishEventProtocol> delegate);
    // Any id is sent as it is, 0 included.
    void unpublish(std::uint64_t publishId, std::shared_ptr<PublishEventProtocol> delegate);
};

}  // namespace VTN
