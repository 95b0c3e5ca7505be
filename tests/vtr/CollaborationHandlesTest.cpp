// The group and sharing handles over internal objects the test makes: emptiness, sharing of
// copies, the empty-handle and null-delegate rules, the group filter as a value, and how each
// adapter row turns an internal answer into what the caller receives.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/queries/GroupQueryResultInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/collaboration/PublishInternal.h"
#include "internal/model/PublishManager.h"
#include "internal/model/Subscribe.h"
#include "support/FailingCollaborationPeers.h"
#include "vtr/Group.h"
#include "vtr/GroupManager.h"
#include "vtr/Publish.h"
#include "vtr/PublishManager.h"
#include "vtr/ShareManager.h"
#include "vtr/Subscribe.h"
#include "vtr/SubscribeManager.h"
#include "vtr/detail/GroupAdapters.h"
#include "vtr/detail/WaitingDelegate.h"

namespace {

using vtr::DefaultCtor;

// A named group whose requests answer at once, on the calling thread, as the service would.
class AnsweringGroup : public VTN::Group {
public:
    // The name and id stay fixed for the object's life; even a rename request leaves them as they
    // are.
    AnsweringGroup(std::string name, std::uint64_t id) : name_(std::move(name)), id_(id) {}

    std::string name() const override { return name_; }
    std::uint64_t id() const override { return id_; }
    VTN::Visibility getVisibility() const override { return visibility; }
    std::vector<VTN::Request> requests() const override { return requestList; }

    // Returns `early` at once after answering with `confirmed`, as a group created below
    // this one would be before and after the service named it.
    std::shared_ptr<VTN::Group> createGroup(std::string, std::string,
                                            std::shared_ptr<VTN::GroupEventProtocol> d,
                                            VTN::Visibility) override {
        // The answer is delivered before the return, so a waiting delegate already holds the
        // confirmed group when the caller receives the early one. Both pointers start null, and a
        // test that creates groups sets them first.
        d->onGroupAdded(confirmed);
        return early;
    }
    void leave(std::shared_ptr<VTN::GroupEventProtocol> d) override {
        // The two callbacks take the same pair in opposite orders, name then id here and id then
        // name for a removal. The adapters have to keep them apart.
        d->onMemberLeaveGroup(name_, id_);
    }
    void remove(std::shared_ptr<VTN::GroupEventProtocol> d) override {
        d->onGroupRemoved(id_, name_);
    }
    void rename(std::string newName, std::shared_ptr<VTN::GroupEventProtocol> d) override {
        // Answers with the confirmed group and the name that was asked for, so a test can tell
        // which part of the result came from which argument.
        d->onGroupRenamed(confirmed, newName);
    }
    void listBannedMembers(std::shared_ptr<VTN::GroupEventProtocol> d) override {
        // Passes on the stored members, while listMembers below answers with an empty list
        // whatever is stored. That difference shows which of the two requests a handle really
        // made.
        d->onListBannedMembers(members);
    }
    void listMembers(std::shared_ptr<VTN::GroupEventProtocol> d) override {
        d->onListMembers({});
    }
    void removeRole(std::uint64_t roleId, std::shared_ptr<VTN::GroupEventProtocol> d) override {
        d->onRoleRemoved(roleId);
    }

