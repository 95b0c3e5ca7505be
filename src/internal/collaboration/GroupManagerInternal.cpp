#include "internal/collaboration/GroupManagerInternal.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

#include "internal/model/Account.h"
#include "internal/cache/ChangeManager.h"
#include "internal/model/Container.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/cache/AnswerSequence.h"
#include "internal/cache/EndedRequests.h"
#include "internal/model/GroupEventProtocol.h"
#include "internal/collaboration/GroupInternal.h"
#include "internal/collaboration/GroupInviteInternal.h"
#include "internal/queries/GroupQueryResultInternal.h"
#include "internal/cache/InternalRequest.h"
#include "internal/model/Item.h"
#include "internal/items/ItemInternal.h"
#include "internal/model/ItemType.h"
#include "internal/collaboration/MemberInternal.h"
#include "internal/model/Object.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/ObjectUpdater.h"
#include "internal/queries/QueryResult.h"
#include "internal/collaboration/Role.h"
#include "operations/GroupOperation.h"
#include "records/OperationCode.h"
#include "services/GroupServiceNetwork.h"

namespace VTN {

namespace {

constexpr std::uint32_t kPending = Change::kPending;

// The operation codes that failures report and the manager reacts to.
constexpr std::uint32_t kCreateFailed = 2;
constexpr std::uint32_t kRenameFailed = 6;
constexpr std::uint32_t kJoinFailed = 23;
constexpr std::uint32_t kCreateRoleFailed = 40;

// The service's codes for a group it does not know and for a membership it already has: an
// invitation to such a group is of no further use.
constexpr std::uint32_t kNotFound = 404;
constexpr std::uint32_t kConflict = 409;

// An inbox document is an invitation when it is a categorised document (object type 2) that
// names the group by id and by name.
constexpr std::int32_t kInvitationObjectType = 2;
const char* const kGroupKey = "group";
const char* const kGroupNameKey = "groupname";

// A decimal id, all digits and in range; 0 for anything else.
std::uint64_t decimalId(const std::string& text) {
    if (text.empty() || text.size() > 20) {
        return 0;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return 0;
        }
        value = value * 10 + digit;
    }
    return value;
}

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

// A record that carries only the group the request is about: the listings and the member
// and role requests read their group from it.
Change aboutGroup(Change change, std::uint64_t groupId) {
    change.group().id = groupId;
    return change;
}

// Groups are known by the ids the manager holds them under; another id is refused on the
// caller's thread before anything is sent.
void refuseUncached(const std::shared_ptr<VTN::GroupEventProtocol>& delegate) {
    if (!delegate) {
        return;
    }
    try {
        delegate->onGroupError(400, "Bad Request", "Bad group id, id not found in cache!");
    } catch (...) {
    }
}

// What an answer tells the caller once it is applied.
using Tell = std::function<void(VTN::GroupEventProtocol&)>;

}  // namespace

// What the request methods hand to their row: every value any request sends or records.
struct GroupManagerInternal::RequestArgs {
    NIMB::Group group;
    std::uint64_t groupId = 0;
    std::uint64_t parentId = 0;
    std::uint64_t memberId = 0;
    std::uint64_t roleId = 0;
    std::string name;
    std::string alias;
    std::string comment;
    std::string memberVisibility;
    std::string reason;
    NIMB::Member member;
    std::shared_ptr<Role> role;
    GroupFilter filter;
    NIMB::GroupFilter wireFilter;
};

// One request: the record its answer will need, and the operation's setup. The record's own
// id is replaced by the operation id when it is stored.
struct GroupManagerInternal::RequestRow {
    Change (*record)(const RequestArgs&);
    void (*setup)(NIMB::GroupOperation&, const RequestArgs&);
};

namespace {
enum Row {
    kCreateGroup,
    kJoin,
    kRemoveGroup,
    kLeaveGroup,
    kRename,
    kListMembers,
    kListBannedMembers,
    kListRoles,
    kListGroups,
    kBanMember,
    kUnBanMember,
    kKickMember,
    kCreateRole,
    kRemoveRole,
    kAddRoleMember,
    kRemoveRoleMember,
    kListRoleMembers,
    kSearchGroups,
};
}  // namespace

using Op = NIMB::GroupOperation;
namespace Code = NIMB::OperationCode;

