#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/model/CallbackLink.h"
#include "internal/cache/Change.h"
#include "internal/collaboration/GroupAnswers.h"
#include "internal/collaboration/GroupInbox.h"
#include "internal/collaboration/GroupManager.h"
#include "internal/collaboration/GroupRequestTable.h"
#include "internal/collaboration/HeldGroups.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/cache/ManagerContext.h"
#include "internal/model/Visibility.h"
#include "records/Group.h"
#include "threads/Mutex.h"

namespace NIMB {
class GroupOperation;
class GroupServiceNetwork;
}  // namespace NIMB

namespace VTN {

class Container;
class Group;
class GroupEventProtocol;
class GroupInternal;
class GroupInviteInternal;
class Member;

// The session's group manager: every group, membership and role operation becomes one queued
// request whose answer updates the manager's groups and reaches the caller's delegate exactly
// once. The manager takes each call to its row of `GroupRequestTable` and sends it; the answers
// (`GroupAnswers`) come back through `answer` and change the groups in `HeldGroups` (kept by
// id, so answers change the objects callers already hold) and the invitations read from the
// user's inbox (`GroupInbox`).
//
// A request that names a group still being made (as its group, the parent it is made or sent
// under, or the group a search looks below) passes the session's pending queue like an item's:
// held until the creation is answered, then sent under the server's id; answered at once when
// that creation failed or its answer did not name the group.
//
// Threads: requests start on the caller's thread (a refusal is reported there before the call
// returns); answers arrive on operation threads.
//
// Lifetime: the manager owns a shared pointer to itself from its construction (`_self`); the
// hub ends the session with `releaseSelf`, after which no answer, listing or removal reaches
// the manager's state, and every request reports 400 "Client Error" "Session has ended" at once.
// Queued operations and the inbox listing keep the manager alive until they report; groups,
// members, roles and invitations hold it weakly.
//
// Safe for concurrent use. `groupsMutex_` guards every field below it; it is never held while
// a group, the held groups, the inbox, a delegate, the hub or the cache is called.
class GroupManagerInternal : public virtual GroupManager,
                             public virtual ItemEventProtocol,
                             public std::enable_shared_from_this<GroupManagerInternal>,
                             public ManagerContext {
public:
    GroupManagerInternal(std::shared_ptr<Account> account, ChangeManager* changeManager,
                         std::shared_ptr<const CurrentCache> cache, ObjectUpdater* objectUpdater);
    ~GroupManagerInternal() override;

    // Ends the session for the manager and hands over its reference to itself; the manager
    // is destroyed once no queued request or inbox listing holds it. Waits for answers being
    // handled on other threads. The caller drops the result outside its locks.
    std::shared_ptr<GroupManagerInternal> releaseSelf();

    // Temporary group ids: taken from the items' temporary ids (ItemInternal::nextId), so
    // that none equals a group id of the service nor another temporary id of the process.
    static std::uint64_t nextId();
    // The words the service takes: 1 is "public", anything else "private"; application types
    // 0 and 1 are "open", 2 "invite", 3 "review", anything else "closed".
    static std::string visibilityWord(Visibility visibility);
    static std::string applicationWord(int applicationType);

    // The one answer a request gets once the session has ended.
    static void reportEnded(const std::shared_ptr<VTN::GroupEventProtocol>& delegate);
    // Runs `fn(manager)` while the manager lives; otherwise reports the session's end.
    template <class Fn>
    static void reach(const std::weak_ptr<GroupManagerInternal>& manager,
                      const std::shared_ptr<VTN::GroupEventProtocol>& delegate, Fn&& fn) {
        if (auto alive = manager.lock()) {
            fn(*alive);
        } else {
            reportEnded(delegate);
        }
    }

    // GroupManager. The listing is answered from the groups the manager knows: those of the
    // log-in, and those created or joined since (less those removed or left).
    void listGroups(std::shared_ptr<VTN::GroupEventProtocol> delegate) override;
    // `groupId` 0 searches below the tenant's group.
    void searchGroups(GroupFilter filter, std::shared_ptr<VTN::GroupEventProtocol> delegate,
                      std::uint64_t groupId) override;
    std::uint64_t getTenantId() const override;

    // Returns the new group at once under a temporary id; the answer gives it the server's id
    // and folder. Empty once the session has ended.
    std::shared_ptr<Group> createGroup(std::string name, std::string memberAlias,
                                       std::uint64_t parentId,
                                       std::shared_ptr<VTN::GroupEventProtocol> delegate,
                                       Visibility visibility, int applicationType);
    void join(std::uint64_t groupId, std::string alias,
              std::shared_ptr<VTN::GroupEventProtocol> delegate, Visibility groupVisibility,
              Visibility memberVisibility, std::string applicationComment);
    void removeGroup(std::uint64_t groupId, std::uint64_t parentId, std::string name,
                     std::shared_ptr<VTN::GroupEventProtocol> delegate);
    // Refused (400) for a group the manager does not hold.
    void leaveGroup(std::uint64_t groupId, std::string name,
                    std::shared_ptr<VTN::GroupEventProtocol> delegate);
    // Refused (400) for a group the manager does not hold. The new name shows at once; a
    // refusal by the service restores the old one unless the group was renamed again since.
    void rename(std::string newName, std::uint64_t parentId, std::uint64_t groupId,
                std::shared_ptr<VTN::GroupEventProtocol> delegate);
    void listMembers(std::uint64_t groupId, std::shared_ptr<VTN::GroupEventProtocol> delegate);
    void listBannedMembers(std::uint64_t groupId, std::shared_ptr<VTN::GroupEventProtocol> delegate);
    void listRoles(std::uint64_t groupId, std::shared_ptr<VTN::GroupEventProtocol> delegate);
    void createRole(std::uint64_t groupId, std::string name,
                    std::shared_ptr<VTN::GroupEventProtocol> delegate);
    void removeRole(std::uint64_t groupId, std::uint64_t roleId,
                    std::shared_ptr<VTN::GroupEventProtocol> delegate);
    void listRoleMembers(std::uint64_t groupId, std::uint64_t roleId,
                         std::shared_ptr<VTN::GroupEventProtocol> delegate);
    void addRoleMember(std::uint64_t groupId, std::uint64_t roleId, std::uint64_t memberId,
                       std::shared_ptr<VTN::GroupEventProtocol> delegate);
    void removeRoleMember(std::uint64_t groupId, std::uint64_t roleId, std::uint64_t memberId,
                          std::shared_ptr<VTN::GroupEventProtocol> delegate);
    void kickMember(std::uint64_t groupId, std::uint64_t memberId, std::string memberName,
                    std::string reason, std::shared_ptr<VTN::GroupEventProtocol> delegate);
    void banMember(std::uint64_t groupId, std::uint64_t memberId, std::string memberName,
                   std::string reason, std::shared_ptr<VTN::GroupEventProtocol> delegate);
    void unBanMember(std::uint64_t groupId, std::uint64_t memberId, std::string memberName,
                     std::shared_ptr<VTN::GroupEventProtocol> delegate);

    // The group held under the record's id; a group is made (and its folder cached) only for
    // an id not held yet.
    std::shared_ptr<Group> cacheGroupPtr(NIMB::Group record);
    // A group the user belongs to, as the log-in names it: held, listed and listened to.
    void holdMemberGroup(NIMB::Group record);
    // The record of a held group, when the manager holds one with that id.
    bool cachedGroup(std::uint64_t groupId, NIMB::Group* record = nullptr) const;
    // Whether a held group's container carries `containerId` (a group still being made gives
    // its container a temporary id).
    bool holdsContainer(std::uint64_t containerId) const;
    // Whether `temporaryId` is a group this manager is making, or its folder, until the answer
    // to its creation has reached the pending queue (the group takes its server id first).
    bool makes(std::uint64_t temporaryId) const;

    // What the hub sets at log-in.
    std::uint64_t tenantFolderId() const;
    void setTenant(std::uint64_t tenantId, std::uint64_t tenantFolderId);
    // The container the manager reads group invitations from; empty when the user has none.
    std::shared_ptr<Container> inboxContainer() const;
    void setInboxContainer(std::shared_ptr<Container> inbox);

    // Lists the inbox; its invitations arrive in `onQueryLoaded`.
    void queryInbox();
    // The invitations read from the inbox, by the name of the document that carried them.
    std::map<std::string, std::shared_ptr<GroupInviteInternal>> invitations() const;
    // Removes the inbox document when the cache holds it; false when it does not.
    bool removeInboxMessage(std::uint64_t documentId,
                            std::shared_ptr<ItemEventProtocol> delegate);

    // The hub listens for the events of each drive of a group the user belongs to, once while
    // the user belongs to it.
    void listenToGroupDrive(std::uint64_t driveId, std::uint64_t groupId);
    bool listensToDrive(std::uint64_t driveId) const;

    // For tests: the groups being made, the listened drives and the inbox removals waiting,
    // by name.
    std::map<std::string, std::size_t> bookkeepingCounts() const;

    // VTN::ItemEventProtocol: the inbox listing and the inbox removals report here.
    void onQueryLoaded(std::shared_ptr<QueryResult> result) override;
    void onObjectRemoved(std::uint64_t objectId, std::string name) override;
    void onItemError(std::shared_ptr<Item> item, std::int32_t itemType, std::uint32_t code,
                     std::string reason, std::string message) override;

private:
    // The answers apply themselves to the manager's groups and inbox.
    friend class GroupAnswers;
    using Kind = GroupRequestTable::Kind;
    using Tell = GroupAnswers::Tell;

    // Sends the request of `kind`, built from `args`, for `delegate`, through the pending
    // queue; `note`, when given, writes on the request's record what its answer needs besides
    // (the name a rename replaced, say) before the request can be answered. Reports the
    // session's end when it has ended.
    void send(Kind kind, const GroupRequestArgs& args,
              std::shared_ptr<VTN::GroupEventProtocol> delegate,
              const std::function<void(Change&)>& note = {});
    // A request that names only a group and, where it applies, a role in it and a member.
    void sendAbout(Kind kind, std::uint64_t groupId, std::uint64_t roleId,
                   std::uint64_t memberId, std::shared_ptr<VTN::GroupEventProtocol> delegate);
    // A request about one member of a group: a kick, a ban, an unban.
    void sendAboutMember(Kind kind, std::uint64_t groupId, NIMB::Member member,
                         std::string reason, std::shared_ptr<VTN::GroupEventProtocol> delegate);
    // Runs `fn` unless the session has ended, which is then reported to `delegate`.
    template <class Fn>
    bool whileRunning(const std::shared_ptr<VTN::GroupEventProtocol>& delegate, Fn&& fn);
    // Handles one answer: takes the request's record out, drops an answer without one, and
    // ends as every answer does (`AnswerSequence`): `apply(record)` applies it and returns
    // what to tell the caller, which is told once the answer is settled. Nothing thrown leaves.
    void answer(std::uint64_t id, const std::function<Tell(Change&)>& apply);
    // The manager as the delegate of the inbox listing and removals: each keeps it alive
    // until it reports.
    std::shared_ptr<ItemEventProtocol> selfAsItemDelegate();

    // Pins the manager for each call: a delegate may end the session, and with it the
    // manager's own reference, from inside an answer.
    CallbackLink<GroupManagerInternal> link_{
        this, [this] { return std::weak_ptr<void>(weak_from_this()); }};
    std::unique_ptr<NIMB::GroupServiceNetwork> _service;
    HeldGroups held_;
    GroupInbox inbox_;
    // What the operations report to; it lives as long as the manager, which each queued
    // operation keeps alive.
    GroupAnswers answers_;

    mutable NIMB::Mutex groupsMutex_;
    std::shared_ptr<GroupManagerInternal> _self GUARDED_BY(groupsMutex_);
    std::uint64_t _tenantId GUARDED_BY(groupsMutex_) = 0;
    std::uint64_t _tenantFolderId GUARDED_BY(groupsMutex_) = 0;
};

}  // namespace VTN