    // The value 1 is what the handle reads as Public. Tests change this field and the ones below
    // directly, to choose the next answer.
    VTN::Visibility visibility = 1;
    std::vector<VTN::Request> requestList;
    std::shared_ptr<VTN::Group> early;
    std::shared_ptr<VTN::Group> confirmed;
    std::vector<std::shared_ptr<VTN::Member>> members;

private:
    std::string name_;
    std::uint64_t id_;
};

// A member that can be told apart by its id alone, which is enough to check the order of a
// listing.
class NamedMember : public VTN::Member {
public:
    explicit NamedMember(std::uint64_t id) : id_(id) {}
    std::uint64_t memberId() const override { return id_; }

private:
    std::uint64_t id_;
};

// Each handle class: made empty, made over a null pointer where it can be, and asked
// something it needs its internal object for.
struct EmptyCase {
    // The name labels a failure, holds gives the handle's truth value, and use makes a call that
    // needs the internal object. Both functions build a new handle, so neither depends on the
    // other having run.
    const char* name;
    std::function<bool()> holds;
    std::function<void()> use;
};

// The "over null" rows cover handles that can be built from a shared pointer. The managers have no
// such row. A null pointer must behave exactly like DefaultCtor: a false handle that throws when
// it is used.
TEST(CollaborationHandlesTest, EmptyHandlesAreFalseAndRefuseEveryUse) {
    const EmptyCase cases[] = {
        {"Group", [] { return bool(vtr::Group(DefaultCtor{})); },
         [] { vtr::Group(DefaultCtor{}).name(); }},
        {"Group over null", [] { return bool(vtr::Group(std::shared_ptr<VTN::Group>())); },
         [] { vtr::Group(std::shared_ptr<VTN::Group>()).leave(); }},
        {"Role", [] { return bool(vtr::Role(DefaultCtor{})); },
         [] { vtr::Role(DefaultCtor{}).listMembers(); }},
        {"Role over null", [] { return bool(vtr::Role(std::shared_ptr<VTN::Role>())); },
         [] { vtr::Role(std::shared_ptr<VTN::Role>()).id(); }},
        {"Member", [] { return bool(vtr::Member(DefaultCtor{})); },
         [] { vtr::Member(DefaultCtor{}).kick("x"); }},
        {"Member over null", [] { return bool(vtr::Member(std::shared_ptr<VTN::Member>())); },
         [] { vtr::Member(std::shared_ptr<VTN::Member>()).name(); }},
        {"GroupManager", [] { return bool(vtr::GroupManager(DefaultCtor{})); },
         [] { vtr::GroupManager(DefaultCtor{}).listGroups(); }},
        {"GroupQueryResult", [] { return bool(vtr::GroupQueryResult(DefaultCtor{})); },
         [] { vtr::GroupQueryResult(DefaultCtor{}).getGroupsSnapshot(); }},
        {"GroupQueryResult over null",
         [] { return bool(vtr::GroupQueryResult(std::shared_ptr<VTN::GroupQueryResult>())); },
         [] { vtr::GroupQueryResult(std::shared_ptr<VTN::GroupQueryResult>()).totalCount(); }},
        {"ShareManager", [] { return bool(vtr::ShareManager(DefaultCtor{})); },
         [] { vtr::ShareManager(DefaultCtor{}).listMyShares(); }},
        {"PublishManager", [] { return bool(vtr::PublishManager(DefaultCtor{})); },
         [] { vtr::PublishManager(DefaultCtor{}).getPublished(); }},
        {"SubscribeManager", [] { return bool(vtr::SubscribeManager(DefaultCtor{})); },
         [] { vtr::SubscribeManager(DefaultCtor{}).getSubscriptions(); }},
        {"Publish", [] { return bool(vtr::Publish(DefaultCtor{})); },
         [] { vtr::Publish(DefaultCtor{}).setTitle("x"); }},
        {"Publish over null", [] { return bool(vtr::Publish(std::shared_ptr<VTN::Publish>())); },
         [] { vtr::Publish(std::shared_ptr<VTN::Publish>()).getTitle(); }},
        {"Subscribe", [] { return bool(vtr::Subscribe(DefaultCtor{})); },
         [] { vtr::Subscribe(DefaultCtor{}).unSubscribe(); }},
        {"Subscribe over null",
         [] { return bool(vtr::Subscribe(std::shared_ptr<VTN::Subscribe>())); },
         [] { vtr::Subscribe(std::shared_ptr<VTN::Subscribe>()).getOwner(); }},
    };
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.holds());
        // EXPECT_THROW also accepts types derived from std::logic_error, such as
        // std::invalid_argument.
        EXPECT_THROW(c.use(), std::logic_error);
    }
}

