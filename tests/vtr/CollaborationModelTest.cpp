// Two sessions of two users (ann and bob) make seeded random bursts of group, share and
// publication calls through the public handles, each call back to back with its own counting
// delegate. After each burst every call has reported exactly once, succeeding or failing as a
// model of the service says, and what each session shows (its groups and their names; ann's
// items' shares, access lists and publications; bob's subscriptions) equals both the model and
// the service. Group changes are not pushed: a session keeps a group another user removed,
// kicked or banned it from, under the name it last knew, and the model holds that; a fresh
// log-in at each seed's end lists what the service holds.
//
// Within a burst no two calls are about one group family (a group made below the shared
// "Walkers" and everything below it) or one item: the requests of one group or item do not
// race, so every seed is deterministic.
//
// The seeds: VT_COLLABORATION_MODEL_SEEDS runs (3 unless set, 1 under a sanitizer), from
// VT_COLLABORATION_MODEL_FIRST_SEED (1 unless set); a failure names its seed, and
// VT_COLLABORATION_MODEL_TRACE, when set, prints every burst's calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/session/VantrelInternal.h"
#include "model/ShareEndpoints.h"
#include "model/WebShareEndpoints.h"
#include "support/BookkeepingDrained.h"
#include "support/CountingPublicDelegate.h"
#include "support/Printed.h"
#include "support/PublicCollaborationFixture.h"
#include "support/SeedRange.h"
#include "vtr/Container.h"
#include "vtr/ErrorCodes.h"
#include "vtr/Group.h"
#include "vtr/GroupManager.h"
#include "vtr/GroupQueryResult.h"
#include "vtr/Member.h"
#include "vtr/Object.h"
#include "vtr/Publish.h"
#include "vtr/PublishManager.h"
#include "vtr/Role.h"
#include "vtr/ShareManager.h"
#include "vtr/Subscribe.h"
#include "vtr/SubscribeManager.h"

namespace collaboration_model_test {

using vtr::Visibility;
using vtr::delegate::Error;

// One call of a burst: whether the model expects it to succeed, how to wait for it and read
// it, and what the model learns once it has.
struct Call {
    // Names the call in the trace, in the never-reported assertion and in the scoped trace around
    // its checks, so it carries the user, the action and the ids needed to find the call again.
    std::string what;
    bool expectSuccess = true;
    std::uint32_t expectedCode = 0;  // of a failure the model foresees; 0: any
    // The delegates of a burst have different success types. These closures hide the type, so
    // calls of different kinds can sit in one list and be checked by the same loop.
    std::function<bool()> wait;
    std::function<int()> reports;
    std::function<bool()> succeeded;
    std::function<Error()> error;
    // Run by Burst::finish after a foreseen success, and skipped for a foreseen failure: a refused
    // call leaves the model as it was.
    std::function<void()> learn;
};

// Shared ownership: the same delegate goes to the public call as its callback and stays in the
// burst's closures, which read the result later.
template <typename D>
using Counting = std::shared_ptr<CountingPublicDelegate<D>>;

// Collects the calls of one burst while they are being issued, then waits for them and checks them
// together in finish. It is never emptied, so the test makes a new one for each burst.
class Burst {
public:
    // A delegate for the next call; `learn` runs with its success once the burst is over.
    template <typename D>
    Counting<D> call(std::string what, bool expectSuccess,
                     std::function<void(const typename D::Success&)> learn = nullptr,
                     std::uint32_t expectedCode = 0) {
        // A delegate serves one call only, so its report count is that call's own and a second
        // report cannot be mistaken for another call's first.
        auto d = std::make_shared<CountingPublicDelegate<D>>();
        Call call;
        call.what = std::move(what);
        call.expectSuccess = expectSuccess;
        call.expectedCode = expectedCode;
        // The closures capture the shared pointer by value. That keeps the delegate and its stored
        // result alive until the burst is destroyed, long after the block that issued the call has
        // ended.
        call.wait = [d] { return d->waitForReport(); };
        call.reports = [d] { return d->reports(); };
        call.succeeded = [d] { return d->succeeded(); };
        call.error = [d] { return d->error().error; };
        // The success value is read inside the closure, when finish runs it, because at this point
        // the call has not even been issued. A call with nothing to teach the model passes no
        // function, hence the null test.
        call.learn = [d, learn] {
            if (learn) learn(d->success());
        };
        calls_.push_back(std::move(call));
        return d;
    }

    // Waits for every call; each must have reported once, as the model foresaw. Then the
    // model learns from the successes, in the order of the calls.
    void finish(bool trace, const std::function<void()>& settle) {
        // A call that never reports ends finish here, before anything is checked or learned. The
        // assertion returns from this function alone, so the caller has to look at HasFatalFailure
        // afterwards.
        for (const Call& c : calls_) {
            // Printed before the wait, so when a call hangs, the last line of the trace names it.
            if (trace) std::cout << "  " << c.what << "\n";
            ASSERT_TRUE(c.wait()) << c.what << " never reported";
        }
        // Runs after every call has reported and before any count is read, so a second report that
        // arrives during it still shows up as a count of 2 below.
        settle();
        for (const Call& c : calls_) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(c.reports(), 1);
            // On a wrong outcome the model does not learn from the call. The failure is not fatal,
            // so the remaining calls are still checked and the test stops after the burst's own
            // checks.
            if (c.succeeded() != c.expectSuccess) {
                ADD_FAILURE() << (c.expectSuccess ? "failed: " + vt::testing::printed(c.error())
                                                  : std::string("succeeded"));
                continue;
            }
            // The code is compared only when the model names one. A caller may pass a code
            // together with an expected success, as the unshare call does, and it is then ignored.
            if (!c.expectSuccess && c.expectedCode != 0) {
                EXPECT_EQ(c.error().errorCode, c.expectedCode);
            }
            // Learning in call order, on the test's thread, lets the functions change the model
            // without locks. An assertion that fails inside one leaves just that function; the
            // test sees it through HasFatalFailure once finish is back.
            if (c.expectSuccess) c.learn();
        }
    }

