#pragma once

#include <cstdint>
#include <string>

#include "services/GroupService.h"

namespace NIMB {

// The group requests as SOAP actions posted to "/v1/". Each request ends in at most one report
// on its callback: its success call, or onGroupError with the operation code of the request's
// own table (which for several requests is not the code of the operation that sent it), state
// 3, and:
//   - the transport gave up: code 0 and two empty texts;
//   - a SOAP fault: its code, description and detail;
//   - any status outside 2xx without a fault: the status, "HTTP status <n>" and the body;
//   - a reply its reader cannot take: the status, the reader's complaint; never sent again.
//
// Six requests have no success call in GroupEventProtocol and report only their failures:
// inviteMember, acceptJoinRequest, rejectJoinRequest, listJoinRequests, listInvites and
// listContactRoles. A join that the service files for approval ("Group request accepted")
// is not a membership yet: it reports onGroupError with operation 23 and code 202, the
// service's text as description, so the caller learns the request is pending.
//
// Stateless; safe for concurrent use.
class GroupServiceNetwork : public GroupService {
public:
    ~GroupServiceNetwork() override = default;

    void create(std::uint64_t userId, std::string name, std::string ownerAlias,
                std::uint64_t parentId, std::string visibility, std::string application,
                GroupEventProtocol* callback, std::uint64_t requestId) override;
    // Sends nothing: reports an empty list at once.
    void listGroups(std::uint64_t userId, GroupEventProtocol* callback,
                    std::uint64_t requestId) override;
    void joinGroup(std::uint64_t userId, std::uint64_t groupId, std::string alias,
                   std::string comment, std::string visibility, GroupEventProtocol* callback,
                   std::uint64_t requestId) override;
    void leaveGroup(std::uint64_t userId, std::uint64_t groupId, GroupEventProtocol* callback,
                    std::uint64_t requestId) override;
    void remove(std::uint64_t userId, std::uint64_t parentId, std::uint64_t groupId,
                GroupEventProtocol* callback, std::uint64_t requestId) override;
    // Ascending and deleted go out as "1" or "0"; an empty `filter` sends no filter element.
    void searchGroups(std::uint64_t userId, std::string query, std::uint64_t groupId,
                      GroupEventProtocol* callback, std::string order, bool ascending,
                      bool deleted, std::string filter, std::uint64_t count,
                      std::uint64_t offset, std::uint64_t requestId) override;
    void inviteMember(std::uint64_t userId, std::uint64_t groupId, std::uint64_t invitedUserId,
                      GroupEventProtocol* callback, std::string comment,
                      std::uint64_t requestId) override;
    void acceptJoinRequest(std::uint64_t userId, std::uint64_t groupId,
                           std::uint64_t requestingUserId, std::string comment,
                           GroupEventProtocol* callback, std::uint64_t requestId) override;
    void rejectJoinRequest(std::uint64_t userId, std::uint64_t groupId,
                           std::uint64_t requestingUserId, std::string comment,
                           GroupEventProtocol* callback, std::uint64_t requestId) override;
    void listJoinRequests(std::uint64_t userId, std::uint64_t groupId,
                          GroupEventProtocol* callback, std::uint64_t requestId) override;
    void listInvites(std::uint64_t userId, std::uint64_t groupId, GroupEventProtocol* callback,
                     std::uint64_t requestId) override;
    void rename(std::uint64_t userId, std::uint64_t parentId, std::uint64_t groupId,
                std::string newName, GroupEventProtocol* callback,
                std::uint64_t requestId) override;
    void listMembers(std::uint64_t userId, std::uint64_t groupId, GroupEventProtocol* callback,
                     std::uint64_t requestId) override;
    // Reports each role under its id: its name for a "Custom" role, else its role word.
    void listRoles(std::uint64_t userId, std::uint64_t groupId, GroupEventProtocol* callback,
                   std::uint64_t requestId) override;
    // A reply naming no role is an error, never role 0.
    void createRole(std::uint64_t userId, std::uint64_t groupId, std::string roleName,
                    GroupEventProtocol* callback, std::uint64_t requestId) override;
    void addRoleMember(std::uint64_t userId, std::uint64_t groupId, std::uint64_t roleId,
                       std::uint64_t memberId, GroupEventProtocol* callback,
                       std::uint64_t requestId) override;
    void listRoleMembers(std::uint64_t userId, std::uint64_t groupId, std::uint64_t roleId,
                         GroupEventProtocol* callback, std::uint64_t requestId) override;
    void removeRoleMember(std::uint64_t userId, std::uint64_t groupId, std::uint64_t roleId,
                          std::uint64_t memberId, GroupEventProtocol* callback,
                          std::uint64_t requestId) override;
    void removeRole(std::uint64_t userId, std::uint64_t groupId, std::uint64_t roleId,
                    GroupEventProtocol* callback, std::uint64_t requestId) override;
    void kickMember(std::uint64_t userId, std::uint64_t groupId, std::uint64_t memberId,
                    GroupEventProtocol* callback, std::string reason,
                    std::uint64_t requestId) override;
    void banMember(std::uint64_t userId, std::uint64_t groupId, std::uint64_t memberId,
                   GroupEventProtocol* callback, std::string reason,
                   std::uint64_t requestId) override;
    void unBanMember(std::uint64_t userId, std::uint64_t groupId, std::uint64_t memberId,
                     GroupEventProtocol* callback, std::uint64_t requestId) override;
    void listBannedMembers(std::uint64_t userId, std::uint64_t groupId,
                           GroupEventProtocol* callback, std::uint64_t requestId) override;

