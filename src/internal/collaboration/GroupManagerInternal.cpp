/*
 * Sends a session's group requests and ties their answers to the groups held and to the inbox. A
 * request runs inside `whileRunning`, fills a `GroupRequestArgs` and goes to `send`, which has a
 * `Change` recorded and an operation built under the same id. `answer` later takes that `Change`
 * by its id, applies the result and tells the delegate. Groups being made or joined are put in
 * `held_` before the request goes, because the answer may come first. Once `releaseSelf` has
 * disconnected `link_`, requests report the end of the session instead.
 */
#include "internal/collaboration/GroupManagerInternal.h"

#include <functional>
#include <optional>

#include "internal/cache/AnswerSequence.h"
#include "internal/cache/ChangeManager.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/cache/EndedRequests.h"
#include "internal/cache/InternalRequest.h"
#include "internal/collaboration/GroupInternal.h"
#include "internal/collaboration/GroupInviteInternal.h"
#include "internal/collaboration/Role.h"
#include "internal/items/ItemInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/Account.h"
#include "internal/model/Container.h"
#include "internal/model/GroupEventProtocol.h"
#include "internal/model/Item.h"
#include "internal/model/Object.h"
#include "internal/model/ObjectUpdater.h"
#include "internal/queries/QueryResult.h"
#include "operations/GroupOperation.h"
#include "services/GroupServiceNetwork.h"

