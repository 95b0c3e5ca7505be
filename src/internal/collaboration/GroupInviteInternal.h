#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/model/GroupInvite.h"

namespace VTN {

class GroupManagerInternal;
class ObjectUpdater;
class TransferEventProtocol;

// An invitation to a group, read from a document of the user's inbox. Joining through it asks
// for a public group whatever the group's visibility; once the session has ended the join
// reports "Session has ended" at once.
//
// Immutable after construction: safe for concurrent use.
class GroupInviteInternal : public virtual GroupInvite {
public:
    GroupInviteInternal(std::uint64_t groupId, std::uint64_t messageId, std::string name,
                        std::string message, ObjectUpdater* objectUpdater,
                        std::weak_ptr<GroupManagerInternal> manager);

    void join(std::string memberAlias, std::string applicationComment, int memberVisibility,
              std::shared_ptr<GroupEventProtocol> delegate) override;
    std::string getName() const override { return name_; }
    std::string getMessage() const override { return message_; }
    std::uint64_t getGroupId() const override { return groupId_; }
    // The inbox document that carried the invitation, removed once the invitation is used.
    std::uint64_t messageId() const { return messageId_; }

    // The invitation's text is all there is to it: nothing to download, and declining leaves
    // the document in the inbox.
    void downloadMessage(std::shared_ptr<TransferEventProtocol> delegate);
    void reject(std::shared_ptr<GroupEventProtocol> delegate);

private:
    const std::uint64_t groupId_;
    const std::uint64_t messageId_;
    const std::string name_;
    const std::string message_;
    const int groupVisibility_ = 1;
    ObjectUpdater* const objectUpdater_;  // the session's hub; kept, not used yet
    const std::weak_ptr<GroupManagerInternal> manager_;
};

}  // namespace VTN
