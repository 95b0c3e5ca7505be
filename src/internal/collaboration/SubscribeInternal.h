#pragma once

#include <cstdint>
#include <string>

#include "internal/model/Subscribe.h"
#include "records/Document.h"
#include "records/Favorite.h"
#include "records/Folder.h"

namespace VTN {

class ObjectUpdater;

// One subscription as the session keeps it, taken from the favourite the service answered
// with and the web share that favourite names. The item that carries it, every public handle
// and whoever holds the item share one record.
//
// Safe for concurrent use: every field is set at construction and never changes.
class SubscribeInternal : public virtual Subscribe {
public:
    SubscribeInternal(NIMB::Favorite& favorite, ObjectUpdater* updater);
    // A record without a favourite: every field empty or 0; the item is not read.
    SubscribeInternal(NIMB::Document document, ObjectUpdater* updater);
    SubscribeInternal(NIMB::Folder folder, ObjectUpdater* updater);
    ~SubscribeInternal() override;

    std::uint64_t getDate() const override { return date_; }
    std::string getTitle() const override { return title_; }
    std::string getDescription() const override { return description_; }
    std::string getPassword() const override { return password_; }
    PublishAccess getSecurity() const override { return static_cast<PublishAccess>(security_); }
    PublishVisibility getPrivacy() const override {
        return static_cast<PublishVisibility>(privacy_);
    }
    std::uint64_t getSubscribeId() const override { return subscribeId_; }
    std::uint64_t getPublishId() const override { return publishId_; }
    std::uint64_t getOwner() const override { return owner_; }
    // Withdrawal goes through the item, which reports to the callback it is given; this form
    // has nobody to report to and does nothing.
    void unsubscribe() override {}

private:
    std::uint64_t subscribeId_ = 0;
    std::uint64_t publishId_ = 0;
    std::uint64_t date_ = 0;  // seconds since 1970-01-01 UTC
    std::string title_;
    std::string description_;
    std::string password_;
    std::uint32_t security_ = 0;  // the favourite's access
    std::uint32_t privacy_ = 0;   // the web share's visibility
    std::uint64_t owner_ = 0;     // the publishing user
};

}  // namespace VTN