    // Not part of GroupService; reports only its failures.
    void listContactRoles(std::uint64_t userId, std::uint64_t groupId,
                          GroupEventProtocol* callback, std::uint64_t requestId);

private:
    void createCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                        EventProtocol* delegate);
    void joinGroupCallback(std::uint64_t requestId, bool ok, std::string body,
                           unsigned int status, EventProtocol* delegate);
    void leaveGroupCallback(std::uint64_t requestId, bool ok, std::string body,
                            unsigned int status, EventProtocol* delegate);
    void removeCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                        EventProtocol* delegate);
    void searchGroupsCallback(std::uint64_t requestId, bool ok, std::string body,
                              unsigned int status, EventProtocol* delegate);
    void inviteMemberCallback(std::uint64_t requestId, bool ok, std::string body,
                              unsigned int status, EventProtocol* delegate);
    void acceptJoinRequestCallback(std::uint64_t requestId, bool ok, std::string body,
                                   unsigned int status, EventProtocol* delegate);
    void rejectJoinRequestCallback(std::uint64_t requestId, bool ok, std::string body,
                                   unsigned int status, EventProtocol* delegate);
    void listJoinRequestsCallback(std::uint64_t requestId, bool ok, std::string body,
                                  unsigned int status, EventProtocol* delegate);
    void listInvitesCallback(std::uint64_t requestId, bool ok, std::string body,
                             unsigned int status, EventProtocol* delegate);
    void renameCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                        EventProtocol* delegate);
    void listMembersCallback(std::uint64_t requestId, bool ok, std::string body,
                             unsigned int status, EventProtocol* delegate);
    void listRolesCallback(std::uint64_t requestId, bool ok, std::string body,
                           unsigned int status, EventProtocol* delegate);
    void createRoleCallback(std::uint64_t requestId, bool ok, std::string body,
                            unsigned int status, EventProtocol* delegate);
    void addRoleMemberCallback(std::uint64_t requestId, bool ok, std::string body,
                               unsigned int status, EventProtocol* delegate);
    void listRoleMembersCallback(std::uint64_t requestId, bool ok, std::string body,
                                 unsigned int status, EventProtocol* delegate);
    void removeRoleMemberCallback(std::uint64_t requestId, bool ok, std::string body,
                                  unsigned int status, EventProtocol* delegate);
    void removeRoleCallback(std::uint64_t requestId, bool ok, std::string body,
                            unsigned int status, EventProtocol* delegate);
    void kickMemberCallback(std::uint64_t requestId, bool ok, std::string body,
                            unsigned int status, EventProtocol* delegate);
    void banMemberCallback(std::uint64_t requestId, bool ok, std::string body,
                           unsigned int status, EventProtocol* delegate);
    void unBanMemberCallback(std::uint64_t requestId, bool ok, std::string body,
                             unsigned int status, EventProtocol* delegate);
    void listBannedMembersCallback(std::uint64_t requestId, bool ok, std::string body,
                                   unsigned int status, EventProtocol* delegate);
    void listContactRolesCallback(std::uint64_t requestId, bool ok, std::string body,
                                  unsigned int status, EventProtocol* delegate);
};

}  // namespace NIMB
