/*
 * Checks that a group operation turns its setup into one call on the group service, and that its
 * callback gets one report when that fails. A table runs each setup against a fake service that
 * logs the call and answers nothing. The later tests make execute() meet the irregular cases: no
 * setup, a throwing service, a throwing delegate, no service and no callback. In each of them
 * execute() has to return normally, and the log of the service or of the events shows what was
 * sent or reported.
 */
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operations/GroupOperation.h"
#include "services/GroupServiceNetwork.h"
#include "support/FakeCollaborationServices.h"
#include "support/RecordingCollaborationEvents.h"

namespace {

using NIMB::GroupOperation;

// User, operation id and the ids in the table are kept apart, so an argument in the wrong place
// changes the logged text.
constexpr std::uint64_t kUser = 11;
constexpr std::uint64_t kOperationId = 77;

struct GroupCase {
    const char* name;
    std::function<void(GroupOperation&)> setup;
    std::int32_t code;
    std::string call;  // as the fake service logs it: user first, callback, operation id last
};

// Test names come from `name`; print that instead of the bytes.
void PrintTo(const GroupCase& value, std::ostream* out) { *out << value.name; }

// The ampersand in the name must reach the service as it stands: the Create row expects "Team &
// Co" unescaped.
NIMB::Group groupToCreate() {
    NIMB::Group group;
    group.name = "Team & Co";
    group.alias = "boss";
    group.parentId = 4;
    group.visibility = "public";
    group.applicationType = "invite";
    return group;
}

// Neighbouring values of one type differ, so a swap is seen. The Search row ends in
// false,true,"f",10,20,77: ascending before deleted, and count (10) before offset (20), the
// reverse of the order in which they are set here.
NIMB::GroupFilter searchFilter() {
    NIMB::GroupFilter filter;
    filter.tenantId = 3;
    filter.query = "q";
    filter.ascending = false;
    filter.deleted = true;
    filter.offset = 20;
    filter.count = 10;
    filter.order = "name";
    filter.filter = "f";
    return filter;
}

// The callback's place follows the service method, not one pattern: Invite, BanMember and
// KickMember have it before the text, as in cb,"spam",77, while the answers to join requests have
// it after, as in "ok",cb,77. A new row must copy the order of its own method.
const GroupCase kGroupCases[] = {
    {"Create", [](GroupOperation& o) { o.setupCreate(groupToCreate()); }, 2,
     R"(create(11,"Team & Co","boss",4,"public","invite",cb,77))"},
    // The parent goes first although the setup takes the group first.
    {"Remove", [](GroupOperation& o) { o.setupRemove(5, 2); }, 5, "remove(11,2,5,cb,77)"},
    {"Rename", [](GroupOperation& o) { o.setupRename(5, 2, "New"); }, 6,
     R"(rename(11,2,5,"New",cb,77))"},
    {"ListGroups", [](GroupOperation& o) { o.setupListGroups(); }, 10, "listGroups(11,cb,77)"},
    {"Invite", [](GroupOperation& o) { o.setupInvite(5, 8, "welcome"); }, 17,
     R"(inviteMember(11,5,8,cb,"welcome",77))"},
    {"Join", [](GroupOperation& o) { o.setupJoin(5, "me", "hi", "private"); }, 23,
     R"(joinGroup(11,5,"me","hi","private",cb,77))"},
    {"Leave", [](GroupOperation& o) { o.setupLeave(5); }, 24, "leaveGroup(11,5,cb,77)"},
    {"Search", [](GroupOperation& o) { o.setupSearch(searchFilter()); }, 25,
     R"(searchGroups(11,"q",3,cb,"name",false,true,"f",10,20,77))"},
    {"AcceptJoinRequest", [](GroupOperation& o) { o.setupAcceptJoinRequest(5, 9, "ok"); }, 26,
     R"(acceptJoinRequest(11,5,9,"ok",cb,77))"},
    {"RejectJoinRequest", [](GroupOperation& o) { o.setupRejectJoinRequest(5, 9, "no"); }, 27,
     R"(rejectJoinRequest(11,5,9,"no",cb,77))"},
    {"BanMember", [](GroupOperation& o) { o.setupBanMember(5, 6, "spam"); }, 29,
     R"(banMember(11,5,6,cb,"spam",77))"},
    {"UnBanMember", [](GroupOperation& o) { o.setupUnBanMember(5, 6); }, 30,
     "unBanMember(11,5,6,cb,77)"},
    {"CreateRole", [](GroupOperation& o) { o.setupCreateRole(5, "editors"); }, 40,
     R"(createRole(11,5,"editors",cb,77))"},
    {"RemoveRole", [](GroupOperation& o) { o.setupRemoveRole(5, 13); }, 41,
     "removeRole(11,5,13,cb,77)"},
    {"AddRoleMember", [](GroupOperation& o) { o.setupAddRoleMember(5, 13, 6); }, 42,
     "addRoleMember(11,5,13,6,cb,77)"},
    {"RemoveRoleMember", [](GroupOperation& o) { o.setupRemoveRoleMember(5, 13, 6); }, 43,
     "removeRoleMember(11,5,13,6,cb,77)"},
    {"ListJoinRequests", [](GroupOperation& o) { o.setupListJoinRequests(5); }, 44,
     "listJoinRequests(11,5,cb,77)"},
    {"ListInvites", [](GroupOperation& o) { o.setupListInvites(5); }, 45,
     "listInvites(11,5,cb,77)"},
    {"ListRoles", [](GroupOperation& o) { o.setupListRoles(5); }, 46, "listRoles(11,5,cb,77)"},
    {"ListMembers", [](GroupOperation& o) { o.setupListMembers(5); }, 47,
     "listMembers(11,5,cb,77)"},
    {"ListRoleMembers", [](GroupOperation& o) { o.setupListRoleMembers(5, 13); }, 48,
     "listRoleMembers(11,5,13,cb,77)"},
    {"ListBannedMembers", [](GroupOperation& o) { o.setupListBannedMembers(5); }, 49,
     "listBannedMembers(11,5,cb,77)"},
    {"KickMember", [](GroupOperation& o) { o.setupKickMember(5, 6, "rude"); }, 50,
     R"(kickMember(11,5,6,cb,"rude",77))"},
};

class GroupOperationDispatch : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupOperationDispatch, MakesExactlyItsOneCallAndLeavesTheReportToTheService) {
    FakeGroupService service;
    RecordingGroupEvents events;
    // No setup in the table takes a user. It is fixed here and leads every expected call as 11.
    GroupOperation operation(kOperationId, kUser, &events, &service);
    GetParam().setup(operation);

