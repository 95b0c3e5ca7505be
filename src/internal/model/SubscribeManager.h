#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace VTN {

class SubscribeEventProtocol;

// The session's subscribe manager as the rest of the system sees it. The defaults do nothing.
class SubscribeManager {
public:
    virtual ~SubscribeManager() = default;

    virtual void getSubscriptions(std::shared_ptr<SubscribeEventProtocol>) {}
    virtual void subscribe(std::uint64_t /*sharingUserId*/, std::string /*sharingUserName*/,
                           std::uint64_t /*webShareId*/, std::string /*webShareName*/,
                           std::string /*password*/, std::string /*name*/,
                           std::shared_ptr<SubscribeEventProtocol>) {}
    virtual void unsubscribe(std::uint64_t /*subscribeId*/,
                             std::shared_ptr<SubscribeEventProtocol>) {}
};

}  // namespace VTN