TEST(CollaborationHandlesTest, CopiesShareTheInternalObject) {
    auto peer = std::make_shared<AnsweringGroup>("Walkers", 4);
    const vtr::Group group(peer);
    const vtr::Group copy = group;
    EXPECT_TRUE(copy);
    // Comparing addresses shows that the copy leads to the very same object and not to an equal
    // one.
    EXPECT_EQ(&copy.getVtnPeer(), peer.get());

    // The manager handle refers to the object it is given, as the address check below shows, so
    // that object has to outlive the handle and its copies.
    failing::ShareManager shares;
    const vtr::ShareManager manager(shares);
    const vtr::ShareManager managerCopy = manager;
    EXPECT_EQ(&managerCopy.getVtnPeer(), &shares);
}

// A null delegate is refused on the calling thread and nothing reaches the group.
TEST(CollaborationHandlesTest, ANullDelegateIsRefusedBeforeAnythingIsSent) {
    auto peer = std::make_shared<failing::Group>();
    vtr::Group group(peer);
    // A literal nullptr selects the delegate overload, since it cannot bind to the error reference
    // of the returning form.
    EXPECT_THROW(group.leave(nullptr), std::invalid_argument);
    EXPECT_THROW(group.createGroup("a", "b", vtr::Visibility::Public, nullptr),
                 std::invalid_argument);
    EXPECT_THROW(group.removeRole(3, nullptr), std::invalid_argument);
    // The count covers the three refused calls above. A check made after forwarding the request
    // would leave it above zero.
    EXPECT_EQ(peer->requests, 0);

    failing::ShareManager shares;
    EXPECT_THROW(vtr::ShareManager(shares).listAvailableShares(nullptr), std::invalid_argument);
    failing::SubscribeManager subscriptions;
    EXPECT_THROW(vtr::SubscribeManager(subscriptions).subscribe(1, "", 2, "", "", "", nullptr),
                 std::invalid_argument);
}

TEST(CollaborationHandlesTest, GroupGettersReadTheInternalGroup) {
    auto peer = std::make_shared<AnsweringGroup>("Walkers", 4);
    // The values are, in order, the user id, the alias, the comment and the date, as the checks
    // below read them back.
    peer->requestList = {{7, "cy", "please", 1700000000}};
    vtr::Group group(peer);
    EXPECT_EQ(group.name(), "Walkers");
    EXPECT_EQ(group.id(), 4u);
    EXPECT_EQ(group.getVisibility(), vtr::Visibility::Public);
    // Any value but public reads as private.
    peer->visibility = 5;
    // The peer was changed after the handle was made, so this also shows that the handle asks the
    // group again and does not keep the first answer.
    EXPECT_EQ(group.getVisibility(), vtr::Visibility::Private);
    const std::vector<vtr::Request> requests = group.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].userId, 7u);
    EXPECT_EQ(requests[0].alias, "cy");
    EXPECT_EQ(requests[0].comment, "please");
    EXPECT_EQ(requests[0].date, 1700000000u);
}