namespace VTN {

namespace {

using Kind = GroupRequestTable::Kind;

// Fills just the id, the parent and the name; the other fields keep the record's defaults, and
// callers such as `createGroup` set what else they need.
NIMB::Group groupRecord(std::uint64_t id, std::uint64_t parentId, std::string name) {
    NIMB::Group record;
    record.id = id;
    record.parentId = parentId;
    record.name = std::move(name);
    return record;
}

NIMB::Member memberRecord(std::uint64_t id, std::string name, std::string visibility) {
    NIMB::Member record;
    record.id = id;
    record.name = std::move(name);
    record.visibility = std::move(visibility);
    return record;
}

// Groups are known by the ids the manager holds them under; another id is refused on the
// caller's thread before anything is sent.
void refuseUncached(const std::shared_ptr<VTN::GroupEventProtocol>& delegate) {
    if (!delegate) {
        return;
    }
    // What the delegate throws is dropped here, so it does not pass through the request method to
    // its caller.
    try {
        delegate->onGroupError(400, "Bad Request", "Bad group id, id not found in cache!");
    } catch (...) {
    }
}

}  // namespace

// --- Life -------------------------------------------------------------------------------

GroupManagerInternal::GroupManagerInternal(std::shared_ptr<Account> account,
                                           ChangeManager* changeManager,
                                           std::shared_ptr<const CurrentCache> cache,
                                           ObjectUpdater* objectUpdater)
    : ManagerContext(std::move(account), changeManager, std::move(cache), objectUpdater),
      _service(std::make_unique<NIMB::GroupServiceNetwork>()),
      held_(objectUpdater,
            [this](NIMB::Group record) {
                // This runs when a group is made, not during construction: `weak_from_this()`
                // gives an empty pointer until `_self` owns the manager. The weak pointer keeps
                // groups and manager from holding each other alive.
                return std::make_shared<GroupInternal>(std::move(record), objectUpdater_,
                                                       weak_from_this());
            }),
      inbox_(
          [this](std::uint64_t groupId, std::uint64_t documentId, std::string groupName) {
              // The empty string is the invitation's message; the inbox passes on a group name but
              // no text.
              return std::make_shared<GroupInviteInternal>(groupId, documentId,
                                                           std::move(groupName), std::string(),
                                                           objectUpdater_, weak_from_this());
          },
          [this](std::uint64_t documentId) {
              // The manager is its own delegate for these removals. Their end comes back through
              // `onObjectRemoved` or `onItemError`, and both let the inbox start the next one.
              return removeInboxMessage(documentId, selfAsItemDelegate());
          }),
      answers_(*this, held_, inbox_),
      _self(this) {}

GroupManagerInternal::~GroupManagerInternal() = default;

std::shared_ptr<GroupManagerInternal> GroupManagerInternal::releaseSelf() {
    // From here on nothing reaches the hub's parts; answers being handled end first.
    link_.disconnect();
    // The manager owns itself through `_self`. Moving the pointer out ends that, so the manager
    // then lives only as long as the returned pointer and other owners do. A second call returns
    // an empty pointer.
    NIMB::MutexLock lock(groupsMutex_);
    return std::move(_self);
}

std::uint64_t GroupManagerInternal::nextId() {
    // The items' counter: the pending queue waits for, rewrites and purges temporary ids of
    // items and groups alike, so no two may share one.
    return ItemInternal::nextId();
}

std::string GroupManagerInternal::visibilityWord(Visibility visibility) {
    // 1 gives "public" and every other number "private", so 0 and 2 come out the same.
    // `GroupInternal::getVisibility` reads the word back as 1 or 2.
    return visibility == 1 ? "public" : "private";
}

std::string GroupManagerInternal::applicationWord(int applicationType) {
    // 0 and 1 share a word, so the 1 that `GroupInternal::createGroup` passes becomes "open".
    // Numbers outside 0 to 3, negative ones included, become "closed".
    switch (applicationType) {
    case 0:
    case 1: return "open";
    case 2: return "invite";
    case 3: return "review";
    default: return "closed";
    }
}

// No request was recorded for this delegate, so a `Change` holding nothing but the delegate is
// made for `EndedRequests` to answer. Exceptions are dropped, as the caller only needs to know
// that the session is over.
void GroupManagerInternal::reportEnded(const std::shared_ptr<VTN::GroupEventProtocol>& delegate) {
    Change change;
    change.groupDelegate = delegate;
    try {
        EndedRequests::answer(change);
    } catch (...) {
    }
}

template <class Fn>
bool GroupManagerInternal::whileRunning(const std::shared_ptr<VTN::GroupEventProtocol>& delegate,
                                        Fn&& fn) {
    // True means that `fn` was run, not that a request was sent: `leaveGroup` and `rename` may
    // refuse inside it and still count as run. The end of the session is reported only when `fn`
    // did not run, so the delegate does not get both.
    if (link_.call([&](GroupManagerInternal&) { fn(); })) {
        return true;
    }
    reportEnded(delegate);
    return false;
}

void GroupManagerInternal::answer(std::uint64_t id, const std::function<Tell(Change&)>& apply) {
    link_.call([&](GroupManagerInternal&) {
        // The record is taken out, not just read, and this makes an answer count once: a second
        // one with the same id finds nothing.
        std::optional<Change> change = changeManager_->take(id);
        if (!change) {
            return;  // answered already, or ended with the session
        }
        // A request held for a group being made was recorded under its temporary id and sent
        // under the server's: its answer is about the group under the id the group has now.
        if (ItemInternal::isTemporaryId(change->group().id)) {
            // With temporary id 12 confirmed as 900, `apply` sees a change about group 900.
            // Without a directory cache the recorded id stays as it is.
            if (const std::shared_ptr<DirectoryCache> cache = directoryCache()) {
                change->group().id = cache->confirmedId(change->group().id);
            }
        }
        Tell tell;
        try {
            // `apply` does the manager's own work and returns what the delegate is to hear; the
            // last step then delivers it. An empty `tell` or a missing delegate means that nobody
            // is called.
            AnswerSequence::run([&] { tell = apply(*change); }, AnswerSequence::Nothing{},
                                [&] {
                                    if (tell && change->groupDelegate) tell(*change->groupDelegate);
                                });
        } catch (...) {
            // An answer the manager could not apply is dropped, as it always was: its record
            // is taken, so no later failure reports it twice.
        }
    });
}

void GroupManagerInternal::send(Kind kind, const GroupRequestArgs& args,
                                std::shared_ptr<VTN::GroupEventProtocol> delegate,
                                const std::function<void(Change&)>& note) {
    // The table row for `kind` supplies both the recorded change and, further down, the setup of
    // the operation. Both get the same `args`, so the record and the request describe the same
    // thing.
    Change change = GroupRequestTable::row(kind).record(args);
    change.groupDelegate = std::move(delegate);
    if (note) {
        // `note` has to run before the change is moved into `InternalRequest::send`. It is called
        // before `send` returns, so callers may capture their local variables by reference.
        note(change);
    }
    const std::uint64_t user = account_->userId();
    InternalRequest::send(
        *changeManager_, std::move(change),
        [&](std::uint64_t id) {
            // The operation carries the id it is given here, and `answer` finds the recorded
            // change by that id.
            auto operation = std::make_unique<NIMB::GroupOperation>(
                id, user, &answers_, _service.get());
            GroupRequestTable::row(kind).setup(*operation, args);
            // The footprint is read after `setup`, which is what gives the operation its
            // arguments.
            operation->groupsWithin(held_.above(operation->footprint().group));
            // The `unique_ptr` frees the operation if one of the steps above throws; from here on
            // the receiver of the raw pointer is responsible for it.
            return operation.release();
        },
        shared_from_this(), true, [this](NIMB::Operation* operation) { sendOrHold(operation); });
}

// --- Requests ---------------------------------------------------------------------------

void GroupManagerInternal::listGroups(std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] { send(Kind::ListGroups, GroupRequestArgs(), delegate); });
}

