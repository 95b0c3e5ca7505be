#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "Network/RequestManager.h"
#include "model/GroupEndpoints.h"
#include "services/GroupServiceNetwork.h"
#include "support/RecordingCollaborationEvents.h"
#include "support/StorageServiceFixture.h"

namespace {

using NIMB::GroupServiceNetwork;
using vt::testing::GroupEndpoints;
using vt::testing::Reply;
using vt::testing::RequestMatch;

// Passed with the requests and expected back as the first number of a report, which is the 7
// written out in the report texts below.
constexpr std::uint64_t kRequest = 7;
// The expected bodies spell these ids out as 4242, 4343 and 4444, so a change here has to be made
// in those texts too.
constexpr std::uint64_t kBob = 4242;
constexpr std::uint64_t kCarl = 4343;
constexpr std::uint64_t kDan = 4444;

// The recorder, keeping the last role map for the tests that look inside it.
class GroupEvents : public RecordingGroupEvents {
public:
    // The log text gives only the number of roles, so a test that compares ids and names needs the
    // map itself.
    std::unordered_map<std::uint64_t, std::string> roles;

    void onListRoles(std::uint64_t r, std::uint32_t s,
                     std::unordered_map<std::uint64_t, std::string> listed) override {
        // The base class must see the map first; after the move below there would be nothing left
        // to log.
        RecordingGroupEvents::onListRoles(r, s, listed);
        roles = std::move(listed);
    }
};

// What SetUp seeds. Ann owns "Climbers" (open; Bob is a member and holds the custom role
// "Belayers", Carl asks to join, Dan is banned) and its sub-group "Sub". Bob owns
// "Reviewers" (joins need approval), "Outdoor club" (Ann is a member) and "Boulderers".
struct Ids {
    // The ids are 0 until SetUp fills them. The table rows receive this struct when they run,
    // since they are built long before a group exists.
    std::uint64_t user = 0;
    std::uint64_t climbers = 0;
    std::uint64_t sub = 0;
    std::uint64_t reviewers = 0;
    std::uint64_t outdoor = 0;
    std::uint64_t boulderers = 0;
    std::uint64_t adminRole = 0;
    std::uint64_t membersRole = 0;
    std::uint64_t customRole = 0;
    // The Climbers id as text, ready to be joined into an expected body.
    std::string c() const { return std::to_string(climbers); }
};

std::string n(std::uint64_t value) { return std::to_string(value); }

GroupEndpoints::Group groupOf(const std::string& name, std::uint64_t owner,
                              const std::string& application, std::uint64_t parent = 0) {
    GroupEndpoints::Group group;
    group.name = name;
    group.ownerId = owner;
    // The alias follows from the owner: "bobby" for Bob, and "annie" for any other id, which in
    // SetUp is the signed-in user.
    group.ownerAlias = owner == kBob ? "bobby" : "annie";
    group.application = application;
    // A parent of 0 leaves the group at the top level; of the seeded groups only Sub is given
    // another value.
    group.parentId = parent;
    return group;
}

class GroupServiceNetworkTest : public StorageServiceTest {
protected:
    void SetUp() override {
        StorageServiceTest::SetUp();
        signIn();
        // The endpoints share ownership of the model. shared_from_this requires that a shared_ptr
        // already holds the model, so this has to follow the base SetUp.
        endpoints = GroupEndpoints::attach(service(), model().shared_from_this());
        // Set before the groups, because the id is needed as their owner.
        ids.user = userId();
        ids.climbers = endpoints->addGroup(groupOf("Climbers", ids.user, "open"));
        // Bob has to be a member for the rows that kick him, ban him or put him into a role.
        endpoints->addMember(ids.climbers, {kBob, "bobby"});
        endpoints->addJoinRequest(ids.climbers, {kCarl, "carl", "please", 0});
        endpoints->addBan(ids.climbers, {kDan, "dan", ids.user, 0, "spam"});
        // The role is passed in with id 0, and the id that counts is the one returned.
        ids.customRole = endpoints->addRole(ids.climbers, {0, "Belayers", "Custom", {kBob}});
        // A new group brings two roles of its own, admin and then member, and the custom one
        // follows them. Reading them by position depends on that order, and
        // RolesGoByNameWhenCustomAndByRoleWordOtherwise would fail if it changed.
        const auto roles = endpoints->group(ids.climbers)->roles;
        ids.adminRole = roles[0].id;
        ids.membersRole = roles[1].id;
        // Climbers must exist by now, since its id is the parent here.
        ids.sub = endpoints->addGroup(groupOf("Sub", ids.user, "open", ids.climbers));
        ids.reviewers = endpoints->addGroup(groupOf("Reviewers", kBob, "review"));
        ids.outdoor = endpoints->addGroup(groupOf("Outdoor club", kBob, "open"));
        // This membership gives the leave requests something to leave.
        endpoints->addMember(ids.outdoor, {ids.user, "annie"});
        // Open and without the signed-in user among its members, so a request to join it takes
        // effect at once.
        ids.boulderers = endpoints->addGroup(groupOf("Boulderers", kBob, "open"));
    }

