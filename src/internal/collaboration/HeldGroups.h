#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/Group.h"
#include "threads/Mutex.h"

namespace VTN {

class Group;
class GroupInternal;
class ObjectUpdater;

// The groups of one session's group manager: every group it made or was told of, by the id
// it is known under (a new group under its temporary id until the service names it), so that
// answers change the objects callers already hold; the list of those the user belongs to,
// whose drives are listened to; the groups being made; and what searches last said of a group.
//
// Safe for concurrent use. `heldMutex_` guards every field below it; it is never held while a
// group or the updater is called (a group's getters take the group's own lock).
class HeldGroups {
public:
    // Makes the object for a record the store is to hold.
    using MakeGroup = std::function<std::shared_ptr<GroupInternal>(NIMB::Group)>;

    HeldGroups(ObjectUpdater* objectUpdater, MakeGroup makeGroup);

    std::shared_ptr<GroupInternal> find(std::uint64_t groupId) const;
    // The group held under the record's id; a group is made only for an id not held yet
    // (`made`, when given, says whether it was).
    std::shared_ptr<GroupInternal> hold(NIMB::Group record, bool* made = nullptr);
    // Gives the group the server's record and files it under the server's id.
    void update(const std::shared_ptr<GroupInternal>& group, NIMB::Group record);
    // The user belongs to the group: it is listed, and its drive listened to.
    void list(const std::shared_ptr<GroupInternal>& group);
    // The groups the user belongs to, in the order they became so.
    std::vector<std::shared_ptr<Group>> listed() const;

    // The service removes the groups below a removed group with it; a member who leaves
    // leaves only that group.
    enum class Forget { Alone, WithGroupsBelow };
    // The group is no longer the user's: out of the list and the store, and its drive no
    // longer listened to; with `WithGroupsBelow` so are the groups held below it.
    void forget(std::uint64_t groupId, Forget what);

    // The groups held above `groupId`, nearest first: a request about the group keeps its
    // order with the removal of any of them, which takes the group along.
    std::vector<std::uint64_t> above(std::uint64_t groupId) const;
    // Whether a held group's container carries `containerId` (a group still being made gives
    // its container a temporary id).
    bool holdsContainer(std::uint64_t containerId) const;

    // The group under `temporaryId`, whose folder has `folderId`, is being made.
    void beginMaking(std::uint64_t temporaryId, std::uint64_t folderId);
    // Whether `temporaryId` is a group being made, or its folder, until the answer to its
    // creation has reached the pending queue (the group takes its server id first).
    bool makes(std::uint64_t temporaryId) const;
    // The creation of the group made under `temporaryId` is answered: with `serverId`, work
    // held for it takes that id, then `showServerId` gives the group that id, the groups made
    // below it take it as their parent's, and only then does that work go; with none (the
    // temporary id again), that work is answered at once, and so is whatever names it later.
    void creationAnswered(std::uint64_t temporaryId, std::uint64_t serverId,
                          const std::function<void()>& showServerId = {});

    // How an answer names the group asked about: a creation's group is known only by its name
    // until then; a join names a group by id, which a rename since the search does not change.
    enum class Match { Name, Id };
    // The record among `records` that answers for `group`, by folder and `by` (by name: the
    // name the creation asked for); the last when several do, null when none does.
    static const NIMB::Group* answerFor(const GroupInternal& group,
                                        const std::vector<NIMB::Group>& records, Match by,
                                        const std::string& askedName);
    // Matches the answer of a create or join to `group` (`answerFor`): the record that answers
    // for it is marked joined and given to the group, which is listed. True when one did.
    bool matchAnswer(const std::shared_ptr<GroupInternal>& group,
                     const std::vector<NIMB::Group>& records, Match by,
                     const std::string& askedName);

    // A search found the group: a later join or removal of it sends what the search said.
    void found(const NIMB::Group& record);
    // What the latest search said of the group; false when none found it.
    bool lastFound(std::uint64_t groupId, NIMB::Group* record) const;

    // The drive of a group the user belongs to is listened to once while the user belongs to
    // it.
    void listenToDrive(std::uint64_t driveId, std::uint64_t groupId);
    bool listensToDrive(std::uint64_t driveId) const;

    // For tests: how many groups are being made and how many drives listened to.
    std::size_t beingMadeCount() const;
    std::size_t listenedDriveCount() const;

private:
    std::vector<std::shared_ptr<GroupInternal>> all() const;

    ObjectUpdater* const objectUpdater_;
    const MakeGroup makeGroup_;

    mutable NIMB::Mutex heldMutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<GroupInternal>> byId_ GUARDED_BY(heldMutex_);
    std::vector<std::shared_ptr<Group>> listed_ GUARDED_BY(heldMutex_);
    std::map<std::uint64_t, NIMB::Group> lastFound_ GUARDED_BY(heldMutex_);
    // The temporary ids of the groups being made, with their folders'.
    std::map<std::uint64_t, std::uint64_t> beingMade_ GUARDED_BY(heldMutex_);
    std::set<std::uint64_t> listenedDrives_ GUARDED_BY(heldMutex_);
};

}  // namespace VTN