    // Counts the calls issued so far; the drawing loop stops on it.
    std::size_t size() const { return calls_.size(); }

private:
    std::vector<Call> calls_;
};

// The values double as indexes into views_ and walkers, and 1 - who gives the other user, so they
// have to stay 0 and 1.
enum Who { kAnnSide = 0, kBobSide = 1 };

// A group made in the test, as the service holds it.
struct ModelGroup {
    std::uint32_t seed = 0;  // the seed that made it: only its own seed's calls are about it
    std::string name;
    // The shared group's id for the top group of a family, otherwise the id of another entry in
    // groups_. The walks in family, below and heldBelow rely on this chain ending at the shared
    // group.
    vtr::GroupId parentId = 0;
    // Set when the group is made and never changed: the owner is not drawn to leave, and kicks and
    // bans are aimed at the other user. An existing group therefore has at least one member.
    int owner = kAnnSide;
    std::set<int> members;
    std::set<int> banned;
    // A removed group is marked, not erased. A session may still show it, calls on it are still
    // drawn and expected to fail, and parent walks still pass through it.
    bool exists = true;
    std::map<vtr::RoleId, vtr::Role> roles;  // the custom ones, with their handles
    // Has an entry for each custom role, an empty set for one without members, because checkGroups
    // compares the whole map with what the service lists.
    std::map<vtr::RoleId, std::set<int>> roleMembers;
};

// What one session shows of the test's groups.
struct View {
    // Has the same keys as handles: a create or join adds to both, a leave or removal erases from
    // both. A drawn name can thus be looked up in handles without a test.
    std::map<vtr::GroupId, std::string> names;
    std::map<vtr::GroupId, vtr::Group> handles;
};

// One of ann's items: its handle in her session and what the service holds of it.
struct ModelItem {
    // Empty until seedItems finds the item in a listing. An empty handle tests false, which is how
    // seedItems notices one it could not fill.
    vtr::Item handle{vtr::DefaultCtor{}};
    bool container = false;
    std::uint64_t childId = 0;  // a container's one document
    std::uint64_t parentItem = 0;  // a document's container among the items, else 0
    std::set<vtr::ShareId> shares;
    std::set<std::uint64_t> aclUsers;  // the entries besides ann's own
    // 0 while the item is unpublished. A later publication overwrites it, since the model allows
    // an item one publication at a time.
    vtr::PublishId publishId = 0;
    // Empty while bob has no subscription, so its truth value is also the model's flag for one. It
    // is bob's handle, and his cancelling goes through it, not through ann's handle.
    vtr::Item subscribed{vtr::DefaultCtor{}};  // bob's item of his subscription
};

// Holds the model next to the two logged-in sessions. Calls are drawn from the model,
// Burst::finish updates it from their results, and the check functions compare it with both the
// sessions and the service's own records.
class CollaborationModelTest : public PublicCollaborationTest {
protected:
    vtr::Vantrel& side(int who) { return who == kAnnSide ? ann() : bob(); }
    std::uint64_t user(int who) { return who == kAnnSide ? userId() : bobId(); }
    static const char* alias(int who) { return who == kAnnSide ? "ann" : "bob"; }

    // Gives the first group of exactly this name, or an empty handle when there is none, so
    // callers test the result. Empty handles in the list are skipped before their name is read.
    static vtr::Group named(const std::vector<vtr::Group>& groups, const std::string& name) {
        for (const vtr::Group& group : groups) {
            if (group && group.name() == name) return group;
        }
        return vtr::Group(vtr::DefaultCtor{});
    }

    // The family of a group: the group below "Walkers" it descends from.
    vtr::GroupId family(vtr::GroupId id) const {
        // With A below the shared group, B below A and C below B, family(C) climbs C, B, A and
        // returns A; family(A) is A itself. The id must be in groups_, because at() throws for an
        // unknown one.
        while (true) {
            const ModelGroup& group = groups_.at(id);
            if (group.parentId == walkersId()) return id;
            id = group.parentId;
        }
    }
    // A group counts as below itself, so a removal that asks below(groupId, id) also marks the
    // removed group. Asked about a group of another family, the climb reaches the shared group and
    // gives false.
    bool below(vtr::GroupId id, vtr::GroupId ancestor) const {
        for (vtr::GroupId at = id; at != walkersId(); at = groups_.at(at).parentId) {
            if (at == ancestor) return true;
        }
        return false;
    }
    // The groups below `id` the session knows as such: the chain of parents runs through
    // groups it holds.
    std::vector<vtr::GroupId> heldBelow(const View& view, vtr::GroupId id) const {
        // Take A, then B below it, then C below B, in a session holding A and C but not B. The
        // climb from C stops at B, which is not held, so C is not found. Were B held too, both B
        // and C would be.
        std::vector<vtr::GroupId> found;
        for (const auto& entry : view.names) {
            vtr::GroupId at = entry.first;
            while (at != id && view.names.count(at) != 0 && at != walkersId()) {
                at = groups_.at(at).parentId;
            }
            if (at == id && entry.first != id) found.push_back(entry.first);
        }
        return found;
    }

    void seedItems(std::uint32_t seed) {
        // Items start anew with each seed, whereas groups_ keeps those of earlier seeds. The
        // functions a burst stores may hold references into this map, which is fine because it is
        // not cleared until the next seed begins.
        items_.clear();
        const std::string prefix = "s" + std::to_string(seed);
        for (int i = 0; i < 2; ++i) {
            // Two rounds give six items: two containers, a document inside each, and two documents
            // directly in ann's home. For seed 3 the first round makes s3c0 holding in0.txt, and
            // s3d0.txt beside it.
            const std::uint64_t folder = model().addContainer(homeId(), prefix + "c" + std::to_string(i));
            const std::uint64_t inside = model().addDocument(folder, {"in" + std::to_string(i) + ".txt"});
            items_[inside].parentItem = folder;
            items_[folder].container = true;
            items_[folder].childId = inside;
            const std::uint64_t loose = model().addDocument(homeId(), {prefix + "d" + std::to_string(i) + ".txt"});
            items_[loose].container = false;
        }
        // Handles in ann's session: her home's listing, and each container's.
        vtr::Filter filter;
        // The items were put straight into the service's model, not through ann's session, so a
        // listing her session cached earlier could lack them.
        filter.setByPassCache(true);
        const vtr::Container home = ann().account().rootContainer();
        // Matches a listing against items_ by id and ignores what else is in it, such as the items
        // earlier seeds left in ann's home.
        const auto take = [&](const vtr::QueryResult& listing) {
            for (const vtr::Item& item : listing.getItemsSnapshot()) {
                const auto found = items_.find(item.id());
                if (found != items_.end()) found->second.handle = item;
            }
        };
        // The home listing has to come first: it fills the containers' handles, and the loop below
        // queries through those to reach the documents inside.
        take(vtr::Container(home).query(filter).getQueryResult());
        for (auto& [id, item] : items_) {
            if (item.container) {
                take(vtr::Vantrel::castContainer(item.handle).query(filter).getQueryResult());
            }
        }
        // A fatal failure here leaves only seedItems; the test checks for it before drawing calls
        // that would use an empty handle.
        for (const auto& [id, item] : items_) {
            ASSERT_TRUE(item.handle) << "item " << id << " not listed";
        }
    }

