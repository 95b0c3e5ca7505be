// When a request may go, as a new application meets it: requests about one group, one item or
// what one container holds, made back to back, reach the service in call order, and every
// request reports, against a local service that answers after random waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LocalService.h"
#include "internal/session/VantrelInternal.h"
#include "support/BookkeepingDrained.h"
#include "support/CountingPublicDelegate.h"
#include "support/PublicCollaborationFixture.h"
#include "support/SeedRange.h"
#include "support/WaitBounds.h"
#include "vtr/Account.h"
#include "vtr/Container.h"
#include "vtr/Group.h"
#include "vtr/PublishAccess.h"
#include "vtr/PublishVisibility.h"
#include "vtr/GroupManager.h"
#include "vtr/Member.h"
#include "vtr/Role.h"
#include "vtr/Vantrel.h"

namespace {

using namespace vtr::delegate;
using vt::testing::RequestMatch;
using vtr::Visibility;

template <typename D>
std::shared_ptr<CountingPublicDelegate<D>> counting() {
    return std::make_shared<CountingPublicDelegate<D>>();
}

// Rounds of each race: the service's random waits reorder what may cross in most of them.
constexpr int kRounds = 8;

class RequestOrderTest : public PublicCollaborationTest {
protected:
    // A group of ann's own below Walkers, confirmed.
    vtr::Group newGroup(const std::string& name) {
        auto made = counting<CreateGroupDelegate>();
        vtr::Group group = startGroup(name, made);
        EXPECT_TRUE(made->waitForReport());
        EXPECT_TRUE(made->succeeded()) << made->error();
        return group;
    }
    // The same, returned at once, under its temporary id until `made` hears of it.
    vtr::Group startGroup(const std::string& name,
                          std::shared_ptr<CountingPublicDelegate<CreateGroupDelegate>> made) {
        vtr::Group walkers(vtr::DefaultCtor{});
        for (const vtr::Group& group : ann().groupManager().listGroups()) {
            if (group && group.id() == walkersId()) walkers = group;
        }
        EXPECT_TRUE(walkers);
        return walkers.createGroup(name, "ann", Visibility::Public, std::move(made));
    }

    // A container of ann's own below her root, confirmed.
    vtr::Container newContainer(vtr::Container parent, const std::string& name) {
        auto made = counting<CreateContainerDelegate>();
        vtr::Container container = parent.createContainer(name, made);
        EXPECT_TRUE(made->waitForReport());
        EXPECT_TRUE(made->succeeded()) << made->error();
        return container;
    }

    vtr::Container annRoot() { return ann().account().rootContainer(); }
};

TEST_F(RequestOrderTest, RenamesOfOneGroupReachTheServiceInCallOrder) {
    const vtr::Group group = newGroup("Editors");
    service().delayAtRandom(11, std::chrono::milliseconds(30));
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::shared_ptr<CountingPublicDelegate<group::RenameDelegate>>> renames;
        for (int n = 1; n <= 5; ++n) {
            renames.push_back(counting<group::RenameDelegate>());
            vtr::Group(group).rename("name-" + std::to_string(round) + "-" + std::to_string(n),
                                     renames.back());
        }
        for (const auto& rename : renames) {
            ASSERT_TRUE(rename->waitForReport());
            EXPECT_TRUE(rename->succeeded()) << rename->error();
        }
        EXPECT_EQ(groups().group(group.id())->name, "name-" + std::to_string(round) + "-5")
            << "round " << round;
    }
}

TEST_F(RequestOrderTest, ARoleMadeBeforeItsGroupsRemovalIsMade) {
    service().delayAtRandom(12, std::chrono::milliseconds(30));
    for (int round = 0; round < kRounds; ++round) {
        vtr::Group group = newGroup("Crew" + std::to_string(round));
        auto role = counting<CreateRoleDelegate>();
        auto removal = counting<group::RemoveDelegate>();
        group.createRole("captain", role);
        group.remove(removal);
        ASSERT_TRUE(role->waitForReport());
        ASSERT_TRUE(removal->waitForReport());
        EXPECT_TRUE(role->succeeded()) << "round " << round << ": " << role->error();
        EXPECT_TRUE(removal->succeeded()) << "round " << round << ": " << removal->error();
    }
}

