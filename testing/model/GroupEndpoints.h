#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LocalService.h"
#include "model/StorageModel.h"

namespace vt::testing {

// Groups with roles, members, bans, invitations and join requests on top of a StorageModel:
// the SOAP actions of the group requests, answered the way the client reads them (a created
// or joined group as a "group" element, roles as "group" elements inside their group, members
// as "user" elements, join requests as "request" elements, a search as an Atom feed).
//
//     auto storage = StorageModel::attach(service);
//     auto groups = GroupEndpoints::attach(service, storage);
//
// Rules: the group's owner administers it (invitations, join requests, roles, kicks, bans,
// renames, removal; 403 for anyone else). A join is taken at once by an "open" group, filed
// for approval by a "review" group (answered "Group request accepted") and refused (403) by
// an "invite" or "closed" group unless the user was invited; banned users are refused too.
// Members are known by the alias they joined with. Every group has the built-in roles
// "Administrators" (role word "admin", holding the owner) and "Members" ("member"); roles
// made with "createRole" are "Custom" ones and are the only ones that can be removed.
//
// A search below a group needs a group that exists: one of these or the caller's tenant's.
// Removing a group removes the groups below it.
//
// Faults are SOAP faults with the HTTP status equal to their code: 404 for an unknown group,
// role, member or request, 403 for a refusal, 409 for something that exists already, 400 for
// a body that cannot be read. Other actions answer "SUCCESS".
//
// The storage model sees the groups too: its log-in answers list the user's groups after the
// tenant's, each group's folder is a container of the model, and an invitation drops a
// categorised document naming the group (keys "group" and "groupname") into the invited
// user's "incoming" container.
//
// Thread safety: safe for concurrent use; `groupsMutex_` guards all state. It is taken before
// the storage model's lock, and the model calls in only outside its own.
class GroupEndpoints {
public:
    struct Member {
        std::uint64_t id = 0;
        std::string alias;
    };
    struct Ban {
        std::uint64_t userId = 0;
        std::string alias;
        std::uint64_t by = 0;
        std::uint64_t date = 0;
        std::string reason;
    };
    struct JoinRequest {
        std::uint64_t userId = 0;
        std::string alias;
        std::string comment;
        std::uint64_t date = 0;
    };
    struct Role {
        std::uint64_t id = 0;
        std::string name;
        std::string role = "Custom";  // "admin", "member" or "Custom"
        std::vector<std::uint64_t> members;
    };
    struct Group {
        std::uint64_t id = 0;
        std::uint64_t parentId = 0;
        std::string name;
        std::uint64_t ownerId = 0;
        std::string ownerAlias;
        std::string visibility = "public";
        std::string application = "open";  // "open", "invite", "review" or "closed"
        std::uint64_t folderId = 0;
        std::uint64_t driveId = 0;
        std::uint64_t memberId = 0;
        std::uint64_t created = 0;
        std::uint64_t updated = 0;
        std::vector<Member> members;  // the owner first
        std::vector<Ban> bans;
        std::vector<std::pair<std::uint64_t, std::string>> invitations;  // user, comment
        std::vector<JoinRequest> requests;
        std::vector<Role> roles;
    };

    static std::shared_ptr<GroupEndpoints> attach(LocalService& service,
                                                  std::shared_ptr<StorageModel> storage);

    GroupEndpoints(const GroupEndpoints&) = delete;
    GroupEndpoints& operator=(const GroupEndpoints&) = delete;

    // Test-facing set-up and inspection. `addGroup` ignores the ids and times given, adds the
    // owner as first member and the built-in roles, and returns the new group's id.
    std::uint64_t addGroup(Group group);
    void addMember(std::uint64_t groupId, Member member);
    void addJoinRequest(std::uint64_t groupId, JoinRequest request);
    void addBan(std::uint64_t groupId, Ban ban);
    // Invites the user as the owner would, the invitation document included.
    void addInvitation(std::uint64_t groupId, std::uint64_t userId, std::string comment);
    // Returns the new role's id; the id given is ignored.
    std::uint64_t addRole(std::uint64_t groupId, Role role);
    std::optional<Group> group(std::uint64_t groupId) const;
    // Whether the group exists here (the tenants' groups are the storage model's).
    bool knows(std::uint64_t groupId) const;

private:
    GroupEndpoints(LocalService& service, std::shared_ptr<StorageModel> storage);

    std::optional<Reply> answer(const RecordedRequest& request);
    // The "group" elements of a log-in answer: the groups `userId` is a member of.
    std::string logInGroups(std::uint64_t userId) const;
    // Puts the invitation into the user's "incoming" container, when the model knows the user.
    void deliverInvitation(const Group& group, std::uint64_t userId);
    Reply dispatch(const std::string& action, std::uint64_t userId, const std::string& body);

    // All below require groupsMutex_.
    std::uint64_t nextId();
    std::uint64_t tick();
    std::uint64_t addGroupLocked(Group group);
    Group* find(std::uint64_t groupId);
    bool isBelow(std::uint64_t groupId, std::uint64_t ancestorId) const;
    std::string groupXml(const Group& group, std::uint64_t userId) const;

    LocalService& service_;
    const std::shared_ptr<StorageModel> storage_;

    mutable std::mutex groupsMutex_;  // guards everything below
    std::uint64_t lastId_ = 9000;
    std::uint64_t clock_ = 1700000000;  // seconds; advances by one per change
    std::map<std::uint64_t, Group> groups_;
};

}  // namespace vt::testing