    // --- Checks -------------------------------------------------------------------------

    void checkGroups() {
        // First what each session lists against its view, then what the service holds against the
        // model. The two can rightly differ, for example when bob's session still shows a group
        // ann has removed.
        for (int who : {kAnnSide, kBobSide}) {
            SCOPED_TRACE(alias(who));
            std::map<vtr::GroupId, std::string> listed;
            for (const vtr::Group& group : side(who).groupManager().listGroups()) {
                // Drops groups the test did not make, such as the shared one. Groups of earlier
                // seeds stay in the comparison, so a change that wrongly reaches one of them is
                // noticed.
                if (groups_.count(group.id()) != 0) listed[group.id()] = group.name();
            }
            // Comparing whole maps catches a group that is missing, one that should be gone, and a
            // wrong name alike.
            EXPECT_EQ(listed, views_[who].names);
        }
        for (const auto& [id, group] : groups_) {
            SCOPED_TRACE("group " + std::to_string(id) + " " + group.name);
            const auto held = groups().group(id);
            // Fatal on a mismatch, since the lines below read the service's record. A group the
            // model marks as removed must be absent from the service, and there is nothing more to
            // compare for it.
            ASSERT_EQ(held.has_value(), group.exists);
            if (!held) continue;
            EXPECT_EQ(held->name, group.name);
            std::set<int> members;
            for (const auto& member : held->members) {
                // Ann and bob are the two users the model knows, so an id that is not ann's is
                // counted as bob's.
                members.insert(member.id == userId() ? kAnnSide : kBobSide);
            }
            EXPECT_EQ(members, group.members);
            std::set<int> banned;
            for (const auto& ban : held->bans) banned.insert(ban.userId == userId() ? kAnnSide : kBobSide);
            EXPECT_EQ(banned, group.banned);
            std::map<vtr::RoleId, std::set<int>> roles;
            for (const auto& role : held->roles) {
                // The model follows only roles made during the test, so the service's other roles
                // are left out of the comparison.
                if (role.role != "Custom") continue;
                // Indexing creates the entry even when the role has no members, matching the empty
                // set the model stores when a role is made.
                auto& members = roles[role.id];
                for (const std::uint64_t member : role.members) {
                    members.insert(member == userId() ? kAnnSide : kBobSide);
                }
            }
            EXPECT_EQ(roles, group.roleMembers);
        }
    }

    // What a fresh log-in of each user lists: the service's memberships.
    void checkFreshLogIns() {
        // Expects the service's membership, not views_. After ann kicks bob from a group, his old
        // session goes on showing it and views_ says so, but a new log-in of his must not list it.
        for (int who : {kAnnSide, kBobSide}) {
            SCOPED_TRACE(std::string("a fresh log-in of ") + alias(who));
            vtr::Vantrel::LogInError error;
            vtr::Vantrel fresh = vtr::Vantrel::logIn(alias(who), who == kAnnSide ? kPassword : kBobPassword,
                                                     kTenant, error);
            ASSERT_TRUE(fresh) << error;
            std::map<vtr::GroupId, std::string> listed;
            for (const vtr::Group& group : fresh.groupManager().listGroups()) {
                if (groups_.count(group.id()) != 0) listed[group.id()] = group.name();
            }
            std::map<vtr::GroupId, std::string> expected;
            for (const auto& [id, group] : groups_) {
                // Both tests are needed: removing a group clears its exists flag but leaves its
                // member set filled.
                if (group.exists && group.members.count(who) != 0) expected[id] = group.name;
            }
            EXPECT_EQ(listed, expected);
            fresh.terminate();
        }
    }

    // Reduces a listing to the ids of this seed's items. Earlier seeds leave their shares,
    // publications and subscriptions in place, so the sessions' full listings hold more than the
    // model covers. Duplicates and order are lost in the set.
    static std::set<std::uint64_t> seedIdsOf(const std::vector<vtr::Item>& items,
                                             const std::map<std::uint64_t, ModelItem>& seedItems) {
        std::set<std::uint64_t> ids;
        for (const vtr::Item& item : items) {
            if (item && seedItems.count(item.id()) != 0) ids.insert(item.id());
        }
        return ids;
    }

