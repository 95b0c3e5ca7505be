/*
 * Keeps the count of one access-list walk and turns its outcome into a single delegate call. Asked
 * listings and newly met items raise two counters, and answers, good or bad, lower them. Failures
 * also leave their id, and the first one its texts, from which the final error is put together.
 */
#include "internal/collaboration/queueInfo.h"

#include <utility>

#include "internal/model/ItemType.h"
#include "internal/model/ShareEventProtocol.h"

namespace VTN {

queueInfo::queueInfo(NIMB::AclMap acl, std::uint64_t itemId, std::uint64_t parentId,
                     std::shared_ptr<ShareEventProtocol> delegate)
    : acl_(std::move(acl)), itemId_(itemId), parentId_(parentId), delegate_(std::move(delegate)) {}

bool queueInfo::addItem(std::uint64_t id) {
    // The insert tells whether the id was new: for ids 7 and 7 the second call returns false and
    // pending_ stays at 1.
    if (!seen_.insert(id).second) {
        return false;
    }
    ++pending_;
    return true;
}

void queueInfo::listingAnswered() {
    if (listings_ > 0) {
        --listings_;
    }
}

void queueInfo::itemAnswered() {
    // Stops at zero because finished tests for exactly zero: a surplus answer would otherwise
    // leave -1 and keep the walk open.
    if (pending_ > 0) {
        --pending_;
    }
}

void queueInfo::itemFailed(std::uint64_t id, std::uint32_t code, std::string description,
                           std::string detail) {
    // The failure is also the item's answer, so the caller must not call itemAnswered for it as
    // well.
    itemAnswered();
    failed_.insert(id);
    if (!firstFailure_) {
        firstFailure_ = Failure{8, code, std::move(description), std::move(detail)};
    }
}

void queueInfo::listingFailed(std::uint64_t folderId, std::uint32_t code, std::string description,
                              std::string detail) {
    listingAnswered();
    // The folder's own access list may still be written; what lies below it is not.
    failed_.insert(folderId);
    if (!firstFailure_) {
        firstFailure_ = Failure{8, code, std::move(description), std::move(detail)};
    }
}

void queueInfo::refuse(std::int32_t itemType, std::uint32_t code, std::string description,
                       std::string detail) {
    if (!refusal_) {
        refusal_ = Failure{itemType, code, std::move(description), std::move(detail)};
    }
}

void queueInfo::report() const {
    if (!delegate_) {
        return;
    }
    try {
        if (refusal_) {
            delegate_->onACLError(refusal_->itemType, refusal_->code, refusal_->description,
                                  refusal_->detail);
        } else if (firstFailure_) {
            // Two ids failed out of five seen give "2 of 5 items failed". A folder that failed
            // twice, by its listing and by its own change, counts once.
            delegate_->onACLError(8, firstFailure_->code, firstFailure_->description,
                                  std::to_string(failed_.size()) + " of " +
                                      std::to_string(seen_.size()) +
                                      " items failed; first: " + firstFailure_->detail);
        } else if (rootType_ == static_cast<std::int32_t>(ItemType::Object)) {
            delegate_->onObjectACLAdded(acl_);
        } else {
            delegate_->onContainerACLAdded(acl_);
        }
    } catch (...) {
        // The caller's delegate threw: its walk is over all the same.
    }
}

}  // namespace VTN