void GroupManagerInternal::searchGroups(GroupFilter filter,
                                        std::shared_ptr<VTN::GroupEventProtocol> delegate,
                                        std::uint64_t groupId) {
    whileRunning(delegate, [&] {
        GroupRequestArgs args;
        NIMB::GroupFilter& wire = args.wireFilter;
        // A group id of 0 searches the session's tenant. Any other id takes the tenant's place, so
        // 42 searches with `tenantId` 42.
        wire.tenantId = groupId != 0 ? groupId : getTenantId();
        wire.query = filter.getQuery();
        wire.ascending = filter.getAscending();
        wire.deleted = filter.getDeleted();
        wire.offset = filter.getOffset();
        wire.count = filter.getCount();
        wire.order = filter.getOrder();
        wire.filter = filter.getFilter();
        // The filter is moved only now, after its values were copied into the wire form. The
        // request carries both forms.
        args.filter = std::move(filter);
        send(Kind::SearchGroups, args, delegate);
    });
}

std::shared_ptr<Group> GroupManagerInternal::createGroup(
    std::string name, std::string memberAlias, std::uint64_t parentId,
    std::shared_ptr<VTN::GroupEventProtocol> delegate, Visibility visibility,
    int applicationType) {
    std::shared_ptr<Group> created;
    whileRunning(delegate, [&] {
        GroupRequestArgs args;
        NIMB::Group& record = args.group;
        // The group gets a temporary id and is held under it until the server's id is known.
        // `parentId` may be temporary too, when the parent is still being made.
        record = groupRecord(nextId(), parentId, std::move(name));
        record.alias = std::move(memberAlias);
        record.visibility = visibilityWord(visibility);
        record.applicationType = applicationWord(applicationType);
        args.parentId = parentId;
        // Held before the request goes: its answer may come before `send` returns.
        created = cacheGroupPtr(record);
        if (created != nullptr) {
            const std::shared_ptr<Container> folder = created->groupContainer();
            // Registers the temporary group id together with the id of its container, 0 standing
            // for no container. This also comes before `send`, for the same reason as holding the
            // group.
            held_.beginMaking(record.id, folder != nullptr ? folder->id() : 0);
        }
        send(Kind::CreateGroup, args, delegate);
    });
    // The group is returned without waiting for the server, so its id may still be the temporary
    // one. After the end of the session the pointer is empty.
    return created;
}

