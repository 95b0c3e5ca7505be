/*
 * Declares the requests that can be made about groups, their members, invitations, join requests
 * and roles, as an abstract class without data. Ids and texts go in as arguments, and results come
 * out through the `GroupEventProtocol` handed to each call. Reports such as `onMemberKicked`
 * repeat the request id but name no group or member, so a caller with several requests under way
 * has to tell them apart by that id.
 */
#pragma once

#include <cstdint>
#include <string>

#include "services/GroupEventProtocol.h"

namespace NIMB {

// The group, membership, invitation, join-request and role requests. Every operation sends
// one request for `userId` (whose connection carries it; the id never enters the body) on the
// calling thread and has made its report, if any, to `callback` under `requestId` before it
// returns.
//
// The argument orders are fixed and irregular on purpose (the callback sits before the last
// text in a few operations): callers pass arguments positionally.
//
// Implementations hold no state: safe for concurrent use.
class GroupService {
public:
    // Virtual so that an implementation can be destroyed through a pointer to this class.
    virtual ~GroupService() = default;

    // Success arrives as `onGroupAdded` with the new group in the list. Four of the arguments are
    // strings, so the compiler cannot catch two of them being swapped.
    virtual void create(std::uint64_t userId, std::string name, std::string ownerAlias,
                        std::uint64_t parentId, std::string visibility, std::string application,
                        GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    // `GroupServiceNetwork` sends nothing for this one and reports an empty list, which does not
    // mean that the user has no groups.
    virtual void listGroups(std::uint64_t userId, GroupEventProtocol* callback,
                            std::uint64_t requestId) = 0;
    // Besides success and failure there is a third outcome: a request waiting for approval arrives
    // through `onGroupError` with code 202.
    virtual void joinGroup(std::uint64_t userId, std::uint64_t groupId, std::string alias,
                           std::string comment, std::string visibility,
                           GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    virtual void leaveGroup(std::uint64_t userId, std::uint64_t groupId,
                            GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    // `parentId` is the group that holds `groupId`.
    virtual void remove(std::uint64_t userId, std::uint64_t parentId, std::uint64_t groupId,
                        GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    // The callback sits in the middle, and `count` comes before `offset`; both are plain integers,
    // so a swap compiles.
    virtual void searchGroups(std::uint64_t userId, std::string query, std::uint64_t groupId,
                              GroupEventProtocol* callback, std::string order, bool ascending,
                              bool deleted, std::string filter, std::uint64_t count,
                              std::uint64_t offset, std::uint64_t requestId) = 0;
    // Reports failures only, and takes `comment` after the callback, unlike the two join-request
    // answers below.
    virtual void inviteMember(std::uint64_t userId, std::uint64_t groupId,
                              std::uint64_t invitedUserId, GroupEventProtocol* callback,
                              std::string comment, std::uint64_t requestId) = 0;
    // Reports failures only; a caller must not wait for a success call.
    virtual void acceptJoinRequest(std::uint64_t userId, std::uint64_t groupId,
                                   std::uint64_t requestingUserId, std::string comment,
                                   GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    virtual void rejectJoinRequest(std::uint64_t userId, std::uint64_t groupId,
                                   std::uint64_t requestingUserId, std::string comment,
                                   GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    // Success brings no list, since `GroupEventProtocol` has no call that takes join requests.
    virtual void listJoinRequests(std::uint64_t userId, std::uint64_t groupId,
                                  GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    virtual void listInvites(std::uint64_t userId, std::uint64_t groupId,
                             GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    // `parentId` is the group that holds `groupId`.
    virtual void rename(std::uint64_t userId, std::uint64_t parentId, std::uint64_t groupId,
                        std::string newName, GroupEventProtocol* callback,
                        std::uint64_t requestId) = 0;
    virtual void listMembers(std::uint64_t userId, std::uint64_t groupId,
                             GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    virtual void listRoles(std::uint64_t userId, std::uint64_t groupId,
                           GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    // The id that `onRoleCreated` delivers is the `roleId` the other role operations expect.
    virtual void createRole(std::uint64_t userId, std::uint64_t groupId, std::string roleName,
                            GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    // The role comes before the member, here and in `removeRoleMember`.
    virtual void addRoleMember(std::uint64_t userId, std::uint64_t groupId, std::uint64_t roleId,
                               std::uint64_t memberId, GroupEventProtocol* callback,
                               std::uint64_t requestId) = 0;
    virtual void listRoleMembers(std::uint64_t userId, std::uint64_t groupId,
                                 std::uint64_t roleId, GroupEventProtocol* callback,
                                 std::uint64_t requestId) = 0;
    virtual void removeRoleMember(std::uint64_t userId, std::uint64_t groupId,
                                  std::uint64_t roleId, std::uint64_t memberId,
                                  GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    virtual void removeRole(std::uint64_t userId, std::uint64_t groupId, std::uint64_t roleId,
                            GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    // `reason` follows the callback, here and in `banMember`, whereas `unBanMember` takes none.
    virtual void kickMember(std::uint64_t userId, std::uint64_t groupId, std::uint64_t memberId,
                            GroupEventProtocol* callback, std::string reason,
                            std::uint64_t requestId) = 0;
    virtual void banMember(std::uint64_t userId, std::uint64_t groupId, std::uint64_t memberId,
                           GroupEventProtocol* callback, std::string reason,
                           std::uint64_t requestId) = 0;
    virtual void unBanMember(std::uint64_t userId, std::uint64_t groupId, std::uint64_t memberId,
                             GroupEventProtocol* callback, std::uint64_t requestId) = 0;
    // The resulting `onListBannedMembers` carries no state, unlike `onListMembers`.
    virtual void listBannedMembers(std::uint64_t userId, std::uint64_t groupId,
                                   GroupEventProtocol* callback, std::uint64_t requestId) = 0;
};

}  // namespace NIMB