// In the order of `Row`. Ban and unban record the member first and the group second, kick the
// other way round; nothing reads those two slots back, but the records keep the shapes they
// always had.
const GroupManagerInternal::RequestRow GroupManagerInternal::kRows[] = {
    {[](const RequestArgs& a) { return Change(a.group, a.parentId, 0, Code::Create, kPending); },
     [](Op& op, const RequestArgs& a) { op.setupCreate(a.group); }},
    {[](const RequestArgs& a) { return Change(a.group, a.group.parentId, 0, Code::JoinGroup, kPending); },
     [](Op& op, const RequestArgs& a) {
         op.setupJoin(a.groupId, a.alias, a.comment, a.memberVisibility);
     }},
    {[](const RequestArgs& a) { return Change(a.group, a.group.parentId, 0, Code::Remove, kPending); },
     [](Op& op, const RequestArgs& a) { op.setupRemove(a.groupId, a.parentId); }},
    {[](const RequestArgs& a) { return Change(a.group, 0, 0, Code::LeaveGroup, kPending); },
     [](Op& op, const RequestArgs& a) { op.setupLeave(a.groupId); }},
    {[](const RequestArgs& a) { return Change(a.group, a.parentId, 0, Code::Rename, kPending); },
     [](Op& op, const RequestArgs& a) { op.setupRename(a.groupId, a.parentId, a.name); }},
    {[](const RequestArgs& a) {
         return aboutGroup(Change(0, a.groupId, Code::ListMembers, kPending), a.groupId);
     },
     [](Op& op, const RequestArgs& a) { op.setupListMembers(a.groupId); }},
    {[](const RequestArgs& a) {
         return aboutGroup(Change(0, a.groupId, Code::ListBannedMembers, kPending), a.groupId);
     },
     [](Op& op, const RequestArgs& a) { op.setupListBannedMembers(a.groupId); }},
    // A role listing is recorded as the group listing is.
    {[](const RequestArgs& a) {
         return aboutGroup(Change(0, a.groupId, Code::ListGroups, kPending), a.groupId);
     },
     [](Op& op, const RequestArgs& a) { op.setupListRoles(a.groupId); }},
    {[](const RequestArgs&) { return Change(0, 0, Change::kListGroups, kPending); },
     [](Op& op, const RequestArgs&) { op.setupListGroups(); }},
    {[](const RequestArgs& a) {
         return aboutGroup(Change(a.memberId, a.groupId, Code::BanMember, a.member, kPending), a.groupId);
     },
     [](Op& op, const RequestArgs& a) { op.setupBanMember(a.groupId, a.memberId, a.reason); }},
    {[](const RequestArgs& a) {
         return aboutGroup(Change(a.memberId, a.groupId, Code::UnbanMember, a.member, kPending), a.groupId);
     },
     [](Op& op, const RequestArgs& a) { op.setupUnBanMember(a.groupId, a.memberId); }},
    {[](const RequestArgs& a) {
         return aboutGroup(Change(a.groupId, a.memberId, Code::KickMember, a.member, kPending), a.groupId);
     },
     [](Op& op, const RequestArgs& a) { op.setupKickMember(a.groupId, a.memberId, a.reason); }},
    {[](const RequestArgs& a) {
         Change change;
         change.role = a.role;
         return aboutGroup(change, a.groupId);
     },
     [](Op& op, const RequestArgs& a) { op.setupCreateRole(a.groupId, a.name); }},
    {[](const RequestArgs& a) {
         Change change;
         change.roleId = a.roleId;
         return aboutGroup(change, a.groupId);
     },
     [](Op& op, const RequestArgs& a) { op.setupRemoveRole(a.groupId, a.roleId); }},
    {[](const RequestArgs& a) { return aboutGroup(Change(), a.groupId); },
     [](Op& op, const RequestArgs& a) { op.setupAddRoleMember(a.groupId, a.roleId, a.memberId); }},
    {[](const RequestArgs& a) { return aboutGroup(Change(), a.groupId); },
     [](Op& op, const RequestArgs& a) { op.setupRemoveRoleMember(a.groupId, a.roleId, a.memberId); }},
    {[](const RequestArgs& a) { return aboutGroup(Change(), a.groupId); },
     [](Op& op, const RequestArgs& a) { op.setupListRoleMembers(a.groupId, a.roleId); }},
    {[](const RequestArgs& a) {
         Change change;
         change.groupFilter() = a.filter;
         change.persistenceOperation(Code::SearchGroups);
         change.persistenceState(kPending);
         return change;
     },
     [](Op& op, const RequestArgs& a) { op.setupSearch(a.wireFilter); }},
};

// --- Life -------------------------------------------------------------------------------

GroupManagerInternal::GroupManagerInternal(std::shared_ptr<Account> account,
                                           ChangeManager* changeManager,
                                           std::shared_ptr<const CurrentCache> cache,
                                           ObjectUpdater* objectUpdater)
    : ManagerContext(std::move(account), changeManager, std::move(cache), objectUpdater),
      _service(std::make_unique<NIMB::GroupServiceNetwork>()),
      _self(this) {}

GroupManagerInternal::~GroupManagerInternal() = default;

std::shared_ptr<GroupManagerInternal> GroupManagerInternal::releaseSelf() {
    // From here on nothing reaches the hub's parts; answers being handled end first.
    link_.disconnect();
    NIMB::MutexLock lock(groupsMutex_);
    return std::move(_self);
}

std::uint64_t GroupManagerInternal::nextId() {
    // The items' counter: the pending queue waits for, rewrites and purges temporary ids of
    // items and groups alike, so no two may share one.
    return ItemInternal::nextId();
}

std::string GroupManagerInternal::visibilityWord(Visibility visibility) {
    return visibility == 1 ? "public" : "private";
}

std::string GroupManagerInternal::applicationWord(int applicationType) {
    switch (applicationType) {
    case 0:
    case 1: return "open";
    case 2: return "invite";
    case 3: return "review";
    default: return "closed";
    }
}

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
    if (link_.call([&](GroupManagerInternal&) { fn(); })) {
        return true;
    }
    reportEnded(delegate);
    return false;
}