void GroupManagerInternal::join(std::uint64_t groupId, std::string alias,
                                std::shared_ptr<VTN::GroupEventProtocol> delegate,
                                Visibility groupVisibility, Visibility memberVisibility,
                                std::string applicationComment) {
    whileRunning(delegate, [&] {
        GroupRequestArgs args;
        // Starts from the record last found for the group, if there is one. It has to come first,
        // since the lines below replace some of its fields with the values of this request.
        held_.lastFound(groupId, &args.group);
        args.group.id = groupId;
        // Copied here, because the alias is moved into `args` a few lines down.
        args.group.alias = alias;
        args.group.visibility = visibilityWord(groupVisibility);
        args.group.member.visibility = visibilityWord(memberVisibility);
        args.groupId = groupId;
        args.alias = std::move(alias);
        args.comment = std::move(applicationComment);
        args.memberVisibility = args.group.member.visibility;
        bool made = false;
        // Held before the request goes, so that its answer finds it.
        held_.hold(args.group, &made);
        // `made` tells whether holding the record made a new group. The change remembers it, so
        // that the handling of the answer can tell a group added for this join from one that was
        // held before.
        send(Kind::Join, args, delegate, [made](Change& record) { record.cachedTheItem = made; });
    });
}

void GroupManagerInternal::removeGroup(std::uint64_t groupId, std::uint64_t parentId,
                                       std::string name,
                                       std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] {
        GroupRequestArgs args;
        // A record found earlier is preferred because it can hold more than the id, parent and
        // name that the fallback is built from.
        if (!held_.lastFound(groupId, &args.group)) {
            args.group = groupRecord(groupId, parentId, name);
        }
        args.groupId = groupId;
        args.parentId = parentId;
        send(Kind::RemoveGroup, args, delegate);
    });
}

void GroupManagerInternal::leaveGroup(std::uint64_t groupId, std::string name,
                                      std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] {
        // Only a group held under this id can be left. The check sits inside `whileRunning`, so an
        // ended session is reported as such and not as a bad id; a refusal records no change.
        if (!held_.find(groupId)) {
            refuseUncached(delegate);
            return;
        }
        GroupRequestArgs args;
        // The record names parent 0, as leaving is asked for without a parent.
        args.group = groupRecord(groupId, 0, std::move(name));
        args.groupId = groupId;
        send(Kind::LeaveGroup, args, delegate);
    });
}

void GroupManagerInternal::rename(std::string newName, std::uint64_t parentId,
                                  std::uint64_t groupId,
                                  std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] {
        const auto group = held_.find(groupId);
        if (!group) {
            refuseUncached(delegate);
            return;
        }
        // The old name is copied before the group takes the new one; reading it later would give
        // the new name.
        std::string nameBefore = group->name();
        // The new name shows at once; a refusal puts the old one back.
        group->name(newName);
        GroupRequestArgs args;
        args.group = groupRecord(groupId, parentId, newName);
        args.groupId = groupId;
        args.parentId = parentId;
        // `newName` is moved last, after the group and the record have taken their copies.
        args.name = std::move(newName);
        // The change keeps the group itself and its old name. `GroupInternal::restoreName` needs
        // that name, along with the one it expects to find, to undo the rename without touching a
        // later one.
        send(Kind::Rename, args, delegate, [&](Change& record) {
            record.renamedGroup = group;
            record.nameBefore = std::move(nameBefore);
        });
    });
}

void GroupManagerInternal::listMembers(std::uint64_t groupId,
                                       std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(Kind::ListMembers, groupId, 0, 0, std::move(delegate));
}

void GroupManagerInternal::listBannedMembers(std::uint64_t groupId,
                                             std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(Kind::ListBannedMembers, groupId, 0, 0, std::move(delegate));
}

void GroupManagerInternal::listRoles(std::uint64_t groupId,
                                     std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(Kind::ListRoles, groupId, 0, 0, std::move(delegate));
}

void GroupManagerInternal::createRole(std::uint64_t groupId, std::string name,
                                      std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] {
        GroupRequestArgs args;
        args.groupId = groupId;
        args.name = name;
        // The role has id 0 because the server has not given it one yet. The name was copied into
        // `args` above, so it can be moved here.
        args.role = std::make_shared<Role>(std::move(name), 0, groupId, weak_from_this());
        send(Kind::CreateRole, args, delegate);
    });
}

