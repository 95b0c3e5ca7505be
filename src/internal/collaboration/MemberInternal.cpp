/*
 * Copies a listed record or another member into fields that are not written again, and passes
 * kick, ban and unban on to the group manager. The three requests share one path:
 * GroupManagerInternal::reach gets the manager pointer and the delegate, and the lambda makes the
 * matching manager call. The pointer is weak, so a member that a caller keeps does not keep the
 * manager alive.
 */
#include "internal/collaboration/MemberInternal.h"

#include "internal/collaboration/GroupManagerInternal.h"

namespace VTN {

MemberInternal::MemberInternal(std::weak_ptr<GroupManagerInternal> manager)
    : manager_(std::move(manager)) {}

MemberInternal::MemberInternal(const Member& other, std::weak_ptr<GroupManagerInternal> manager)
    : manager_(std::move(manager)) {
    // groupId_ is not taken over and stays 0, so a request from such a copy names group 0 unless a
    // subclass overrides groupId().
    record_.id = other.memberId();
    record_.name = other.name();
}

MemberInternal::MemberInternal(const NIMB::Member& record, std::uint64_t groupId,
                               std::weak_ptr<GroupManagerInternal> manager)
    : groupId_(groupId), manager_(std::move(manager)) {
    record_.id = record.id;
    record_.name = record.name;
    if (record.bannedBy != 0) {
        record_.bannedDate = record.bannedDate;
        record_.bannedBy = record.bannedBy;
        record_.bannedReason = record.bannedReason;
    }
}

// The requests read the member through its own getters, so a subclass that overrides them
// changes what is sent.
void MemberInternal::kick(std::string comment, std::shared_ptr<GroupEventProtocol> delegate) {
    // The lambda refers to this call's parameters and moves the comment out, so it may run only
    // before kick returns, and once.
    GroupManagerInternal::reach(manager_, delegate, [&](GroupManagerInternal& manager) {
        manager.kickMember(groupId(), memberId(), name(), std::move(comment), delegate);
    });
}

void MemberInternal::ban(std::string comment, std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(manager_, delegate, [&](GroupManagerInternal& manager) {
        manager.banMember(groupId(), memberId(), name(), std::move(comment), delegate);
    });
}

void MemberInternal::unBan(std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(manager_, delegate, [&](GroupManagerInternal& manager) {
        manager.unBanMember(groupId(), memberId(), name(), delegate);
    });
}

std::uint64_t MemberInternal::memberId() const { return record_.id; }

std::string MemberInternal::name() const { return record_.name; }

int MemberInternal::visibility() const { return 2; }

std::uint64_t MemberInternal::groupId() const { return groupId_; }

Member::BanInfo MemberInternal::getMemberBanInfo() const {
    // One entry, key pair then value pair: member 7, banned by 3 at time 50 for "spam", gives (7,
    // 3) -> (50, "spam").
    return {{{record_.id, record_.bannedBy}, {record_.bannedDate, record_.bannedReason}}};
}

}  // namespace VTN