// The asynchronous creation returns the group as the session holds it at once; the waiting
// forms return the one the answer names.
TEST(CollaborationHandlesTest, CreateGroupReturnsTheEarlyGroupAtOnceAndTheAnsweredOneWhenWaiting) {
    auto parent = std::make_shared<AnsweringGroup>("Walkers", 4);
    // Both groups have the same name and differ in id, 1 for the early one and 900 for the
    // confirmed one, so the id tells which of them a form returned.
    parent->early = std::make_shared<AnsweringGroup>("Team", 1);
    parent->confirmed = std::make_shared<AnsweringGroup>("Team", 900);
    vtr::Group group(parent);

    auto waiting = vtr::detail::WaitingDelegate<vtr::delegate::CreateGroupDelegate>::create();
    const vtr::Group early = group.createGroup("Team", "al", vtr::Visibility::Public, waiting);
    EXPECT_EQ(early.id(), 1u);
    vtr::Group::CreateGroupError error;
    // The answer was given during the call above, so this wait returns at once. It yields 900,
    // although the call itself returned the group with id 1.
    EXPECT_EQ(waiting->waitForRsp(&error).value().id(), 900u);

    EXPECT_EQ(group.createGroup("Team", "al", vtr::Visibility::Public).id(), 900u);
    EXPECT_EQ(group.createGroup("Team", "al", vtr::Visibility::Public, error).value().id(), 900u);
}

// leave reports name then id, remove id then name; rename the group and its new name.
TEST(CollaborationHandlesTest, SuccessRecordsKeepEachCallbacksOrder) {
    auto peer = std::make_shared<AnsweringGroup>("Walkers", 4);
    // A separate object with the same id, so the address check below can tell the answered group
    // from the one that was asked.
    peer->confirmed = std::make_shared<AnsweringGroup>("Ramblers", 4);
    vtr::Group group(peer);

    const vtr::delegate::LeaveSuccess left = group.leave();
    EXPECT_EQ(left.name, "Walkers");
    EXPECT_EQ(left.id, 4u);
    const vtr::delegate::group::RemoveSuccess removed = group.remove();
    EXPECT_EQ(removed.id, 4u);
    EXPECT_EQ(removed.name, "Walkers");
    vtr::Group::RenameError error;
    const auto renamed = group.rename("Ramblers", error);
    ASSERT_TRUE(renamed);
    // The success record has a truth value of its own, apart from that of the Optional around it,
    // so both are checked.
    EXPECT_TRUE(renamed.value());
    EXPECT_EQ(renamed.value().name, "Ramblers");
    EXPECT_EQ(&renamed.value().group.getVtnPeer(), peer->confirmed.get());
    EXPECT_EQ(group.removeRole(31), 31u);
}

// Banned members arrive through the member listing's own success, in the internal order.
TEST(CollaborationHandlesTest, MemberListingsKeepTheInternalOrder) {
    auto peer = std::make_shared<AnsweringGroup>("Walkers", 4);
    // The ids run 3 then 1, so a listing that sorted its members would fail.
    peer->members = {std::make_shared<NamedMember>(3), std::make_shared<NamedMember>(1)};
    vtr::Group group(peer);

    const std::vector<vtr::Member> banned = group.listBannedMembers();
    ASSERT_EQ(banned.size(), 2u);
    EXPECT_EQ(banned[0].memberId(), 3u);
    EXPECT_EQ(banned[1].memberId(), 1u);
    // An empty answer is a success with no members, not an error.
    EXPECT_TRUE(group.listMembers().empty());
}

// The role-member answers carry nothing: each reports the member id its call was given.
TEST(CollaborationHandlesTest, RoleMemberAnswersReportTheMemberIdGiven) {
    auto added = vtr::detail::WaitingDelegate<vtr::delegate::AddRoleMemberDelegate>::create();
    // The adapter is called directly, without a group or a role. The callback has no arguments, so
    // the 12 can only come from the value given to the constructor. The removal below uses 13, so
    // the two results cannot be confused.
    vtr::detail::AddRoleMemberAdapter(added, vtr::util::Context({}, "add"), 12)
        .onRoleMemberAdded();
    // No error is expected, so the place to store one is left out.
    EXPECT_EQ(added->waitForRsp(nullptr).value(), 12u);

    auto removed =
        vtr::detail::WaitingDelegate<vtr::delegate::RemoveRoleMemberDelegate>::create();
    vtr::detail::RemoveRoleMemberAdapter(removed, vtr::util::Context({}, "remove"), 13)
        .onRoleMemberRemoved();
    EXPECT_EQ(removed->waitForRsp(nullptr).value(), 13u);
}