// Seeded random work on a few groups at once, issued without waiting: renames, roles, a
// member's kick, ban, unban and role changes and, now and then, the group's removal last,
// against a service answering after random waits. Every request reports its success once (a
// rename with its group; a member change only succeeds in call order: a kick after a ban finds
// no member, an unban before its ban no ban, a role taken before it was given no role
// member), and the service keeps the last name of each group still there, the member and its
// role as the calls left them, and none of the groups removed. VT_HELD_WORK_SEEDS sets how
// many seeds run (3 unless set, 1 under a sanitizer), VT_HELD_WORK_FIRST_SEED the first.
TEST_F(RequestOrderTest, RandomGroupWorkReachesTheServiceInCallOrder) {
    const vt::testing::SeedRange seeds("VT_HELD_WORK", 3, 1);
    for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
        SCOPED_TRACE(seeds.describe(seed));
        std::mt19937 random(seed);
        service().delayAtRandom(seed, std::chrono::milliseconds(0));
        struct Worked {
            vtr::Group group{vtr::DefaultCtor{}};
            vtr::GroupId id = 0;
            std::string lastName;
            bool removed = false;
            vtr::Member bob{vtr::DefaultCtor{}};
            enum { In, Out, Banned } bobIs = In;  // as the calls made so far leave bob
            vtr::Role crew{vtr::DefaultCtor{}};
            bool bobInCrew = false;  // a kick or ban takes bob out of every role
        };
        std::vector<Worked> worked(3);
        for (std::size_t g = 0; g < worked.size(); ++g) {
            worked[g].group = newGroup("g" + std::to_string(seed) + "-" + std::to_string(g));
            worked[g].id = worked[g].group.id();
            groups().addMember(worked[g].id, {bobId(), "bob"});
            for (const vtr::Member& member : worked[g].group.listMembers()) {
                if (member && member.memberId() == bobId()) worked[g].bob = member;
            }
            ASSERT_TRUE(worked[g].bob) << "bob is no member of " << worked[g].id;
            worked[g].crew = worked[g].group.createRole("crew");
            ASSERT_TRUE(worked[g].crew) << "no crew role in " << worked[g].id;
        }
        service().delayAtRandom(seed, std::chrono::milliseconds(20));
        std::vector<std::pair<vtr::GroupId, std::shared_ptr<CountingPublicDelegate<group::RenameDelegate>>>> renamed;
        std::vector<std::shared_ptr<CountingPublicDelegate<CreateRoleDelegate>>> roles;
        std::vector<std::shared_ptr<CountingPublicDelegate<group::RemoveDelegate>>> removals;
        // A member change's one report, and whether it succeeded.
        std::vector<std::pair<std::string, std::function<bool()>>> memberChanges;
        const auto memberChange = [&](std::string what, auto delegate) {
            memberChanges.emplace_back(std::move(what), [delegate] {
                return delegate->waitForReport() && delegate->reports() == 1 &&
                       delegate->succeeded();
            });
        };
        for (int step = 0; step < 15; ++step) {
            Worked& w = worked[random() % worked.size()];
            if (w.removed) continue;
            switch (random() % 7) {
            case 0:
                roles.push_back(counting<CreateRoleDelegate>());
                w.group.createRole("role" + std::to_string(step), roles.back());
                break;
            case 2:
            case 3: {  // bob kicked or banned while in, banned while out, let in while
                       // banned; while in, given or relieved of the crew role
                const std::string of = " of bob from " + std::to_string(w.id) + " at step " +
                                       std::to_string(step);
                if (w.bobIs == Worked::In && random() % 3 == 0) {
                    if (w.bobInCrew) {
                        auto relieved = counting<RemoveRoleMemberDelegate>();
                        w.crew.removeRoleMember(bobId(), relieved);
                        memberChange("crew role taken" + of, relieved);
                    } else {
                        auto given = counting<AddRoleMemberDelegate>();
                        w.crew.addRoleMember(bobId(), given);
                        memberChange("crew role given" + of, given);
                    }
                    w.bobInCrew = !w.bobInCrew;
                } else if (w.bobIs == Worked::Banned) {
                    auto unbanned = counting<UnBanDelegate>();
                    w.bob.unBan(unbanned);
                    memberChange("unban" + of, unbanned);
                    w.bobIs = Worked::Out;
                } else if (w.bobIs == Worked::In && random() % 2 == 0) {
                    auto kicked = counting<KickDelegate>();
                    w.bob.kick("step " + std::to_string(step), kicked);
                    memberChange("kick" + of, kicked);
                    w.bobIs = Worked::Out;
                    w.bobInCrew = false;
                } else {
                    auto banned = counting<BanDelegate>();
                    w.bob.ban("step " + std::to_string(step), banned);
                    memberChange("ban" + of, banned);
                    w.bobIs = Worked::Banned;
                    w.bobInCrew = false;
                }
                break;
            }
            case 1:
                if (step > 10) {
                    removals.push_back(counting<group::RemoveDelegate>());
                    w.group.remove(removals.back());
                    w.removed = true;
                    break;
                }
                [[fallthrough]];
            default:
                w.lastName = "n" + std::to_string(seed) + "-" + std::to_string(step);
                renamed.emplace_back(w.id, counting<group::RenameDelegate>());
                w.group.rename(w.lastName, renamed.back().second);
                break;
            }
        }
        for (const auto& [id, rename] : renamed) {
            ASSERT_TRUE(rename->waitForReport());
            EXPECT_EQ(rename->reports(), 1);
            ASSERT_TRUE(rename->succeeded()) << rename->error();
            ASSERT_TRUE(rename->success().group);
            EXPECT_EQ(rename->success().group.id(), id);
        }
        for (const auto& role : roles) {
            ASSERT_TRUE(role->waitForReport());
            EXPECT_EQ(role->reports(), 1);
            EXPECT_TRUE(role->succeeded()) << role->error();
        }
        for (const auto& removal : removals) {
            ASSERT_TRUE(removal->waitForReport());
            EXPECT_EQ(removal->reports(), 1);
            EXPECT_TRUE(removal->succeeded()) << removal->error();
        }
        for (const auto& [what, succeededOnce] : memberChanges) {
            EXPECT_TRUE(succeededOnce()) << what;
        }
        for (const Worked& w : worked) {
            const auto stored = groups().group(w.id);
            if (w.removed) {
                EXPECT_FALSE(stored) << w.id;
                continue;
            }
            ASSERT_TRUE(stored) << w.id;
            if (!w.lastName.empty()) {
                EXPECT_EQ(stored->name, w.lastName);
            }
            const bool member = std::any_of(stored->members.begin(), stored->members.end(),
                                            [&](const auto& m) { return m.id == bobId(); });
            const bool banned = std::any_of(stored->bans.begin(), stored->bans.end(),
                                            [&](const auto& b) { return b.userId == bobId(); });
            EXPECT_EQ(member, w.bobIs == Worked::In) << w.id;
            EXPECT_EQ(banned, w.bobIs == Worked::Banned) << w.id;
            const auto crew = std::find_if(stored->roles.begin(), stored->roles.end(),
                                           [&](const auto& r) { return r.id == w.crew.id(); });
            ASSERT_NE(crew, stored->roles.end()) << w.id;
            EXPECT_EQ(std::count(crew->members.begin(), crew->members.end(), bobId()),
                      w.bobInCrew ? 1 : 0)
                << w.id;
        }
        expectBookkeepingDrained(dynamic_cast<VTN::VantrelInternal&>(ann().getVtnPeer()));
    }
}

