// Every call form of the group, role, member, group-manager, share-manager and
// subscribe-manager handles, each made to fail at once through internal objects that refuse
// without a network: the failure names the form's own signature and the operation's sentence
// byte for byte, and carries the internal code and texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/model/EndedSession.h"
#include "support/FailingCollaborationPeers.h"
#include "vtr/Group.h"
#include "vtr/GroupManager.h"
#include "vtr/ShareManager.h"
#include "vtr/SubscribeManager.h"
#include "vtr/detail/WaitingDelegate.h"

namespace {

using namespace vtr::delegate;

// Holds one set of refusing internal objects with the public handles built over them. Members are
// initialised in the order they are declared, so each peer must stay above the handle that takes
// it. The manager peers are plain members that are passed to their handles directly, so copying or
// moving a whole Peers could leave a handle tied to the old object. The test builds it in place
// and hands it on by reference.
struct Peers {
    std::shared_ptr<failing::Group> groupPeer = std::make_shared<failing::Group>();
    vtr::Group group{groupPeer};
    vtr::Member member{std::make_shared<failing::Member>()};
    vtr::Role role{failing::endedRole()};
    failing::GroupManager groupManagerPeer;
    vtr::GroupManager groupManager{groupManagerPeer};
    failing::ShareManager sharePeer;
    vtr::ShareManager shares{sharePeer};
    failing::SubscribeManager subscribePeer;
    vtr::SubscribeManager subscriptions{subscribePeer};
};

// What one failed call left: whether it failed, and the error info it gave.
struct Outcome {
    // The fields are filled by position in outcomeOf. Four of them are strings, so swapping two
    // here would still compile and would quietly put a text in the wrong field. A default Outcome
    // means that the call did not fail.
    bool failed = false;
    std::string context;
    std::uint32_t code = 0;
    std::string reason;
    std::string message;
    std::string what;  // the exception's text, throwing forms only
};

// Works for the ErrorInfo of any delegate, since it needs just a context and an error with a code,
// a reason and a message.
template <typename EI>
Outcome outcomeOf(bool failed, const EI& info) {
    // The last, empty initialiser is the exception text, which the throwing form fills in
    // afterwards.
    return {failed, info.context, info.error.errorCode, info.error.reason, info.error.message, {}};
}

// One row of the table: a single call form and what its failure must say. Rows are also built by
// position, and name, fnName and report are all strings, so their order must match the push_back
// calls in addForms. The run function receives the peers as an argument, so a row holds no handle
// and can be kept and copied freely.
struct Case {
    std::string name;
    std::string fnName;
    std::string report;
    bool endedSession;  // fails as a request of an ended session does
    std::function<Outcome(Peers&)> run;
};

// The three forms of one operation of delegate interface D. The fakes answer before the
// call returns, so the waiting delegate given to the asynchronous form already holds it.
template <typename D, typename Async, typename Throwing, typename Returning>
void addForms(std::vector<Case>& cases, const std::string& name, const std::string& report,
              const std::string (&fnNames)[3], Async async, Throwing throwing,
              Returning returning, bool endedSession = false) {
    // The callables are captured by value because the row runs long after addForms has returned.
    // The suffix added to the name matters too: the table test reads the form back from it.
    cases.push_back({name + "WithDelegate", fnNames[0], report, endedSession, [async](Peers& p) {
                         auto waiting = vtr::detail::WaitingDelegate<D>::create();
                         async(p, std::shared_ptr<D>(waiting));
                         typename D::ErrorInfo error;
                         // The wait yields a false result on failure and writes the error through
                         // the pointer, so the report is checked as the delegate received it.
                         const bool failed = !waiting->waitForRsp(&error);
                         return outcomeOf(failed, error);
                     }});
    // Just the operation's own exception type is caught. An exception of another type leaves the
    // function and fails the test, so a form that throws the wrong type cannot pass.
    cases.push_back({name + "Throwing", fnNames[1], report, endedSession, [throwing](Peers& p) {
                         try {
                             throwing(p);
                         } catch (const typename D::Exception& e) {
                             Outcome outcome = outcomeOf(true, e.errorInfo);
                             outcome.what = e.what();
                             return outcome;
                         }
                         // Reached when nothing was thrown. The default Outcome has failed set to
                         // false, which the test's first assertion rejects.
                         return Outcome{};
                     }});
    cases.push_back({name + "ErrorReturning", fnNames[2], report, endedSession,
                     [returning](Peers& p) {
                         typename D::ErrorInfo error;
                         const bool failed = !returning(p, error);
                         return outcomeOf(failed, error);
                     }});
}

// Builds the whole table anew at each call, once for the parameterised suite and once for the
// table test. Every addForms call adds three rows, so "Kick" becomes KickWithDelegate,
// KickThrowing and KickErrorReturning. The three signatures must be listed in that order:
// delegate, throwing, error-returning.
std::vector<Case> allForms() {
    using V = vtr::Visibility;
    std::vector<Case> c;

    // The report shows the visibility as a number: Public appears here as 1, and Private in the
    // join report below as 2. Reports are compared whole, so the doubled quote after the alias is
    // part of the expected text. This asynchronous form returns a group, where the other delegate
    // forms return void.
    addForms<CreateGroupDelegate>(
        c, "CreateGroup",
        "Failed to create group with name=\"Team\", and member alias=\"al\"\", and "
        "visibility=\"1\"",
        {"vtr::Group vtr::Group::createGroup(std::string, std::string, vtr::Visibility, "
         "vtr::Group::CreateGroupDelegatePtr)",
         "vtr::Group vtr::Group::createGroup(std::string, std::string, vtr::Visibility)",
         "vtr::util::Optional<vtr::Group> vtr::Group::createGroup(std::string, std::string, "
         "vtr::Visibility, vtr::Group::CreateGroupError&)"},
        [](Peers& p, auto d) { p.group.createGroup("Team", "al", V::Public, d); },
        [](Peers& p) { p.group.createGroup("Team", "al", V::Public); },
        [](Peers& p, auto& e) { return p.group.createGroup("Team", "al", V::Public, e); });
    addForms<group::JoinDelegate>(
        c, "Join",
        "Failed to join group with alias=\"al\", and member visibility=\"2\"\", and "
        "application comment=\"let me in\"",
        {"void vtr::Group::join(std::string, vtr::Visibility, std::string, "
         "vtr::Group::JoinDelegatePtr)",
         "vtr::Group vtr::Group::join(std::string, vtr::Visibility, std::string)",
         "vtr::util::Optional<vtr::Group> vtr::Group::join(std::string, vtr::Visibility, "
         "std::string, vtr::Group::JoinError&)"},
        [](Peers& p, auto d) { p.group.join("al", V::Private, "let me in", d); },
        [](Peers& p) { p.group.join("al", V::Private, "let me in"); },
        [](Peers& p, auto& e) { return p.group.join("al", V::Private, "let me in", e); });
    addForms<LeaveDelegate>(
        c, "Leave", "Failed to leave group!\"",
        {"void vtr::Group::leave(vtr::Group::LeaveDelegatePtr)",
         "vtr::delegate::LeaveSuccess vtr::Group::leave()",
         "vtr::util::Optional<vtr::delegate::LeaveSuccess> "
         "vtr::Group::leave(vtr::Group::LeaveError&)"},
        [](Peers& p, auto d) { p.group.leave(d); }, [](Peers& p) { p.group.leave(); },
        [](Peers& p, auto& e) { return p.group.leave(e); });
    // The group:: prefix is needed because the using directive opens vtr::delegate but not the
    // namespaces nested in it.
    addForms<group::RemoveDelegate>(
        c, "Remove", "Failed to remove group\"\"",
        {"void vtr::Group::remove(vtr::Group::RemoveDelegatePtr)",
         "vtr::delegate::group::RemoveSuccess vtr::Group::remove()",
         "vtr::util::Optional<vtr::delegate::group::RemoveSuccess> "
         "vtr::Group::remove(vtr::Group::RemoveError&)"},
        [](Peers& p, auto d) { p.group.remove(d); }, [](Peers& p) { p.group.remove(); },
        [](Peers& p, auto& e) { return p.group.remove(e); });
    addForms<group::RenameDelegate>(
        c, "Rename", "Failed to rename group with name=Crew\"",
        {"void vtr::Group::rename(std::string, vtr::Group::RenameDelegatePtr)",
         "vtr::delegate::group::RenameSuccess vtr::Group::rename(std::string)",
         "vtr::util::Optional<vtr::delegate::group::RenameSuccess> "
         "vtr::Group::rename(std::string, vtr::Group::RenameError&)"},
        [](Peers& p, auto d) { p.group.rename("Crew", d); },
        [](Peers& p) { p.group.rename("Crew"); },
        [](Peers& p, auto& e) { return p.group.rename("Crew", e); });
    // Named GroupListMembers because roles have a listMembers as well, tested below with the same
    // delegate type. Without the prefixes the two would produce equal test names.
    addForms<ListMembersDelegate>(
        c, "GroupListMembers", "Failed to list group members\"",
        {"void vtr::Group::listMembers(vtr::Group::ListMembersDelegatePtr)",
         "std::vector<vtr::Member> vtr::Group::listMembers()",
         "vtr::util::Optional<std::vector<vtr::Member> > "
         "vtr::Group::listMembers(vtr::Group::ListMembersError&)"},
        [](Peers& p, auto d) { p.group.listMembers(d); },
        [](Peers& p) { p.group.listMembers(); },
        [](Peers& p, auto& e) { return p.group.listMembers(e); });
    // Shares ListMembersDelegate with the plain member listing, and so its error type: the
    // signature says ListMembersError although the delegate pointer has a name of its own.
    addForms<ListMembersDelegate>(
        c, "ListBannedMembers", "Failed to list banned members\"",
        {"void vtr::Group::listBannedMembers(vtr::Group::ListBannedMembersDelegatePtr)",
         "std::vector<vtr::Member> vtr::Group::listBannedMembers()",
         "vtr::util::Optional<std::vector<vtr::Member> > "
         "vtr::Group::listBannedMembers(vtr::Group::ListMembersError&)"},
        [](Peers& p, auto d) { p.group.listBannedMembers(d); },
        [](Peers& p) { p.group.listBannedMembers(); },
        [](Peers& p, auto& e) { return p.group.listBannedMembers(e); });
    addForms<ListRolesDelegate>(
        c, "ListRoles", "Failed to list roles",
        {"void vtr::Group::listRoles(vtr::Group::ListRolesDelegatePtr)",
         "vtr::delegate::ListRolesDelegate::Roles vtr::Group::listRoles()",
         "vtr::util::Optional<std::vector<vtr::Role> > "
         "vtr::Group::listRoles(vtr::Group::ListRolesError&)"},
        [](Peers& p, auto d) { p.group.listRoles(d); }, [](Peers& p) { p.group.listRoles(); },
        [](Peers& p, auto& e) { return p.group.listRoles(e); });
    addForms<CreateRoleDelegate>(
        c, "CreateRole", "Failed to create role",
        {"void vtr::Group::createRole(std::string, vtr::Group::CreateRoleDelegatePtr)",
         "vtr::Role vtr::Group::createRole(std::string)",
         "vtr::util::Optional<vtr::Role> vtr::Group::createRole(std::string, "
         "vtr::Group::CreateRoleError&)"},
        [](Peers& p, auto d) { p.group.createRole("editors", d); },
        [](Peers& p) { p.group.createRole("editors"); },
        [](Peers& p, auto& e) { return p.group.createRole("editors", e); });
    // The expected signatures spell the id in two ways, as vtr::RoleId where it is a parameter or
    // a plain result and as long unsigned int inside Optional. The role id 7 does not appear in
    // the report.
    addForms<RemoveRoleDelegate>(
        c, "RemoveRole", "Failed to remove role",
        {"void vtr::Group::removeRole(vtr::RoleId, vtr::Group::RemoveRoleDelegatePtr)",
         "vtr::RoleId vtr::Group::removeRole(vtr::RoleId)",
         "vtr::util::Optional<long unsigned int> vtr::Group::removeRole(vtr::RoleId, "
         "vtr::Group::RemoveRoleError&)"},
        [](Peers& p, auto d) { p.group.removeRole(7, d); },
        [](Peers& p) { p.group.removeRole(7); },
        [](Peers& p, auto& e) { return p.group.removeRole(7, e); });

    // The final true marks these rows as failing with the ended-session error. The role in Peers
    // comes from failing::endedRole(), unlike the group and member peers, so the code and texts
    // expected of it differ. The two role operations that follow need the same flag.
    addForms<ListMembersDelegate>(
        c, "RoleListMembers", "Failed to list role members",
        {"void vtr::Role::listMembers(vtr::Role::ListMembersDelegatePtr)",
         "std::vector<vtr::Member> vtr::Role::listMembers()",
         "vtr::util::Optional<std::vector<vtr::Member> > "
         "vtr::Role::listMembers(vtr::Role::ListMembersError&)"},
        [](Peers& p, auto d) { p.role.listMembers(d); }, [](Peers& p) { p.role.listMembers(); },
        [](Peers& p, auto& e) { return p.role.listMembers(e); }, true);
    addForms<AddRoleMemberDelegate>(
        c, "AddRoleMember", "Failed to add role member",
        {"void vtr::Role::addRoleMember(vtr::MemberId, vtr::Role::AddRoleMemberDelegatePtr)",
         "vtr::MemberId vtr::Role::addRoleMember(vtr::MemberId)",
         "vtr::util::Optional<long unsigned int> vtr::Role::addRoleMember(vtr::MemberId, "
         "vtr::Role::AddRoleMemberError&)"},
        [](Peers& p, auto d) { p.role.addRoleMember(12, d); },
        [](Peers& p) { p.role.addRoleMember(12); },
        [](Peers& p, auto& e) { return p.role.addRoleMember(12, e); }, true);
    addForms<RemoveRoleMemberDelegate>(
        c, "RemoveRoleMember", "Failed to remove role member",
        {"void vtr::Role::removeRoleMember(vtr::MemberId, "
         "vtr::Role::RemoveRoleMemberDelegatePtr)",
         "vtr::MemberId vtr::Role::removeRoleMember(vtr::MemberId)",
         "vtr::util::Optional<long unsigned int> vtr::Role::removeRoleMember(vtr::MemberId, "
         "vtr::Role::RemoveRoleMemberError&)"},
        [](Peers& p, auto d) { p.role.removeRoleMember(12, d); },
        [](Peers& p) { p.role.removeRoleMember(12); },
        [](Peers& p, auto& e) { return p.role.removeRoleMember(12, e); }, true);

    addForms<KickDelegate>(
        c, "Kick", "Failed to kick, kickComment =\"abc\"",
        {"void vtr::Member::kick(std::string, vtr::Member::KickDelegatePtr)",
         "vtr::delegate::KickSuccess vtr::Member::kick(std::string)",
         "vtr::util::Optional<vtr::delegate::KickSuccess> vtr::Member::kick(std::string, "
         "vtr::Member::KickError&)"},
        [](Peers& p, auto d) { p.member.kick("abc", d); },
        [](Peers& p) { p.member.kick("abc"); },
        [](Peers& p, auto& e) { return p.member.kick("abc", e); });
    // An empty comment still appears in the report, as a pair of quotes with nothing between them.
    // The kick rows cover a comment that has text.
    addForms<BanDelegate>(
        c, "Ban", "Failed to ban, banComment =\"\"",
        {"void vtr::Member::ban(std::string, vtr::Member::BanDelegatePtr)",
         "vtr::delegate::BanSuccess vtr::Member::ban(std::string)",
         "vtr::util::Optional<vtr::delegate::BanSuccess> vtr::Member::ban(std::string, "
         "vtr::Member::BanError&)"},
        [](Peers& p, auto d) { p.member.ban("", d); }, [](Peers& p) { p.member.ban(""); },
        [](Peers& p, auto& e) { return p.member.ban("", e); });
    addForms<UnBanDelegate>(
        c, "UnBan", "Failed to unban.",
        {"void vtr::Member::unBan(vtr::Member::UnBanDelegatePtr)",
         "vtr::delegate::UnBanSuccess vtr::Member::unBan()",
         "vtr::util::Optional<vtr::delegate::UnBanSuccess> "
         "vtr::Member::unBan(vtr::Member::UnBanError&)"},
        [](Peers& p, auto d) { p.member.unBan(d); }, [](Peers& p) { p.member.unBan(); },
        [](Peers& p, auto& e) { return p.member.unBan(e); });

    addForms<ListGroupsDelegate>(
        c, "ListGroups", "Failed to list groups...=\"",
        {"void vtr::GroupManager::listGroups(vtr::GroupManager::ListGroupsDelegatePtr)",
         "std::vector<vtr::Group> vtr::GroupManager::listGroups()",
         "vtr::util::Optional<std::vector<vtr::Group> > "
         "vtr::GroupManager::listGroups(vtr::GroupManager::ListGroupsError&)"},
        [](Peers& p, auto d) { p.groupManager.listGroups(d); },
        [](Peers& p) { p.groupManager.listGroups(); },
        [](Peers& p, auto& e) { return p.groupManager.listGroups(e); });
    // Makes a new filter at each call. The setters return a reference to the temporary filter, but
    // the lambda's deduced return type drops the reference, so the caller gets a copy and not a
    // dangling reference. The rows capture this lambda by value, as they outlive allForms.
    const auto chess = [] { return vtr::GroupFilter().setQuery("chess").setCount(5); };
    // The position of the extra argument differs between the forms: the delegate comes before the
    // group id, while the error to fill comes after it. The report names the query and the group
    // id but not the count of 5.
    addForms<SearchGroupsDelegate>(
        c, "SearchGroups", "Failed to search groups with query=\"chess\", and groupId=\"42\"",
        {"void vtr::GroupManager::searchGroups(vtr::GroupFilter, "
         "vtr::GroupManager::SearchGroupsDelegatePtr, vtr::GroupId)",
         "vtr::delegate::SearchGroupsDelegate::Success vtr::GroupManager::searchGroups("
         "vtr::GroupFilter, vtr::GroupId)",
         "vtr::util::Optional<vtr::GroupQueryResult> vtr::GroupManager::searchGroups("
         "vtr::GroupFilter, vtr::GroupId, vtr::GroupManager::SearchGroupsError&)"},
        [chess](Peers& p, auto d) { p.groupManager.searchGroups(chess(), d, 42); },
        [chess](Peers& p) { p.groupManager.searchGroups(chess(), 42); },
        [chess](Peers& p, auto& e) { return p.groupManager.searchGroups(chess(), 42, e); });

    addForms<ListSharesDelegate>(
        c, "ListAvailableShares", "Failed to list available shares!\"\"",
        {"void vtr::ShareManager::listAvailableShares(vtr::ShareManager::ListSharesDelegatePtr)",
         "vtr::QueryResult vtr::ShareManager::listAvailableShares()",
         "vtr::util::Optional<vtr::QueryResult> "
         "vtr::ShareManager::listAvailableShares(vtr::ShareManager::ListSharesError&)"},
        [](Peers& p, auto d) { p.shares.listAvailableShares(d); },
        [](Peers& p) { p.shares.listAvailableShares(); },
        [](Peers& p, auto& e) { return p.shares.listAvailableShares(e); });
    // Uses the same delegate type as the available shares above, yet the throwing signature names
    // its result as ListSharesDelegate::Success instead of vtr::QueryResult.
    addForms<ListSharesDelegate>(
        c, "ListMyShares", "Failed to list my shares!\"\"",
        {"void vtr::ShareManager::listMyShares(vtr::ShareManager::ListSharesDelegatePtr)",
         "vtr::delegate::ListSharesDelegate::Success vtr::ShareManager::listMyShares()",
         "vtr::util::Optional<vtr::QueryResult> "
         "vtr::ShareManager::listMyShares(vtr::ShareManager::ListSharesError&)"},
        [](Peers& p, auto d) { p.shares.listMyShares(d); },
        [](Peers& p) { p.shares.listMyShares(); },
        [](Peers& p, auto& e) { return p.shares.listMyShares(e); });

    addForms<GetSubscriptionsDelegate>(
        c, "GetSubscriptions", "Failed to get subscriptions",
        {"void vtr::SubscribeManager::getSubscriptions("
         "vtr::SubscribeManager::GetSubscriptionsDelegatePtr)",
         "vtr::delegate::GetSubscriptionsDelegate::Success "
         "vtr::SubscribeManager::getSubscriptions()",
         "vtr::util::Optional<vtr::QueryResult> vtr::SubscribeManager::getSubscriptions("
         "vtr::SubscribeManager::GetSubscriptionsError&)"},
        [](Peers& p, auto d) { p.subscriptions.getSubscriptions(d); },
        [](Peers& p) { p.subscriptions.getSubscriptions(); },
        [](Peers& p, auto& e) { return p.subscriptions.getSubscriptions(e); });
    // The password ("pw") never appears.
    addForms<SubscribeDelegate>(
        c, "Subscribe",
        "Failed to subscribe with sharingUserId=\"5\", sharingUserName=\"bob\", "
        "webShareId=\"9\", webShareName=\"Photos\", name=\"Bob's photos\"",
        {"void vtr::SubscribeManager::subscribe(vtr::UserId, std::string, vtr::PublishId, "
         "std::string, std::string, std::string, vtr::SubscribeManager::SubscribeDelegatePtr)",
         "vtr::delegate::SubscribeDelegate::Success vtr::SubscribeManager::subscribe("
         "vtr::UserId, std::string, vtr::PublishId, std::string, std::string, std::string)",
         "vtr::util::Optional<std::vector<vtr::Item> > vtr::SubscribeManager::subscribe("
         "vtr::UserId, std::string, vtr::PublishId, std::string, std::string, std::string, "
         "vtr::SubscribeManager::SubscribeError&)"},
        [](Peers& p, auto d) {
            // Five of the six values appear in the report: user 5 and "bob", web share 9 and
            // "Photos", and the name "Bob's photos". Because the test compares the whole context
            // for equality, a report that also printed the fifth argument would fail.
            p.subscriptions.subscribe(5, "bob", 9, "Photos", "pw", "Bob's photos", d);
        },
        [](Peers& p) { p.subscriptions.subscribe(5, "bob", 9, "Photos", "pw", "Bob's photos"); },
        [](Peers& p, auto& e) {
            // The three forms must pass the same values, since they share one expected report.
            // Changing a value here means changing it in the other two lambdas and in the report.
            return p.subscriptions.subscribe(5, "bob", 9, "Photos", "pw", "Bob's photos", e);
        });
    return c;
}

// The fixture carries no state. Each test makes its own Peers, so no form sees what an earlier one
// left behind.
class FailureFormsTest : public ::testing::TestWithParam<Case> {};

// Runs one row and checks three things in turn: that the call failed, that the context names this
// form, and that the internal error came through unchanged.
TEST_P(FailureFormsTest, NamesItsOwnFormAndCarriesTheInternalError) {
    const Case& form = GetParam();
    Peers peers;
    const Outcome outcome = form.run(peers);

    // Stops here on a call that succeeded, because the empty texts of its Outcome would only add
    // misleading mismatches below.
    ASSERT_TRUE(outcome.failed);
    // For KickThrowing this gives {report='Failed to kick, kickComment ="abc"',
    // fnName=vtr::delegate::KickSuccess vtr::Member::kick(std::string)}.
    EXPECT_EQ(outcome.context, "{report='" + form.report + "', fnName=" + form.fnName + "}");
    if (form.endedSession) {
        EXPECT_EQ(outcome.code, vtr::errorCodes::kSessionEnded);
        EXPECT_EQ(outcome.reason, VTN::EndedSession::kReason);
        EXPECT_EQ(outcome.message, VTN::EndedSession::kMessage);
    } else {
        EXPECT_EQ(outcome.code, failing::kCode);
        EXPECT_EQ(outcome.reason, failing::kReason);
        EXPECT_EQ(outcome.message, failing::kMessage);
    }
    // Just the throwing form sets this text. It must be the context followed by the code, the
    // reason and the message, built from the values already checked above.
    if (!outcome.what.empty()) {
        EXPECT_EQ(outcome.what, outcome.context + " errorCode=" + std::to_string(outcome.code) +
                                    ", reason=\"" + outcome.reason + "\", message=\"" +
                                    outcome.message + "\"");
    }
}

// The table stands for every call form of these handles: each form once, under a name of its
// own and with a signature of its own whose parameters are those of its form (a delegate, an
// error to fill, or neither), so that a signature copied to the wrong form cannot pass.
TEST(FailureFormsTable, NamesEachFormOnceWithTheSignatureOfItsForm) {
    const auto has = [](const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    };
    // The size check must come first. With a text shorter than the ending, the unsigned
    // subtraction would wrap round to a huge position and compare would throw std::out_of_range.
    const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    std::set<std::string> names;
    std::set<std::string> signatures;
    for (const Case& c : allForms()) {
        SCOPED_TRACE(c.name);
        // insert reports false in second when the value is already in the set, so a repeated name
        // fails at its second row.
        EXPECT_TRUE(names.insert(c.name).second);
        EXPECT_TRUE(signatures.insert(c.fnName).second) << c.fnName;
        // The suffix added by addForms decides which parameters the signature may have.
        if (endsWith(c.name, "WithDelegate")) {
            EXPECT_TRUE(has(c.fnName, "DelegatePtr")) << c.fnName;
            EXPECT_FALSE(has(c.fnName, "Error&")) << c.fnName;
        } else if (endsWith(c.name, "ErrorReturning")) {
            // The closing parenthesis is part of the search, so the error must be the last
            // parameter. The negative checks leave it out and so reject an error parameter in any
            // position.
            EXPECT_TRUE(has(c.fnName, "Error&)")) << c.fnName;
            EXPECT_FALSE(has(c.fnName, "DelegatePtr")) << c.fnName;
        } else {
            // A row with none of the three suffixes ends the test, as there would be no rule to
            // check its signature by.
            ASSERT_TRUE(endsWith(c.name, "Throwing"));
            EXPECT_FALSE(has(c.fnName, "DelegatePtr") || has(c.fnName, "Error&")) << c.fnName;
        }
    }
}

// Makes one test per row, named after it, for example
// All/FailureFormsTest.NamesItsOwnFormAndCarriesTheInternalError/KickThrowing.
INSTANTIATE_TEST_SUITE_P(All, FailureFormsTest, ::testing::ValuesIn(allForms()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and requires them to be unique, so the names given to
                             // addForms must not contain spaces.
                             return info.param.name;
                         });

}  // namespace
