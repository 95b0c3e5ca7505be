#pragma once

#include <cstdint>
#include <string>

#include "internal/model/Publish.h"
#include "records/Document.h"
#include "records/Folder.h"
#include "records/WebShare.h"
#include "threads/Mutex.h"

namespace VTN {

class ObjectUpdater;

// One publication as the session keeps it, taken from the web share the service answered
// with. The item that carries it, every public handle and whoever holds the item share one
// record, so a setter's change is seen by all of them; it stays local and nothing is sent.
//
// Safe for concurrent use: the public setters run on any thread while answers and readers
// read, so `fieldsMutex_` guards every field. Getters return copies.
class PublishInternal : public virtual Publish {
public:
    PublishInternal(const NIMB::WebShare& webShare, ObjectUpdater* updater);
    // A record without a web share: every field empty or 0; the item is not read.
    PublishInternal(NIMB::Folder& folder, ObjectUpdater* updater);
    PublishInternal(NIMB::Document& document, ObjectUpdater* updater);
    ~PublishInternal() override;

    // Inviting, blocking, the subscriber list and the code image have nothing behind them.
    void invite() override {}
    void block() override {}
    void getSubscribers() override {}
    void getQRCode() override {}

    void setTitle(const std::string& title) override;
    void setPrivacy(PublishVisibility privacy) override;
    void setSecurity(PublishAccess security) override;
    void setPassword(const std::string& password) override;
    void setDescription(const std::string& description) override;

    std::string getTitle() const override;
    PublishVisibility getPrivacy() const override;
    PublishAccess getSecurity() const override;
    std::string getPassword() const override;
    std::string getDescription() const override;
    std::uint64_t getPublishId() const override;

private:
    mutable NIMB::Mutex fieldsMutex_;
    // The publishing user; kept, never handed out.
    std::uint64_t ownerUserId_ GUARDED_BY(fieldsMutex_) = 0;
    std::string title_ GUARDED_BY(fieldsMutex_);
    PublishVisibility privacy_ GUARDED_BY(fieldsMutex_) = static_cast<PublishVisibility>(0);
    PublishAccess security_ GUARDED_BY(fieldsMutex_) = static_cast<PublishAccess>(0);
    std::string password_ GUARDED_BY(fieldsMutex_);
    std::uint64_t publishId_ GUARDED_BY(fieldsMutex_) = 0;
    std::string description_ GUARDED_BY(fieldsMutex_);
};

}  // namespace VTN
