/*
 * Collects group invitations from inbox listings and removes their documents one at a time. `read`
 * files invitations by document name; `usedUp` and `removeInvitationsTo` queue document ids, and
 * `startNextRemoval` starts the first. A removal that has started must be followed by
 * `removalEnded`, or the queue stands still. `inboxMutex_` guards the container, the invitations
 * and the queue, and is not held while either callback runs.
 */
#include "internal/collaboration/GroupInbox.h"

#include <limits>
#include <utility>

#include "internal/collaboration/GroupInviteInternal.h"
#include "internal/model/Container.h"
#include "internal/model/ItemType.h"
#include "internal/model/Object.h"
#include "internal/queries/QueryResult.h"

namespace VTN {

namespace {

// An inbox document is an invitation when it is a categorised document (object type 2) that
// names the group by id and by name.
constexpr std::int32_t kInvitationObjectType = 2;
const char* const kGroupKey = "group";
const char* const kGroupNameKey = "groupname";

// A decimal id, all digits and in range; 0 for anything else.
std::uint64_t decimalId(const std::string& text) {
    // The largest 64-bit value has 20 digits, so longer text is refused, even if it only has
    // leading zeros.
    if (text.empty() || text.size() > 20) {
        return 0;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since the product would wrap around. After
        // 1844674407370955161 a 5 still fits and gives the maximum; a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return 0;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

GroupInbox::GroupInbox(MakeInvitation makeInvitation, RemoveDocument removeDocument)
    : makeInvitation_(std::move(makeInvitation)), removeDocument_(std::move(removeDocument)) {}

std::shared_ptr<Container> GroupInbox::container() const {
    NIMB::MutexLock lock(inboxMutex_);
    return container_;
}

void GroupInbox::setContainer(std::shared_ptr<Container> inbox) {
    // Declared before the lock, so it is destroyed after the lock is released.
    std::shared_ptr<Container> replaced;  // released outside the lock
    NIMB::MutexLock lock(inboxMutex_);
    replaced = std::move(container_);
    container_ = std::move(inbox);
}

void GroupInbox::read(const QueryResult& listing) {
    // Gathered first without the lock, which is then taken only to file the results.
    std::vector<std::pair<std::string, std::shared_ptr<GroupInviteInternal>>> read;
    for (const auto& item : listing.getItemsSnapshot()) {
        const auto document = std::dynamic_pointer_cast<Object>(item);
        if (!document || document->type() != ItemType::Object ||
            document->getObjectType() != kInvitationObjectType) {
            continue;
        }
        const Object::KeyValues values = document->keyValues();
        const auto group = values.find(kGroupKey);
        const auto groupName = values.find(kGroupNameKey);
        if (group == values.end() || groupName == values.end()) {
            continue;
        }
        const std::uint64_t groupId = decimalId(group->second.first);
        // Covers text that is no number as well as a literal 0.
        if (groupId == 0) {
            continue;
        }
        read.emplace_back(document->name(),
                          makeInvitation_(groupId, document->id(), groupName->second.first));
    }
    NIMB::MutexLock lock(inboxMutex_);
    for (auto& [name, invite] : read) {
        // A later document of the same name replaces the earlier one; invitations absent from this
        // listing stay.
        invites_[name] = std::move(invite);
    }
}

std::map<std::string, std::shared_ptr<GroupInviteInternal>> GroupInbox::invitations() const {
    NIMB::MutexLock lock(inboxMutex_);
    return invites_;
}

void GroupInbox::usedUp(const std::string& name,
                        const std::shared_ptr<GroupInviteInternal>& invite) {
    {
        NIMB::MutexLock lock(inboxMutex_);
        invites_.erase(name);
    }
    queueRemovals({invite->messageId()});
}

void GroupInbox::removeInvitationsTo(std::uint64_t groupId) {
    std::vector<std::uint64_t> documents;
    // Walks a copy, so the lock is free when `queueRemovals` takes it.
    for (const auto& [name, invite] : invitations()) {
        if (invite->getGroupId() == groupId) {
            documents.push_back(invite->messageId());
        }
    }
    queueRemovals(documents);
}

void GroupInbox::queueRemovals(const std::vector<std::uint64_t>& documentIds) {
    {
        NIMB::MutexLock lock(inboxMutex_);
        removals_.insert(removals_.end(), documentIds.begin(), documentIds.end());
    }
    startNextRemoval();
}

void GroupInbox::startNextRemoval() {
    for (;;) {
        std::uint64_t next = 0;
        {
            NIMB::MutexLock lock(inboxMutex_);
            // `removing_` lets one removal run at a time: a call made meanwhile returns, and its
            // ids wait their turn.
            if (removing_ || removals_.empty()) {
                return;
            }
            next = removals_.front();
            removals_.pop_front();
            removing_ = true;
        }
        if (removeDocument_(next)) {
            return;  // its report starts the next
        }
        // A document the cache does not hold cannot be removed from here: skip it.
        NIMB::MutexLock lock(inboxMutex_);
        // Frees the turn and loops: with 5 and 9 queued and 5 not held, 9 is tried next.
        removing_ = false;
    }
}

// Takes no result, so the queue moves on however the removal went.
void GroupInbox::removalEnded() {
    {
        NIMB::MutexLock lock(inboxMutex_);
        removing_ = false;
    }
    startNextRemoval();
}

std::size_t GroupInbox::removalsWaiting() const {
    NIMB::MutexLock lock(inboxMutex_);
    // The removal under way is not counted, as its id was taken off before it started.
    return removals_.size();
}

}  // namespace VTN