    std::shared_ptr<GroupEndpoints> endpoints;
    GroupServiceNetwork network;
    // GoogleTest builds a new fixture for each test, so the log starts empty and its only entry
    // can be put down to the test's own call.
    GroupEvents events;
    Ids ids;
};

using Send = std::function<void(GroupServiceNetwork&, GroupEvents&, const Ids&)>;

// --- Every body, byte for byte, and its report -------------------------------------------

struct Exchange {
    const char* name;
    // The SOAP action, which the test uses to pick out the element that was sent.
    const char* action;
    Send send;
    // Both expectations are functions and not texts, because the ids in them exist only once SetUp
    // has run.
    std::function<std::string(const Ids&)> element;
    // The report; "0 calls" for the requests that report only their failures.
    std::function<std::string(const Ids&, const GroupEndpoints&)> report;
};

void PrintTo(const Exchange& value, std::ostream* out) { *out << value.name; }

std::string fixed(const char* report) { return report; }
// Used by the rows whose success goes unreported. An empty log reads as "0 calls", so they pass
// through the same comparison as the others.
const auto kSilent = [](const Ids&, const GroupEndpoints&) { return fixed("0 calls"); };

const Exchange kExchanges[] = {
    {"Create", "createGroup",
     [](auto& g, auto& e, const Ids& i) {
         g.create(i.user, "Q&A <team>", "annie's", i.climbers, "public", "open", &e, kRequest);
     },
     [](const Ids& i) {
         // The attributes are delimited by single quotes, so an apostrophe in the alias would end
         // the attribute early. It is written as &apos; for that reason, so "annie's" becomes
         // annie&apos;s.
         return "<createGroup><group name='Q&amp;A &lt;team&gt;' parentId='" + i.c() +
                "' ownerAlias='annie&apos;s' visibility='public' application='open' /></createGroup>";
     },
     [](const Ids&, const GroupEndpoints&) { return fixed("onGroupAdded(7,3,[1])"); }},
    {"JoinAnOpenGroup", "requestGroupMembership",
     [](auto& g, auto& e, const Ids& i) {
         g.joinGroup(i.user, i.boulderers, "annie", "hi \"all\"", "private", &e, kRequest);
     },
     [](const Ids& i) {
         // The alias is an element in this request, while createGroup writes it as the attribute
         // ownerAlias.
         return "<requestGroupMembership><group id='" + n(i.boulderers) +
                "' /><alias>annie</alias><comment>hi &quot;all&quot;</comment>"
                "<visibility>private</visibility></requestGroupMembership>";
     },
     [](const Ids&, const GroupEndpoints&) { return fixed("onMemberJoinGroup(7,[1],3)"); }},
    // Filed for approval: the caller learns the request is pending, nobody has joined.
    {"JoinFiledForApproval", "requestGroupMembership",
     [](auto& g, auto& e, const Ids& i) { g.joinGroup(i.user, i.reviewers, "a", "", "public", &e, kRequest); },
     [](const Ids& i) {
         // The comment element is written even when there is nothing in it, unlike the filter of a
         // search, which is left out.
         return "<requestGroupMembership><group id='" + n(i.reviewers) +
                "' /><alias>a</alias><comment></comment><visibility>public</visibility>"
                "</requestGroupMembership>";
     },
     [](const Ids&, const GroupEndpoints&) {
         // The notice arrives through the error callback although nothing failed. A listener can
         // tell it by the code 202; the operation 23 is the same one that a real failure to join
         // reports.
         return fixed(R"(onGroupError(7,23,3,202,"Group request accepted","The request to join awaits the group's approval"))");
     }},
    {"Leave", "leaveGroup",
     [](auto& g, auto& e, const Ids& i) { g.leaveGroup(i.user, i.outdoor, &e, kRequest); },
     [](const Ids& i) { return "<leaveGroup><group id='" + n(i.outdoor) + "' /></leaveGroup>"; },
     [](const Ids&, const GroupEndpoints&) { return fixed("onMemberLeaveGroup(7,3)"); }},
    {"RemoveWritesTheChildFirst", "removeGroup",
     [](auto& g, auto& e, const Ids& i) { g.remove(i.user, i.climbers, i.sub, &e, kRequest); },
     [](const Ids& i) {
         // The call takes the parent and then the child, and the body turns them round. The rename
         // further down keeps the order of its arguments, so the two bodies must not be written
         // alike.
         return "<removeGroup><childGroup id='" + n(i.sub) + "' /><group id='" + i.c() +
                "' /></removeGroup>";
     },
     [](const Ids&, const GroupEndpoints&) { return fixed("onGroupRemoved(7,3)"); }},
    {"SearchWithoutFilter", "queryGroupDB",
     [](auto& g, auto& e, const Ids& i) {
         // The query "b" matches anywhere in a name and regardless of case: Climbers, Sub, Outdoor
         // club and Boulderers contain the letter and Reviewers does not, which gives the four in
         // the report.
         g.searchGroups(i.user, "b", 0, &e, "name", true, false, "", 10, 0, kRequest);
     },
     [](const Ids&) {
         // Flags are written as 1 and 0, and the blank after queryGroupDB in the opening tag is
         // part of the expected bytes.
         return std::string("<queryGroupDB ><group id='0' /><query>b</query><count>10</count>"
                            "<offset>0</offset><order>name</order><ascending>1</ascending>"
                            "<deleted>0</deleted></queryGroupDB>");
     },
     // Climbers, Sub, Outdoor club, Boulderers.
     [](const Ids&, const GroupEndpoints&) { return fixed("onGroupSearchLoaded(7,3,[4])"); }},
    {"SearchWithFilterWritesItLast", "queryGroupDB",
     [](auto& g, auto& e, const Ids& i) {
         // Here the sort direction and the deleted flag are the reverse of the row above, so
         // swapping the two in the body would be noticed.
         g.searchGroups(i.user, "<x>", i.climbers, &e, "updated", false, true, "a&b", 5, 2, kRequest);
     },
     [](const Ids& i) {
         // The call passes the filter before count and offset, but the body has it at the end.
         // Nothing is called "<x>", and the empty result is still reported as a success, with [0].
         return "<queryGroupDB ><group id='" + i.c() + "' /><query>&lt;x&gt;</query><count>5</count>"
                "<offset>2</offset><order>updated</order><ascending>0</ascending>"
                "<deleted>1</deleted><filter>a&amp;b</filter></queryGroupDB>";
     },
     [](const Ids&, const GroupEndpoints&) { return fixed("onGroupSearchLoaded(7,3,[0])"); }},
    {"InviteWritesTheUserFirst", "inviteGroupUser",
     [](auto& g, auto& e, const Ids& i) { g.inviteMember(i.user, i.climbers, 4545, &e, "come 'along'", kRequest); },
     [](const Ids& i) {
         // The user 4545 is not among those seeded, so the invitation does not meet an existing
         // member.
         return "<inviteGroupUser><user id='4545' /><group id='" + i.c() +
                "' /><comment>come &apos;along&apos;</comment></inviteGroupUser>";
     },
     kSilent},
    {"AcceptJoinRequest", "acceptJoinGroupRequest",
     [](auto& g, auto& e, const Ids& i) { g.acceptJoinRequest(i.user, i.climbers, kCarl, "welcome", &e, kRequest); },
     [](const Ids& i) {
         // Carl's seeded request is what gets accepted. The caller is told nothing on success; the
         // effect on the service is checked in AcceptedJoinRequestMakesAMember.
         return "<acceptJoinGroupRequest><group id='" + i.c() +
                "' /><user id='4343' /><comment>welcome</comment></acceptJoinGroupRequest>";
     },
     kSilent},
    {"RejectJoinRequest", "rejectJoinGroupRequest",
     [](auto& g, auto& e, const Ids& i) { g.rejectJoinRequest(i.user, i.climbers, kCarl, "no", &e, kRequest); },
     [](const Ids& i) {
         return "<rejectJoinGroupRequest><group id='" + i.c() +
                "' /><user id='4343' /><comment>no</comment></rejectJoinGroupRequest>";
     },
     kSilent},
    {"ListJoinRequests", "listJoinGroupRequests",
     [](auto& g, auto& e, const Ids& i) { g.listJoinRequests(i.user, i.climbers, &e, kRequest); },
     [](const Ids& i) { return "<listJoinGroupRequests><group id='" + i.c() + "' /></listJoinGroupRequests>"; },
     kSilent},
    {"ListInvitesHasNoBlankBeforeTheSlash", "listInvitedUsers",
     [](auto& g, auto& e, const Ids& i) { g.listInvites(i.user, i.climbers, &e, kRequest); },
     [](const Ids& i) { return "<listInvitedUsers><group id='" + i.c() + "'/></listInvitedUsers>"; },
     kSilent},
    {"RenameWritesTheParentFirst", "renameGroup",
     [](auto& g, auto& e, const Ids& i) { g.rename(i.user, i.climbers, i.sub, "New & improved", &e, kRequest); },
     [](const Ids& i) {
         // Parent first, then the child that gets the new name, so Sub is renamed here and
         // Climbers is not.
         return "<renameGroup><group id='" + i.c() + "' /><childGroup id='" + n(i.sub) +
                "' /><newName>New &amp; improved</newName></renameGroup>";
     },
     [](const Ids&, const GroupEndpoints&) { return fixed("onGroupRenamed(7,3)"); }},
    {"ListMembers", "listGroupUsers",
     [](auto& g, auto& e, const Ids& i) { g.listMembers(i.user, i.climbers, &e, kRequest); },
     [](const Ids& i) { return "<listGroupUsers><group id='" + i.c() + "' /></listGroupUsers>"; },
     [](const Ids&, const GroupEndpoints&) { return fixed("onListMembers(7,3,[2])"); }},
    {"ListRoles", "listRoles",
     [](auto& g, auto& e, const Ids& i) { g.listRoles(i.user, i.climbers, &e, kRequest); },
     [](const Ids& i) { return "<listRoles><group id='" + i.c() + "' /></listRoles>"; },
     [](const Ids&, const GroupEndpoints&) { return fixed("onListRoles(7,3,3)"); }},
    {"CreateRole", "createRole",
     [](auto& g, auto& e, const Ids& i) { g.createRole(i.user, i.climbers, "Belay<ers>", &e, kRequest); },
     [](const Ids& i) {
         return "<createRole><group id='" + i.c() + "' /><name>Belay&lt;ers&gt;</name></createRole>";
     },
     [](const Ids& i, const GroupEndpoints& g) {
         // The service chooses the id while it answers. This function runs after the request has
         // been sent, when the new role is the last in the group's list.
         return "onRoleCreated(7,3," + n(g.group(i.climbers)->roles.back().id) + ")";
     }},
    {"AddRoleMember", "addRoleMember",
     [](auto& g, auto& e, const Ids& i) { g.addRoleMember(i.user, i.climbers, i.membersRole, kBob, &e, kRequest); },
     [](const Ids& i) {
         return "<addRoleMember><group id='" + i.c() + "' /><role id='" + n(i.membersRole) +
                "' /><user id='4242' /></addRoleMember>";
     },
     [](const Ids&, const GroupEndpoints&) { return fixed("onRoleMemberAdded(7,3)"); }},
    {"ListRoleMembers", "listRoleUsers",
     [](auto& g, auto& e, const Ids& i) { g.listRoleMembers(i.user, i.climbers, i.customRole, &e, kRequest); },
     [](const Ids& i) {
         // Bob is the one user seeded into the custom role, hence the single entry in the report.
         return "<listRoleUsers><group id='" + i.c() + "' /><role id='" + n(i.customRole) +
                "' /></listRoleUsers>";
     },
     [](const Ids&, const GroupEndpoints&) { return fixed("onListRoleMembers(7,3,[1])"); }},
    {"RemoveRoleMember", "removeRoleMember",
     [](auto& g, auto& e, const Ids& i) { g.removeRoleMember(i.user, i.climbers, i.customRole, kBob, &e, kRequest); },
     [](const Ids& i) {
         // Bob was put into this role by SetUp, so there is a membership to take away.
         return "<removeRoleMember><group id='" + i.c() + "' /><role id='" + n(i.customRole) +
                "' /><user id='4242' /></removeRoleMember>";
     },
     [](const Ids&, const GroupEndpoints&) { return fixed("onRoleMemberRemoved(7,3)"); }},
    {"RemoveRole", "removeRole",
     [](auto& g, auto& e, const Ids& i) { g.removeRole(i.user, i.climbers, i.customRole, &e, kRequest); },
     [](const Ids& i) {
         return "<removeRole><group id='" + i.c() + "' /><role id='" + n(i.customRole) + "' /></removeRole>";
     },
     [](const Ids&, const GroupEndpoints&) { return fixed("onRoleRemoved(7,3)"); }},
    {"Kick", "kickGroupUser",
     [](auto& g, auto& e, const Ids& i) { g.kickMember(i.user, i.climbers, kBob, &e, "rude & loud", kRequest); },
     [](const Ids& i) {
         // The reason is free text in an element of its own, so it is escaped like a name. The ban
         // below sends the same children under another action.
         return "<kickGroupUser><group id='" + i.c() +
                "' /><user id='4242' /><reason>rude &amp; loud</reason></kickGroupUser>";
     },
     [](const Ids&, const GroupEndpoints&) { return fixed("onMemberKicked(7,3)"); }},
    {"Ban", "banGroupUser",
     [](auto& g, auto& e, const Ids& i) { g.banMember(i.user, i.climbers, kBob, &e, "<spam>", kRequest); },
     [](const Ids& i) {
         return "<banGroupUser><group id='" + i.c() +
                "' /><user id='4242' /><reason>&lt;spam&gt;</reason></banGroupUser>";
     },
     [](const Ids&, const GroupEndpoints&) { return fixed("onMemberBanned(7,3)"); }},
    {"Unban", "unbanGroupUser",
     [](auto& g, auto& e, const Ids& i) { g.unBanMember(i.user, i.climbers, kDan, &e, kRequest); },
     [](const Ids& i) {
         // Dan is the one seeded as banned, so the request has a ban to lift.
         return "<unbanGroupUser><group id='" + i.c() + "' /><user id='4444' /></unbanGroupUser>";
     },
     [](const Ids&, const GroupEndpoints&) { return fixed("onMemberUnBanned(7,3)"); }},
    {"ListBannedMembers", "listBannedUsers",
     [](auto& g, auto& e, const Ids& i) { g.listBannedMembers(i.user, i.climbers, &e, kRequest); },
     [](const Ids& i) { return "<listBannedUsers><group id='" + i.c() + "' /></listBannedUsers>"; },
     [](const Ids&, const GroupEndpoints&) { return fixed("onListBannedMembers(7,[1])"); }},
    {"ListContactRoles", "listContactRoles",
     [](auto& g, auto& e, const Ids& i) { g.listContactRoles(i.user, i.climbers, &e, kRequest); },
     [](const Ids& i) { return "<listContactRoles><group id='" + i.c() + "' /></listContactRoles>"; },
     kSilent},
};

class GroupExchange : public GroupServiceNetworkTest,
                      public ::testing::WithParamInterface<Exchange> {};

TEST_P(GroupExchange, SendsItsBodyByteForByteAndReportsAtMostOnce) {
    GetParam().send(network, events, ids);

    // The element is compared after sending, with the ids of this very run filled in.
    EXPECT_EQ(sentElement(GetParam().action), GetParam().element(ids));
    // The expected report is worked out only now, because the row that creates a role looks up an
    // id that did not exist before the call.
    EXPECT_EQ(events.log.only(), GetParam().report(ids, *endpoints));
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, GroupExchange, ::testing::ValuesIn(kExchanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GroupServiceNetworkTest, ListGroupsSendsNothingAndReportsAnEmptyListAtOnce) {
    // The id is not that of the signed-in user. The listing is answered without asking the
    // service, so the result is empty and no request is counted.
    network.listGroups(987654, &events, kRequest);
    EXPECT_EQ(events.log.only(), "onListGroups(7,[0])");
    EXPECT_EQ(service().requestCount(), 0u);
}

TEST_F(GroupServiceNetworkTest, RolesGoByNameWhenCustomAndByRoleWordOtherwise) {
    network.listRoles(ids.user, ids.climbers, &events, kRequest);
    // The two built-in roles are expected under the words "admin" and "member", and the custom one
    // under the name it was given.
    const std::unordered_map<std::uint64_t, std::string> expected = {
        {ids.adminRole, "admin"}, {ids.membersRole, "member"}, {ids.customRole, "Belayers"}};
    EXPECT_EQ(events.roles, expected);
}

TEST_F(GroupServiceNetworkTest, AcceptedJoinRequestMakesAMember) {
    network.acceptJoinRequest(ids.user, ids.climbers, kCarl, "", &events, kRequest);
    const auto members = endpoints->group(ids.climbers)->members;
    // Climbers begins with two members, the owner and Bob, as the ListMembers row shows; Carl is
    // the third and joins at the end of the list.
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members.back().id, kCarl);
    // The request has to disappear along with the acceptance, or Carl would be a member and an
    // applicant at once.
    EXPECT_TRUE(endpoints->group(ids.climbers)->requests.empty());
}

// --- Failures: the operation code of every request ---------------------------------------

struct Failing {
    const char* name;
    const char* action;
    Send send;
    // Expected as the second number of onGroupError, right after the request id.
    std::uint32_t operation;
    bool reads;   // the reply goes through a reader
    bool silent;  // no success report
};

void PrintTo(const Failing& value, std::ostream* out) { *out << value.name; }

// The operation numbers are not unique. Leave, Remove, Kick, Ban, Unban and ListBannedMembers all
// expect 5, and many of the listing and role requests share 10, so a listener needs the request id
// to tell which call failed.
const Failing kFailing[] = {
    {"Create", "createGroup",
     [](auto& g, auto& e, const Ids& i) { g.create(i.user, "n", "a", 0, "public", "open", &e, kRequest); }, 2, true, false},
    {"Join", "requestGroupMembership",
     [](auto& g, auto& e, const Ids& i) { g.joinGroup(i.user, i.boulderers, "a", "", "public", &e, kRequest); }, 23, true,
     false},
    {"Leave", "leaveGroup", [](auto& g, auto& e, const Ids& i) { g.leaveGroup(i.user, i.outdoor, &e, kRequest); }, 5,
     false, false},
    {"Remove", "removeGroup",
     [](auto& g, auto& e, const Ids& i) { g.remove(i.user, i.climbers, i.sub, &e, kRequest); }, 5, false, false},
    {"Search", "queryGroupDB",
     [](auto& g, auto& e, const Ids& i) { g.searchGroups(i.user, "", 0, &e, "name", true, false, "", 10, 0, kRequest); },
     10, true, false},
    {"Invite", "inviteGroupUser",
     [](auto& g, auto& e, const Ids& i) { g.inviteMember(i.user, i.climbers, 4545, &e, "", kRequest); }, 17, false, true},
    {"Accept", "acceptJoinGroupRequest",
     [](auto& g, auto& e, const Ids& i) { g.acceptJoinRequest(i.user, i.climbers, kCarl, "", &e, kRequest); }, 26, false,
     true},
    {"Reject", "rejectJoinGroupRequest",
     [](auto& g, auto& e, const Ids& i) { g.rejectJoinRequest(i.user, i.climbers, kCarl, "", &e, kRequest); }, 27, false,
     true},
    {"ListJoinRequests", "listJoinGroupRequests",
     [](auto& g, auto& e, const Ids& i) { g.listJoinRequests(i.user, i.climbers, &e, kRequest); }, 10, true, true},
    {"ListInvites", "listInvitedUsers",
     [](auto& g, auto& e, const Ids& i) { g.listInvites(i.user, i.climbers, &e, kRequest); }, 10, false, true},
    {"Rename", "renameGroup",
     [](auto& g, auto& e, const Ids& i) { g.rename(i.user, i.climbers, i.sub, "x", &e, kRequest); }, 6, false, false},
    {"ListMembers", "listGroupUsers",
     [](auto& g, auto& e, const Ids& i) { g.listMembers(i.user, i.climbers, &e, kRequest); }, 10, true, false},
    {"ListRoles", "listRoles",
     [](auto& g, auto& e, const Ids& i) { g.listRoles(i.user, i.climbers, &e, kRequest); }, 10, true, false},
    {"CreateRole", "createRole",
     [](auto& g, auto& e, const Ids& i) { g.createRole(i.user, i.climbers, "r", &e, kRequest); }, 40, true, false},
    {"AddRoleMember", "addRoleMember",
     [](auto& g, auto& e, const Ids& i) { g.addRoleMember(i.user, i.climbers, i.membersRole, kBob, &e, kRequest); }, 10,
     false, false},
    {"ListRoleMembers", "listRoleUsers",
     [](auto& g, auto& e, const Ids& i) { g.listRoleMembers(i.user, i.climbers, i.customRole, &e, kRequest); }, 10, true,
     false},
    {"RemoveRoleMember", "removeRoleMember",
     [](auto& g, auto& e, const Ids& i) { g.removeRoleMember(i.user, i.climbers, i.customRole, kBob, &e, kRequest); }, 10,
     false, false},
    {"RemoveRole", "removeRole",
     [](auto& g, auto& e, const Ids& i) { g.removeRole(i.user, i.climbers, i.customRole, &e, kRequest); }, 10, false,
     false},
    {"Kick", "kickGroupUser",
     [](auto& g, auto& e, const Ids& i) { g.kickMember(i.user, i.climbers, kBob, &e, "", kRequest); }, 5, false, false},
    {"Ban", "banGroupUser",
     [](auto& g, auto& e, const Ids& i) { g.banMember(i.user, i.climbers, kBob, &e, "", kRequest); }, 5, false, false},
    {"Unban", "unbanGroupUser",
     [](auto& g, auto& e, const Ids& i) { g.unBanMember(i.user, i.climbers, kDan, &e, kRequest); }, 5, false, false},
    {"ListBannedMembers", "listBannedUsers",
     [](auto& g, auto& e, const Ids& i) { g.listBannedMembers(i.user, i.climbers, &e, kRequest); }, 5, true, false},
    {"ListContactRoles", "listContactRoles",
     [](auto& g, auto& e, const Ids& i) { g.listContactRoles(i.user, i.climbers, &e, kRequest); }, 10, false, true},
};

class GroupFailure : public GroupServiceNetworkTest,
                     public ::testing::WithParamInterface<Failing> {
protected:
    void send() { GetParam().send(network, events, ids); }
    // The failure is tied to the row's own action, so a request with another action would not
    // trigger it.
    RequestMatch match() const { return RequestMatch::soap(GetParam().action); }
    // Builds the start of the expected text and leaves the rest, closing bracket included, to the
    // caller. For Kick, error("200,") gives "onGroupError(7,5,3,200,", which also serves as a
    // prefix to compare with.
    std::string error(const std::string& rest) const {
        return "onGroupError(7," + n(GetParam().operation) + ",3," + rest;
    }
};

TEST_P(GroupFailure, FaultReportsTheOperationCodeOfTheRequestsOwnTable) {
    // The fault's 409 is reported, not the HTTP status 500 that carried it. "Taken" becomes the
    // reason and "Name & id" the message, in plain text and not escaped.
    service().failWith(match(), Reply{500, vt::testing::soapFault(409, "Conflict", "Taken", "Name & id")});
    send();
    EXPECT_EQ(events.log.only(), error(R"(409,"Taken","Name & id"))"));
}

TEST_P(GroupFailure, TransportFailureReportsCodeZeroWithTheExceptionsNameAndMessage) {
    // No valid response head arrives, so there is no status and the code is 0. The two texts are
    // spelled out here and have to follow the garbled head if that changes.
    service().sendRaw(match(), vt::testing::kGarbledHead);
    send();
    EXPECT_EQ(events.log.only(), error(R"(0,"Syntax error","Not a valid integer: two"))"));
}

TEST_P(GroupFailure, ErrorStatusWithoutFaultIsAnErrorNotASuccess) {
    // The body is plain text with no fault in it, so the status gives code and reason and the body
    // becomes the message. This also holds for requests whose successful reply is not reported.
    service().failWith(match(), Reply{500, "oops", "text/plain"});
    send();
    EXPECT_EQ(events.log.only(), error(R"(500,"HTTP status 500","oops"))"));
    // An error status must not lead to a second attempt, which for a request such as createGroup
    // could act twice.
    EXPECT_EQ(service().requestCount(match()), 1u);
}

TEST_P(GroupFailure, MalformedReplyIsSentOnce) {
    service().sendMalformed(match());
    send();
    // The whole list is fetched because only the start of the single entry is compared, not the
    // full text.
    const std::vector<std::string> calls = events.log.calls();
    // Read or not, a reply that is not the service's envelope is not its answer.
    ASSERT_EQ(calls.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // entry begins with the expected text. The entry itself is printed if it does not.
    EXPECT_EQ(calls.front().rfind(error("200,"), 0), 0u) << calls.front();
    EXPECT_EQ(service().requestCount(match()), 1u);
}

// Each of the four failure tests runs once for each row of the table.
INSTANTIATE_TEST_SUITE_P(EveryRequest, GroupFailure, ::testing::ValuesIn(kFailing),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Answers the readers cannot turn into a report ---------------------------------------

Reply soapReply(const std::string& action, const std::string& content) {
    // Wraps the content in a valid envelope with status 200 and names the answer after the action,
    // so "createRole" yields createRoleResponse. The content goes in unescaped: markup in it
    // becomes part of the reply, and it must be well formed.
    return Reply{200, "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                      "<SOAP-ENV:Body><nmb:" + action + "Response xmlns:nmb=\"urn:x\">" + content +
                          "</nmb:" + action + "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>"};
}

// A creation answer that names nothing created is an error, not a success with nothing (or
// with id 0, which would be taken for a real group or role).
TEST_F(GroupServiceNetworkTest, CreationAnswerWithoutAGroupIsAnError) {
    // The report texts show how the two cases differ: operation 2 and "no group" against operation
    // 40 and "no role". The code is 200 in both, as the exchange itself went through.
    const struct {
        const char* action;
        Send send;
        const char* report;
    } cases[] = {
        {"createGroup",
         [](auto& g, auto& e, const Ids& i) { g.create(i.user, "n", "a", 0, "public", "open", &e, kRequest); },
         R"(onGroupError(7,2,3,200,"Bad data format","the reply names no group"))"},
        {"createRole", [](auto& g, auto& e, const Ids& i) { g.createRole(i.user, i.climbers, "r", &e, kRequest); },
         R"(onGroupError(7,40,3,200,"Bad data format","the reply names no role"))"},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each case, since the check below expects a log with one entry.
        GroupEvents recorded;
        // The envelope is valid and even says SUCCESS, but it carries no id, and the id is what
        // decides.
        service().onRequest(RequestMatch::soap(c.action), soapReply(c.action, "SUCCESS"));
        c.send(network, recorded, ids);
        EXPECT_EQ(recorded.log.only(), c.report);
        // One request only: the service may have created something in spite of its answer, and
        // sending again could create another.
        EXPECT_EQ(service().requestCount(RequestMatch::soap(c.action)), 1u);
    }
}

TEST_F(GroupServiceNetworkTest, UnreadableBanDateIsReportedOnceAndNeverSentAgain) {
    // The date is not a number or a timestamp. One such entry spoils the whole listing: an error
    // is reported, and not a list with the user left out.
    service().onRequest(RequestMatch::soap("listBannedUsers"),
                        soapReply("listBannedUsers", "<users><user id='5' bannedBy='1' bannedDate='yesterday'/></users>"));
    network.listBannedMembers(ids.user, ids.climbers, &events, kRequest);
    const std::string report = events.log.only();
    // Only the fixed part is compared, up to the code 200; the wording that follows is left open.
    EXPECT_EQ(report.rfind("onGroupError(7,5,3,200,", 0), 0u) << report;
    EXPECT_EQ(service().requestCount(RequestMatch::soap("listBannedUsers")), 1u);
}

TEST_F(GroupServiceNetworkTest, JoinAnswerWithAnotherMessageIsAJoinWithTheGroupsRead) {
    // The text resembles the notice of a pending request but has a line break and one more word.
    // It is not taken for that notice, so the answer counts as a join, and the group list read
    // from it is empty, hence [0].
    service().onRequest(RequestMatch::soap("requestGroupMembership"),
                        soapReply("requestGroupMembership", "Group request\naccepted later"));
    network.joinGroup(ids.user, ids.reviewers, "a", "", "public", &events, kRequest);
    EXPECT_EQ(events.log.only(), "onMemberJoinGroup(7,[0],3)");
}

}  // namespace
