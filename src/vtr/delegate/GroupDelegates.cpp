/*
 * Defines the destructors of the group and role delegates out of line, so each has its one
 * definition here. A new delegate whose header merely declares its destructor needs a line as
 * well, or its users fail to link.
 */
#include "vtr/delegate/GroupDelegates.h"

namespace vtr::delegate {

CreateGroupDelegate::~CreateGroupDelegate() = default;
LeaveDelegate::~LeaveDelegate() = default;
ListMembersDelegate::~ListMembersDelegate() = default;
ListRolesDelegate::~ListRolesDelegate() = default;
CreateRoleDelegate::~CreateRoleDelegate() = default;
RemoveRoleDelegate::~RemoveRoleDelegate() = default;
AddRoleMemberDelegate::~AddRoleMemberDelegate() = default;
RemoveRoleMemberDelegate::~RemoveRoleMemberDelegate() = default;
ListGroupsDelegate::~ListGroupsDelegate() = default;
SearchGroupsDelegate::~SearchGroupsDelegate() = default;
KickDelegate::~KickDelegate() = default;
BanDelegate::~BanDelegate() = default;
UnBanDelegate::~UnBanDelegate() = default;
// The qualifier separates these from the container and object delegates of the same name.
group::JoinDelegate::~JoinDelegate() = default;
group::RenameDelegate::~RenameDelegate() = default;
group::RemoveDelegate::~RemoveDelegate() = default;

}  // namespace vtr::delegate
