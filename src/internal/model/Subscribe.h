#pragma once

#include <cstdint>
#include <string>

#include "internal/model/PublishAccess.h"
#include "internal/model/PublishVisibility.h"

namespace VTN {

// One subscription to a web share another user published. Shared by the item that carries it
// and every handle; it has no setters. The defaults return 0 or empty texts.
class Subscribe {
public:
    virtual std::uint64_t getDate() const { return 0; }  // seconds since 1970-01-01 UTC
    virtual std::string getTitle() const { return std::string(); }
    virtual std::string getDescription() const { return std::string(); }
    virtual std::string getPassword() const { return std::string(); }
    virtual PublishAccess getSecurity() const { return static_cast<PublishAccess>(0); }
    virtual PublishVisibility getPrivacy() const { return static_cast<PublishVisibility>(0); }
    virtual std::uint64_t getSubscribeId() const { return 0; }
    virtual std::uint64_t getPublishId() const { return 0; }
    virtual std::uint64_t getOwner() const { return 0; }  // the publishing user
    // Withdrawal goes through the item and the subscribe manager, which report to a callback;
    // this one has nothing to report to.
    virtual void unsubscribe() {}

    virtual ~Subscribe() = default;
};

}  // namespace VTN
