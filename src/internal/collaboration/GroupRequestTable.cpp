/*
 * Turns each kind of group request into two plain functions: one builds the `Change` record kept
 * for the answer, the other sets up the network operation. Both read the same `GroupRequestArgs`,
 * so a caller looks up the row by kind and passes one filled argument object to each. The lambdas
 * capture nothing, because a row stores them as function pointers; whatever a request needs must
 * travel through the arguments. The table is constant and found by position, so row order is part
 * of its contract.
 */
#include "internal/collaboration/GroupRequestTable.h"

#include <iterator>

#include "internal/collaboration/Role.h"
#include "operations/GroupOperation.h"
#include "records/OperationCode.h"

namespace VTN {

namespace {

constexpr std::uint32_t kPending = Change::kPending;

using Args = GroupRequestArgs;
using Op = NIMB::GroupOperation;
namespace Code = NIMB::OperationCode;

// A record that carries only the group the request is about: the listings and the member
// and role requests read their group from it.
Change aboutGroup(Change change, std::uint64_t groupId) {
    // `change` is taken by value, so a row can pass a temporary or its own local and get back the
    // same record with just the group's id overwritten.
    change.group().id = groupId;
    return change;
}

// In the order of `GroupRequestTable::Kind`. Ban and unban record the member first and the
// group second, kick the other way round; nothing reads those two slots back, but the records
// keep the shapes they always had.
const GroupRequestTable::Row kRows[] = {
    // CreateGroup
    {[](const Args& a) { return Change(a.group, a.parentId, 0, Code::Create, kPending); },
     [](Op& op, const Args& a) { op.setupCreate(a.group); }},
    // Join
    {[](const Args& a) { return Change(a.group, a.group.parentId, 0, Code::JoinGroup, kPending); },
     [](Op& op, const Args& a) {
         // The visibility here is the member's own, already in the service's wording; the record
         // above keeps the group's parent from `a.group`, not from `a.parentId`.
         op.setupJoin(a.groupId, a.alias, a.comment, a.memberVisibility);
     }},
    // RemoveGroup
    {[](const Args& a) { return Change(a.group, a.group.parentId, 0, Code::Remove, kPending); },
     [](Op& op, const Args& a) { op.setupRemove(a.groupId, a.parentId); }},
    // LeaveGroup
    {[](const Args& a) { return Change(a.group, 0, 0, Code::LeaveGroup, kPending); },
     [](Op& op, const Args& a) { op.setupLeave(a.groupId); }},
    // Rename
    {[](const Args& a) { return Change(a.group, a.parentId, 0, Code::Rename, kPending); },
     [](Op& op, const Args& a) { op.setupRename(a.groupId, a.parentId, a.name); }},
    // ListMembers
    {[](const Args& a) {
         return aboutGroup(Change(0, a.groupId, Code::ListMembers, kPending), a.groupId);
     },
     [](Op& op, const Args& a) { op.setupListMembers(a.groupId); }},
    // ListBannedMembers
    {[](const Args& a) {
         return aboutGroup(Change(0, a.groupId, Code::ListBannedMembers, kPending), a.groupId);
     },
     [](Op& op, const Args& a) { op.setupListBannedMembers(a.groupId); }},
    // ListRoles: recorded as the group listing is.
    {[](const Args& a) {
         // Since this code is shared with group listings, the operation code alone does not tell a
         // role listing apart.
         return aboutGroup(Change(0, a.groupId, Code::ListGroups, kPending), a.groupId);
     },
     [](Op& op, const Args& a) { op.setupListRoles(a.groupId); }},
    // ListGroups
    {[](const Args&) { return Change(0, 0, Change::kListGroups, kPending); },
     [](Op& op, const Args&) { op.setupListGroups(); }},
    // BanMember
    {[](const Args& a) {
         // The record keeps the whole member, while the operation below is given only the ids and
         // the reason.
         return aboutGroup(Change(a.memberId, a.groupId, Code::BanMember, a.member, kPending),
                           a.groupId);
     },
     [](Op& op, const Args& a) { op.setupBanMember(a.groupId, a.memberId, a.reason); }},
    // UnBanMember
    {[](const Args& a) {
         return aboutGroup(Change(a.memberId, a.groupId, Code::UnbanMember, a.member, kPending),
                           a.groupId);
     },
     [](Op& op, const Args& a) { op.setupUnBanMember(a.groupId, a.memberId); }},
    // KickMember
    {[](const Args& a) {
         return aboutGroup(Change(a.groupId, a.memberId, Code::KickMember, a.member, kPending),
                           a.groupId);
     },
     [](Op& op, const Args& a) { op.setupKickMember(a.groupId, a.memberId, a.reason); }},
    // CreateRole
    {[](const Args& a) {
         // Starts from a default `Change`: unlike the rows above, this one sets no operation code
         // or pending state. The record shares the caller's role object rather than copying it.
         Change change;
         change.role = a.role;
         return aboutGroup(change, a.groupId);
     },
     [](Op& op, const Args& a) { op.setupCreateRole(a.groupId, a.name); }},
    // RemoveRole
    {[](const Args& a) {
         Change change;
         change.roleId = a.roleId;
         return aboutGroup(change, a.groupId);
     },
     [](Op& op, const Args& a) { op.setupRemoveRole(a.groupId, a.roleId); }},
    // AddRoleMember
    {[](const Args& a) { return aboutGroup(Change(), a.groupId); },
     [](Op& op, const Args& a) { op.setupAddRoleMember(a.groupId, a.roleId, a.memberId); }},
    // RemoveRoleMember
    {[](const Args& a) { return aboutGroup(Change(), a.groupId); },
     [](Op& op, const Args& a) { op.setupRemoveRoleMember(a.groupId, a.roleId, a.memberId); }},
    // ListRoleMembers
    {[](const Args& a) { return aboutGroup(Change(), a.groupId); },
     [](Op& op, const Args& a) { op.setupListRoleMembers(a.groupId, a.roleId); }},
    // SearchGroups
    {[](const Args& a) {
         // The search carries its filter in two forms, and the caller must fill both: `filter`
         // stays on the record, `wireFilter` is what gets sent. `groupId` is not read here.
         Change change;
         change.groupFilter() = a.filter;
         change.persistenceOperation(Code::SearchGroups);
         change.persistenceState(kPending);
         return change;
     },
     [](Op& op, const Args& a) { op.setupSearch(a.wireFilter); }},
};

// `SearchGroups` has value 17, so 18 rows are required. This catches a missing or extra row but
// not two swapped ones, and a kind added after `SearchGroups` must take its place here.
static_assert(std::size(kRows) ==
                  static_cast<std::size_t>(GroupRequestTable::Kind::SearchGroups) + 1,
              "one row for each kind of group request");

}  // namespace

// The kind's value is the index: `Rename` is 4 and picks the fifth row. `kind` must be one of the
// named enumerators; the reference stays valid because the table has static storage.
const GroupRequestTable::Row& GroupRequestTable::row(Kind kind) {
    return kRows[static_cast<std::size_t>(kind)];
}

}  // namespace VTN
