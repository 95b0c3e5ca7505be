#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/model/Member.h"
#include "records/Member.h"

namespace VTN {

class GroupManagerInternal;

// A member of a group as the service listed it. Its requests go to the group manager that made
// it, with the member's own ids and name; once the session has ended they report "Session has
// ended" at once. A kicked or banned member keeps its data: the outcome reaches the delegate.
//
// Immutable after construction: safe for concurrent use.
class MemberInternal : public Member {
public:
    // A member with no data.
    explicit MemberInternal(std::weak_ptr<GroupManagerInternal> manager);
    // Takes over only the other member's id and name.
    MemberInternal(const Member& other, std::weak_ptr<GroupManagerInternal> manager);
    // Takes over id and name, and the ban details only when the record names who banned the
    // member. `groupId` is the group the listing was asked for, 0 for a role's listing.
    MemberInternal(const NIMB::Member& record, std::uint64_t groupId,
                   std::weak_ptr<GroupManagerInternal> manager);

    void kick(std::string comment, std::shared_ptr<GroupEventProtocol> delegate) override;
    void ban(std::string comment, std::shared_ptr<GroupEventProtocol> delegate) override;
    void unBan(std::shared_ptr<GroupEventProtocol> delegate) override;
    std::uint64_t memberId() const override;
    std::string name() const override;
    // The service's member lists say nothing about a member's visibility, so every member
    // answers private (2).
    int visibility() const override;
    std::uint64_t groupId() const override;
    // Exactly one entry: (member id, banned-by id) -> (ban time, reason); a member never banned
    // gives (id, 0) -> (0, "").
    BanInfo getMemberBanInfo() const override;

private:
    NIMB::Member record_;
    std::uint64_t groupId_ = 0;
    std::weak_ptr<GroupManagerInternal> manager_;
};

}  // namespace VTN