// A rename answered just before its group's removal reports the group it renamed, never an
// empty handle, whichever of the two answers is handled first.
TEST_F(RequestOrderTest, ARenameFollowedByItsGroupsRemovalReportsItsGroup) {
    service().delayAtRandom(13, std::chrono::milliseconds(30));
    for (int round = 0; round < kRounds; ++round) {
        vtr::Group group = newGroup("Band" + std::to_string(round));
        const vtr::GroupId id = group.id();
        auto rename = counting<group::RenameDelegate>();
        auto removal = counting<group::RemoveDelegate>();
        group.rename("Renamed" + std::to_string(round), rename);
        group.remove(removal);
        ASSERT_TRUE(rename->waitForReport());
        ASSERT_TRUE(removal->waitForReport());
        ASSERT_TRUE(rename->succeeded()) << rename->error();
        ASSERT_TRUE(rename->success().group) << "round " << round;
        EXPECT_EQ(rename->success().group.id(), id);
    }
}

// A share or a publication made before its item's removal reaches the service first, for an
// item already made and for one whose creation is still out.
TEST_F(RequestOrderTest, ASharePublicationMadeBeforeItsItemsRemovalIsMade) {
    service().delayAtRandom(15, std::chrono::milliseconds(30));
    for (int round = 0; round < kRounds; ++round) {
        for (const bool confirmed : {true, false}) {
            const std::string name = "shared" + std::to_string(round) + (confirmed ? "c" : "n");
            auto made = counting<CreateContainerDelegate>();
            vtr::Container item = confirmed ? newContainer(annRoot(), name)
                                            : annRoot().createContainer(name, made);
            auto share = counting<ShareDelegate>();
            auto publication = counting<PublishDelegate>();
            auto removal = counting<container::RemoveDelegate>();
            item.share(bobId(), "for bob", share);
            item.publish(vtr::PublishAccess::Read, vtr::PublishVisibility::Public, "open", "",
                         publication);
            item.remove(removal);
            ASSERT_TRUE(share->waitForReport());
            ASSERT_TRUE(publication->waitForReport());
            ASSERT_TRUE(removal->waitForReport());
            EXPECT_TRUE(share->succeeded()) << name << ": " << share->error();
            EXPECT_TRUE(publication->succeeded()) << name << ": " << publication->error();
            EXPECT_TRUE(removal->succeeded()) << name << ": " << removal->error();
        }
    }
}