void GroupManagerInternal::removeRole(std::uint64_t groupId, std::uint64_t roleId,
                                      std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(Kind::RemoveRole, groupId, roleId, 0, std::move(delegate));
}

void GroupManagerInternal::listRoleMembers(std::uint64_t groupId, std::uint64_t roleId,
                                           std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(Kind::ListRoleMembers, groupId, roleId, 0, std::move(delegate));
}

void GroupManagerInternal::addRoleMember(std::uint64_t groupId, std::uint64_t roleId,
                                         std::uint64_t memberId,
                                         std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(Kind::AddRoleMember, groupId, roleId, memberId, std::move(delegate));
}

void GroupManagerInternal::removeRoleMember(std::uint64_t groupId, std::uint64_t roleId,
                                            std::uint64_t memberId,
                                            std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(Kind::RemoveRoleMember, groupId, roleId, memberId, std::move(delegate));
}

void GroupManagerInternal::kickMember(std::uint64_t groupId, std::uint64_t memberId,
                                      std::string memberName, std::string reason,
                                      std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    // A kick leaves the member's visibility empty, while a ban and its removal fill in "public".
    sendAboutMember(Kind::KickMember, groupId,
                    memberRecord(memberId, std::move(memberName), std::string()),
                    std::move(reason), std::move(delegate));
}

void GroupManagerInternal::banMember(std::uint64_t groupId, std::uint64_t memberId,
                                     std::string memberName, std::string reason,
                                     std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAboutMember(Kind::BanMember, groupId,
                    memberRecord(memberId, std::move(memberName), "public"), std::move(reason),
                    std::move(delegate));
}

void GroupManagerInternal::unBanMember(std::uint64_t groupId, std::uint64_t memberId,
                                       std::string memberName,
                                       std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    // Lifting a ban takes no reason from the caller, so an empty one is passed.
    sendAboutMember(Kind::UnBanMember, groupId,
                    memberRecord(memberId, std::move(memberName), "public"), std::string(),
                    std::move(delegate));
}

// The common path for requests that need only ids. An id that the kind has no use for is 0, as in
// `listMembers`, which passes 0 for role and member. Unlike `leaveGroup` and `rename`, it does not
// check that the group is held.
void GroupManagerInternal::sendAbout(Kind kind, std::uint64_t groupId,
                                     std::uint64_t roleId, std::uint64_t memberId,
                                     std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] {
        GroupRequestArgs args;
        args.groupId = groupId;
        args.roleId = roleId;
        args.memberId = memberId;
        send(kind, args, delegate);
    });
}

// Like `sendAbout`, but with a whole member record and a reason, for kicking, banning and lifting
// a ban.
void GroupManagerInternal::sendAboutMember(Kind kind, std::uint64_t groupId,
                                           NIMB::Member member, std::string reason,
                                           std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] {
        GroupRequestArgs args;
        args.groupId = groupId;
        // The member's id is read before the record is moved away on the next line.
        args.memberId = member.id;
        args.member = std::move(member);
        args.reason = std::move(reason);
        send(kind, args, delegate);
    });
}

// --- The groups held ----------------------------------------------------------------------

std::shared_ptr<Group> GroupManagerInternal::cacheGroupPtr(NIMB::Group record) {
    return held_.hold(std::move(record));
}

void GroupManagerInternal::holdMemberGroup(NIMB::Group record) {
    // Holding and listing are separate steps. `cacheGroupPtr` does only the first, which is what
    // `createGroup` uses for a group still being made; this does both.
    held_.list(held_.hold(std::move(record)));
}

bool GroupManagerInternal::cachedGroup(std::uint64_t groupId, NIMB::Group* record) const {
    const auto group = held_.find(groupId);
    // `record` may be null when the caller only asks whether the group is held. It is left
    // untouched when the group is not found.
    if (group && record != nullptr) {
        *record = group->record();
    }
    return group != nullptr;
}

bool GroupManagerInternal::holdsContainer(std::uint64_t containerId) const {
    return held_.holdsContainer(containerId);
}