TEST(GroupFilterTest, DefaultsSettersChainAndCopiesAreIndependent) {
    vtr::GroupFilter filter;
    EXPECT_EQ(filter.getOffset(), 0u);
    EXPECT_EQ(filter.getCount(), 0u);
    EXPECT_FALSE(filter.getAscending());
    EXPECT_FALSE(filter.getDeleted());
    EXPECT_EQ(filter.getQuery(), "");

    // Each setter returns the filter itself, as the address check confirms, so the chain changes
    // this object and not a copy.
    vtr::GroupFilter& chained =
        filter.setOffset(10).setCount(25).setQuery("chess").setAscending(true).setDeleted(true);
    EXPECT_EQ(&chained, &filter);
    EXPECT_EQ(filter.getOffset(), 10u);
    EXPECT_EQ(filter.getCount(), 25u);

    vtr::GroupFilter copy = filter;
    // The copy now has query "go" and offset 1, while the original must keep "chess" and 10. Each
    // filter therefore needs an internal filter of its own.
    copy.setQuery("go").setOffset(1);
    EXPECT_EQ(filter.getQuery(), "chess");
    EXPECT_EQ(filter.getOffset(), 10u);
    EXPECT_NE(&copy.getVtnPeer(), &filter.getVtnPeer());

    // Assignment replaces the earlier "go" with "chess". The change to the source that follows
    // must not reach the copy.
    copy = filter;
    EXPECT_EQ(copy.getQuery(), "chess");
    filter.setQuery("draughts");
    EXPECT_EQ(copy.getQuery(), "chess");
}

TEST(GroupFilterTest, AMovedFromFilterStillAnswersWithAnEmptyQuery) {
    vtr::GroupFilter source;
    source.setQuery("chess").setCount(25);
    vtr::GroupFilter moved(std::move(source));
    EXPECT_EQ(moved.getQuery(), "chess");
    EXPECT_EQ(moved.getCount(), 25u);
    // A moved-from filter must still have an internal filter behind it, or this call and the
    // setter below would have nothing to work on.
    EXPECT_EQ(source.getQuery(), "");  // NOLINT(bugprone-use-after-move): still a filter
    source.setQuery("go");
    EXPECT_EQ(source.getQuery(), "go");

    vtr::GroupFilter assigned;
    // Move assignment follows the same rule as move construction: the target takes the query and
    // the source is left with an empty one.
    assigned = std::move(moved);
    EXPECT_EQ(assigned.getQuery(), "chess");
    EXPECT_EQ(moved.getQuery(), "");  // NOLINT(bugprone-use-after-move)
}

TEST(GroupQueryResultTest, SnapshotKeepsSlotsAndTheSearchFilter) {
    VTN::GroupFilter searched;
    searched.setQuery("chess");
    searched.setOffset(5);
    auto internal = std::make_shared<VTN::GroupQueryResultInternal>(searched);
    // One group is placed at position 0 while the total is set to 2, so the second slot has no
    // group. The snapshot keeps that slot as an empty handle, and its size is 2 and not 1.
    internal->addGroups(0, {std::make_shared<AnsweringGroup>("Chess", 8)});
    internal->totalCount(2);
    internal->initGroups();
    const vtr::GroupQueryResult result(internal);

    const std::vector<vtr::Group> groups = result.getGroupsSnapshot();
    ASSERT_EQ(groups.size(), 2u);
    // This number counts the slots of the snapshot, the empty one included.
    EXPECT_EQ(result.GroupsLoaded(), groups.size());
    EXPECT_EQ(groups[0].name(), "Chess");
    EXPECT_FALSE(groups[1]);
    EXPECT_TRUE(result.containsGroup(8));
    // The search for an absent id also has to get past the empty slot.
    EXPECT_FALSE(result.containsGroup(9));
    EXPECT_EQ(result.totalCount(), 2u);
    EXPECT_EQ(result.filter().getQuery(), "chess");
    EXPECT_EQ(result.filter().getOffset(), 5u);

    std::ostringstream printed, expected;
    printed << result;
    // The result as the handle holds it: through its interface, a virtual base.
    expected << static_cast<const void*>(static_cast<VTN::GroupQueryResult*>(internal.get()));
    EXPECT_EQ(printed.str(), expected.str());
}

