#pragma once

#include <cstdint>
#include <string>

#include "internal/model/PublishAccess.h"
#include "internal/model/PublishVisibility.h"

namespace VTN {

// One publication (web share) of a folder or document. Shared by the item that carries it and
// every handle; the setters change this record only and send nothing. The defaults do
// nothing and return 0 or empty texts.
class Publish {
public:
    virtual void invite() {}
    virtual void block() {}
    virtual void setTitle(const std::string&) {}
    virtual void setPrivacy(PublishVisibility) {}
    virtual void setSecurity(PublishAccess) {}
    virtual void setPassword(const std::string&) {}
    virtual void setDescription(const std::string&) {}
    virtual std::string getTitle() const { return std::string(); }
    virtual PublishVisibility getPrivacy() const { return static_cast<PublishVisibility>(0); }
    virtual PublishAccess getSecurity() const { return static_cast<PublishAccess>(0); }
    virtual std::string getPassword() const { return std::string(); }
    virtual std::string getDescription() const { return std::string(); }
    virtual std::uint64_t getPublishId() const { return 0; }
    virtual void getSubscribers() {}
    virtual void getQRCode() {}

    virtual ~Publish() = default;
};

}  // namespace VTN
