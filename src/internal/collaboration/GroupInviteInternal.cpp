/*
 * Turns the acceptance of an invitation into the manager's `join`, reached through a weak pointer
 * so that an invitation kept by the user does not keep the manager alive.
 */
#include "internal/collaboration/GroupInviteInternal.h"

#include "internal/collaboration/GroupManagerInternal.h"

namespace VTN {

GroupInviteInternal::GroupInviteInternal(std::uint64_t groupId, std::uint64_t messageId,
                                         std::string name, std::string message,
                                         ObjectUpdater* objectUpdater,
                                         std::weak_ptr<GroupManagerInternal> manager)
    : groupId_(groupId),
      messageId_(messageId),
      name_(std::move(name)),
      message_(std::move(message)),
      objectUpdater_(objectUpdater),
      manager_(std::move(manager)) {}

void GroupInviteInternal::join(std::string memberAlias, std::string applicationComment,
                               int memberVisibility,
                               std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(manager_, delegate, [&](GroupManagerInternal& manager) {
        // `groupVisibility_` is always 1, which the manager turns into "public". Unlike
        // `GroupInternal::join`, this passes the member's visibility on unchanged even when the
        // comment is empty.
        manager.join(groupId_, std::move(memberAlias), delegate, groupVisibility_,
                     memberVisibility, std::move(applicationComment));
    });
}

// The delegate gets no call, so a caller must not wait for one; the same holds for `reject`.
void GroupInviteInternal::downloadMessage(std::shared_ptr<TransferEventProtocol>) {}

void GroupInviteInternal::reject(std::shared_ptr<GroupEventProtocol>) {}

}  // namespace VTN
