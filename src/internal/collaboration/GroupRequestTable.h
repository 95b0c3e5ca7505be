#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/cache/Change.h"
#include "internal/queries/GroupFilter.h"
#include "records/Group.h"
#include "records/GroupFilter.h"
#include "records/Member.h"

namespace NIMB {
class GroupOperation;
}  // namespace NIMB

namespace VTN {

class Role;

// What a group request method hands to its row: every value any request sends or records.
struct GroupRequestArgs {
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

// The group requests, one row each: the record its answer will need (its own id is replaced
// by the operation id when it is stored) and how its operation is set up. The group manager
// states only which row a call takes and fills the arguments.
//
// Immutable: safe for concurrent use.
class GroupRequestTable {
public:
    enum class Kind {
        CreateGroup,
        Join,
        RemoveGroup,
        LeaveGroup,
        Rename,
        ListMembers,
        ListBannedMembers,
        ListRoles,
        ListGroups,
        BanMember,
        UnBanMember,
        KickMember,
        CreateRole,
        RemoveRole,
        AddRoleMember,
        RemoveRoleMember,
        ListRoleMembers,
        SearchGroups,
    };

    struct Row {
        Change (*record)(const GroupRequestArgs&);
        void (*setup)(NIMB::GroupOperation&, const GroupRequestArgs&);
    };

    static const Row& row(Kind kind);
};

}  // namespace VTN
