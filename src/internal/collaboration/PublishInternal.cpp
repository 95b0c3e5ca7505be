/*
 * Keeps one publication's fields behind one mutex, filled from a web share or left at their
 * defaults. Each setter and getter locks for a single field, so two calls in a row are not one
 * step: a reader may get a new title together with the old password. The owner and the publish id
 * have no setter and keep what the constructor gave them.
 */
#include "internal/collaboration/PublishInternal.h"

namespace VTN {

// No lock is needed here, since no other thread can hold the object yet. The casts keep the
// service's numbers as they come, even one that no enumerator names.
PublishInternal::PublishInternal(const NIMB::WebShare& webShare, ObjectUpdater*)
    : ownerUserId_(webShare.userId),
      title_(webShare.shareName),
      privacy_(static_cast<PublishVisibility>(webShare.visibility)),
      security_(static_cast<PublishAccess>(webShare.access)),
      password_(webShare.password),
      publishId_(webShare.id),
      description_(webShare.description) {}

PublishInternal::PublishInternal(NIMB::Folder&, ObjectUpdater*) {}

PublishInternal::PublishInternal(NIMB::Document&, ObjectUpdater*) {}

PublishInternal::~PublishInternal() = default;

void PublishInternal::setTitle(const std::string& title) {
    NIMB::MutexLock lock(fieldsMutex_);
    title_ = title;
}

void PublishInternal::setPrivacy(PublishVisibility privacy) {
    NIMB::MutexLock lock(fieldsMutex_);
    privacy_ = privacy;
}

void PublishInternal::setSecurity(PublishAccess security) {
    NIMB::MutexLock lock(fieldsMutex_);
    security_ = security;
}

void PublishInternal::setPassword(const std::string& password) {
    NIMB::MutexLock lock(fieldsMutex_);
    password_ = password;
}

void PublishInternal::setDescription(const std::string& description) {
    NIMB::MutexLock lock(fieldsMutex_);
    description_ = description;
}

std::string PublishInternal::getTitle() const {
    NIMB::MutexLock lock(fieldsMutex_);
    // The returned copy is built before the lock is released, so a setter on another thread cannot
    // change the string halfway through.
    return title_;
}

PublishVisibility PublishInternal::getPrivacy() const {
    NIMB::MutexLock lock(fieldsMutex_);
    return privacy_;
}

PublishAccess PublishInternal::getSecurity() const {
    NIMB::MutexLock lock(fieldsMutex_);
    return security_;
}

std::string PublishInternal::getPassword() const {
    NIMB::MutexLock lock(fieldsMutex_);
    return password_;
}

std::string PublishInternal::getDescription() const {
    NIMB::MutexLock lock(fieldsMutex_);
    return description_;
}

std::uint64_t PublishInternal::getPublishId() const {
    NIMB::MutexLock lock(fieldsMutex_);
    return publishId_;
}

}  // namespace VTN