// A listing made before the removal of its container, or of a container above it, is answered
// with what the container held: the removal waits until both its requests are answered.
TEST_F(RequestOrderTest, AQueryMadeBeforeItsContainersRemovalIsAnswered) {
    service().delayAtRandom(14, std::chrono::milliseconds(30));
    for (int round = 0; round < kRounds; ++round) {
        for (const bool ancestor : {false, true}) {
            vtr::Container outer = newContainer(annRoot(), "outer" + std::to_string(round) +
                                                               (ancestor ? "a" : "c"));
            vtr::Container inner = newContainer(outer, "inner");
            auto query = counting<QueryDelegate>();
            auto removal = counting<container::RemoveDelegate>();
            inner.query(query);
            (ancestor ? outer : inner).remove(removal);
            ASSERT_TRUE(query->waitForReport());
            ASSERT_TRUE(removal->waitForReport());
            EXPECT_TRUE(query->succeeded())
                << "round " << round << (ancestor ? " (ancestor)" : "") << ": " << query->error();
            EXPECT_TRUE(removal->succeeded()) << removal->error();
        }
    }
}

// An id with the temporary mark that no creation of this session stands behind (another
// session's new container, or one made up) is answered at once, never held for ever.
TEST_F(RequestOrderTest, AQueryOfATemporaryIdNoCreationOfThisSessionMadeIsAnswered) {
    auto held = service().hold(RequestMatch::soap("newFolder"));
    auto creating = counting<CreateContainerDelegate>();
    const vtr::Container annsNew = annRoot().createContainer("not yet", creating);
    const std::uint64_t made = annsNew.id();
    ASSERT_NE(made & (std::uint64_t(1) << 63), 0u);
    for (const std::uint64_t id : {made, (std::uint64_t(1) << 63) | 987654321u}) {
        auto query = counting<QueryDelegate>();
        bob().query(id, query);
        ASSERT_TRUE(query->waitForReport()) << id;
        EXPECT_FALSE(query->succeeded());
        EXPECT_EQ(query->reports(), 1);
    }
    held->release();
    ASSERT_TRUE(creating->waitForReport());
}