template <class Fn>
void GroupManagerInternal::answer(std::uint64_t id, Fn&& fn) {
    link_.call([&](GroupManagerInternal&) {
        std::optional<Change> change = changeManager_->take(id);
        RequestNote note;
        {
            NIMB::MutexLock lock(groupsMutex_);
            const auto found = notes_.find(id);
            if (found != notes_.end()) {
                note = std::move(found->second);
                notes_.erase(found);
            }
        }
        if (!change) {
            return;  // answered already, or ended with the session
        }
        // A request held for a group being made was recorded under its temporary id and sent
        // under the server's: its answer is about the group under the id the group has now.
        if (ItemInternal::isTemporaryId(change->group().id)) {
            if (const std::shared_ptr<DirectoryCache> cache = directoryCache()) {
                change->group().id = cache->confirmedId(change->group().id);
            }
        }
        Tell tell;
        try {
            AnswerSequence::run([&] { tell = fn(*change, note); }, AnswerSequence::Nothing{},
                                [&] {
                                    if (tell && change->groupDelegate) tell(*change->groupDelegate);
                                });
        } catch (...) {
            // An answer the manager could not apply is dropped, as it always was: its record
            // is taken, so no later failure reports it twice.
        }
    });
}

void GroupManagerInternal::send(const RequestRow& row, const RequestArgs& args,
                                std::shared_ptr<VTN::GroupEventProtocol> delegate,
                                RequestNote note) {
    Change change = row.record(args);
    change.groupDelegate = std::move(delegate);
    const std::uint64_t user = account_->userId();
    const bool noted = note.joinCachedGroup || !note.previousName.empty() || note.group;
    InternalRequest::send(
        *changeManager_, std::move(change),
        [&](std::uint64_t id) {
            if (noted) {
                NIMB::MutexLock lock(groupsMutex_);
                notes_[id] = std::move(note);
            }
            auto operation = std::make_unique<NIMB::GroupOperation>(
                id, user, static_cast<NIMB::GroupEventProtocol*>(this), _service.get());
            row.setup(*operation, args);
            operation->groupsWithin(groupsAbove(operation->footprint().group));
            return operation.release();
        },
        shared_from_this(), true, [this](NIMB::Operation* operation) { sendOrHold(operation); });
}

void GroupManagerInternal::send(const RequestRow& row, const RequestArgs& args,
                                std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    send(row, args, std::move(delegate), RequestNote());
}

// --- Requests ---------------------------------------------------------------------------

void GroupManagerInternal::listGroups(std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] { send(kRows[kListGroups], RequestArgs(), delegate); });
}

void GroupManagerInternal::searchGroups(GroupFilter filter,
                                        std::shared_ptr<VTN::GroupEventProtocol> delegate,
                                        std::uint64_t groupId) {
    whileRunning(delegate, [&] {
        RequestArgs args;
        NIMB::GroupFilter& wire = args.wireFilter;
        wire.tenantId = groupId != 0 ? groupId : getTenantId();
        wire.query = filter.getQuery();
        wire.ascending = filter.getAscending();
        wire.deleted = filter.getDeleted();
        wire.offset = filter.getOffset();
        wire.count = filter.getCount();
        wire.order = filter.getOrder();
        wire.filter = filter.getFilter();
        args.filter = std::move(filter);
        send(kRows[kSearchGroups], args, delegate);
    });
}

std::shared_ptr<Group> GroupManagerInternal::createGroup(
    std::string name, std::string memberAlias, std::uint64_t parentId,
    std::shared_ptr<VTN::GroupEventProtocol> delegate, Visibility visibility,
    int applicationType) {
    std::shared_ptr<Group> created;
    whileRunning(delegate, [&] {
        RequestArgs args;
        NIMB::Group& record = args.group;
        record = groupRecord(nextId(), parentId, std::move(name));
        record.alias = std::move(memberAlias);
        record.visibility = visibilityWord(visibility);
        record.applicationType = applicationWord(applicationType);
        args.parentId = parentId;
        // Held before the request goes: its answer may come before `send` returns.
        created = cacheGroupPtr(record);
        if (created != nullptr) {
            const std::shared_ptr<Container> folder = created->groupContainer();
            NIMB::MutexLock lock(groupsMutex_);
            beingMade_[record.id] = folder != nullptr ? folder->id() : 0;
        }
        send(kRows[kCreateGroup], args, delegate);
    });
    return created;
}

void GroupManagerInternal::join(std::uint64_t groupId, std::string alias,
                                std::shared_ptr<VTN::GroupEventProtocol> delegate,
                                Visibility groupVisibility, Visibility memberVisibility,
                                std::string applicationComment) {
    whileRunning(delegate, [&] {
        RequestArgs args;
        {
            NIMB::MutexLock lock(groupsMutex_);
            const auto found = _groupRecords.find(groupId);
            if (found != _groupRecords.end()) {
                args.group = found->second;
            }
        }
        args.group.id = groupId;
        args.group.alias = alias;
        args.group.visibility = visibilityWord(groupVisibility);
        args.group.member.visibility = visibilityWord(memberVisibility);
        args.groupId = groupId;
        args.alias = std::move(alias);
        args.comment = std::move(applicationComment);
        args.memberVisibility = args.group.member.visibility;
        RequestNote note;
        // Held before the request goes, so that its answer finds it.
        cacheGroup(args.group, &note.joinCachedGroup);
        send(kRows[kJoin], args, delegate, std::move(note));
    });
}

void GroupManagerInternal::removeGroup(std::uint64_t groupId, std::uint64_t parentId,
                                       std::string name,
                                       std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] {
        RequestArgs args;
        {
            NIMB::MutexLock lock(groupsMutex_);
            const auto found = _groupRecords.find(groupId);
            args.group = found != _groupRecords.end() ? found->second
                                                      : groupRecord(groupId, parentId, name);
        }
        args.groupId = groupId;
        args.parentId = parentId;
        send(kRows[kRemoveGroup], args, delegate);
    });
}

