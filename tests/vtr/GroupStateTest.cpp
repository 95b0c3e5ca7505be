// What a session shows of its groups follows the service: a removal takes the groups below the
// removed one along, a join is matched to its group by id whatever the group is called now, and
// a group the session no longer belongs to is no longer listened to. Each case compares the
// session's list with a fresh log-in's, which lists what the service holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "events/RemoteEventManager.h"
#include "push/PushPorts.h"
#include "support/PublicCollaborationFixture.h"
#include "support/WaitBounds.h"
#include "vtr/Group.h"
#include "vtr/GroupManager.h"
#include "vtr/GroupQueryResult.h"

namespace group_state_test {

using vtr::Visibility;

vtr::Group named(const std::vector<vtr::Group>& groups, const std::string& name) {
    for (const vtr::Group& group : groups) {
        if (group && group.name() == name) return group;
    }
    return vtr::Group(vtr::DefaultCtor{});
}

std::set<std::pair<vtr::GroupId, std::string>> idsAndNames(const std::vector<vtr::Group>& groups) {
    std::set<std::pair<vtr::GroupId, std::string>> held;
    for (const vtr::Group& group : groups) held.emplace(group.id(), group.name());
    return held;
}

class GroupStateTest : public PublicCollaborationTest {
protected:
    // A group as `session` finds it by searching for its name below the tenant.
    static vtr::Group found(vtr::Vantrel& session, const std::string& name) {
        const vtr::GroupQueryResult result =
            session.groupManager().searchGroups(vtr::GroupFilter().setQuery(name).setCount(50), 0);
        return named(result.getGroupsSnapshot(), name);
    }

    // The groups a fresh log-in of `user` lists: what the service holds for that user.
    std::set<std::pair<vtr::GroupId, std::string>> freshList(const std::string& user,
                                                             const std::string& password) {
        vtr::Vantrel::LogInError error;
        vtr::Vantrel fresh = vtr::Vantrel::logIn(user, password, kTenant, error);
        EXPECT_TRUE(fresh) << error;
        if (!fresh) return {};
        const auto held = idsAndNames(fresh.groupManager().listGroups());
        fresh.terminate();
        return held;
    }
};

// The service removes the groups below a removed group with it; the session forgets them too,
// and their calls are no longer offered a group the service does not have.
TEST_F(GroupStateTest, ARemovedGroupTakesTheGroupsBelowItAlong) {
    vtr::Group walkers = named(ann().groupManager().listGroups(), "Walkers");
    ASSERT_TRUE(walkers);
    vtr::Group club = walkers.createGroup("Club", "ann", Visibility::Public);
    vtr::Group juniors = club.createGroup("Juniors", "ann", Visibility::Public);
    vtr::Group minis = juniors.createGroup("Minis", "ann", Visibility::Public);
    vtr::Group band = walkers.createGroup("Band", "ann", Visibility::Public);
    ASSERT_TRUE(groups().group(minis.id()));

    club.remove();
    EXPECT_FALSE(groups().group(juniors.id()));
    EXPECT_FALSE(groups().group(minis.id()));
    const auto listed = idsAndNames(ann().groupManager().listGroups());
    for (const vtr::Group& gone : {club, juniors, minis}) {
        EXPECT_EQ(listed.count({gone.id(), gone.name()}), 0u) << gone.name();
    }
    EXPECT_EQ(listed.count({band.id(), "Band"}), 1u);
    EXPECT_EQ(listed, freshList(kUser, kPassword));
}

// A join answers with the group as the service names it now: a group renamed by its owner
// since the joining session found it is joined and listed under its new name, whether it was
// found before the rename or found again after it.
TEST_F(GroupStateTest, AJoinOfAGroupRenamedSinceItWasFoundIsTakenUnderItsNewName) {
    const struct Case {
        const char* name;
        bool foundAgain;
    } cases[] = {
        {"found before the rename", false},
        {"found again after it", true},
    };
    vtr::Group bobsWalkers = named(bob().groupManager().listGroups(), "Walkers");
    ASSERT_TRUE(bobsWalkers);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = "Hikers" + std::to_string(n);
        const std::string after = "Ramblers" + std::to_string(n++);
        vtr::Group bobs = bobsWalkers.createGroup(before, "bob", Visibility::Public);
        vtr::Group annFound = found(ann(), before);
        ASSERT_TRUE(annFound);
        bobs.rename(after);
        if (c.foundAgain) {
            annFound = found(ann(), after);
            ASSERT_TRUE(annFound);
        }

        vtr::Group::JoinError error;
        const auto joined = annFound.join("ann", Visibility::Public, "hello", error);
        ASSERT_TRUE(joined) << error;
        EXPECT_TRUE(joined.value().joined());
        EXPECT_EQ(joined.value().name(), after);
        const auto listed = idsAndNames(ann().groupManager().listGroups());
        EXPECT_EQ(listed.count({bobs.id(), after}), 1u);
        EXPECT_EQ(listed, freshList(kUser, kPassword));
    }
}

// What a later search says of a group replaces what an earlier one said: the removal of a
// group renamed and found again reports its name as the service had it.
TEST_F(GroupStateTest, ALaterSearchsRecordOfAGroupReplacesTheEarlierOne) {
    vtr::Group walkers = named(ann().groupManager().listGroups(), "Walkers");
    vtr::Group mine = walkers.createGroup("Mine", "ann", Visibility::Public);
    ASSERT_TRUE(found(ann(), "Mine"));
    mine.rename("Ours");
    ASSERT_TRUE(found(ann(), "Ours"));
    const vtr::delegate::group::RemoveSuccess removed = mine.remove();
    EXPECT_EQ(removed.id, mine.id());
    EXPECT_EQ(removed.name, "Ours");
}

// Listening to a group's drive ends when the session leaves the group, by removing it or by
// leaving it: groups made and removed one after another leave no listener behind, and so does
// a group joined and left.
TEST_F(GroupStateTest, GroupsMadeAndRemovedOrLeftLeaveNoListenerBehind) {
    vt::testing::PushPorts ports(service());
    NIMB::RemoteEventManager& events = NIMB::RemoteEventManager::getInstance();
    vtr::Group walkers = named(ann().groupManager().listGroups(), "Walkers");
    ASSERT_TRUE(walkers);
    const std::int32_t before = events.countActivePortListeners();
    for (int i = 0; i < 12; ++i) {
        vtr::Group passing = walkers.createGroup("Passing" + std::to_string(i), "ann",
                                                 Visibility::Public);
        ASSERT_EQ(events.countActivePortListeners(), before + 1) << "its drive is listened to";
        passing.remove();
        ASSERT_TRUE(vt::testing::eventually(
            [&] { return events.countActivePortListeners() == before; }))
            << "group " << i << ": " << events.countActivePortListeners() << " listeners";
    }

    vtr::Group bobsWalkers = named(bob().groupManager().listGroups(), "Walkers");
    vtr::Group open = bobsWalkers.createGroup("Open", "bob", Visibility::Public);
    const std::int32_t withBobs = events.countActivePortListeners();
    vtr::Group annOpen = found(ann(), "Open");
    ASSERT_TRUE(annOpen);
    annOpen.join("ann", Visibility::Public, "hello");
    EXPECT_EQ(events.countActivePortListeners(), withBobs + 1);
    annOpen.leave();
    EXPECT_TRUE(vt::testing::eventually(
        [&] { return events.countActivePortListeners() == withBobs; }))
        << events.countActivePortListeners() << " listeners";
}

}  // namespace group_state_test