// Work in the container of a group still being made goes once the group is confirmed.
TEST_F(RequestOrderTest, WorkInANewGroupsContainerIsAnsweredOnceTheGroupIsMade) {
    vtr::Group walkers(vtr::DefaultCtor{});
    for (const vtr::Group& group : ann().groupManager().listGroups()) {
        if (group && group.id() == walkersId()) walkers = group;
    }
    ASSERT_TRUE(walkers);
    auto made = counting<CreateGroupDelegate>();
    vtr::Group group = walkers.createGroup("Hikers", "ann", Visibility::Public, made);
    auto query = counting<QueryDelegate>();
    group.groupContainer().query(query);
    ASSERT_TRUE(made->waitForReport());
    ASSERT_TRUE(made->succeeded()) << made->error();
    ASSERT_TRUE(query->waitForReport());
    EXPECT_TRUE(query->succeeded()) << query->error();
}

// Renames, a role and a group below, asked for of a new group before its creation is answered,
// wait for it and then reach the service under its id, in call order.
TEST_F(RequestOrderTest, WorkOnAGroupNotYetMadeGoesOnceItIsMadeInCallOrder) {
    service().delayAtRandom(13, std::chrono::milliseconds(30));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto made = counting<CreateGroupDelegate>();
        vtr::Group group = startGroup("Fresh" + std::to_string(round), made);
        std::vector<std::shared_ptr<CountingPublicDelegate<group::RenameDelegate>>> renames;
        for (int n = 1; n <= 3; ++n) {
            renames.push_back(counting<group::RenameDelegate>());
            group.rename("fresh-" + std::to_string(round) + "-" + std::to_string(n), renames.back());
        }
        auto role = counting<CreateRoleDelegate>();
        group.createRole("captain", role);
        auto below = counting<CreateGroupDelegate>();
        vtr::Group child = group.createGroup("Below", "ann", Visibility::Public, below);
        ASSERT_TRUE(made->waitForReport());
        ASSERT_TRUE(made->succeeded()) << made->error();
        for (const auto& rename : renames) {
            ASSERT_TRUE(rename->waitForReport());
            EXPECT_TRUE(rename->succeeded()) << rename->error();
        }
        ASSERT_TRUE(role->waitForReport());
        EXPECT_TRUE(role->succeeded()) << role->error();
        ASSERT_TRUE(below->waitForReport());
        EXPECT_TRUE(below->succeeded()) << below->error();
        const auto served = groups().group(group.id());
        const auto servedChild = groups().group(child.id());
        ASSERT_TRUE(served && servedChild);
        EXPECT_EQ(served->name, "fresh-" + std::to_string(round) + "-3");
        EXPECT_EQ(servedChild->parentId, group.id());
    }
}

// A listing of containers and documents is two requests; until the second is answered it
// keeps its place, so no more than four requests are ever out at once.
TEST_F(RequestOrderTest, NoMoreThanFourRequestsAreOutAtOnce) {
    std::vector<vtr::Container> containers;
    for (int n = 0; n < 8; ++n) {
        containers.push_back(newContainer(annRoot(), "box" + std::to_string(n)));
    }
    auto held = service().hold(RequestMatch::soap("queryFolder"));
    std::vector<std::shared_ptr<CountingPublicDelegate<QueryDelegate>>> queries;
    for (vtr::Container& container : containers) {
        queries.push_back(counting<QueryDelegate>());
        container.query(queries.back());
    }
    ASSERT_TRUE(held->waitForHeld(4, vt::testing::generousWait()));
    // Each listing whose first request was answered now waits for its second at the service;
    // a fifth could only have gone outside the limit.
    // (Held back at the client, it never arrives: a short look suffices.)
    EXPECT_FALSE(held->waitForHeld(5, std::chrono::milliseconds(300)));
    held->release();
    for (const auto& query : queries) {
        ASSERT_TRUE(query->waitForReport());
        EXPECT_TRUE(query->succeeded()) << query->error();
    }
}

}  // namespace