void GroupManagerInternal::leaveGroup(std::uint64_t groupId, std::string name,
                                      std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] {
        if (!findGroup(groupId)) {
            refuseUncached(delegate);
            return;
        }
        RequestArgs args;
        args.group = groupRecord(groupId, 0, std::move(name));
        args.groupId = groupId;
        send(kRows[kLeaveGroup], args, delegate);
    });
}

void GroupManagerInternal::rename(std::string newName, std::uint64_t parentId,
                                  std::uint64_t groupId,
                                  std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] {
        const auto group = findGroup(groupId);
        if (!group) {
            refuseUncached(delegate);
            return;
        }
        RequestNote note;
        note.previousName = group->name();
        note.group = group;
        // The new name shows at once; a refusal puts the old one back.
        group->name(newName);
        RequestArgs args;
        args.group = groupRecord(groupId, parentId, newName);
        args.groupId = groupId;
        args.parentId = parentId;
        args.name = std::move(newName);
        send(kRows[kRename], args, delegate, std::move(note));
    });
}

void GroupManagerInternal::listMembers(std::uint64_t groupId,
                                       std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(kRows[kListMembers], groupId, 0, 0, std::move(delegate));
}

void GroupManagerInternal::listBannedMembers(std::uint64_t groupId,
                                             std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(kRows[kListBannedMembers], groupId, 0, 0, std::move(delegate));
}

void GroupManagerInternal::listRoles(std::uint64_t groupId,
                                     std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(kRows[kListRoles], groupId, 0, 0, std::move(delegate));
}

void GroupManagerInternal::createRole(std::uint64_t groupId, std::string name,
                                      std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] {
        RequestArgs args;
        args.groupId = groupId;
        args.name = name;
        args.role = std::make_shared<Role>(std::move(name), 0, groupId, weak_from_this());
        send(kRows[kCreateRole], args, delegate);
    });
}

void GroupManagerInternal::removeRole(std::uint64_t groupId, std::uint64_t roleId,
                                      std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(kRows[kRemoveRole], groupId, roleId, 0, std::move(delegate));
}

void GroupManagerInternal::listRoleMembers(std::uint64_t groupId, std::uint64_t roleId,
                                           std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(kRows[kListRoleMembers], groupId, roleId, 0, std::move(delegate));
}

void GroupManagerInternal::addRoleMember(std::uint64_t groupId, std::uint64_t roleId,
                                         std::uint64_t memberId,
                                         std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(kRows[kAddRoleMember], groupId, roleId, memberId, std::move(delegate));
}

void GroupManagerInternal::removeRoleMember(std::uint64_t groupId, std::uint64_t roleId,
                                            std::uint64_t memberId,
                                            std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAbout(kRows[kRemoveRoleMember], groupId, roleId, memberId, std::move(delegate));
}

void GroupManagerInternal::kickMember(std::uint64_t groupId, std::uint64_t memberId,
                                      std::string memberName, std::string reason,
                                      std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAboutMember(kRows[kKickMember], groupId,
                    memberRecord(memberId, std::move(memberName), std::string()),
                    std::move(reason), std::move(delegate));
}

void GroupManagerInternal::banMember(std::uint64_t groupId, std::uint64_t memberId,
                                     std::string memberName, std::string reason,
                                     std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAboutMember(kRows[kBanMember], groupId,
                    memberRecord(memberId, std::move(memberName), "public"), std::move(reason),
                    std::move(delegate));
}

void GroupManagerInternal::unBanMember(std::uint64_t groupId, std::uint64_t memberId,
                                       std::string memberName,
                                       std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    sendAboutMember(kRows[kUnBanMember], groupId,
                    memberRecord(memberId, std::move(memberName), "public"), std::string(),
                    std::move(delegate));
}

void GroupManagerInternal::sendAbout(const RequestRow& row, std::uint64_t groupId,
                                     std::uint64_t roleId, std::uint64_t memberId,
                                     std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] {
        RequestArgs args;
        args.groupId = groupId;
        args.roleId = roleId;
        args.memberId = memberId;
        send(row, args, delegate);
    });
}

void GroupManagerInternal::sendAboutMember(const RequestRow& row, std::uint64_t groupId,
                                           NIMB::Member member, std::string reason,
                                           std::shared_ptr<VTN::GroupEventProtocol> delegate) {
    whileRunning(delegate, [&] {
        RequestArgs args;
        args.groupId = groupId;
        args.memberId = member.id;
        args.member = std::move(member);
        args.reason = std::move(reason);
        send(row, args, delegate);
    });
}

// --- The groups held ----------------------------------------------------------------------

std::vector<std::uint64_t> GroupManagerInternal::groupsAbove(std::uint64_t groupId) const {
    // Deep enough for any tree a tenant builds; a cycle in what the service told ends here too.
    constexpr std::size_t kDeepest = 64;
    std::vector<std::uint64_t> above;
    for (std::uint64_t id = groupId; id != 0 && above.size() < kDeepest;) {
        const auto group = findGroup(id);  // asked outside the manager's lock
        if (group == nullptr) break;
        id = group->parentId();
        if (id == 0 || std::find(above.begin(), above.end(), id) != above.end()) break;
        above.push_back(id);
    }
    return above;
}

std::shared_ptr<GroupInternal> GroupManagerInternal::findGroup(std::uint64_t groupId) const {
    NIMB::MutexLock lock(groupsMutex_);
    const auto found = _groupCache.find(groupId);
    return found != _groupCache.end() ? found->second : nullptr;
}