    void checkItems() {
        // The service records which items a share has; turning that around gives the shares of
        // each item. Folders and documents go into one map, as items_ also keys both kinds by id.
        std::map<std::uint64_t, std::set<vtr::ShareId>> serviceShares;
        for (const auto& share : shares().shares()) {
            for (const auto& folder : share.folders) serviceShares[folder.second].insert(share.id);
            for (const auto& document : share.documents) serviceShares[document.second].insert(share.id);
        }
        std::map<std::uint64_t, std::set<vtr::PublishId>> servicePublications;
        for (const auto& webShare : webShares().webShares()) {
            servicePublications[webShare.itemId].insert(webShare.id);
        }
        std::set<vtr::PublishId> favorites;
        // Publications that bob follows are kept as favorites in the service, so other users'
        // favorites are filtered out.
        for (const auto& favorite : webShares().favorites()) {
            if (favorite.userId == bobId()) favorites.insert(favorite.webShareId);
        }
        std::set<std::uint64_t> shared, published, subscribed;
        for (auto& [id, item] : items_) {
            SCOPED_TRACE("item " + std::to_string(id) + " " + item.handle.name());
            std::set<vtr::ShareId> carried;
            for (const auto& entry : item.handle.getShareIds()) carried.insert(entry.first);
            EXPECT_EQ(carried, item.shares);
            // Indexing yields an empty set for an item in no share, which is exactly what the
            // model holds for an unshared item.
            EXPECT_EQ(serviceShares[id], item.shares);
            if (!item.shares.empty()) shared.insert(id);

            const auto list = item.container ? shares().folderAccessList(id)
                                             : shares().documentAccessList(id);
            std::set<std::uint64_t> aclUsers;
            // An item without an access list is treated like one with no entries besides ann's, so
            // both match an empty aclUsers.
            if (list) {
                for (const auto& entry : list->entries) {
                    if (entry.id != userId()) aclUsers.insert(entry.id);
                }
            }
            EXPECT_EQ(aclUsers, item.aclUsers);

            EXPECT_EQ(item.handle.hasPublished(), item.publishId != 0);
            // The publication is read from the handle only when there is one; a missing one has
            // already failed the comparison above.
            if (item.handle.hasPublished()) {
                EXPECT_EQ(item.handle.getPublished().getPublishId(), item.publishId);
            }
            // Built as a set so that an earlier publication left in the service after being
            // replaced fails the comparison, as an extra id.
            const std::set<vtr::PublishId> expected =
                item.publishId != 0 ? std::set<vtr::PublishId>{item.publishId} : std::set<vtr::PublishId>{};
            EXPECT_EQ(servicePublications[id], expected);
            if (item.publishId != 0) published.insert(id);
            if (item.subscribed) {
                subscribed.insert(id);
                EXPECT_EQ(favorites.count(item.publishId), 1u);
            }
        }
        // The per-item checks look at handles the test kept. These ask the sessions for their
        // listings again, so an item wrongly listed or left out is caught too. Shares go from ann
        // to bob, so his available shares and her own must be the same set.
        EXPECT_EQ(seedIdsOf(ann().publishManager().getPublished(), items_), published);
        EXPECT_EQ(seedIdsOf(ann().shareManager().listMyShares().getItemsSnapshot(), items_), shared);
        EXPECT_EQ(seedIdsOf(bob().shareManager().listAvailableShares().getItemsSnapshot(), items_), shared);
        EXPECT_EQ(seedIdsOf(bob().subscribeManager().getSubscriptions().getItemsSnapshot(), items_),
                  subscribed);
    }

    // Grows over the whole run and is never cleared. Entries of a std::map stay where they are
    // when others are added, so a pointer to one remains valid.
    std::map<vtr::GroupId, ModelGroup> groups_;
    View views_[2];
    std::map<std::uint64_t, ModelItem> items_;
};

