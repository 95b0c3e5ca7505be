#include "internal/collaboration/HeldGroups.h"

#include <algorithm>

#include "internal/collaboration/GroupInternal.h"
#include "internal/items/ItemInternal.h"
#include "internal/model/Container.h"
#include "internal/model/ObjectUpdater.h"

namespace VTN {

HeldGroups::HeldGroups(ObjectUpdater* objectUpdater, MakeGroup makeGroup)
    : objectUpdater_(objectUpdater), makeGroup_(std::move(makeGroup)) {}

std::shared_ptr<GroupInternal> HeldGroups::find(std::uint64_t groupId) const {
    NIMB::MutexLock lock(heldMutex_);
    const auto found = byId_.find(groupId);
    return found != byId_.end() ? found->second : nullptr;
}

std::vector<std::shared_ptr<GroupInternal>> HeldGroups::all() const {
    std::vector<std::shared_ptr<GroupInternal>> held;
    NIMB::MutexLock lock(heldMutex_);
    held.reserve(byId_.size());
    for (const auto& entry : byId_) {
        held.push_back(entry.second);
    }
    return held;
}

std::shared_ptr<GroupInternal> HeldGroups::hold(NIMB::Group record, bool* made) {
    const std::uint64_t id = record.id;
    if (made != nullptr) {
        *made = false;
    }
    if (auto held = find(id)) {
        return held;
    }
    // Made outside the lock: a group with a folder hands it to the hub.
    auto group = makeGroup_(std::move(record));
    std::shared_ptr<GroupInternal> held;
    {
        NIMB::MutexLock lock(heldMutex_);
        const auto [entry, inserted] = byId_.emplace(id, group);
        if (made != nullptr) {
            *made = inserted;
        }
        held = entry->second;
    }
    // The parent's temporary id may have been read just before its creation landed. The
    // confirmation is remembered before the groups held then take the server id, so a group
    // filed too late for that finds it here.
    const std::uint64_t parentId = held->parentId();
    if (objectUpdater_ != nullptr && ItemInternal::isTemporaryId(parentId)) {
        held->parentConfirmed(parentId, objectUpdater_->confirmedId(parentId));
    }
    return held;
}

void HeldGroups::update(const std::shared_ptr<GroupInternal>& group, NIMB::Group record) {
    const std::uint64_t newId = record.id;
    const std::uint64_t oldId = group->update(std::move(record));
    NIMB::MutexLock lock(heldMutex_);
    const auto old = byId_.find(oldId);
    if (old != byId_.end() && old->second == group) {
        byId_.erase(old);
    }
    byId_.emplace(newId, group);
}

void HeldGroups::list(const std::shared_ptr<GroupInternal>& group) {
    {
        NIMB::MutexLock lock(heldMutex_);
        if (std::find(listed_.begin(), listed_.end(), group) == listed_.end()) {
            listed_.push_back(group);
        }
    }
    const NIMB::Group record = group->record();
    if (record.folderId != 0) {
        listenToDrive(record.driveId, record.id);
    }
}

std::vector<std::shared_ptr<Group>> HeldGroups::listed() const {
    NIMB::MutexLock lock(heldMutex_);
    return listed_;
}

void HeldGroups::forget(std::uint64_t groupId, Forget what) {
    std::unordered_map<std::uint64_t, std::shared_ptr<GroupInternal>> held;
    {
        NIMB::MutexLock lock(heldMutex_);
        held = byId_;
    }
    // Read outside the lock: a group's getters take the group's own lock.
    std::map<std::uint64_t, std::shared_ptr<GroupInternal>> gone;
    if (const auto found = held.find(groupId); found != held.end()) {
        gone.emplace(*found);
    }
    for (bool grew = what == Forget::WithGroupsBelow; grew;) {
        // The held groups come in no order of descent: go round until a round finds no group
        // whose parent is gone.
        grew = false;
        for (const auto& [id, group] : held) {
            if (gone.count(id) == 0 && gone.count(group->parentId()) != 0) {
                gone.emplace(id, group);
                grew = true;
            }
        }
    }
    std::vector<std::uint64_t> drives;
    for (const auto& entry : gone) {
        drives.push_back(entry.second->record().driveId);
    }
    {
        NIMB::MutexLock lock(heldMutex_);
        for (const auto& [id, group] : gone) {
            const auto found = byId_.find(id);
            if (found != byId_.end() && found->second == group) {
                byId_.erase(found);
            }
            listed_.erase(std::remove(listed_.begin(), listed_.end(), group), listed_.end());
        }
        drives.erase(std::remove_if(drives.begin(), drives.end(),
                                    [&](std::uint64_t drive) REQUIRES(heldMutex_) {
                                        return listenedDrives_.erase(drive) == 0;
                                    }),
                     drives.end());
    }
    if (objectUpdater_ == nullptr) {
        return;
    }
    for (const std::uint64_t driveId : drives) {
        objectUpdater_->stopListening(driveId);
    }
}

std::vector<std::uint64_t> HeldGroups::above(std::uint64_t groupId) const {
    // Deep enough for any tree a tenant builds; a cycle in what the service told ends here too.
    constexpr std::size_t kDeepest = 64;
    std::vector<std::uint64_t> found;
    for (std::uint64_t id = groupId; id != 0 && found.size() < kDeepest;) {
        const auto group = find(id);  // asked outside the store's lock
        if (group == nullptr) break;
        id = group->parentId();
        if (id == 0 || std::find(found.begin(), found.end(), id) != found.end()) break;
        found.push_back(id);
    }
    return found;
}

bool HeldGroups::holdsContainer(std::uint64_t containerId) const {
    const std::vector<std::shared_ptr<GroupInternal>> held = all();
    return std::any_of(held.begin(), held.end(), [&](const std::shared_ptr<GroupInternal>& group) {
        const std::shared_ptr<Container> container = group ? group->groupContainer() : nullptr;
        return container != nullptr && container->id() == containerId;
    });
}

void HeldGroups::beginMaking(std::uint64_t temporaryId, std::uint64_t folderId) {
    NIMB::MutexLock lock(heldMutex_);
    beingMade_[temporaryId] = folderId;
}

bool HeldGroups::makes(std::uint64_t temporaryId) const {
    NIMB::MutexLock lock(heldMutex_);
    for (const auto& [group, folder] : beingMade_) {
        if (group == temporaryId || folder == temporaryId) return true;
    }
    return false;
}

void HeldGroups::creationAnswered(std::uint64_t temporaryId, std::uint64_t serverId,
                                  const std::function<void()>& showServerId) {
    const auto show = [&] {
        if (showServerId) showServerId();
    };
    if (!ItemInternal::isTemporaryId(temporaryId)) {
        show();
        return;
    }
    // Made here until the pending queue knows the answer, whichever it is: the group is
    // re-keyed before, and a request made meanwhile must be held, not refused.
    struct Answered {
        HeldGroups& held;
        std::uint64_t id;
        ~Answered() {
            NIMB::MutexLock lock(held.heldMutex_);
            held.beingMade_.erase(id);
        }
    } answered{*this, temporaryId};
    if (serverId == temporaryId || ItemInternal::isTemporaryId(serverId)) {
        // Failed, or answered without naming the group: it keeps its temporary id for good,
        // and so does its folder. What waits for either could never go.
        show();
        if (objectUpdater_ != nullptr) {
            const auto group = find(temporaryId);
            const std::shared_ptr<Container> folder = group ? group->groupContainer() : nullptr;
            if (folder != nullptr && ItemInternal::isTemporaryId(folder->id())) {
                objectUpdater_->containerNeverMade(folder->id());
            }
            objectUpdater_->groupNeverMade(temporaryId);
        }
        return;
    }
    // Held work learns the server id before any group shows it: a request that read the
    // server id from the group must still find that work held, to keep its place behind it.
    const auto showAll = [&] {
        show();
        for (const auto& group : all()) {
            group->parentConfirmed(temporaryId, serverId);
        }
    };
    if (objectUpdater_ != nullptr) {
        objectUpdater_->groupConfirmed(temporaryId, serverId, showAll);
    } else {
        showAll();
    }
}

bool HeldGroups::matchAnswer(const std::shared_ptr<GroupInternal>& group,
                             const std::vector<NIMB::Group>& records, Match by,
                             const std::string& askedName) {
    if (!group) {
        return false;
    }
    const NIMB::Group* found = answerFor(*group, records, by, askedName);
    if (found == nullptr) {
        return false;
    }
    NIMB::Group record = *found;
    record.joined = true;
    if (by == Match::Name) {
        // A rename made while the creation was out shows already and goes next.
        record.name = group->name();
    }
    update(group, std::move(record));
    list(group);
    return true;
}

const NIMB::Group* HeldGroups::answerFor(const GroupInternal& group,
                                         const std::vector<NIMB::Group>& records, Match by,
                                         const std::string& askedName) {
    const NIMB::Group* found = nullptr;
    const std::uint64_t id = by == Match::Id ? group.id() : 0;
    for (const auto& record : records) {
        const bool same = by == Match::Id ? record.id == id : record.name == askedName;
        if (record.folderId != 0 && same) {
            found = &record;
        }
    }
    return found;
}

void HeldGroups::found(const NIMB::Group& record) {
    NIMB::MutexLock lock(heldMutex_);
    lastFound_[record.id] = record;
}

bool HeldGroups::lastFound(std::uint64_t groupId, NIMB::Group* record) const {
    NIMB::MutexLock lock(heldMutex_);
    const auto found = lastFound_.find(groupId);
    if (found == lastFound_.end()) {
        return false;
    }
    *record = found->second;
    return true;
}

void HeldGroups::listenToDrive(std::uint64_t driveId, std::uint64_t groupId) {
    if (driveId == 0) {
        return;  // a record that names no drive: nothing to listen to
    }
    {
        NIMB::MutexLock lock(heldMutex_);
        if (!listenedDrives_.insert(driveId).second) {
            return;
        }
    }
    if (objectUpdater_ != nullptr) {
        objectUpdater_->beginListening(driveId, groupId, false);
    }
}

bool HeldGroups::listensToDrive(std::uint64_t driveId) const {
    NIMB::MutexLock lock(heldMutex_);
    return listenedDrives_.count(driveId) != 0;
}

std::size_t HeldGroups::beingMadeCount() const {
    NIMB::MutexLock lock(heldMutex_);
    return beingMade_.size();
}

std::size_t HeldGroups::listenedDriveCount() const {
    NIMB::MutexLock lock(heldMutex_);
    return listenedDrives_.size();
}

}  // namespace VTN