std::shared_ptr<GroupInternal> GroupManagerInternal::cacheGroup(NIMB::Group record, bool* made) {
    const std::uint64_t id = record.id;
    if (made != nullptr) {
        *made = false;
    }
    if (auto held = findGroup(id)) {
        return held;
    }
    // Made outside the lock: a group with a folder hands it to the hub.
    auto group = std::make_shared<GroupInternal>(std::move(record), objectUpdater_,
                                                 weak_from_this());
    NIMB::MutexLock lock(groupsMutex_);
    const auto [entry, inserted] = _groupCache.emplace(id, group);
    if (made != nullptr) {
        *made = inserted;
    }
    return entry->second;
}

std::shared_ptr<Group> GroupManagerInternal::cacheGroupPtr(NIMB::Group record) {
    return cacheGroup(std::move(record), nullptr);
}

void GroupManagerInternal::holdMemberGroup(NIMB::Group record) {
    listGroup(cacheGroup(std::move(record), nullptr));
}

bool GroupManagerInternal::cachedGroup(std::uint64_t groupId, NIMB::Group* record) const {
    const auto group = findGroup(groupId);
    if (group && record != nullptr) {
        *record = group->record();
    }
    return group != nullptr;
}

bool GroupManagerInternal::makes(std::uint64_t temporaryId) const {
    NIMB::MutexLock lock(groupsMutex_);
    for (const auto& [group, folder] : beingMade_) {
        if (group == temporaryId || folder == temporaryId) return true;
    }
    return false;
}

bool GroupManagerInternal::holdsContainer(std::uint64_t containerId) const {
    std::vector<std::shared_ptr<GroupInternal>> held;
    {
        NIMB::MutexLock lock(groupsMutex_);
        for (const auto& entry : _groupCache) {
            held.push_back(entry.second);
        }
    }
    return std::any_of(held.begin(), held.end(), [&](const std::shared_ptr<GroupInternal>& group) {
        const std::shared_ptr<Container> container = group ? group->groupContainer() : nullptr;
        return container != nullptr && container->id() == containerId;
    });
}

void GroupManagerInternal::updateGroup(const std::shared_ptr<GroupInternal>& group,
                                       NIMB::Group record) {
    const std::uint64_t newId = record.id;
    const std::uint64_t oldId = group->update(std::move(record));
    NIMB::MutexLock lock(groupsMutex_);
    const auto old = _groupCache.find(oldId);
    if (old != _groupCache.end() && old->second == group) {
        _groupCache.erase(old);
    }
    _groupCache.emplace(newId, group);
}

void GroupManagerInternal::listGroup(const std::shared_ptr<GroupInternal>& group) {
    {
        NIMB::MutexLock lock(groupsMutex_);
        if (std::find(_groups.begin(), _groups.end(), group) == _groups.end()) {
            _groups.push_back(group);
        }
    }
    const NIMB::Group record = group->record();
    if (record.folderId != 0) {
        listenToGroupDrive(record.driveId, record.id);
    }
}

