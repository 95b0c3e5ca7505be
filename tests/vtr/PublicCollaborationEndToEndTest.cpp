// Groups, roles, members, publications and subscriptions through the public handles only,
// two users at the local service. Every asynchronous form is given a counting delegate and
// must report exactly once; every waiting form must return.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fstream>

#include "LocalService.h"
#include "PrivateDirectory.h"
#include "content/ContentStore.h"
#include "internal/model/Container.h"
#include "support/CountingPublicDelegate.h"
#include "support/Latch.h"
#include "support/PublicCollaborationFixture.h"
#include "vtr/Group.h"
#include "vtr/GroupManager.h"
#include "vtr/Publish.h"
#include "vtr/PublishManager.h"
#include "vtr/ShareManager.h"
#include "vtr/Subscribe.h"
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/SubscribeManager.h"

namespace {

using namespace vtr::delegate;
using vtr::Visibility;

// The caller keeps a share of the delegate it passes to a call, so the outcome can still be read
// once the report has come.
template <typename D>
std::shared_ptr<CountingPublicDelegate<D>> counting() {
    return std::make_shared<CountingPublicDelegate<D>>();
}

// Waits for the delegate's report and checks that no second one follows it.
template <typename Delegate>
void expectOneReport(const std::shared_ptr<Delegate>& d) {
    // A failed ASSERT leaves only this helper, not the test that called it: a missing report is
    // recorded as a failure, and the caller's next lines still run.
    ASSERT_TRUE(d->waitForReport());
    EXPECT_EQ(d->reports(), 1);
}

// Gives the first group of exactly this name, or an empty handle when there is none, so callers
// test the result before using it. An empty entry is skipped before its name is asked for.
vtr::Group named(const std::vector<vtr::Group>& groups, const std::string& name) {
    for (const vtr::Group& group : groups) {
        if (group && group.name() == name) return group;
    }
    return vtr::Group(vtr::DefaultCtor{});
}

// Same lookup by id. The empty handle for "not there" converts to false, which lets a listing be
// checked with a plain EXPECT_TRUE.
vtr::Group withId(const std::vector<vtr::Group>& groups, vtr::GroupId id) {
    for (const vtr::Group& group : groups) {
        if (group && group.id() == id) return group;
    }
    return vtr::Group(vtr::DefaultCtor{});
}

// Used in both directions: a handle that tests true shows the user is in the list, an empty one
// shows the user is gone, as after a kick or once a role is taken back.
vtr::Member memberWithId(const std::vector<vtr::Member>& members, vtr::MemberId id) {
    for (const vtr::Member& member : members) {
        if (member.memberId() == id) return member;
    }
    return vtr::Member(vtr::DefaultCtor{});
}

// Keeps the order and the length of the list, so comparing two results also compares their order,
// and an empty handle stands out as "<empty>" in a failure message.
std::vector<std::string> namesOf(const std::vector<vtr::Group>& groups) {
    std::vector<std::string> names;
    for (const vtr::Group& group : groups) names.push_back(group ? group.name() : "<empty>");
    return names;
}

// For state the session changes without a report to wait on (the log-in's own listings).
bool waitUntil(const std::function<bool()>& condition) {
    // The steady clock keeps the limit independent of changes to the system time. The condition is
    // tried before the deadline is looked at, so one that already holds returns true without any
    // sleep.
    const auto deadline = std::chrono::steady_clock::now() + Latch::kGenerousTimeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Adds a search by name to the shared fixture, which supplies the sessions of ann and bob, the
// local service and the ids of the groups and shares used below.
class PublicCollaborationEndToEndTest : public PublicCollaborationTest {
protected:
    // A group as `session` finds it by searching for its name below the tenant.
    vtr::Group found(vtr::Vantrel& session, const std::string& name) {
        // The query can match more groups than the one wanted, so the exact name is picked from
        // the results. Only the first 50 are asked for; a group beyond them would come back as an
        // empty handle.
        const vtr::GroupQueryResult result =
            session.groupManager().searchGroups(vtr::GroupFilter().setQuery(name).setCount(50), 0);
        return named(result.getGroupsSnapshot(), name);
    }
};

TEST_F(PublicCollaborationEndToEndTest, GroupsRolesAndMembersInEveryForm) {
    vtr::GroupManager annGroups = ann().groupManager();
    EXPECT_EQ(annGroups.getTenantId(), tenantGroupId());

    // The log-in's groups, in each form.
    const std::vector<vtr::Group> listed = annGroups.listGroups();
    const vtr::Group walkers = named(listed, "Walkers");
    ASSERT_TRUE(walkers);
    EXPECT_TRUE(walkers.joined());
    EXPECT_EQ(walkers.id(), walkersId());
    EXPECT_EQ(walkers.getVisibility(), Visibility::Public);
    // Compares the handle with the service's own record, so a wrong folder id can't go unnoticed
    // by agreeing with itself.
    EXPECT_EQ(walkers.groupContainer().id(), groups().group(walkersId())->folderId);
    auto listing = counting<ListGroupsDelegate>();
    annGroups.listGroups(listing);
    expectOneReport(listing);
    // Equal name lists mean the same groups in the same order as the waiting form returned.
    EXPECT_EQ(namesOf(listing->success()), namesOf(listed));
    vtr::GroupManager::ListGroupsError listError;
    // What is tested is the optional result, so this says that the call succeeded, not that the
    // list has entries.
    EXPECT_TRUE(annGroups.listGroups(listError));
    EXPECT_TRUE(withId(listed, tenantGroupId())) << "the tenant's group is not listed";

    // Creation below a group ann belongs to: the asynchronous form returns the group at once,
    // and the same group carries the service's id once answered.
    vtr::Group parent = walkers;
    auto creating = counting<CreateGroupDelegate>();
    const vtr::Group crew = parent.createGroup("Crew", "ann", Visibility::Public, creating);
    EXPECT_TRUE(crew);
    expectOneReport(creating);
    ASSERT_TRUE(creating->succeeded()) << creating->error();
    EXPECT_EQ(crew.id(), creating->success().id());
    // The lookup gives null for an id the service doesn't know, hence the assertion before the
    // pointer is followed.
    ASSERT_TRUE(groups().group(crew.id()));
    EXPECT_EQ(groups().group(crew.id())->name, "Crew");
    vtr::Group club = parent.createGroup("Club", "ann", Visibility::Public);
    ASSERT_TRUE(groups().group(club.id()));
    EXPECT_EQ(club.parentId(), walkersId());
    // In the error form a failure comes back as an empty optional with the details in the
    // argument; nothing is thrown, so the details are printed with the assertion.
    vtr::Group::CreateGroupError createError;
    const auto band = parent.createGroup("Band", "ann", Visibility::Private, createError);
    ASSERT_TRUE(band) << createError;

    // Bob finds the club and joins it.
    vtr::Group bobsClub = found(bob(), "Club");
    ASSERT_TRUE(bobsClub);
    auto joining = counting<group::JoinDelegate>();
    bobsClub.join("bobby", Visibility::Private, "hello", joining);
    expectOneReport(joining);
    ASSERT_TRUE(joining->succeeded()) << joining->error();
    EXPECT_TRUE(joining->success().joined());

    // Roles: create, list, give to bob, list its members, take back, remove.
    const vtr::Role editors = club.createRole("editors");
    ASSERT_TRUE(editors);
    EXPECT_EQ(editors.name(), "editors");
    EXPECT_EQ(editors.groupId(), club.id());
    const std::vector<vtr::Role> roles = club.listRoles();
    // Looks for the id instead of checking the size of the list, so other roles of the group don't
    // disturb the test.
    EXPECT_TRUE(std::any_of(roles.begin(), roles.end(),
                            [&](const vtr::Role& r) { return r.id() == editors.id(); }));
    // Ann's handle lists a member who joined through bob's session, which shows that the join
    // reached the service.
    vtr::Member bobby = memberWithId(club.listMembers(), bobId());
    ASSERT_TRUE(bobby);
    EXPECT_EQ(bobby.name(), "bobby");
    EXPECT_EQ(bobby.groupId(), club.id());
    // editors stays const for the later comparisons; this copy is the one that members are added
    // to and taken from.
    vtr::Role role = editors;
    EXPECT_EQ(role.addRoleMember(bobby.memberId()), bobby.memberId());
    EXPECT_TRUE(memberWithId(role.listMembers(), bobId()));
    auto takingBack = counting<RemoveRoleMemberDelegate>();
    role.removeRoleMember(bobby.memberId(), takingBack);
    expectOneReport(takingBack);
    ASSERT_TRUE(takingBack->succeeded()) << takingBack->error();
    EXPECT_EQ(takingBack->success(), bobby.memberId());
    vtr::Role::ListMembersError roleMembersError;
    const auto roleMembers = role.listMembers(roleMembersError);
    // The optional is asserted before value() is read. The role may now have no members at all,
    // and the lookup in an empty list gives the empty member expected here.
    ASSERT_TRUE(roleMembers) << roleMembersError;
    EXPECT_FALSE(memberWithId(roleMembers.value(), bobId()));
    vtr::Group::RemoveRoleError removeRoleError;
    const auto removedRole = club.removeRole(editors.id(), removeRoleError);
    ASSERT_TRUE(removedRole) << removeRoleError;
    EXPECT_EQ(removedRole.value(), editors.id());

    // Kicked, back, banned, listed as banned, unbanned.
    const KickSuccess kicked = bobby.kick("noise");
    EXPECT_EQ(kicked.name, "bobby");
    EXPECT_EQ(kicked.id, bobby.memberId());
    EXPECT_FALSE(memberWithId(club.listMembers(), bobId()));
    // The handle from the first join is used again: being kicked neither spoils it nor bars bob
    // from coming back.
    EXPECT_TRUE(bobsClub.join("bobby", Visibility::Private, "sorry"));
    // Replaces the handle from before the kick with one from the new listing, so the ban applies
    // to the renewed membership.
    bobby = memberWithId(club.listMembers(), bobId());
    ASSERT_TRUE(bobby);
    auto banning = counting<BanDelegate>();
    bobby.ban("spam", banning);
    expectOneReport(banning);
    ASSERT_TRUE(banning->succeeded()) << banning->error();
    auto bannedListing = counting<ListMembersDelegate>();
    club.listBannedMembers(bannedListing);
    expectOneReport(bannedListing);
    ASSERT_TRUE(bannedListing->succeeded()) << bannedListing->error();
    // Exactly one ban is expected, and the assertion guarantees the element read by index below.
    ASSERT_EQ(bannedListing->success().size(), 1u);
    vtr::Member banned = bannedListing->success()[0];
    const vtr::Member::BanInfo info = banned.getMemberBanInfo();
    ASSERT_EQ(info.size(), 1u);
    // Each ban is keyed by a pair, first the banned user and then the one who banned, here bob and
    // ann. The reason is the second part of the value.
    EXPECT_EQ(info.begin()->first, std::make_pair(bobId(), userId()));
    EXPECT_EQ(info.begin()->second.second, "spam");
    vtr::Member::UnBanError unBanError;
    // The ban is lifted through the handle from the list of banned members, not through bobby, so
    // that listing must give handles that can act.
    const auto unbanned = banned.unBan(unBanError);
    ASSERT_TRUE(unbanned) << unBanError;
    EXPECT_EQ(unbanned.value().id, bobId());
    EXPECT_TRUE(club.listBannedMembers().empty());
    vtr::Group::JoinError joinError;
    // This join proves the ban is really lifted. It also makes bob a member again, which his
    // leaving further down depends on.
    ASSERT_TRUE(bobsClub.join("bobby", Visibility::Public, "", joinError)) << joinError;

    // Renamed: the handle and the service both have the new name.
    const group::RenameSuccess renamed = club.rename("Society");
    EXPECT_EQ(renamed.name, "Society");
    EXPECT_EQ(renamed.group.id(), club.id());
    EXPECT_EQ(club.name(), "Society");
    EXPECT_EQ(groups().group(club.id())->name, "Society");

    // A search keeps its filter; a page of it holds the groups of the whole search's order.
    const vtr::GroupQueryResult all =
        annGroups.searchGroups(vtr::GroupFilter().setQuery("e").setCount(50), 0);
    vtr::GroupManager::SearchGroupsError searchError;
    const auto page = annGroups.searchGroups(
        vtr::GroupFilter().setQuery("e").setOffset(1).setCount(2), 0, searchError);
    ASSERT_TRUE(page) << searchError;
    EXPECT_EQ(page.value().filter().getQuery(), "e");
    EXPECT_EQ(page.value().filter().getOffset(), 1u);
    EXPECT_EQ(page.value().filter().getCount(), 2u);
    const std::vector<std::string> allNames = namesOf(all.getGroupsSnapshot());
    // The range taken next ends at begin() + 3, which exists only if the whole search found at
    // least three groups.
    ASSERT_GE(allNames.size(), 3u) << ::testing::PrintToString(allNames);
    // Offset 1 and count 2 skip the first name and take the two after it: from A, B, C, D the page
    // must hold B and C, the half-open range from begin() + 1 to begin() + 3.
    EXPECT_EQ(namesOf(page.value().getGroupsSnapshot()),
              std::vector<std::string>(allNames.begin() + 1, allNames.begin() + 3));
    EXPECT_EQ(page.value().GroupsLoaded(), 2u);
    auto searching = counting<SearchGroupsDelegate>();
    // Searches for the new name and checks for the old id, so the service must find the group
    // under what it is called since the rename.
    annGroups.searchGroups(vtr::GroupFilter().setQuery("Society"), searching, 0);
    expectOneReport(searching);
    ASSERT_TRUE(searching->succeeded()) << searching->error();
    EXPECT_TRUE(searching->success().containsGroup(club.id()));

    // Bob leaves; ann removes both of her groups.
    vtr::Group::LeaveError leaveError;
    // Bob leaves while the club still exists; ann removes it only afterwards.
    const auto left = bobsClub.leave(leaveError);
    ASSERT_TRUE(left) << leaveError;
    EXPECT_EQ(left.value().id, club.id());
    auto removing = counting<group::RemoveDelegate>();
    // crew is const, so a temporary copy makes the request. That copy is destroyed at the end of
    // this statement, perhaps before the answer arrives, and the report must come all the same.
    vtr::Group(crew).remove(removing);
    expectOneReport(removing);
    ASSERT_TRUE(removing->succeeded()) << removing->error();
    EXPECT_EQ(removing->success().id, crew.id());
    EXPECT_EQ(removing->success().name, "Crew");
    const group::RemoveSuccess removed = club.remove();
    EXPECT_EQ(removed.id, club.id());
    // A null record shows that the group is gone from the service and not just from ann's handles.
    EXPECT_FALSE(groups().group(club.id()));
}

// A group that reviews its members files the join for approval: every form reports it as
// a failure with 202, and no form waits for ever.
TEST_F(PublicCollaborationEndToEndTest, AJoinFiledForApprovalFailsWith202InEveryForm) {
    // One group per form: a second request to the same group would be refused as pending.
    for (const char* name : {"Jury", "Panel"}) {
        // Put straight into the service with bob as owner, so ann meets these groups as an
        // outsider and has to ask to join.
        vt::testing::GroupEndpoints::Group group;
        group.parentId = tenantGroupId();
        group.name = name;
        group.ownerId = bobId();
        group.ownerAlias = kBob;
        group.application = "review";
        groups().addGroup(std::move(group));
    }
    // Council isn't made by the loop above; it has to be among the groups the fixture already
    // holds.
    vtr::Group council = found(ann(), "Council");
    vtr::Group jury = found(ann(), "Jury");
    vtr::Group panel = found(ann(), "Panel");
    ASSERT_TRUE(council && jury && panel);

    auto joining = counting<group::JoinDelegate>();
    council.join("ann", Visibility::Public, "let me in", joining);
    expectOneReport(joining);
    // 202 is a success code in HTTP, yet here it must arrive as an error, because ann hasn't
    // become a member.
    ASSERT_FALSE(joining->succeeded());
    EXPECT_EQ(joining->error().error.errorCode, 202u);
    EXPECT_EQ(joining->error().error.reason, "Group request accepted");

    try {
        jury.join("ann", Visibility::Public, "let me in");
        // Records the failure without leaving the test, so the error form is still tried on the
        // third group.
        ADD_FAILURE() << "the join was taken";
    } catch (const group::JoinDelegate::Exception& e) {
        EXPECT_EQ(e.errorInfo.error.errorCode, 202u);
    }

    vtr::Group::JoinError error;
    EXPECT_FALSE(panel.join("ann", Visibility::Public, "let me in", error));
    EXPECT_EQ(error.error.errorCode, 202u);
    EXPECT_EQ(error.error.reason, "Group request accepted");
    // The context names the function by its full signature, and the optional return type tells the
    // error form from the others. The match stops at the opening bracket, so the parameter list
    // isn't compared.
    EXPECT_NE(error.context.find("fnName=vtr::util::Optional<vtr::Group> vtr::Group::join("),
              std::string::npos)
        << error.context;
}

// A waiting form whose request is still on its way when the session ends returns with the
// session's end; after it every form of the handles kept returns at once with the same.
TEST_F(PublicCollaborationEndToEndTest, NoWaitingFormOutlivesTheSession) {
    // All handles are fetched while the session is alive, since they are what the second half of
    // the test works with. at(0) throws if a list is empty, which ends the test at once.
    vtr::Group walkers = named(ann().groupManager().listGroups(), "Walkers");
    ASSERT_TRUE(walkers);
    vtr::Member member = walkers.listMembers().at(0);
    vtr::Role role = walkers.listRoles().at(0);

    // Set up before the thread starts, so that its request is certain to be caught. The member
    // listing above has already been answered and isn't affected.
    auto held = service().hold(vt::testing::RequestMatch::soap("listGroupUsers"));
    // Stays 0 if the call returns normally, which then fails the check for 400. Only the thread
    // writes it, and it is read after join(), so no lock is needed.
    std::uint32_t pendingCode = 0;
    std::thread waiting([&] {
        try {
            walkers.listMembers();
        } catch (const ListMembersDelegate::Exception& e) {
            pendingCode = e.errorInfo.error.errorCode;
        }
    });
    // The session may end only once the request has reached the service; otherwise the test could
    // exercise a call made after the end instead of one still waiting.
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    ann().terminate();
    // Drops the fixture's own session handle too, leaving the group, member and role handles to
    // cope without it.
    ann() = vtr::Vantrel(vtr::DefaultCtor{});
    waiting.join();
    EXPECT_EQ(pendingCode, 400u);
    // The answer is let go only after the waiting call has returned, which proves that the
    // session's end released the caller and not a late answer.
    held->release();

    // Generic because every operation has an error type of its own, while code, reason and message
    // must be the same for all.
    const auto expectEnded = [](const auto& error) {
        EXPECT_EQ(error.error.errorCode, 400u);
        EXPECT_EQ(error.error.reason, "Client Error");
        EXPECT_EQ(error.error.message, "Session has ended");
    };
    vtr::Group::RenameError renameError;
    EXPECT_FALSE(walkers.rename("Strollers", renameError));
    expectEnded(renameError);
    vtr::Member::KickError kickError;
    EXPECT_FALSE(member.kick("", kickError));
    expectEnded(kickError);
    vtr::Role::AddRoleMemberError addError;
    EXPECT_FALSE(role.addRoleMember(bobId(), addError));
    expectEnded(addError);
    EXPECT_THROW(walkers.createGroup("Sub", "ann", Visibility::Public),
                 CreateGroupDelegate::Exception);
    auto creating = counting<CreateGroupDelegate>();
    // With a live session this form returns a usable group at once; here the handle must be empty,
    // and the delegate must still get its one report.
    EXPECT_FALSE(walkers.createGroup("Sub", "ann", Visibility::Public, creating));
    expectOneReport(creating);
    expectEnded(creating->error());
}

TEST_F(PublicCollaborationEndToEndTest, PublicationsAndSubscriptions) {
    // Ann's publications, once her log-in's listing of them has been answered.
    const vtr::PublishManager published = ann().publishManager();
    // The listing belongs to the log-in and gives no report to wait on, so the state is polled
    // until it is filled.
    ASSERT_TRUE(waitUntil([&] { return !published.getPublished().empty(); }));
    const std::vector<vtr::Item> items = published.getPublished();
    ASSERT_EQ(items.size(), 1u);
    // Two ids are in play: the item carries the id of the shared container, the publication that
    // of the share.
    EXPECT_EQ(items[0].id(), tripsId());
    vtr::Publish publication = items[0].getPublished();
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication.getPublishId(), tripsShareId());
    EXPECT_EQ(publication.getTitle(), "Trips");
    EXPECT_EQ(publication.getDescription(), "where we go");
    EXPECT_EQ(publication.getPrivacy(), vtr::PublishVisibility::Public);
    EXPECT_EQ(publication.getSecurity(), vtr::PublishAccess::Read);

    // A title set here is seen by every holder and sent nowhere.
    const std::size_t sent = service().requests().size();
    publication.setTitle("Journeys");
    // Asks the manager afresh instead of reading publication, to see the title through another
    // handle.
    EXPECT_EQ(published.getPublished()[0].getPublished().getTitle(), "Journeys");
    EXPECT_EQ(service().requests().size(), sent);
    EXPECT_EQ(webShares().webShares()[0].name, "Trips");

    // Bob subscribes, in each form; a wrong password is refused.
    vtr::SubscribeManager subscriptions = bob().subscribeManager();
    auto refused = counting<SubscribeDelegate>();
    subscriptions.subscribe(userId(), kUser, tripsShareId(), "Trips", "wrong", "Ann's trips",
                            refused);
    expectOneReport(refused);
    ASSERT_FALSE(refused->succeeded());
    EXPECT_EQ(refused->error().error.errorCode, 403u);
    // The context describes the failed call and must not repeat the password that was tried.
    EXPECT_EQ(refused->error().context.find("wrong"), std::string::npos);

    const std::vector<vtr::Item> subscribed = subscriptions.subscribe(
        userId(), kUser, tripsShareId(), "Trips", kSharePassword, "Ann's trips");
    ASSERT_FALSE(subscribed.empty());
    const vtr::Subscribe subscription = subscribed[0].getSubscribe();
    ASSERT_TRUE(subscription);
    EXPECT_NE(subscription.getSubscribeId(), 0u);
    EXPECT_EQ(subscription.getPublishId(), tripsShareId());
    EXPECT_EQ(subscription.getOwner(), userId());

    vtr::SubscribeManager::SubscribeError again;
    // A second subscription to the same share is refused with 409 even under a different name.
    // Neither this attempt nor the one with the wrong password may leave anything behind, which
    // the counts of 1 below confirm.
    EXPECT_FALSE(subscriptions.subscribe(userId(), kUser, tripsShareId(), "Trips",
                                         kSharePassword, "Twice", again));
    EXPECT_EQ(again.error.errorCode, 409u);

    auto listing = counting<GetSubscriptionsDelegate>();
    subscriptions.getSubscriptions(listing);
    expectOneReport(listing);
    ASSERT_TRUE(listing->succeeded()) << listing->error();
    EXPECT_EQ(listing->success().itemsLoaded(), 1u);
    const vtr::QueryResult mine = subscriptions.getSubscriptions();
    ASSERT_EQ(mine.getItemsSnapshot().size(), 1u);
    EXPECT_TRUE(mine.getItemsSnapshot()[0].getSubscribe());
}

// Looks only at the items already loaded into the result. Empty items are passed over before their
// id is asked for.
bool holds(const vtr::QueryResult& result, std::uint64_t id) {
    const std::vector<vtr::Item> items = result.getItemsSnapshot();
    return std::any_of(items.begin(), items.end(),
                       [id](const vtr::Item& item) { return item && item.id() == id; });
}

// Ann's share of "Trips" is hers to list and bob's to take; share lists count nothing.
TEST_F(PublicCollaborationEndToEndTest, ShareListsOfBothUsers) {
    const vtr::QueryResult mine = ann().shareManager().listMyShares();
    EXPECT_TRUE(holds(mine, tripsId()));
    // The total is 0 although an item is there, so whether a share is listed has to be judged by
    // the items and not by this number.
    EXPECT_EQ(mine.totalCount(), 0u);

    auto available = counting<ListSharesDelegate>();
    bob().shareManager().listAvailableShares(available);
    expectOneReport(available);
    ASSERT_TRUE(available->succeeded()) << available->error();
    EXPECT_TRUE(holds(available->success(), tripsId()));
    vtr::ShareManager::ListSharesError error;
    const auto again = bob().shareManager().listAvailableShares(error);
    ASSERT_TRUE(again) << error;
    EXPECT_TRUE(holds(again.value(), tripsId()));
    // The same listing made by the owner leaves the share out: what ann shares herself isn't
    // offered to her.
    EXPECT_FALSE(holds(ann().shareManager().listAvailableShares(), tripsId()));
}

// A container bob takes from ann's share carries the service's id though this session never
// confirmed it: an upload into it goes at once, and the waiting form returns the object.
TEST_F(PublicCollaborationEndToEndTest, AnUploadIntoASharedContainerGoesAndReturns) {
    // Attached before the upload so that the service has somewhere to put the content; the store
    // is also how the test reads back what arrived.
    const auto store = vt::testing::ContentStore::attach(service(), model().shared_from_this());
    // Starts empty and is filled only if the share is listed, so the assertion after the loop
    // catches a missing one.
    vtr::Container trips(vtr::DefaultCtor{});
    for (const vtr::Item& item : bob().shareManager().listAvailableShares().getItemsSnapshot()) {
        if (item && item.id() == tripsId()) {
            // The item gives its peer as a more general type; the cast yields a null pointer if
            // that peer isn't a container.
            trips = vtr::Container(std::dynamic_pointer_cast<VTN::Container>(item.getVtnPeerPtr()));
        }
    }
    ASSERT_TRUE(trips);
    vt::testing::PrivateDirectory directory("shared-upload");
    const std::string path = directory.file("notes.txt");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the upload reads it.
    std::ofstream(path) << "from bob";

    // Shared with the waiting thread, which is left behind if it never returns.
    struct Waiting {
        Latch returned;
        vtr::Container::UploadError error;
        vtr::util::Optional<vtr::Object> uploaded;
    };
    const auto waiting = std::make_shared<Waiting>();
    // Everything is captured by value because the thread may outlive the test's locals. It is
    // detached since joining an upload that never returns would hang the whole run instead of
    // failing this test.
    std::thread([waiting, trips, path]() mutable {
        waiting->uploaded = trips.upload(path, waiting->error);
        // Counted down last: the result and the error are written before the test is let past its
        // wait and reads them.
        waiting->returned.countDown();
    }).detach();
    ASSERT_TRUE(waiting->returned.wait()) << "the upload into the shared container never reported";
    const auto& uploaded = waiting->uploaded;
    ASSERT_TRUE(uploaded) << waiting->error;
    EXPECT_EQ(uploaded.value().parentId(), tripsId());
    // Compares optionals, so content that never reached the store differs from the expected text
    // and fails the check.
    EXPECT_EQ(store->content(tripsId(), uploaded.value().id()), std::optional<std::string>("from bob"));
}

TEST_F(PublicCollaborationEndToEndTest, AShareListFaultReachesEveryForm) {
    // The fault has to answer three requests, one for each form below, so it must not be used up
    // by the first.
    service().failWith(vt::testing::RequestMatch::soap("listMyShares"),
                       {500, vt::testing::soapFault(500, "Server", "Broken", "no list")});
    vtr::ShareManager shares = ann().shareManager();

    vtr::ShareManager::ListSharesError error;
    EXPECT_FALSE(shares.listMyShares(error));
    // The parts of the fault are sorted into the error: "Broken" becomes the reason and "no list"
    // the message.
    EXPECT_EQ(error.error.errorCode, 500u);
    EXPECT_EQ(error.error.reason, "Broken");
    EXPECT_EQ(error.error.message, "no list");
    EXPECT_THROW(shares.listMyShares(), ListSharesDelegate::Exception);
    auto listing = counting<ListSharesDelegate>();
    shares.listMyShares(listing);
    expectOneReport(listing);
    EXPECT_FALSE(listing->succeeded());
}

}  // namespace