    EXPECT_EQ(operation.type(), NIMB::OperationKind::Group);
    EXPECT_EQ(operation.persistenceOperation(), GetParam().code);
    operation.execute();

    EXPECT_EQ(service.log.only(), GetParam().call);
    EXPECT_EQ(service.lastCallback, &events);
    // The fake service does not answer, so an entry here could only come from the operation, and a
    // caller would then hear twice about one request.
    EXPECT_EQ(events.log.size(), 0u);
}

// Each row becomes a test of its own. googletest needs these names to be unique and made of
// letters, digits and underscores, which binds the name field of a new row.
INSTANTIATE_TEST_SUITE_P(EverySetup, GroupOperationDispatch, ::testing::ValuesIn(kGroupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a setup its code has no request. Every build type answers with exactly one refusal:
// a crash or silence would leave the caller waiting for a report that never comes.
TEST(GroupOperation, WithoutSetupSendsNothingAndReportsTheRefusalOnce) {
    FakeGroupService service;
    RecordingGroupEvents events;
    GroupOperation operation(kOperationId, kUser, &events, &service);

    EXPECT_NO_THROW(operation.execute());

    EXPECT_EQ(service.log.size(), 0u);
    // The first 0 is the operation code that no setup has changed, and the message repeats it; 400
    // marks a refusal made before any request.
    EXPECT_EQ(events.log.only(),
              R"(onGroupError(77,0,3,400,"Bad Request","No request is sent for operation code 0"))");
}

TEST(GroupOperation, ServiceThatThrowsIsReportedOnceInsteadOfEndingTheThread) {
    FakeGroupService service;
    service.throwOnCall = true;
    RecordingGroupEvents events;
    GroupOperation operation(kOperationId, kUser, &events, &service);
    // Sets code 24, which the error report has to carry.
    operation.setupLeave(5);

    EXPECT_NO_THROW(operation.execute());
    // An exception is reported with code 0 and its own text as the message, which tells it from a
    // refusal with 400 "Bad Request".
    EXPECT_EQ(events.log.only(), R"(onGroupError(77,24,3,0,"Exception","fake leaveGroup failed"))");
}

// The group listing is answered at once, without a request. A delegate that throws from that
// answer has had its one report; the operation must not add an error report to it.
TEST(GroupOperation, ListingAnsweredToAThrowingDelegateIsItsOnlyReport) {
    class ThrowingGroupEvents : public RecordingGroupEvents {
    public:
        void onListGroups(std::uint64_t r, std::vector<NIMB::Group> groups) override {
            // Recorded before the throw, so the log holds the answer although the delegate fails
            // right after it.
            RecordingGroupEvents::onListGroups(r, std::move(groups));
            throw std::runtime_error("delegate fails");
        }
    };
    // The network service is used because the fake only logs the call and would never reach the
    // delegate.
    NIMB::GroupServiceNetwork service;
    ThrowingGroupEvents events;
    GroupOperation operation(kOperationId, kUser, &events, &service);
    operation.setupListGroups();

    // The delegate's exception comes back through the service into execute(), and has to end
    // there.
    EXPECT_NO_THROW(operation.execute());
    // If the operation treated this exception like one from a failed request, an onGroupError
    // entry would follow and the log would no longer be this one line.
    EXPECT_EQ(events.log.only(), "onListGroups(77,[0])");
}

TEST(GroupOperation, MissingServiceIsRefusedAndMissingCallbackSendsNothing) {
    RecordingGroupEvents events;
    GroupOperation withoutService(kOperationId, kUser, &events, nullptr);
    // With the setup done the code is 24, so the refusal below can only be due to the null
    // service.
    withoutService.setupLeave(5);
    withoutService.execute();
    EXPECT_EQ(events.log.only(),
              R"(onGroupError(77,24,3,400,"Bad Request","Operation code 24 was queued without its group service"))");

    FakeGroupService service;
    GroupOperation withoutCallback(kOperationId, kUser, nullptr, &service);
    withoutCallback.setupLeave(5);
    withoutCallback.execute();
    // The service is present and the setup complete, yet no request goes out, as nobody could
    // receive its result.
    EXPECT_EQ(service.log.size(), 0u);
}

}  // namespace