// Setters change the one publication every holder sees; nothing else is involved.
TEST(PublishTest, SettersAreSeenThroughEveryHandleOfThePublication) {
    // Both handles share this one object, so what is set through the first can be read through the
    // second.
    auto internal = std::make_shared<VTN::PublishInternal>(NIMB::WebShare{}, nullptr);
    vtr::Publish one(internal);
    const vtr::Publish other(internal);
    one.setTitle("Holiday");
    one.setDescription("pictures");
    one.setPassword("pw");
    one.setPrivacy(vtr::PublishVisibility::Invited);
    one.setSecurity(vtr::PublishAccess::Create);
    EXPECT_EQ(other.getTitle(), "Holiday");
    EXPECT_EQ(other.getDescription(), "pictures");
    EXPECT_EQ(other.getPassword(), "pw");
    EXPECT_EQ(other.getPrivacy(), vtr::PublishVisibility::Invited);
    EXPECT_EQ(other.getSecurity(), vtr::PublishAccess::Create);
}

// The three ids all differ, 3 for the subscription, 9 for the publication and 5 for the owner, so
// a getter that read the wrong one would be noticed.
class FixedSubscription : public VTN::Subscribe {
public:
    std::uint64_t getDate() const override { return 1700000000; }
    std::string getTitle() const override { return "Photos"; }
    VTN::PublishAccess getSecurity() const override { return VTN::PublishAccess::Update; }
    VTN::PublishVisibility getPrivacy() const override { return VTN::PublishVisibility::Friends; }
    std::uint64_t getSubscribeId() const override { return 3; }
    std::uint64_t getPublishId() const override { return 9; }
    std::uint64_t getOwner() const override { return 5; }
};

TEST(SubscribeTest, GettersReadTheSubscription) {
    const vtr::Subscribe subscription(std::make_shared<FixedSubscription>());
    EXPECT_TRUE(subscription);
    EXPECT_EQ(subscription.getDate(), 1700000000u);
    EXPECT_EQ(subscription.getTitle(), "Photos");
    // The internal object answers with VTN enumerators and the handle with vtr ones, so this and
    // the next check cover the conversion.
    EXPECT_EQ(subscription.getSecurity(), vtr::PublishAccess::Update);
    EXPECT_EQ(subscription.getPrivacy(), vtr::PublishVisibility::Friends);
    EXPECT_EQ(subscription.getSubscribeId(), 3u);
    EXPECT_EQ(subscription.getPublishId(), 9u);
    EXPECT_EQ(subscription.getOwner(), 5u);
}

// Returns whatever the test has put into items; the list starts empty.
class TwoPublished : public VTN::PublishManager {
public:
    std::vector<std::shared_ptr<VTN::Item>> getPublished() override { return items; }
    std::vector<std::shared_ptr<VTN::Item>> items;
};

TEST(PublishManagerTest, GetPublishedKeepsTheManagersOrder) {
    TwoPublished internal;
    // The ids go in descending order, so a result sorted by id would come out as 20, 21 and fail.
    for (std::uint64_t id : {21u, 20u}) {
        auto object = std::make_shared<VTN::ObjectInternal>(nullptr);
        object->id(id);
        internal.items.push_back(object);
    }
    const std::vector<vtr::Item> published = vtr::PublishManager(internal).getPublished();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0].id(), 21u);
    EXPECT_EQ(published[1].id(), 20u);
}

}  // namespace