void GroupManagerInternal::forgetGroup(std::uint64_t groupId, Forget what) {
    std::unordered_map<std::uint64_t, std::shared_ptr<GroupInternal>> held;
    {
        NIMB::MutexLock lock(groupsMutex_);
        held = _groupCache;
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
        NIMB::MutexLock lock(groupsMutex_);
        for (const auto& [id, group] : gone) {
            const auto found = _groupCache.find(id);
            if (found != _groupCache.end() && found->second == group) {
                _groupCache.erase(found);
            }
            _groups.erase(std::remove(_groups.begin(), _groups.end(), group), _groups.end());
        }
        drives.erase(std::remove_if(drives.begin(), drives.end(),
                                    [&](std::uint64_t drive) REQUIRES(groupsMutex_) {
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

bool GroupManagerInternal::matchAnswer(const std::shared_ptr<GroupInternal>& group,
                                       std::vector<NIMB::Group>& records, Match by,
                                       const std::string& askedName) {
    if (!group) {
        return false;
    }
    bool matched = false;
    for (auto& record : records) {
        const bool same = by == Match::Id ? record.id == group->id() : record.name == askedName;
        if (record.folderId != 0 && same) {
            record.joined = true;
            if (by == Match::Name) {
                // A rename made while the creation was out shows already and goes next.
                record.name = group->name();
            }
            updateGroup(group, record);
            listGroup(group);
            matched = true;
        }
    }
    return matched;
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
    NIMB::MutexLock lock(groupsMutex_);
    _tenantId = tenantId;
    _tenantFolderId = tenantFolderId;
}

std::shared_ptr<Container> GroupManagerInternal::inboxContainer() const {
    NIMB::MutexLock lock(groupsMutex_);
    return _inboxContainer;
}

void GroupManagerInternal::setInboxContainer(std::shared_ptr<Container> inbox) {
    std::shared_ptr<Container> replaced;  // released outside the lock
    NIMB::MutexLock lock(groupsMutex_);
    replaced = std::move(_inboxContainer);
    _inboxContainer = std::move(inbox);
}

void GroupManagerInternal::listenToGroupDrive(std::uint64_t driveId, std::uint64_t groupId) {
    if (driveId == 0) {
        return;  // a record that names no drive: nothing to listen to
    }
    {
        NIMB::MutexLock lock(groupsMutex_);
        if (!listenedDrives_.insert(driveId).second) {
            return;
        }
    }
    if (objectUpdater_ != nullptr) {
        objectUpdater_->beginListening(driveId, groupId, false);
    }
}

bool GroupManagerInternal::listensToDrive(std::uint64_t driveId) const {
    NIMB::MutexLock lock(groupsMutex_);
    return listenedDrives_.count(driveId) != 0;
}

// --- Answers ------------------------------------------------------------------------------

void GroupManagerInternal::onGroupAdded(std::uint64_t id, std::uint32_t,
                                        std::vector<NIMB::Group> groups) {
    answer(id, [&](Change& change, RequestNote&) {
        const std::uint64_t asked = change.group().id;
        const auto group = findGroup(asked);
        const bool matched = matchAnswer(group, groups, Match::Name, change.group().name);
        const auto named = findGroup(group ? group->id() : asked);
        creationAnswered(asked, matched && group ? group->id() : asked);
        return Tell([=](VTN::GroupEventProtocol& d) { d.onGroupAdded(named); });
    });
}

void GroupManagerInternal::creationAnswered(std::uint64_t temporaryId, std::uint64_t serverId) {
    if (!ItemInternal::isTemporaryId(temporaryId)) {
        return;
    }
    // Made here until the pending queue knows the answer, whichever it is: the group is
    // re-keyed before, and a request made meanwhile must be held, not refused.
    struct Answered {
        GroupManagerInternal& manager;
        std::uint64_t id;
        ~Answered() {
            NIMB::MutexLock lock(manager.groupsMutex_);
            manager.beingMade_.erase(id);
        }
    } answered{*this, temporaryId};
    if (serverId == temporaryId || ItemInternal::isTemporaryId(serverId)) {
        // Failed, or answered without naming the group: it keeps its temporary id for good,
        // and so does its folder. What waits for either could never go.
        if (objectUpdater_ != nullptr) {
            const auto group = findGroup(temporaryId);
            const std::shared_ptr<Container> folder = group ? group->groupContainer() : nullptr;
            if (folder != nullptr && ItemInternal::isTemporaryId(folder->id())) {
                objectUpdater_->containerNeverMade(folder->id());
            }
            objectUpdater_->groupNeverMade(temporaryId);
        }
        return;
    }
    std::vector<std::shared_ptr<GroupInternal>> held;
    {
        NIMB::MutexLock lock(groupsMutex_);
        for (const auto& entry : _groupCache) {
            held.push_back(entry.second);
        }
    }
    for (const auto& group : held) {
        group->parentConfirmed(temporaryId, serverId);
    }
    if (objectUpdater_ != nullptr) {
        objectUpdater_->groupConfirmed(temporaryId, serverId);
    }
}

void GroupManagerInternal::onMemberJoinGroup(std::uint64_t id, std::vector<NIMB::Group> groups,
                                             std::uint32_t) {
    answer(id, [&](Change& change, RequestNote&) {
        const auto group = findGroup(change.group().id);
        if (group) {
            const bool matched = matchAnswer(group, groups, Match::Id, std::string());
            // A join the service took uses up the invitations to the group; and the answer
            // may name the group only by id, without its folder, as the invitation did.
            std::map<std::string, std::shared_ptr<GroupInviteInternal>> invites = invitations();
            std::string usedKey;
            std::shared_ptr<GroupInviteInternal> used;
            for (auto& record : groups) {
                for (const auto& [key, invite] : invites) {
                    if (invite->getGroupId() == record.id) {
                        if (!matched) {
                            record.joined = true;
                            updateGroup(group, record);
                            listGroup(group);
                        }
                        usedKey = key;
                        used = invite;
                    }
                }
            }
            if (used) {
                {
                    NIMB::MutexLock lock(groupsMutex_);
                    _invites.erase(usedKey);
                }
                queueInboxRemovals({used->messageId()});
            }
        }
        return Tell([=](VTN::GroupEventProtocol& d) { d.onMemberJoinGroup(group); });
    });
}

void GroupManagerInternal::onGroupRemoved(std::uint64_t id, std::uint32_t) {
    answer(id, [&](Change& change, RequestNote&) {
        forgetGroup(change.group().id, Forget::WithGroupsBelow);
        return Tell([=, &change](VTN::GroupEventProtocol& d) {
            d.onGroupRemoved(change.group().id, change.group().name);
        });
    });
}

void GroupManagerInternal::onMemberLeaveGroup(std::uint64_t id, std::uint32_t) {
    answer(id, [&](Change& change, RequestNote&) {
        forgetGroup(change.group().id, Forget::Alone);
        return Tell([=, &change](VTN::GroupEventProtocol& d) {
            d.onMemberLeaveGroup(change.group().name, change.group().id);
        });
    });
}

void GroupManagerInternal::onGroupRenamed(std::uint64_t id, std::uint32_t) {
    answer(id, [&](Change& change, RequestNote& note) {
        const std::shared_ptr<Group> group =
            note.group ? note.group : findGroup(change.group().id);
        return Tell([=, &change](VTN::GroupEventProtocol& d) {
            d.onGroupRenamed(group, change.group().name);
        });
    });
}

void GroupManagerInternal::onListGroups(std::uint64_t id, std::vector<NIMB::Group>) {
    // The service has no listing of its own: the groups are those the user belongs to, as the
    // log-in and the confirmed creations and joins told. A creation or join still waiting for
    // its answer is held, not listed.
    answer(id, [&](Change&, RequestNote&) {
        std::vector<std::shared_ptr<Group>> listed;
        {
            NIMB::MutexLock lock(groupsMutex_);
            listed = _groups;
        }
        return Tell([=](VTN::GroupEventProtocol& d) { d.onListGroups(listed); });
    });
}

std::vector<std::shared_ptr<Member>> GroupManagerInternal::memberObjects(
    const std::vector<NIMB::Member>& members, std::uint64_t groupId) {
    std::vector<std::shared_ptr<Member>> made;
    made.reserve(members.size());
    for (const auto& member : members) {
        made.push_back(std::make_shared<MemberInternal>(member, groupId, weak_from_this()));
    }
    return made;
}

void GroupManagerInternal::onListMembers(std::uint64_t id, std::uint32_t,
                                         std::vector<NIMB::Member> members) {
    answer(id, [&](Change& change, RequestNote&) {
        std::vector<std::shared_ptr<Member>> listed = memberObjects(members, change.group().id);
        return Tell([=](VTN::GroupEventProtocol& d) { d.onListMembers(listed); });
    });
}

void GroupManagerInternal::onListBannedMembers(std::uint64_t id,
                                               std::vector<NIMB::Member> members) {
    answer(id, [&](Change& change, RequestNote&) {
        std::vector<std::shared_ptr<Member>> listed = memberObjects(members, change.group().id);
        return Tell([=](VTN::GroupEventProtocol& d) { d.onListBannedMembers(listed); });
    });
}

void GroupManagerInternal::onListRoleMembers(std::uint64_t id, std::uint32_t,
                                             std::vector<NIMB::Member> members) {
    answer(id, [&](Change&, RequestNote&) {
        // A role's listing does not say which group the members are in.
        std::vector<std::shared_ptr<Member>> listed = memberObjects(members, 0);
        return Tell([=](VTN::GroupEventProtocol& d) { d.onListRoleMembers(listed); });
    });
}

void GroupManagerInternal::onListRoles(std::uint64_t id, std::uint32_t,
                                       std::unordered_map<std::uint64_t, std::string> roles) {
    answer(id, [&](Change& change, RequestNote&) {
        std::map<std::uint64_t, std::string> ordered(roles.begin(), roles.end());
        std::vector<std::shared_ptr<Role>> listed;
        for (auto& [roleId, name] : ordered) {
            listed.push_back(
                std::make_shared<Role>(std::move(name), roleId, change.group().id, weak_from_this()));
        }
        // The listing replaces what the group held; a group not held still gets its answer.
        if (const auto group = findGroup(change.group().id)) {
            group->roles(listed);
        }
        return Tell([=](VTN::GroupEventProtocol& d) { d.onListRoles(listed); });
    });
}

void GroupManagerInternal::onRoleCreated(std::uint64_t id, std::uint32_t, std::uint64_t roleId) {
    answer(id, [&](Change& change, RequestNote&) {
        if (change.role) {
            change.role->id(roleId);
        }
        return Tell([=, &change](VTN::GroupEventProtocol& d) { d.onRoleCreated(change.role); });
    });
}

void GroupManagerInternal::onRoleRemoved(std::uint64_t id, std::uint32_t) {
    answer(id, [&](Change& change, RequestNote&) {
        return Tell([=, &change](VTN::GroupEventProtocol& d) { d.onRoleRemoved(change.roleId); });
    });
}

void GroupManagerInternal::onRoleMemberAdded(std::uint64_t id, std::uint32_t) {
    answer(id, [&](Change&, RequestNote&) {
        return Tell([=](VTN::GroupEventProtocol& d) { d.onRoleMemberAdded(); });
    });
}

void GroupManagerInternal::onRoleMemberRemoved(std::uint64_t id, std::uint32_t) {
    answer(id, [&](Change&, RequestNote&) {
        return Tell([=](VTN::GroupEventProtocol& d) { d.onRoleMemberRemoved(); });
    });
}

void GroupManagerInternal::onMemberKicked(std::uint64_t id, std::uint32_t) {
    answer(id, [&](Change& change, RequestNote&) {
        return Tell([=, &change](VTN::GroupEventProtocol& d) {
            d.onMemberKicked(change.member().name, change.member().id);
        });
    });
}

void GroupManagerInternal::onMemberBanned(std::uint64_t id, std::uint32_t) {
    answer(id, [&](Change& change, RequestNote&) {
        return Tell([=, &change](VTN::GroupEventProtocol& d) {
            d.onMemberBanned(change.member().name, change.member().id);
        });
    });
}

void GroupManagerInternal::onMemberUnBanned(std::uint64_t id, std::uint32_t) {
    answer(id, [&](Change& change, RequestNote&) {
        return Tell([=, &change](VTN::GroupEventProtocol& d) {
            d.onMemberUnBanned(change.member().name, change.member().id);
        });
    });
}

void GroupManagerInternal::onGroupSearchLoaded(std::uint64_t id, std::uint32_t,
                                               std::vector<NIMB::Group> groups) {
    answer(id, [&](Change& change, RequestNote&) {
        const GroupFilter filter = change.getGroupFilter();
        auto result = std::make_shared<GroupQueryResultInternal>(filter);
        result->addPage(filter.getOffset(), filter.getCount());
        result->totalCount(groups.size());
        std::vector<std::shared_ptr<Group>> found;
        for (const auto& record : groups) {
            {
                NIMB::MutexLock lock(groupsMutex_);
                _groupRecords[record.id] = record;
            }
            // The result holds copies: what a search says changes no group the session holds,
            // and a group only found is not listened to. A held group is copied as held.
            NIMB::Group copied = record;
            if (const auto held = findGroup(record.id)) {
                copied = held->record();
            }
            auto group = std::make_shared<GroupInternal>(std::move(copied), objectUpdater_,
                                                         weak_from_this());
            group->visibilityWord("public");
            found.push_back(group);
        }
        result->addGroups(filter.getOffset(), std::move(found));
        std::shared_ptr<GroupQueryResult> loaded = result;
        return Tell([=](VTN::GroupEventProtocol& d) { d.onGroupSearchLoaded(loaded); });
    });
}

void GroupManagerInternal::onGroupError(std::uint64_t id, std::uint32_t operation,
                                        std::uint32_t, std::uint32_t code, std::string reason,
                                        std::string message) {
    answer(id, [&](Change& change, RequestNote& note) {
        const std::uint64_t groupId = change.group().id;
        if (operation == kCreateFailed) {
            // The group never came to be, nor its container: work held for either is answered.
            creationAnswered(groupId, groupId);
            forgetGroup(groupId, Forget::Alone);
        } else if (operation == kRenameFailed && !note.previousName.empty()) {
            if (const auto group = findGroup(groupId)) {
                group->restoreName(change.group().name, note.previousName);
            }
        } else if (operation == kJoinFailed) {
            // Not joined (refused, or waiting for approval): the group is not the user's.
            if (note.joinCachedGroup) {
                forgetGroup(groupId, Forget::Alone);
            }
            if (code == kNotFound || code == kConflict) {
                std::vector<std::uint64_t> documents;
                for (const auto& [key, invite] : invitations()) {
                    if (invite->getGroupId() == groupId) {
                        documents.push_back(invite->messageId());
                    }
                }
                queueInboxRemovals(documents);
            }
        } else if (operation == kCreateRoleFailed && code == kConflict) {
            message = "Duplicate role";
        }
        return Tell([=](VTN::GroupEventProtocol& d) {
            d.onGroupError(code, reason, message);
        });
    });
}

// --- The inbox ----------------------------------------------------------------------------

std::shared_ptr<ItemEventProtocol> GroupManagerInternal::selfAsItemDelegate() {
    return std::static_pointer_cast<ItemEventProtocol>(shared_from_this());
}

void GroupManagerInternal::queryInbox() {
    link_.call([&](GroupManagerInternal&) {
        if (const auto inbox = inboxContainer()) {
            inbox->query(selfAsItemDelegate());
        }
    });
}

std::map<std::string, std::shared_ptr<GroupInviteInternal>> GroupManagerInternal::invitations()
    const {
    NIMB::MutexLock lock(groupsMutex_);
    return _invites;
}

void GroupManagerInternal::onQueryLoaded(std::shared_ptr<QueryResult> result) {
    link_.call([&](GroupManagerInternal&) {
        if (!result) {
            return;
        }
        std::vector<std::pair<std::string, std::shared_ptr<GroupInviteInternal>>> read;
        for (const auto& item : result->getItemsSnapshot()) {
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
            if (groupId == 0) {
                continue;
            }
            read.emplace_back(document->name(),
                              std::make_shared<GroupInviteInternal>(
                                  groupId, document->id(), groupName->second.first,
                                  std::string(), objectUpdater_, weak_from_this()));
        }
        NIMB::MutexLock lock(groupsMutex_);
        for (auto& [name, invite] : read) {
            _invites[name] = std::move(invite);
        }
    });
}

bool GroupManagerInternal::removeInboxMessage(std::uint64_t documentId,
                                              std::shared_ptr<ItemEventProtocol> delegate) {
    const std::shared_ptr<DirectoryCache> cache = directoryCache();
    const auto document = cache != nullptr ? cache->getObject(documentId) : nullptr;
    if (!document) {
        return false;
    }
    document->remove(std::move(delegate));
    return true;
}

void GroupManagerInternal::queueInboxRemovals(const std::vector<std::uint64_t>& documentIds) {
    {
        NIMB::MutexLock lock(groupsMutex_);
        inboxRemovals_.insert(inboxRemovals_.end(), documentIds.begin(), documentIds.end());
    }
    startNextRemoval();
}

void GroupManagerInternal::startNextRemoval() {
    for (;;) {
        std::uint64_t next = 0;
        {
            NIMB::MutexLock lock(groupsMutex_);
            if (removingFromInbox_ || inboxRemovals_.empty()) {
                return;
            }
            next = inboxRemovals_.front();
            inboxRemovals_.pop_front();
            removingFromInbox_ = true;
        }
        if (removeInboxMessage(next, selfAsItemDelegate())) {
            return;  // its report starts the next
        }
        // A document the cache does not hold cannot be removed from here: skip it.
        NIMB::MutexLock lock(groupsMutex_);
        removingFromInbox_ = false;
    }
}

void GroupManagerInternal::onObjectRemoved(std::uint64_t, std::string) {
    link_.call([&](GroupManagerInternal&) {
        {
            NIMB::MutexLock lock(groupsMutex_);
            removingFromInbox_ = false;
        }
        startNextRemoval();
    });
}

void GroupManagerInternal::onItemError(std::shared_ptr<Item>, std::int32_t, std::uint32_t,
                                       std::string, std::string) {
    // A removal that failed ends like one that succeeded: the next one starts.
    onObjectRemoved(0, std::string());
}

std::map<std::string, std::size_t> GroupManagerInternal::bookkeepingCounts() const {
    NIMB::MutexLock lock(groupsMutex_);
    return {{"beingMade", beingMade_.size()},
            {"requestNotes", notes_.size()},
            {"listenedDrives", listenedDrives_.size()},
            {"inboxRemovals", inboxRemovals_.size()}};
}

}  // namespace VTN