bool GroupManagerInternal::makes(std::uint64_t temporaryId) const {
    return held_.makes(temporaryId);
}

void GroupManagerInternal::listenToGroupDrive(std::uint64_t driveId, std::uint64_t groupId) {
    held_.listenToDrive(driveId, groupId);
}

bool GroupManagerInternal::listensToDrive(std::uint64_t driveId) const {
    return held_.listensToDrive(driveId);
}

std::uint64_t GroupManagerInternal::getTenantId() const {
    NIMB::MutexLock lock(groupsMutex_);
    return _tenantId;
}

std::uint64_t GroupManagerInternal::tenantFolderId() const {
    NIMB::MutexLock lock(groupsMutex_);
    return _tenantFolderId;
}

void GroupManagerInternal::setTenant(std::uint64_t tenantId, std::uint64_t tenantFolderId) {
    // `searchGroups` falls back on this tenant id when it gets no group id, so the tenant has to
    // be set before such a search.
    NIMB::MutexLock lock(groupsMutex_);
    _tenantId = tenantId;
    _tenantFolderId = tenantFolderId;
}


// --- The inbox ----------------------------------------------------------------------------

std::shared_ptr<ItemEventProtocol> GroupManagerInternal::selfAsItemDelegate() {
    // The pointer shares ownership, so the manager stays alive for as long as an item request
    // holds it as its delegate.
    return std::static_pointer_cast<ItemEventProtocol>(shared_from_this());
}

std::shared_ptr<Container> GroupManagerInternal::inboxContainer() const {
    return inbox_.container();
}

void GroupManagerInternal::setInboxContainer(std::shared_ptr<Container> inbox) {
    inbox_.setContainer(std::move(inbox));
}

void GroupManagerInternal::queryInbox() {
    link_.call([&](GroupManagerInternal&) {
        // The listing comes back through `onQueryLoaded`. Without an inbox container nothing is
        // asked and nobody is told.
        if (const auto inbox = inbox_.container()) {
            inbox->query(selfAsItemDelegate());
        }
    });
}

std::map<std::string, std::shared_ptr<GroupInviteInternal>> GroupManagerInternal::invitations()
    const {
    return inbox_.invitations();
}

void GroupManagerInternal::onQueryLoaded(std::shared_ptr<QueryResult> result) {
    // A listing that arrives after the session has ended is dropped by the link, and an empty
    // result leaves the invitations as they were.
    link_.call([&](GroupManagerInternal&) {
        if (result) {
            inbox_.read(*result);
        }
    });
}

bool GroupManagerInternal::removeInboxMessage(std::uint64_t documentId,
                                              std::shared_ptr<ItemEventProtocol> delegate) {
    // False means that there is no cache or that it does not hold the document; the delegate is
    // then not called, so the caller has to go on by itself. True means only that the removal was
    // started, and its outcome goes to the delegate.
    const std::shared_ptr<DirectoryCache> cache = directoryCache();
    const auto document = cache != nullptr ? cache->getObject(documentId) : nullptr;
    if (!document) {
        return false;
    }
    document->remove(std::move(delegate));
    return true;
}

void GroupManagerInternal::onObjectRemoved(std::uint64_t, std::string) {
    // The document's id is not needed, because the inbox removes one document at a time and the
    // report can only be about that one.
    link_.call([&](GroupManagerInternal&) { inbox_.removalEnded(); });
}

void GroupManagerInternal::onItemError(std::shared_ptr<Item>, std::int32_t, std::uint32_t,
                                       std::string, std::string) {
    // A removal that failed ends like one that succeeded: the next one starts.
    onObjectRemoved(0, std::string());
}

std::map<std::string, std::size_t> GroupManagerInternal::bookkeepingCounts() const {
    // Each count is read by its own call, so while other threads are working the three need not
    // describe the same moment.
    return {{"beingMade", held_.beingMadeCount()},
            {"listenedDrives", held_.listenedDriveCount()},
            {"inboxRemovals", inbox_.removalsWaiting()}};
}

}  // namespace VTN
