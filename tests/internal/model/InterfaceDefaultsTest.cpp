// The internal interfaces of groups, sharing, publishing and subscribing can each stand by
// themselves: a bare object answers 0 or empty and its requests do nothing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/model/Group.h"
#include "internal/model/GroupEventProtocol.h"
#include "internal/model/GroupInvite.h"
#include "internal/collaboration/GroupManager.h"
#include "internal/model/Member.h"
#include "internal/model/Publish.h"
#include "internal/model/PublishEventProtocol.h"
#include "internal/model/PublishManager.h"
#include "internal/model/ShareEventProtocol.h"
#include "internal/model/ShareManager.h"
#include "internal/model/Subscribe.h"
#include "internal/model/SubscribeEventProtocol.h"
#include "internal/model/SubscribeManager.h"

namespace {

// Records what reaches it: only the error and one success are overridden.
class CreateOnlyDelegate : public VTN::GroupEventProtocol {
public:
    // One entry per overridden callback, in the order they arrive, so a test can compare the whole
    // history at once.
    std::vector<std::string> calls;

    void onGroupAdded(std::shared_ptr<VTN::Group>) override { calls.push_back("added"); }
    void onGroupError(std::uint32_t code, std::string reason, std::string message) override {
        // The three values are joined by single spaces: 400, "Client Error" and "refused" become
        // "error 400 Client Error refused".
        calls.push_back("error " + std::to_string(code) + " " + reason + " " + message);
    }
};

class SilentSubscribeDelegate : public VTN::SubscribeEventProtocol {
public:
    // Counts errors alone. A success callback runs the interface's own body and leaves no trace
    // here, so a count of 0 says that no error came and nothing about successes.
    int errors = 0;
    void onSubscribeError(std::int32_t, std::uint32_t, std::string, std::string) override {
        ++errors;
    }
};

TEST(InterfaceDefaults, BareObjectsAnswerZeroOrEmptyAndTheirRequestsDoNothing) {
    // The same delegate goes into the group, member, invite and group manager requests below, so
    // one look at its calls afterwards covers them together.
    auto delegate = std::make_shared<CreateOnlyDelegate>();

    VTN::Group group;
    EXPECT_EQ(group.name(), "");
    EXPECT_EQ(group.id(), 0u);
    EXPECT_EQ(group.parentId(), 0u);
    EXPECT_EQ(group.groupContainer(), nullptr);
    EXPECT_EQ(group.getVisibility(), 0);
    EXPECT_FALSE(group.joined());
    EXPECT_TRUE(group.requests().empty());
    // Creating a group has two ways to answer, the returned pointer and the delegate. The pointer
    // is checked here, the delegate after the last group request.
    EXPECT_EQ(group.createGroup("child", "alias", delegate, 1), nullptr);
    group.join("alias", delegate, 1, "comment");
    group.leave(delegate);
    group.remove(delegate);
    group.rename("new", delegate);
    group.listMembers(delegate);
    group.listBannedMembers(delegate);
    group.listRoles(delegate);
    group.createRole("role", delegate);
    group.removeRole(7, delegate);

    VTN::Member member;
    member.kick("why", delegate);
    member.ban("why", delegate);
    member.unBan(delegate);
    EXPECT_EQ(member.memberId(), 0u);
    EXPECT_EQ(member.name(), "");
    EXPECT_EQ(member.visibility(), 0);
    EXPECT_EQ(member.groupId(), 0u);
    EXPECT_TRUE(member.getMemberBanInfo().empty());

    VTN::GroupInvite invite;
    invite.join("alias", "comment", 1, delegate);
    EXPECT_EQ(invite.getName(), "");
    EXPECT_EQ(invite.getMessage(), "");
    EXPECT_EQ(invite.getGroupId(), 0u);

    VTN::GroupManager groups;
    groups.listGroups(delegate);
    groups.searchGroups(VTN::GroupFilter(), delegate, 3);
    EXPECT_EQ(groups.getTenantId(), 0u);

    // Has to stay below the last request that takes this delegate: a call added further down would
    // not be covered by it.
    EXPECT_TRUE(delegate->calls.empty());

    VTN::ShareManager shares;
    // The plain protocol serves as the delegate, which also requires that it can be constructed
    // without overriding anything. It records nothing, so these two lines check just that the
    // requests return.
    shares.listAvailableShares(std::make_shared<VTN::ShareEventProtocol>());
    shares.listMyShares(std::make_shared<VTN::ShareEventProtocol>());

    VTN::PublishManager publishing;
    EXPECT_TRUE(publishing.getPublished().empty());

    VTN::Publish publication;
    // The texts set here are non-empty, so the empty answers below show that a bare object drops
    // what it is given; setting empty texts would prove nothing.
    publication.setTitle("title");
    publication.setPrivacy(VTN::PublishVisibility::Friends);
    publication.setSecurity(VTN::PublishAccess::Update);
    publication.setPassword("secret");
    publication.setDescription("text");
    publication.invite();
    publication.block();
    publication.getSubscribers();
    publication.getQRCode();
    EXPECT_EQ(publication.getTitle(), "");
    // The cast compares the raw number, so the check holds without an enumerator that stands for
    // 0.
    EXPECT_EQ(static_cast<std::uint32_t>(publication.getPrivacy()), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(publication.getSecurity()), 0u);
    EXPECT_EQ(publication.getPassword(), "");
    EXPECT_EQ(publication.getDescription(), "");
    EXPECT_EQ(publication.getPublishId(), 0u);

    auto subscriber = std::make_shared<SilentSubscribeDelegate>();
    VTN::SubscribeManager subscribing;
    subscribing.getSubscriptions(subscriber);
    subscribing.subscribe(1, "owner", 2, "share", "secret", "name", subscriber);
    subscribing.unsubscribe(3, subscriber);
    EXPECT_EQ(subscriber->errors, 0);

    VTN::Subscribe subscription;
    subscription.unsubscribe();
    EXPECT_EQ(subscription.getDate(), 0u);
    EXPECT_EQ(subscription.getTitle(), "");
    EXPECT_EQ(subscription.getDescription(), "");
    EXPECT_EQ(subscription.getPassword(), "");
    EXPECT_EQ(static_cast<std::uint32_t>(subscription.getSecurity()), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(subscription.getPrivacy()), 0u);
    EXPECT_EQ(subscription.getSubscribeId(), 0u);
    EXPECT_EQ(subscription.getPublishId(), 0u);
    EXPECT_EQ(subscription.getOwner(), 0u);
}

// A delegate that overrides one success and the error hears those two and nothing else, when
// every callback is made through the interface.
TEST(InterfaceDefaults, DelegateHearsOnlyWhatItOverrides) {
    auto delegate = std::make_shared<CreateOnlyDelegate>();
    // Both pointers share one object: calls go through the interface type, so virtual dispatch
    // picks the override or the default body, and the outcome is read through the concrete type.
    std::shared_ptr<VTN::GroupEventProtocol> callback = delegate;
    auto group = std::make_shared<VTN::Group>();

    // Null pointers and empty lists are among the arguments, so a default body that dereferenced
    // its argument would fail here.
    callback->onGroupSearchLoaded(nullptr);
    callback->onListGroups({group});
    callback->onGroupRemoved(1, "g");
    callback->onGroupRenamed(group, "h");
    callback->onListMembers({});
    callback->onMemberLeaveGroup("g", 1);
    callback->onMemberJoinGroup(group);
    callback->onMemberKicked("m", 2);
    callback->onMemberBanned("m", 2);
    callback->onMemberUnBanned("m", 2);
    callback->onListBannedMembers({});
    callback->onListRoles({});
    callback->onRoleCreated(nullptr);
    callback->onRoleRemoved(3);
    callback->onListRoleMembers({});
    callback->onRoleMemberAdded();
    callback->onRoleMemberRemoved();
    EXPECT_TRUE(delegate->calls.empty());

    // Comes after the check for an empty record, so the two entries compared below can stem from
    // these two calls alone.
    callback->onGroupAdded(group);
    callback->onGroupError(400, "Client Error", "refused");
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"added", "error 400 Client Error refused"}));
}

}  // namespace
