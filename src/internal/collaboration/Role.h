#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "threads/Mutex.h"

namespace VTN {

class GroupEventProtocol;
class GroupManagerInternal;
class Member;

// One role inside a group, as a role listing or a role creation gave it. Its requests go to
// the group manager that made it; once the session has ended they report "Session has ended"
// at once.
//
// Safe for concurrent use: the id is given once the service confirms a new role, under
// `roleMutex_`; the rest is fixed at construction.
class Role {
public:
    Role(std::string name, std::uint64_t id, std::uint64_t groupId,
         std::weak_ptr<GroupManagerInternal> manager);

    std::string name() const { return name_; }
    std::uint64_t id() const;
    // The id the service gave a role created on the client.
    void id(std::uint64_t value);
    std::uint64_t groupId() const { return groupId_; }
    // The service lists a role's members on request only (`listMembers`), so this stays empty.
    std::vector<std::shared_ptr<Member>> members() const { return members_; }

    void listMembers(std::shared_ptr<GroupEventProtocol> delegate);
    void addMember(std::uint64_t memberId, std::shared_ptr<GroupEventProtocol> delegate);
    void removeMember(std::uint64_t memberId, std::shared_ptr<GroupEventProtocol> delegate);

private:
    const std::string name_;
    mutable NIMB::Mutex roleMutex_;
    std::uint64_t id_ GUARDED_BY(roleMutex_);
    const std::uint64_t groupId_;
    const std::vector<std::shared_ptr<Member>> members_;
    const std::weak_ptr<GroupManagerInternal> manager_;
};

}  // namespace VTN