TEST_F(CollaborationModelTest, EverySessionsGroupsSharesAndPublicationsAgreeWithTheService) {
    const vt::testing::SeedRange seeds("VT_COLLABORATION_MODEL", 3, 1);
    const bool trace = std::getenv("VT_COLLABORATION_MODEL_TRACE") != nullptr;
    constexpr int kBursts = 5;
    constexpr int kCallsPerBurst = 8;
    // The two access maps a burst sets: one lets bob read, the empty one takes away the entries
    // besides ann's own.
    const vtr::AclMap reads{{bobId(), {vtr::Permissions::Read, vtr::AclScope::User}}};
    const vtr::AclMap none;

    // Looked up once and used for all seeds: each user makes top groups through the handle of
    // their own session.
    vtr::Group walkers[2] = {named(ann().groupManager().listGroups(), "Walkers"),
                             named(bob().groupManager().listGroups(), "Walkers")};
    ASSERT_TRUE(walkers[kAnnSide]);
    ASSERT_TRUE(walkers[kBobSide]);

    for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
        SCOPED_TRACE(seeds.describe(seed));
        if (trace) std::cout << "seed " << seed << "\n";
        // Every choice of a seed comes from this one generator, so adding, dropping or reordering
        // a draw changes all later calls of that seed. The distribution is implementation-defined:
        // another standard library may draw other calls from the same seed.
        std::mt19937 random(seed);
        // Gives an index from 0 to count - 1. The count must not be 0, since count - 1 would wrap
        // around; callers test for an empty list first.
        const auto pick = [&random](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        seedItems(seed);
        if (::testing::Test::HasFatalFailure()) return;
        // One counter for group names, role names and publication descriptions, so none repeats
        // within a seed. In seed 3 a group s3g0 may be followed by a role r1 and then a group
        // s3g2.
        int names = 0;
        const auto freshName = [&] {
            return "s" + std::to_string(seed) + "g" + std::to_string(names++);
        };

        for (int burstIndex = 0; burstIndex < kBursts; ++burstIndex) {
            if (trace) std::cout << " burst " << burstIndex << "\n";
            // The burst and both busy sets start empty each time, while the model, the views and
            // the items carry over from one burst to the next.
            Burst burst;
            std::set<vtr::GroupId> busyFamilies;
            std::set<std::uint64_t> busyItems;
            // Handles the burst's calls need, read before any of them goes.
            const auto membersOf = [&](int who, vtr::GroupId id, bool banned) {
                // Called for a group whose family is still free in this burst, so none of the
                // burst's own calls can change the list while it is read.
                vtr::Group handle = views_[who].handles.at(id);
                return banned ? handle.listBannedMembers() : handle.listMembers();
            };
            const auto memberWithId = [](const std::vector<vtr::Member>& members, std::uint64_t id) {
                for (const vtr::Member& member : members) {
                    if (member.memberId() == id) return member;
                }
                return vtr::Member(vtr::DefaultCtor{});
            };

            // Many draws come to nothing, for instance because the family is busy. The limit of 8
            // * 4 = 32 attempts keeps the loop finite, so a burst may end with fewer than 8 calls.
            for (int attempt = 0; attempt < kCallsPerBurst * 4 && burst.size() < kCallsPerBurst;
                 ++attempt) {
                const int who = static_cast<int>(pick(2));
                const int other = 1 - who;
                View& view = views_[who];
                // A group of this session's in a family no call of the burst touches yet.
                std::vector<vtr::GroupId> free;
                // Views change in Burst::finish, so a group made in this burst cannot be drawn
                // until the next. A group the service has already removed can be, as long as the
                // session shows it; its calls are then expected to fail.
                for (const auto& entry : view.names) {
                    if (groups_.at(entry.first).seed == seed &&
                        busyFamilies.count(family(entry.first)) == 0) {
                        free.push_back(entry.first);
                    }
                }
                // 0 makes a top group, 1 to 8 act on a held group, 9 does nothing, 10 and 11 join,
                // and 12 to 16 go to the items, which gives items 5 draws in 17.
                const std::size_t kind = pick(17);
                if (kind == 0) {  // a group below the shared one: a family of its own
                    const std::string name = freshName();
                    auto d = burst.call<vtr::delegate::CreateGroupDelegate>(
                        std::string(alias(who)) + " creates " + name, true,
                        [this, who, name, seed](const vtr::Group& made) {
                            // The id is known only from the reply. That is why no family is marked
                            // busy for this call: nothing else in the burst can name the new group
                            // yet.
                            ModelGroup& group = groups_[made.id()];
                            group.seed = seed;
                            group.name = name;
                            group.parentId = walkersId();
                            group.owner = who;
                            group.members = {who};
                            views_[who].names[made.id()] = name;
                            views_[who].handles.emplace(made.id(), made);
                        });
                    walkers[who].createGroup(name, alias(who), Visibility::Public, d);
                    continue;
                }
                // Kinds 1 to 9 need a held group to act on. The others go on with id 0, a null
                // group and an empty handle, none of which they may use.
                if (kind <= 9 && free.empty()) continue;
                const vtr::GroupId id = kind <= 9 ? free[pick(free.size())] : 0;
                ModelGroup* group = id != 0 ? &groups_.at(id) : nullptr;
                vtr::Group handle = id != 0 ? view.handles.at(id) : vtr::Group(vtr::DefaultCtor{});
                const bool owns = group != nullptr && group->owner == who;
                const std::string about = group != nullptr ? " " + std::to_string(id) : "";
                // Inside the switch, break leads to the line after it that marks the family busy,
                // while continue goes straight to the next attempt. A case that issued a call
                // about a held group must therefore break, and one that gave up must continue.
                switch (kind) {
                case 1: {  // below a held group; gone from the service, it fails and is forgotten
                    const std::string name = freshName();
                    const vtr::GroupId parent = id;
                    // Success depends on the parent existing and nothing else. Bob, kicked from a
                    // group his session still shows, is expected to succeed in making one below
                    // it.
                    auto d = burst.call<vtr::delegate::CreateGroupDelegate>(
                        std::string(alias(who)) + " creates " + name + " below" + about, group->exists,
                        [this, who, name, parent, seed](const vtr::Group& made) {
                            ModelGroup& child = groups_[made.id()];
                            child.seed = seed;
                            child.name = name;
                            child.parentId = parent;
                            child.owner = who;
                            child.members = {who};
                            views_[who].names[made.id()] = name;
                            views_[who].handles.emplace(made.id(), made);
                        });
                    handle.createGroup(name, alias(who), Visibility::Public, d);
                    break;
                }
                case 2: {  // a rename by the owner; refused, the old name comes back
                    if (!owns) continue;
                    const std::string name = freshName();
                    // An owner can hold a group that is gone: bob makes B below ann's A, ann
                    // removes A and B goes with it, yet bob's session still shows B. His rename of
                    // B is then expected to fail.
                    auto d = burst.call<vtr::delegate::group::RenameDelegate>(
                        std::string(alias(who)) + " renames" + about + " to " + name, group->exists,
                        [this, who, id, name](const vtr::delegate::group::RenameSuccess&) {
                            groups_.at(id).name = name;
                            // Only the renaming session learns the new name. If bob holds the
                            // group as well, his view keeps the old one, and checkGroups expects
                            // his session to show just that.
                            views_[who].names[id] = name;
                        });
                    handle.rename(name, d);
                    break;
                }
                case 3: {  // a removal by the owner takes the groups below along
                    if (!owns) continue;
                    auto d = burst.call<vtr::delegate::group::RemoveDelegate>(
                        std::string(alias(who)) + " removes" + about, group->exists,
                        [this, who, id](const vtr::delegate::group::RemoveSuccess&) {
                            // The service loses every group below the removed one, whoever owns
                            // it. The remover's session drops only those it can connect to it
                            // through groups it holds, so the two sets are worked out separately.
                            for (auto& [groupId, g] : groups_) {
                                if (g.exists && below(groupId, id)) g.exists = false;
                            }
                            View& v = views_[who];
                            // heldBelow returns its full list before the first erase. Erasing
                            // during the search would cut the parent chains it climbs and leave
                            // deeper groups behind.
                            for (const vtr::GroupId gone : heldBelow(v, id)) {
                                v.names.erase(gone);
                                v.handles.erase(gone);
                            }
                            v.names.erase(id);
                            v.handles.erase(id);
                        });
                    handle.remove(d);
                    break;
                }
                case 4: {  // a member leaves; one kicked meanwhile is no member and is refused
                    if (owns) continue;
                    // False for a kicked or banned user whose session still shows the group. The
                    // refused leave teaches the model nothing, so the group stays in that user's
                    // view.
                    const bool member = group->exists && group->members.count(who) != 0;
                    auto d = burst.call<vtr::delegate::LeaveDelegate>(
                        std::string(alias(who)) + " leaves" + about, member,
                        [this, who, id](const vtr::delegate::LeaveSuccess&) {
                            groups_.at(id).members.erase(who);
                            // Leaving also ends the user's roles in the group; without this the
                            // role comparison in checkGroups would expect a member who is gone.
                            for (auto& entry : groups_.at(id).roleMembers) entry.second.erase(who);
                            views_[who].names.erase(id);
                            views_[who].handles.erase(id);
                        });
                    handle.leave(d);
                    break;
                }
                case 5: {  // the owner makes a role
                    if (!owns || !group->exists) continue;
                    auto d = burst.call<vtr::delegate::CreateRoleDelegate>(
                        std::string(alias(who)) + " makes a role in" + about, true,
                        [this, id](const vtr::Role& role) {
                            groups_.at(id).roles.emplace(role.id(), role);
                            // The bare indexing is on purpose: it stores an empty member set, so
                            // the new role is already in the map that checkGroups compares.
                            groups_.at(id).roleMembers[role.id()];
                        });
                    handle.createRole("r" + std::to_string(names++), d);
                    break;
                }
                case 6: {  // the owner removes a role, or gives one to a member or takes it back
                    if (!owns || !group->exists || group->roles.empty()) continue;
                    auto role = std::next(group->roles.begin(),
                                          static_cast<long>(pick(group->roles.size())));
                    // The id and the handle are copied out of the map, because a removal's
                    // learning step erases the entry they came from.
                    const vtr::RoleId roleId = role->first;
                    vtr::Role roleHandle = role->second;
                    std::vector<int> candidates(group->members.begin(), group->members.end());
                    // The list cannot be empty, because the owner, who is the caller here, is a
                    // member for as long as the group exists.
                    const int member = candidates[pick(candidates.size())];
                    const bool holds = group->roleMembers[roleId].count(member) != 0;
                    switch (pick(3)) {
                    case 0: {
                        auto d = burst.call<vtr::delegate::RemoveRoleDelegate>(
                            std::string(alias(who)) + " removes role " + std::to_string(roleId) + about,
                            true, [this, id, roleId](const vtr::RoleId&) {
                                groups_.at(id).roles.erase(roleId);
                                groups_.at(id).roleMembers.erase(roleId);
                            });
                        handle.removeRole(roleId, d);
                        break;
                    }
                    case 1: {
                        // Giving a role to someone who already has it is expected to be refused,
                        // so the draw covers both outcomes.
                        auto d = burst.call<vtr::delegate::AddRoleMemberDelegate>(
                            std::string(alias(who)) + " gives role " + std::to_string(roleId) + " to " +
                                alias(member) + about,
                            !holds,
                            [this, id, roleId, member](const vtr::MemberId&) {
                                groups_.at(id).roleMembers[roleId].insert(member);
                            });
                        roleHandle.addRoleMember(user(member), d);
                        break;
                    }
                    default: {
                        // The mirror case: taking a role from a member who does not hold it is
                        // expected to fail.
                        auto d = burst.call<vtr::delegate::RemoveRoleMemberDelegate>(
                            std::string(alias(who)) + " takes role " + std::to_string(roleId) + " from " +
                                alias(member) + about,
                            holds,
                            [this, id, roleId, member](const vtr::MemberId&) {
                                groups_.at(id).roleMembers[roleId].erase(member);
                            });
                        roleHandle.removeRoleMember(user(member), d);
                        break;
                    }
                    }
                    break;
                }
                case 7: {  // the owner kicks or bans the other user, or lets a ban go
                    if (!owns || !group->exists) continue;
                    const bool banned = group->banned.count(other) != 0;
                    const bool member = group->members.count(other) != 0;
                    // Someone neither a member nor banned leaves nothing to do. The two never hold
                    // together, because a ban also drops the membership; lifting the ban does not
                    // bring it back.
                    if (!banned && !member) continue;
                    // The handle has to come from the list the user is on: the banned list for
                    // lifting a ban, the member list for a kick or a ban.
                    const vtr::Member subject = memberWithId(membersOf(who, id, banned), user(other));
                    if (!subject) {
                        ADD_FAILURE() << "group" << about << " does not list " << alias(other);
                        continue;
                    }
                    // Shared by kick and ban. The callbacks copy it, since they run in
                    // Burst::finish, after this block has ended. The other user's view is left
                    // alone here.
                    const auto dropped = [this, id, other] {
                        groups_.at(id).members.erase(other);
                        for (auto& entry : groups_.at(id).roleMembers) entry.second.erase(other);
                    };
                    if (banned) {
                        auto d = burst.call<vtr::delegate::UnBanDelegate>(
                            std::string(alias(who)) + " unbans " + alias(other) + about, true,
                            [this, id, other](const vtr::delegate::UnBanSuccess&) {
                                groups_.at(id).banned.erase(other);
                            });
                        vtr::Member(subject).unBan(d);
                    } else if (pick(2) == 0) {
                        auto d = burst.call<vtr::delegate::KickDelegate>(
                            std::string(alias(who)) + " kicks " + alias(other) + about, true,
                            [dropped](const vtr::delegate::KickSuccess&) { dropped(); });
                        vtr::Member(subject).kick("out", d);
                    } else {
                        auto d = burst.call<vtr::delegate::BanDelegate>(
                            std::string(alias(who)) + " bans " + alias(other) + about, true,
                            [this, id, other, dropped](const vtr::delegate::BanSuccess&) {
                                dropped();
                                groups_.at(id).banned.insert(other);
                            });
                        vtr::Member(subject).ban("gone", d);
                    }
                    break;
                }
                case 8: {  // a listing of the members, as the service holds them
                    if (!group->exists) continue;
                    // Copied when the call is issued. Marking the family busy keeps the burst's
                    // other calls from changing the membership, so this is what the listing must
                    // show.
                    std::set<std::uint64_t> expected;
                    for (const int member : group->members) expected.insert(user(member));
                    auto d = burst.call<vtr::delegate::ListMembersDelegate>(
                        std::string(alias(who)) + " lists the members of" + about, true,
                        [expected, about](const std::vector<vtr::Member>& members) {
                            std::set<std::uint64_t> listed;
                            for (const vtr::Member& m : members) listed.insert(m.memberId());
                            EXPECT_EQ(listed, expected) << "members of" << about;
                        });
                    handle.listMembers(d);
                    break;
                }
                case 9:  // nothing about a held group this time
                    continue;
                case 10:
                case 11: {  // a join of a group found by a search; a ban refuses it
                    std::vector<vtr::GroupId> joinable;
                    // Takes groups of this seed that the user is not in and the session does not
                    // show. Someone kicked from a group still on view is therefore not drawn to
                    // join it again.
                    for (const auto& [groupId, g] : groups_) {
                        if (g.seed == seed && g.exists && g.members.count(who) == 0 &&
                            view.names.count(groupId) == 0 &&
                            busyFamilies.count(family(groupId)) == 0) {
                            joinable.push_back(groupId);
                        }
                    }
                    if (joinable.empty()) continue;
                    const vtr::GroupId joined = joinable[pick(joinable.size())];
                    const ModelGroup& target = groups_.at(joined);
                    // Searches by the name the service holds, which can be newer than the one the
                    // other session shows, and then picks the result whose name is equal. Names do
                    // not repeat, so there is one such group.
                    const vtr::GroupQueryResult result = side(who).groupManager().searchGroups(
                        vtr::GroupFilter().setQuery(target.name).setCount(100), 0);
                    vtr::Group found = named(result.getGroupsSnapshot(), target.name);
                    if (!found) {
                        ADD_FAILURE() << alias(who) << " does not find " << target.name;
                        continue;
                    }
                    const bool banned = target.banned.count(who) != 0;
                    auto d = burst.call<vtr::delegate::group::JoinDelegate>(
                        std::string(alias(who)) + " joins " + std::to_string(joined), !banned,
                        [this, who, joined](const vtr::Group& group) {
                            groups_.at(joined).members.insert(who);
                            EXPECT_EQ(group.name(), groups_.at(joined).name);
                            views_[who].names[joined] = groups_.at(joined).name;
                            views_[who].handles.emplace(joined, group);
                        });
                    found.join(alias(who), Visibility::Public, "hello", d);
                    // Marked here because the continue below skips the marking after the switch,
                    // which would look up id 0.
                    busyFamilies.insert(family(joined));
                    continue;
                }
                default: {  // ann's items: shares, access lists, publications; bob subscribes
                    std::vector<std::uint64_t> itemIds;
                    // Ids come in map order, so the same draw picks the same item in each run of a
                    // seed. The user drawn above plays no part from here on: the action decides
                    // whether ann or bob calls.
                    for (const auto& entry : items_) itemIds.push_back(entry.first);
                    const std::uint64_t itemId = itemIds[pick(itemIds.size())];
                    ModelItem& item = items_.at(itemId);
                    // A walk also writes the container's document; a document's change is
                    // about its container's walk too.
                    std::set<std::uint64_t> touched{itemId};
                    // If container 10 holds document 11, drawing either one touches both ids, so
                    // within one burst just one of them can be the subject of a call.
                    if (item.container) touched.insert(item.childId);
                    if (item.parentItem != 0) touched.insert(item.parentItem);
                    if (std::any_of(touched.begin(), touched.end(),
                                    [&](std::uint64_t t) { return busyItems.count(t) != 0; })) {
                        continue;
                    }
                    const std::string what = " item " + std::to_string(itemId);
                    // One of these two handles is real and the other empty, depending on the kind
                    // of item. Each action below picks the matching one by item.container.
                    vtr::Container asContainer = item.container
                                                     ? vtr::Vantrel::castContainer(item.handle)
                                                     : vtr::Container(vtr::DefaultCtor{});
                    vtr::Object asObject = item.container ? vtr::Object(vtr::DefaultCtor{})
                                                          : vtr::Vantrel::castObject(item.handle);
                    // Publishing takes two of the eight values, as later actions such as
                    // withdrawing and subscribing need an item that is already published.
                    switch (pick(8)) {
                    case 0: {
                        // One share an item at a time: a listing of the user's own shares
                        // gives an item in two shares only the first.
                        if (!item.shares.empty()) continue;
                        // The callback keeps a reference to the model's item. It stays valid
                        // because items_ is neither cleared nor shrunk before the burst is
                        // finished.
                        auto d = burst.call<vtr::delegate::ShareDelegate>(
                            "ann shares" + what + " with bob", true,
                            [&item](const vtr::delegate::ShareSuccess& s) { item.shares.insert(s.shareId); });
                        item.container ? asContainer.share(bobId(), "model", d)
                                       : asObject.share(bobId(), "model", d);
                        break;
                    }
                    case 1: {  // a share it carries, or another item's, which it refuses
                        std::vector<std::pair<std::uint64_t, vtr::ShareId>> all;
                        for (const auto& [otherId, o] : items_) {
                            for (const vtr::ShareId s : o.shares) all.emplace_back(otherId, s);
                        }
                        if (all.empty()) continue;
                        const auto& [owner, drawnShare] = all[pick(all.size())];
                        // Copied into a plain variable because a C++17 lambda cannot capture a
                        // structured binding.
                        const vtr::ShareId shareId = drawnShare;
                        // The share's real carrier may be the subject of another call in this
                        // burst, perhaps one withdrawing that very share, so such a draw is
                        // dropped.
                        if (owner != itemId && busyItems.count(owner) != 0) continue;
                        // If share 9 belongs to item 5 and item 7 is drawn with it, the call must
                        // fail with the given code and item 5 keeps the share. Drawn for item 5
                        // itself, it must succeed.
                        auto d = burst.call<vtr::delegate::UnShareDelegate>(
                            "ann unshares " + std::to_string(shareId) + " of" + what,
                            owner == itemId,
                            [&item, shareId](const vtr::delegate::UnShareSuccess&) {
                                item.shares.erase(shareId);
                            },
                            vtr::errorCodes::kShareNotCarried);
                        item.container ? asContainer.unShare(shareId, d)
                                       : asObject.unShare(shareId, d);
                        break;
                    }
                    case 2: {  // an access list: a document's own, or a container's walk
                        // A draw of 0 grants; a draw of 1 clears, unless there is nothing to
                        // clear, and then it grants too.
                        const bool grant = pick(2) == 0 || item.aclUsers.empty();
                        const vtr::AclMap& map = grant ? reads : none;
                        auto d = burst.call<vtr::delegate::AclDelegate>(
                            std::string("ann ") + (grant ? "grants bob" : "clears") + what, true,
                            [this, itemId, grant](const vtr::AclMap&) {
                                ModelItem& at = items_.at(itemId);
                                const std::set<std::uint64_t> users =
                                    grant ? std::set<std::uint64_t>{bobId()} : std::set<std::uint64_t>{};
                                at.aclUsers = users;
                                // Setting a container's list reaches its document as well. The
                                // reverse does not hold: a document set on its own can differ from
                                // its container until the container is set again.
                                if (at.container) items_.at(at.childId).aclUsers = users;
                            });
                        item.container ? asContainer.setAcl(map, d) : asObject.setAcl(map, d);
                        break;
                    }
                    case 3: {
                        // A copy taken now is enough, because the item is marked busy and no other
                        // call of the burst changes its list.
                        const std::set<std::uint64_t> expected = item.aclUsers;
                        auto d = burst.call<vtr::delegate::AclDelegate>(
                            "ann reads the access list of" + what, true,
                            [this, expected, what](const vtr::AclMap& map) {
                                std::set<std::uint64_t> users;
                                for (const auto& entry : map) {
                                    if (entry.first != userId()) users.insert(entry.first);
                                }
                                EXPECT_EQ(users, expected) << what;
                            });
                        item.container ? asContainer.getAcl(d) : asObject.getAcl(d);
                        break;
                    }
                    case 4:
                    case 5: {  // a publication, which replaces the item's earlier one
                        // Publishing again would replace the publication bob follows, while
                        // checkItems expects his favorite to name the item's current publishId.
                        if (item.subscribed) continue;
                        auto d = burst.call<vtr::delegate::PublishDelegate>(
                            "ann publishes" + what, true,
                            [this, itemId](const vtr::delegate::PublishSuccess& published) {
                                ModelItem& at = items_.at(itemId);
                                ASSERT_EQ(published.items.size(), 1u);
                                // The id is taken from the service's records, then the returned
                                // item must show the same one. Clearing it first means a
                                // publication the service did not record cannot pass on an old id.
                                at.publishId = 0;
                                for (const auto& webShare : webShares().webShares()) {
                                    if (webShare.itemId == itemId) at.publishId = webShare.id;
                                }
                                EXPECT_EQ(published.items[0].getPublished().getPublishId(), at.publishId);
                            });
                        const std::string description = "p" + std::to_string(names++);
                        item.container ? asContainer.publish(vtr::PublishAccess::Read,
                                                             vtr::PublishVisibility::Public,
                                                             description, "", d)
                                       : asObject.publish(vtr::PublishAccess::Read,
                                                          vtr::PublishVisibility::Public, description,
                                                          "", d);
                        break;
                    }
                    case 6: {
                        // Needs a publication that bob does not follow, so no subscription is left
                        // pointing at a withdrawn one.
                        if (item.publishId == 0 || item.subscribed) continue;
                        const vtr::PublishId expected = item.publishId;
                        auto d = burst.call<vtr::delegate::UnPublishDelegate>(
                            "ann withdraws" + what, true,
                            [&item, expected](const vtr::delegate::UnPublishSuccess& withdrawn) {
                                EXPECT_EQ(withdrawn.publishId, expected);
                                item.publishId = 0;
                            });
                        item.container ? asContainer.unPublish(d) : asObject.unPublish(d);
                        break;
                    }
                    default: {  // bob subscribes to the publication, or cancels
                        if (item.publishId == 0) continue;
                        // Subscribing and cancelling alternate by the state after the last burst,
                        // since the flag changes only when a call's result is learned.
                        if (!item.subscribed) {
                            auto d = burst.call<vtr::delegate::SubscribeDelegate>(
                                "bob subscribes to" + what, true,
                                [&item](const std::vector<vtr::Item>& items) {
                                    ASSERT_FALSE(items.empty());
                                    item.subscribed = items[0];
                                });
                            bob().subscribeManager().subscribe(userId(), kUser, item.publishId,
                                                               item.handle.name(), "", "mine", d);
                        } else {
                            auto d = burst.call<vtr::delegate::UnSubscribeDelegate>(
                                "bob cancels his subscription to" + what, true,
                                [&item](const vtr::delegate::UnSubscribeSuccess&) {
                                    item.subscribed = vtr::Item(vtr::DefaultCtor{});
                                });
                            // Bob cancels through the item his own subscription gave him, cast by
                            // that item's type. Ann's handle belongs to her session.
                            vtr::Item mine = item.subscribed;
                            mine.type() == vtr::ItemType::Container
                                ? vtr::Vantrel::castContainer(mine).unSubscribe(d)
                                : vtr::Vantrel::castObject(mine).unSubscribe(d);
                        }
                        break;
                    }
                    }
                    // Reads are marked too, so a listing of access entries cannot overlap with a
                    // change to the same item.
                    busyItems.insert(touched.begin(), touched.end());
                    continue;
                }
                }
                // Reached through the break of kinds 1 to 8, where id is a real group. The other
                // branches have to continue, because family(0) would throw.
                busyFamilies.insert(family(id));
            }
            burst.finish(trace, [] { settle(); });
            // Catches a call that never reported and a failed assertion in a learning step. The
            // model may then be half updated, so comparing it would only add noise.
            if (::testing::Test::HasFatalFailure()) return;
            checkGroups();
            checkItems();
            // Stops at the first burst that differs: later calls are drawn from the model, and
            // once that is wrong their expectations mean nothing.
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "diverged after burst " << burstIndex;
                return;
            }
        }
        // Uses separate sessions that end again, so ann's and bob's long-lived ones go on into the
        // next seed with their old groups still on view.
        checkFreshLogIns();
        if (::testing::Test::HasFailure()) return;
        for (const int who : {kAnnSide, kBobSide}) {
            SCOPED_TRACE(who == kAnnSide ? "ann" : "bob");
            // Run once a seed has passed, when no call is outstanding. The cast to a reference
            // throws if the peer is of another type, so the check cannot be skipped silently.
            expectBookkeepingDrained(dynamic_cast<VTN::VantrelInternal&>(side(who).getVtnPeer()));
        }
    }
}

}  // namespace collaboration_model_test
