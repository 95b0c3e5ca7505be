/*
 * Drives a session's group manager against a local service through the life of its groups:
 * creation, joining, renaming, removal, members, roles, searches, inbox invitations and the
 * session's end. A request takes a recording delegate; the test waits for its report, then
 * compares the delegate's log with the manager's own lists and with the records and requests the
 * service kept. To look at the time between a request and its answer, a test puts a hold on the
 * service first, makes the call, checks, and then releases the hold. A new group carries a
 * temporary id until its creation is answered, so the same object gives one id before the answer
 * and another after it, and the moment at which a test reads the id matters.
 */
#include "internal/collaboration/GroupManagerInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/model/Container.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/queries/GroupFilter.h"
#include "internal/collaboration/GroupInternal.h"
#include "internal/collaboration/GroupInviteInternal.h"
#include "internal/queries/GroupQueryResultInternal.h"
#include "internal/items/ItemInternal.h"
#include "internal/model/Member.h"
#include "internal/collaboration/Role.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"
#include "model/EndpointXml.h"
#include "operations/OperationHandler.h"
#include "support/CountingItemEvents.h"
#include "support/FreshProcess.h"
#include "support/GroupSessionFixture.h"
#include "support/Latch.h"
#include "support/RecordingGroupDelegate.h"

namespace {

using vt::testing::RequestMatch;
using Delegate = RecordingGroupDelegate;

// A fresh recorder for one request, so that `log.only()` and `reports()` speak of that request and
// no other.
std::shared_ptr<Delegate> delegate() { return std::make_shared<Delegate>(); }

// Matches by id and not by pointer, so a copy made by a search counts as much as the object the
// manager holds.
bool lists(const std::vector<std::shared_ptr<VTN::Group>>& groups, std::uint64_t id) {
    return std::any_of(groups.begin(), groups.end(),
                       [id](const auto& group) { return group->id() == id; });
}

// Gives the first group of that name, or null when there is none; tests assert on the result
// before they use it. Names are not unique ids, so tests that look a group up this way give it a
// name of its own.
std::shared_ptr<VTN::Group> named(const std::vector<std::shared_ptr<VTN::Group>>& groups,
                                  const std::string& name) {
    for (const auto& group : groups) {
        if (group && group->name() == name) {
            return group;
        }
    }
    return nullptr;
}

// A rename, a group made below, a role's member and the removal, each asked for while the
// group's creation is out, in this order: what each sends and what it reports.
struct HeldGroupRequest {
    // Shown in failure messages, to tell which request of the table went wrong.
    const char* name;
    const char* action;  // what it sends
    // `group` is the id the request names; the run below passes the temporary one. `member` is
    // used by the role request and ignored by the others.
    std::function<void(VTN::GroupManagerInternal&, std::uint64_t group, std::uint64_t member,
                       std::shared_ptr<Delegate>)>
        call;
};

// The position in this table is part of the contract: the runs collect one delegate per entry in
// the same order, and tests read `reports[0]` as the rename, `reports[1]` as the group made below
// and `reports[3]` as the removal. A new entry in the middle shifts those indexes.
const std::vector<HeldGroupRequest>& heldGroupRequests() {
    static const std::vector<HeldGroupRequest> requests = {
        {"rename", "renameGroup",
         [](auto& m, std::uint64_t group, std::uint64_t, auto d) { m.rename("Ramblers", 0, group, d); }},
        {"create below", "createGroup",
         [](auto& m, std::uint64_t group, std::uint64_t, auto d) {
             // The child is returned at once, although its parent has no server id yet; what waits
             // is the request.
             EXPECT_TRUE(m.createGroup("Kids", "ann", group, d, 1, 1));
         }},
        {"add role member", "addRoleMember",
         [](auto& m, std::uint64_t group, std::uint64_t member, auto d) {
             m.addRoleMember(group, 5, member, d);
         }},
        {"remove", "removeGroup",
         [](auto& m, std::uint64_t group, std::uint64_t, auto d) {
             // Passes the name the group was created with, although the rename before it has asked
             // for "Ramblers". The removal's report repeats the name given here.
             m.removeGroup(group, 0, "Hikers", d);
         }},
    };
    return requests;
}

class GroupManagerInternalTest : public GroupSessionTest {
protected:
    // The groups `listGroups` reports.
    std::vector<std::shared_ptr<VTN::Group>> listed(VTN::GroupManagerInternal& groups) {
        auto d = delegate();
        groups.listGroups(d);
        // EXPECT and not ASSERT: gtest's ASSERT macros return from the function without a value,
        // so they cannot stand in a helper that returns one. The same holds for the other helpers
        // here that return something.
        EXPECT_TRUE(d->waitForReports(1));
        return d->groups();
    }
    std::vector<std::shared_ptr<VTN::Group>> listed() { return listed(manager()); }

    // Every group below the tenant's group, as a search finds it.
    std::vector<std::shared_ptr<VTN::Group>> searchAll() {
        auto d = delegate();
        // An empty filter and a group id of 0: the search then goes out for the tenant's group.
        manager().searchGroups(VTN::GroupFilter(), d, 0);
        EXPECT_TRUE(d->waitForReports(1));
        // A search that failed leaves no result, and the helper turns that into an empty list, so
        // a later lookup by name gives null instead of dereferencing nothing.
        return d->result() ? d->result()->getGroupsSnapshot()
                           : std::vector<std::shared_ptr<VTN::Group>>();
    }

    // A group of ann's own, created and confirmed.
    std::shared_ptr<VTN::Group> createdGroup(const std::string& name) {
        auto d = delegate();
        auto group = manager().createGroup(name, "ann", 0, d, 1, 1);
        EXPECT_TRUE(d->waitForReports(1));
        // The expected text is built after the wait, when the group already has the server's id.
        // Built before it, the text would hold the temporary id and not match.
        EXPECT_EQ(d->log.only(), "onGroupAdded(\"" + Delegate::describe(group) + "\")");
        return group;
    }

    // A group of ann's own whose creation the service holds until `held` lets it go.
    struct HeldCreation {
        // Tests unpack this struct by position, as `[held, created, group]`, so the order of the
        // members must stay.
        std::shared_ptr<vt::testing::HeldRequests> held;
        std::shared_ptr<Delegate> created;
        std::shared_ptr<VTN::Group> group;
    };
    HeldCreation creationHeld(const std::string& name) {
        // The hold is set before the group is created; set afterwards, it could miss a request
        // that had already been answered.
        HeldCreation c{service().hold(RequestMatch::soap("createGroup")), delegate(), nullptr};
        c.group = manager().createGroup(name, "ann", 0, c.created, 1, 1);
        EXPECT_TRUE(c.group);
        // Returns once the request has arrived at the service, so the caller knows that the
        // creation is out and unanswered.
        EXPECT_TRUE(c.held->waitForHeld(1, Latch::kGenerousTimeout));
        return c;
    }

    // The body element of the last request with that action.
    std::string lastSent(const std::string& action) {
        std::string element;
        for (const auto& request : service().requests()) {
            if (request.soapAction() == action) {
                // Overwrites on each match, so the latest request wins. With no match the result
                // stays empty, and a test that searches it for an attribute then fails.
                element = request.body;
            }
        }
        return element;
    }

    std::uint64_t incomingId() { return model().user(kUser)->incomingFolderId; }

    // A document in ann's inbox; `category` empty for a plain one.
    std::uint64_t inboxDocument(const std::string& name, const std::string& category,
                                vt::testing::StorageModel::Metadata keys) {
        vt::testing::StorageModel::NewDocument document{name, "text/plain", 0, std::move(keys)};
        // Set by itself because the braces above fill the leading members only.
        document.category = category;
        return model().addDocument(incomingId(), std::move(document));
    }
    static vt::testing::StorageModel::Metadata invitationKeys(const std::string& groupId,
                                                               const std::string& name) {
        // The group id is text, as document keys are, which lets a test pass one that is not a
        // number, such as "12ab".
        return {{"group", {groupId, true}}, {"groupname", {name, true}}};
    }

    bool inInbox(std::uint64_t documentId) {
        // Asks the service's model and not the session's cache, so it tells whether a removal has
        // really been carried out there.
        for (const auto& document : model().documentsIn(incomingId())) {
            if (document.id == documentId) {
                return true;
            }
        }
        return false;
    }

    // Lists the inbox and waits until the manager holds `count` invitations.
    void readInbox(std::size_t count) {
        // The query takes no delegate here, so the helper polls the manager's invitations. If the
        // wait fails, the assertion leaves this helper but not the test that called it.
        manager().queryInbox();
        ASSERT_TRUE(waitUntil([&] { return manager().invitations().size() == count; }))
            << manager().invitations().size() << " invitations";
    }

    // The creation of "Hikers" below `parentId` is held at the service while each request of
    // `heldGroupRequests` is made about the group, in order; then it is let go, and every
    // request has reported.
    struct HeldGroupRun {
        // The object whose id changes from the temporary one to the server's during a run that
        // succeeds.
        std::shared_ptr<VTN::Group> group;
        // The id read while the creation was still held; the group itself no longer gives it once
        // the creation has succeeded.
        std::uint64_t temporary = 0;
        std::shared_ptr<Delegate> created = std::make_shared<Delegate>();
        // One delegate per entry of `heldGroupRequests`, in the same order.
        std::vector<std::shared_ptr<Delegate>> reports;
        std::size_t sentBefore = 0;  // the creation included: it is logged as it arrives
    };
    HeldGroupRun runHeldGroupRequests(std::uint64_t parentId) {
        // Lets earlier traffic finish. A log-in request arriving later would be counted after
        // `sentBefore` and taken for one of the held requests.
        settle();
        HeldGroupRun run;
        auto held = service().hold(RequestMatch::soap("createGroup"));
        run.group = manager().createGroup("Hikers", "ann", parentId, run.created, 1, 1);
        EXPECT_TRUE(run.group);
        // Must be read before the release below. It is 0 when no group came back, which the
        // expectation above has then already reported.
        run.temporary = run.group ? run.group->id() : 0;
        EXPECT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        // Taken after the creation has arrived and before the first of the other requests, so
        // whatever the service logs from this index on came later than the creation.
        run.sentBefore = service().requests().size();
        for (const HeldGroupRequest& r : heldGroupRequests()) {
            run.reports.push_back(std::make_shared<Delegate>());
            r.call(manager(), run.temporary, bobId(), run.reports.back());
        }
        // Checked while the hold still stands. After the release the waiting requests may go at
        // any moment and the count would prove nothing.
        EXPECT_EQ(service().requests().size(), run.sentBefore) << "nothing goes before the answer";
        held->release();
        EXPECT_TRUE(run.created->waitForReports(1));
        for (std::size_t i = 0; i < run.reports.size(); ++i) {
            EXPECT_TRUE(run.reports[i]->waitForReports(1)) << heldGroupRequests()[i].name;
        }
        // Gives a wrongly repeated report or request time to show up, so that tests can check for
        // exactly one after the run.
        settle();
        return run;
    }
};

// --- Ids and words --------------------------------------------------------------------------

TEST(GroupManagerIdsTest, TemporaryGroupIdsStartAtOneInAFreshProcess) {
    // The ids come from a counter that belongs to the process, and other tests creating groups
    // would have moved it on. The test is therefore run again in a process of its own, and the
    // outer run ends here.
    if (vt::testing::rerunInFreshProcess()) {
        return;
    }
    // With the mark of every temporary id: none equals a group id of the service.
    EXPECT_EQ(VTN::GroupManagerInternal::nextId(), VTN::ItemInternal::kTemporaryIdMark | 1u);
    // Ids are handed out in steps of one, with the mark added to each: mark | 1, then mark | 2.
    EXPECT_EQ(VTN::GroupManagerInternal::nextId(), VTN::ItemInternal::kTemporaryIdMark | 2u);
}

TEST(GroupManagerWordsTest, VisibilitiesAndApplicationTypesBecomeTheServiceWords) {
    struct Case {
        int number;
        const char* visibility;
        const char* application;
    } cases[] = {
        {-1, "private", "closed"}, {0, "private", "open"},   {1, "public", "open"},
        {2, "private", "invite"},  {3, "private", "review"}, {4, "private", "closed"},
    };
    // Both words come from the same set of numbers but not by the same rule: 1 alone gives
    // "public", while 0 to 3 each have their own application word. Numbers on either side, -1 and
    // 4, fall back to the narrowest pair, "private" and "closed".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(VTN::GroupManagerInternal::visibilityWord(c.number), c.visibility);
        EXPECT_EQ(VTN::GroupManagerInternal::applicationWord(c.number), c.application);
    }
}

// --- The log-in ---------------------------------------------------------------------------

// The log-in's groups are held as joined and public, each folder a container of the cache; the
// tenant's group gives the tenant's ids.
TEST_F(GroupManagerInternalTest, TheLogInsGroupsAreHeldWithTheirFolders) {
    // What the service's model holds is the yardstick; the manager's values are compared with it.
    const auto tenant = model().tenant(kTenant);
    EXPECT_EQ(manager().getTenantId(), tenant->groupId);
    EXPECT_EQ(manager().tenantFolderId(), tenant->folderId);
    const auto walkers = named(listed(), "Walkers");
    ASSERT_TRUE(walkers);
    EXPECT_TRUE(walkers->joined());
    EXPECT_EQ(walkers->getVisibility(), 1);
    const std::uint64_t folderId = groups().group(walkersId())->folderId;
    EXPECT_EQ(walkers->groupContainer()->id(), folderId);
    // Compares pointers: the group's folder must be the very object in the cache, since a second
    // container with the same id would pass the check above.
    EXPECT_EQ(std::shared_ptr<VTN::Container>(cache()->getContainer(folderId)),
              walkers->groupContainer());
    EXPECT_TRUE(manager().cachedGroup(tenant->groupId));
    // The service has this group too, but the log-in does not bring it in. Other tests rely on it
    // as a group that exists and is not held.
    EXPECT_FALSE(manager().cachedGroup(readersId()));
}

// --- Creating ---------------------------------------------------------------------------

// The new group is there at once under a temporary id; the answer gives the same object the
// server's id and its folder, which is a container of the session's cache, and the group is
// listed.
TEST_F(GroupManagerInternalTest, ACreatedGroupIsReturnedAtOnceAndTakesTheServersIdAndFolder) {
    // With the answer held back, the group can be examined while it still has its temporary id.
    auto held = service().hold(RequestMatch::soap("createGroup"));
    auto d = delegate();
    auto group = manager().createGroup("Hikers", "annie", 0, d, 2, 3);
    ASSERT_TRUE(group);
    // Kept as a number because the object changes its id when the answer arrives.
    const std::uint64_t temporaryId = group->id();
    EXPECT_EQ(group->name(), "Hikers");
    EXPECT_EQ(group->getVisibility(), 2);
    // The folder object exists from the start, but its id is not known until the answer brings it.
    EXPECT_FALSE(group->groupContainer()->idLoaded());
    EXPECT_TRUE(manager().cachedGroup(temporaryId));
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    // The numbers 2 and 3 in the call become words on the wire: visibility 2 is "private" and
    // application type 3 is "review". The owner's alias goes as given.
    EXPECT_NE(lastSent("createGroup").find("ownerAlias='annie' visibility='private' "
                                           "application='review'"),
              std::string::npos)
        << lastSent("createGroup");
    EXPECT_EQ(d->reports(), 0u);

    held->release();
    ASSERT_TRUE(d->waitForReports(1));
    // The report carries the same object the call returned, so a caller can keep its first
    // pointer.
    EXPECT_EQ(d->group(), group);
    const std::uint64_t serverId = group->id();
    EXPECT_NE(serverId, temporaryId);
    ASSERT_TRUE(groups().group(serverId));
    const std::uint64_t folderId = groups().group(serverId)->folderId;
    EXPECT_TRUE(model().container(folderId));
    EXPECT_EQ(group->groupContainer()->id(), folderId);
    EXPECT_TRUE(group->groupContainer()->idLoaded());
    EXPECT_EQ(std::shared_ptr<VTN::Container>(cache()->getContainer(folderId)),
              group->groupContainer());
    EXPECT_TRUE(group->joined());
    // The group is filed under the new id in place of the old one, so a lookup by the temporary id
    // finds nothing any more.
    EXPECT_FALSE(manager().cachedGroup(temporaryId));
    EXPECT_TRUE(manager().cachedGroup(serverId));
    // From here on this local hides the fixture's `groups()`, so the service's records have to be
    // read above this line.
    const auto groups = listed();
    EXPECT_TRUE(lists(groups, serverId));
    EXPECT_TRUE(lists(groups, walkersId())) << "the log-in's group";
}

// Until the service has answered its creation, a new group has only its temporary id, which
// no request may carry (the local service fails the test on one): every request that names it
// waits, unanswered and unsent, and goes under the server's id once the creation is answered.
TEST_F(GroupManagerInternalTest, RequestsNamingAGroupNotYetCreatedWaitForItsCreation) {
    settle();  // the log-in's own requests are answered
    auto held = service().hold(RequestMatch::soap("createGroup"));
    // The rename, released by the creation's answer, is held too, so that the record the
    // creation's answer made is read before the rename's answer changes it.
    auto heldRename = service().hold(RequestMatch::soap("renameGroup"));
    auto created = delegate();
    auto group = manager().createGroup("Hikers", "ann", 0, created, 1, 1);
    ASSERT_TRUE(group);
    const std::uint64_t temporary = group->id();
    ASSERT_TRUE(VTN::ItemInternal::isTemporaryId(temporary));
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    // The creation itself is already in this number, because it was counted when it arrived.
    const std::size_t sentBefore = service().requestCount();
    VTN::GroupManagerInternal& m = manager();
    // The role id 5 is not created anywhere in this test. The test counts one report per request
    // and does not ask whether it was a success, so a refusal by the service will do.
    const struct Case {
        const char* name;
        std::function<void(std::shared_ptr<Delegate>)> call;
    } cases[] = {
        {"rename", [&](auto d) { m.rename("Walkers too", 0, temporary, d); }},
        {"members", [&](auto d) { m.listMembers(temporary, d); }},
        {"banned members", [&](auto d) { m.listBannedMembers(temporary, d); }},
        {"roles", [&](auto d) { m.listRoles(temporary, d); }},
        {"create role", [&](auto d) { m.createRole(temporary, "guides", d); }},
        {"remove role", [&](auto d) { m.removeRole(temporary, 5, d); }},
        {"role members", [&](auto d) { m.listRoleMembers(temporary, 5, d); }},
        {"add role member", [&](auto d) { m.addRoleMember(temporary, 5, bobId(), d); }},
        {"remove role member", [&](auto d) { m.removeRoleMember(temporary, 5, bobId(), d); }},
        {"kick", [&](auto d) { m.kickMember(temporary, bobId(), "bob", "why", d); }},
        {"ban", [&](auto d) { m.banMember(temporary, bobId(), "bob", "why", d); }},
        {"unban", [&](auto d) { m.unBanMember(temporary, bobId(), "bob", d); }},
        {"search below", [&](auto d) { m.searchGroups(VTN::GroupFilter(), d, temporary); }},
        {"create below", [&](auto d) { EXPECT_TRUE(m.createGroup("Kids", "ann", temporary, d, 1, 1)); }},
        {"join", [&](auto d) { m.join(temporary, "ann", d, 1, 1, ""); }},
        {"leave", [&](auto d) { m.leaveGroup(temporary, "Hikers", d); }},
        {"remove", [&](auto d) { m.removeGroup(temporary, 0, "Hikers", d); }},
    };
    std::vector<std::shared_ptr<Delegate>> reports;
    for (const Case& c : cases) {
        // Filled in step with `cases`, so the same index gives a request and its delegate in the
        // loops below.
        reports.push_back(delegate());
        c.call(reports.back());
    }
    // The local name changes when the rename is asked for, although the rename's request has not
    // been sent.
    EXPECT_EQ(group->name(), "Walkers too") << "a rename shows at once";
    EXPECT_EQ(service().requestCount(), sentBefore);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i]->log.size(), 0u) << cases[i].name << ": " << reports[i]->log.only();
    }

    held->release();
    ASSERT_TRUE(created->waitForReports(1));
    const std::uint64_t serverId = group->id();
    ASSERT_FALSE(VTN::ItemInternal::isTemporaryId(serverId));
    // The creation had gone out with "Hikers" before the rename was asked for. The object says
    // "Walkers too" by now, while the service's record still has the first name.
    EXPECT_EQ(groups().group(serverId)->name, "Hikers") << "the creation's own name";
    heldRename->release();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Waits for the whole table before any log is counted; the loop after `settle` then finds
        // a second report if one came.
        ASSERT_TRUE(reports[i]->waitForReports(1));
    }
    settle();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i]->log.size(), 1u) << cases[i].name << ": " << reports[i]->log.only();
    }
    for (const auto& request : service().requests()) {
        // The quotes are part of the search, so the temporary id is found as a whole attribute
        // value and not as digits inside a longer number. Every request logged so far is looked
        // through, the creation included.
        EXPECT_EQ(request.body.find("'" + std::to_string(temporary) + "'"), std::string::npos)
            << request.soapAction();
    }
}

// Answered: each goes once, under the server's id, in the order it was asked for.
TEST_F(GroupManagerInternalTest, RequestsHeldForAGroupGoUnderItsIdInCallOrder) {
    // A parent id of 0 puts the group directly below the tenant's group.
    const HeldGroupRun run = runHeldGroupRequests(0);
    ASSERT_TRUE(run.group);
    const auto& group = run.group;
    const auto& reports = run.reports;
    const std::uint64_t temporary = run.temporary;
    const std::size_t sentBefore = run.sentBefore;
    const std::string serverId = std::to_string(group->id());
    ASSERT_FALSE(VTN::ItemInternal::isTemporaryId(group->id())) << run.created->log.only();
    const std::vector<vt::testing::RecordedRequest> sent = service().requests();
    // The creation is logged as it arrives, before the service holds it; a group's drive is
    // listened to once the group is made.
    std::vector<vt::testing::RecordedRequest> after;
    // Starts at `sentBefore`, which skips the creation, and leaves out the `createPorts` requests,
    // whose place among the others does not matter here.
    std::copy_if(sent.begin() + sentBefore, sent.end(), std::back_inserter(after),
                 [](const auto& request) { return request.soapAction() != "createPorts"; });
    // Has to be an ASSERT: the loop below uses one index for the requests, the table and the
    // reports.
    ASSERT_EQ(after.size(), heldGroupRequests().size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const HeldGroupRequest& r = heldGroupRequests()[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(after[i].soapAction(), r.action);
        // Two spellings are needed. The group made below names it as `parentId='…'`, and a search
        // for `id='` does not find that, because of the capital I.
        EXPECT_TRUE(after[i].body.find("id='" + serverId + "'") != std::string::npos ||
                    after[i].body.find("parentId='" + serverId + "'") != std::string::npos)
            << after[i].body;
        EXPECT_EQ(after[i].body.find(std::to_string(temporary)), std::string::npos);
        EXPECT_EQ(reports[i]->log.size(), 1u) << reports[i]->log.only();
    }
    // The report shows the group as id/name, followed by the new name, with the id the server
    // gave.
    EXPECT_EQ(reports[0]->log.only(),
              "onGroupRenamed(\"" + serverId + "/Ramblers\",\"Ramblers\")");
    // Reports "Hikers", the name passed to the removal, and not "Ramblers", which the group was
    // called by then.
    EXPECT_EQ(reports[3]->log.only(), "onGroupRemoved(" + serverId + ",\"Hikers\")");
    EXPECT_FALSE(manager().cachedGroup(group->id()));
    const auto kids = reports[1]->group();
    ASSERT_TRUE(kids) << reports[1]->log.only();
    // The child was made with the parent's temporary id, so this shows that its parent id was
    // replaced when the parent got its own.
    EXPECT_EQ(kids->parentId(), group->id());
    EXPECT_FALSE(manager().cachedGroup(kids->id())) << "the removal took the group below along";
}

// Failed: each is answered once with an error, and nothing of them is sent.
TEST_F(GroupManagerInternalTest, RequestsHeldForAGroupWhoseCreationFailsAreAnsweredOnce) {
    // No such group above: the service refuses the creation.
    const HeldGroupRun run = runHeldGroupRequests(424242);
    const auto& reports = run.reports;
    const std::size_t sentBefore = run.sentBefore;
    // `rfind(text, 0)` can match at position 0 and nowhere else, so a result of 0 means "starts
    // with". The log continues with texts this test does not fix.
    EXPECT_EQ(run.created->log.only().rfind("onGroupError(404,", 0), 0u) << run.created->log.only();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(heldGroupRequests()[i].name);
        // The error is the same for the four requests and comes from the queue of waiting work,
        // with code 0, and not from the service, whose refusal of the creation was a 404.
        EXPECT_EQ(reports[i]->log.only(),
                  "onGroupError(0,\"Queue Purge\",\"Dependant item failed, clearing Document "
                  "operation\")");
    }
    EXPECT_EQ(service().requests().size(), sentBefore) << "the creation alone";

    // Asked for after the failure, a request naming the group is answered at once.
    auto late = delegate();
    manager().addRoleMember(run.temporary, 5, bobId(), late);
    // Read straight after the call, without a wait: the answer has to be there before the call
    // returns.
    EXPECT_EQ(late->log.size(), 1u);
    EXPECT_EQ(service().requests().size(), sentBefore);
}

// A request asked just as the creation's answer lands, once the group shows the server's id
// and before the work held for it goes, names the server's id; it still reaches the service
// after the rename asked while the creation was out, which reports its success.
TEST_F(GroupManagerInternalTest, ARequestAskedAsTheCreationLandsGoesAfterTheWorkHeldForTheGroup) {
    // Each case repeats the same sequence and differs in the request made at the moment the group
    // shows its server id.
    const struct Case {
        const char* name;
        const char* action;  // what it sends
        // Tells the asked request from others with the same action: "Strollers" from the held
        // rename to "Ramblers", "Kids" from the creation of the parent.
        const char* marker;  // in what it sends
        std::function<void(VTN::GroupManagerInternal&, std::uint64_t group, std::shared_ptr<Delegate>)>
            call;
    } cases[] = {
        {"rename", "renameGroup", "Strollers",
         [](auto& m, std::uint64_t group, auto d) { m.rename("Strollers", 0, group, d); }},
        {"create below", "createGroup", "Kids",
         [](auto& m, std::uint64_t group, auto d) {
             EXPECT_TRUE(m.createGroup("Kids", "ann", group, d, 1, 1));
         }},
        {"remove", "removeGroup", "",
         [](auto& m, std::uint64_t group, auto d) { m.removeGroup(group, 0, "Ramblers", d); }},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        // The cases share one session, so the traffic of the case before must be over before the
        // next hold is set.
        settle();
        auto held = service().hold(RequestMatch::soap("createGroup"));
        auto created = delegate();
        // Numbered, giving "Hikers0", "Hikers1" and "Hikers2", so each case works on a group of
        // its own even if one from an earlier case still exists.
        auto group = manager().createGroup("Hikers" + std::to_string(n), "ann", 0, created, 1, 1);
        ASSERT_TRUE(group);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        auto renamed = delegate();
        // Asked while the creation is out, so it waits with the temporary id. This is the request
        // that has to reach the service first.
        manager().rename("Ramblers", 0, group->id(), renamed);
        auto asked = delegate();
        std::atomic<bool> fired{false};
        std::uint64_t shownId = 0;
        // Installed before the release, because the group shows its id while the creation's answer
        // is being applied.
        hub().setGroupShownHook([&] {
            if (fired.exchange(true)) return;  // the group below is made too
            shownId = group->id();
            c.call(manager(), shownId, asked);
        });
        held->release();
        ASSERT_TRUE(created->waitForReports(1));
        ASSERT_TRUE(renamed->waitForReports(1));
        ASSERT_TRUE(asked->waitForReports(1));
        settle();
        // The hook refers to variables of this loop round, so it is taken out before they go, and
        // after `settle`, when no answer is left that could call it.
        hub().setGroupShownHook(nullptr);
        ASSERT_TRUE(fired);
        EXPECT_FALSE(VTN::ItemInternal::isTemporaryId(shownId)) << "the group showed its id";
        EXPECT_EQ(renamed->log.only().rfind("onGroupRenamed(", 0), 0u) << renamed->log.only();
        EXPECT_EQ(asked->log.size(), 1u) << asked->log.only();
        EXPECT_EQ(asked->log.only().find("onGroupError"), std::string::npos) << asked->log.only();
        // Positions are stored plus one, so 0 can mean "not found": a request at index 0 gives 1.
        // The two ASSERTs below rely on that.
        std::size_t heldAt = 0;
        std::size_t askedAt = 0;
        const std::vector<vt::testing::RecordedRequest> sent = service().requests();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            // The log reaches back to the log-in and holds the earlier cases too. Each match
            // overwrites the one before, so what remains are the positions from this round.
            if (sent[i].soapAction() == "renameGroup" &&
                sent[i].body.find("Ramblers") != std::string::npos) {
                heldAt = i + 1;
            } else if (sent[i].soapAction() == c.action &&
                       sent[i].body.find(c.marker) != std::string::npos) {
                askedAt = i + 1;
            }
        }
        ASSERT_NE(heldAt, 0u);
        ASSERT_NE(askedAt, 0u);
        EXPECT_LT(heldAt, askedAt) << "the held rename reached the service first";
    }
}

// A caller may read a group's temporary id just before its creation lands, and make a group
// below it after the groups held then took the server's id: the new group too names its parent
// by the server's id, so that the parent's removal takes it along.
TEST_F(GroupManagerInternalTest, AGroupMadeBelowOneAsItsCreationLandsNamesItsServerId) {
    // The group's creation is out from here until `held` is released.
    const auto [held, created, parent] = creationHeld("Hikers");
    ASSERT_TRUE(parent);
    const std::uint64_t temporary = parent->id();
    auto made = delegate();
    std::shared_ptr<VTN::Group> child;
    std::atomic<bool> fired{false};
    hub().setGroupShownHook([&] {
        // Without this the child's own creation would run the hook again, and each new group would
        // ask for another.
        if (fired.exchange(true)) return;  // the group below is made too
        // Uses the id read earlier although the group already shows the server's. This is the case
        // under test: the old id has to lead to the new one.
        child = manager().createGroup("Kids", "ann", temporary, made, 1, 1);
    });
    held->release();
    ASSERT_TRUE(created->waitForReports(1));
    ASSERT_TRUE(made->waitForReports(1));
    settle();
    hub().setGroupShownHook(nullptr);
    ASSERT_TRUE(child);
    ASSERT_FALSE(VTN::ItemInternal::isTemporaryId(parent->id())) << created->log.only();
    // Compares with the parent's present id; a child still carrying the temporary id would not be
    // found when the groups below the parent are looked for.
    EXPECT_EQ(child->parentId(), parent->id());

    // Shows what the right parent id is for: the removal names the parent alone, and the child has
    // to go with it.
    auto removed = delegate();
    manager().removeGroup(parent->id(), 0, "Hikers", removed);
    ASSERT_TRUE(removed->waitForReports(1));
    EXPECT_EQ(removed->log.only().rfind("onGroupRemoved(", 0), 0u) << removed->log.only();
    EXPECT_FALSE(manager().cachedGroup(child->id())) << "the removal took the group below along";
    EXPECT_FALSE(lists(listed(), child->id()));
}

// Work held for a group's folder goes with the group's own, once the group shows its server
// id: let go while the group was still being filed under that id, it could be answered before
// (a removal of the group then found nothing to forget, and the group came back).
TEST_F(GroupManagerInternalTest, WorkHeldForAGroupsFolderGoesOnceTheGroupShowsItsId) {
    const auto [held, created, group] = creationHeld("Hikers");
    ASSERT_TRUE(group);
    // The group hands out its folder under the public type; the cast gives the interface through
    // which the test makes a folder inside it.
    auto folder = std::dynamic_pointer_cast<VTN::ContainerInternal>(group->groupContainer());
    ASSERT_TRUE(folder);
    auto events = std::make_shared<CountingItemEvents>();
    // The folder has no id of its own until the group's creation is answered, so this request
    // cannot go yet and is queued.
    folder->create("Maps", events);
    // The creation has already left for the service, so the one operation in the queue is the one
    // for the folder.
    ASSERT_EQ(hub().queuedOperations().size(), 1u) << "held for the folder";
    std::atomic<bool> fired{false};
    std::size_t heldWhenShown = 0;
    hub().setGroupShownHook([&] {
        if (fired.exchange(true)) return;
        // Takes the length of the queue at the very moment the id is shown. A count of 1 says the
        // folder's work was still waiting, and 0 would say it had been let go too early.
        heldWhenShown = hub().queuedOperations().size();
    });
    held->release();
    ASSERT_TRUE(created->waitForReports(1));
    ASSERT_TRUE(events->waitFor(1));
    settle();
    hub().setGroupShownHook(nullptr);
    ASSERT_TRUE(fired);
    EXPECT_EQ(heldWhenShown, 1u) << "the folder's work went before the group showed its id";
    EXPECT_EQ(events->log.only().rfind("onContainerAdded", 0), 0u) << events->log.only();
}

TEST_F(GroupManagerInternalTest, AFailedCreateForgetsTheGroup) {
    auto d = delegate();
    // No group has this parent id. The call still returns a group, because the refusal comes with
    // the service's answer.
    auto group = manager().createGroup("Orphans", "ann", 424242, d, 1, 1);
    ASSERT_TRUE(group);
    // Gives the temporary id however soon the answer comes, since a creation that fails brings no
    // other.
    const std::uint64_t temporaryId = group->id();
    ASSERT_TRUE(d->waitForReports(1));
    EXPECT_EQ(d->log.only().rfind("onGroupError(404,", 0), 0u) << d->log.only();
    EXPECT_FALSE(manager().cachedGroup(temporaryId));
    EXPECT_FALSE(lists(listed(), temporaryId));
}

// A group made below another is its child at once and is always open to anyone who asks.
TEST_F(GroupManagerInternalTest, AGroupCreatedBelowAnotherIsAnOpenChild) {
    auto club = createdGroup("Club");
    auto d = delegate();
    // The member call takes a visibility, here 2 for "private", but no application type; the
    // request checked below shows "open" in its place.
    auto child = club->createGroup("Juniors", "ann", d, 2);
    ASSERT_TRUE(child);
    // Checked before the wait, so the link to the parent does not depend on the answer.
    EXPECT_EQ(child->parentId(), club->id());
    ASSERT_TRUE(d->waitForReports(1));
    EXPECT_EQ(d->group(), child);
    EXPECT_NE(lastSent("createGroup").find("name='Juniors' parentId='" +
                                           std::to_string(club->id()) +
                                           "' ownerAlias='ann' visibility='private' "
                                           "application='open'"),
              std::string::npos)
        << lastSent("createGroup");
    EXPECT_EQ(groups().group(child->id())->parentId, club->id());
    EXPECT_EQ(child->parentId(), club->id()) << "the answer does not move the group";
}

// --- Joining, leaving, removing -----------------------------------------------------------

// Each case joins a group of its own through the object a search found.
TEST_F(GroupManagerInternalTest, JoinsAreListedOnlyWhenTakenAndAnEmptyCommentAsksToBeSeen) {
    // The visibility sent depends on two inputs. Member visibility 2 with the comment "hello" goes
    // as "private"; the same 2 without a comment goes as "public"; and 1 goes as "public" with a
    // comment too.
    struct Case {
        const char* what;
        const char* name;
        const char* application;
        const char* comment;
        int memberVisibility;
        const char* report;
        bool listed;
        const char* sentVisibility;
    } cases[] = {
        {"an open group takes the user", "Runners", "open", "hello", 2, "onMemberJoinGroup", true,
         "private"},
        {"without a comment the member is public", "Swimmers", "open", "", 2,
         "onMemberJoinGroup", true, "public"},
        {"a group under review answers 202", "Judges", "review", "let me in", 1,
         "onGroupError(202,", false, "public"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vt::testing::GroupEndpoints::Group added;
        added.parentId = tenantGroupId();
        added.name = c.name;
        // Owned by another user, so the session's user is not a member of the group before the
        // join.
        added.ownerId = bobId();
        added.application = c.application;
        const std::uint64_t id = groups().addGroup(added);
        // A search finds the group, although it was added at the service after the log-in and the
        // manager has not been told of it.
        auto found = named(searchAll(), c.name);
        ASSERT_TRUE(found);

        auto d = delegate();
        found->join("ann", d, c.memberVisibility, c.comment);
        ASSERT_TRUE(d->waitForReports(1));
        EXPECT_EQ(d->log.only().rfind(c.report, 0), 0u) << d->log.only();
        EXPECT_NE(lastSent("requestGroupMembership")
                      .find(std::string("<visibility>") + c.sentVisibility + "</visibility>"),
                  std::string::npos);
        // A 202 means that the request was accepted for review and not that the user is in. It is
        // reported as an error, and the group is then neither listed nor held.
        EXPECT_EQ(lists(listed(), id), c.listed);
        EXPECT_EQ(manager().cachedGroup(id), c.listed);
        if (c.listed) {
            EXPECT_TRUE(d->group()->joined());
            EXPECT_EQ(d->group()->groupContainer()->id(), groups().group(id)->folderId);
        }
    }
}

// Both need a group the manager holds: the caller hears so before the call returns, and
// nothing is sent.
TEST_F(GroupManagerInternalTest, LeavingOrRenamingAGroupNotHeldIsRefusedAtOnce) {
    struct Case {
        const char* action;
        std::function<void(VTN::GroupManagerInternal&, std::shared_ptr<Delegate>)> call;
    } cases[] = {
        {"leaveGroup", [this](auto& m, auto d) { m.leaveGroup(readersId(), "Readers", d); }},
        {"renameGroup", [this](auto& m, auto d) { m.rename("Writers", 0, readersId(), d); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        auto d = delegate();
        c.call(manager(), d);
        // No wait comes before this line, so it fails unless the report is made inside the call.
        EXPECT_EQ(d->log.only(),
                  "onGroupError(400,\"Bad Request\",\"Bad group id, id not found in cache!\")");
        // Counts requests with this action alone, so other traffic of the session does not disturb
        // the check.
        EXPECT_EQ(service().requestCount(RequestMatch::soap(c.action)), 0u);
    }
}

TEST_F(GroupManagerInternalTest, ARenameShowsAtOnceAndARefusedOneIsUndone) {
    auto group = createdGroup("Mine");
    auto d = delegate();
    group->rename("Ours", d);
    // Read before the wait: the new name is visible without the service's answer.
    EXPECT_EQ(group->name(), "Ours");
    ASSERT_TRUE(d->waitForReports(1));
    EXPECT_EQ(d->log.only(), "onGroupRenamed(\"" + Delegate::describe(group) + "\",\"Ours\")");
    EXPECT_EQ(groups().group(group->id())->name, "Ours");

    // Set after the first rename has been confirmed, so that one succeeds and the next is refused.
    service().failWith(RequestMatch::soap("renameGroup"),
                       vt::testing::Reply(403, vt::testing::soapFault(403, "Forbidden", "No", "")));
    auto refused = delegate();
    group->rename("Theirs", refused);
    EXPECT_EQ(group->name(), "Theirs");
    ASSERT_TRUE(refused->waitForReports(1));
    EXPECT_EQ(refused->log.only().rfind("onGroupError(403,", 0), 0u) << refused->log.only();
    // Goes back to "Ours", the last name the service confirmed, and not to "Mine", which the group
    // was created with.
    EXPECT_EQ(group->name(), "Ours");
}

// The removal of a group takes the groups below it along, so a request about a group below it
// and its removal keep their call order: a rename the service holds holds the removal of the
// group above back, unsent, and the rename reports the group it renamed, with its id and new
// name, whether its report runs before the removal takes it out of the manager or after (the
// removal goes once the rename's answer is applied, so the two reports may cross).
TEST_F(GroupManagerInternalTest, ARenameOfAGroupGoesBeforeTheRemovalOfTheGroupAboveIt) {
    auto club = createdGroup("Club");
    auto made = delegate();
    auto juniors = club->createGroup("Juniors", "ann", made, 2);
    ASSERT_TRUE(made->waitForReports(1));
    ASSERT_EQ(made->group(), juniors) << made->log.only();
    // Read after the creation was confirmed, so this is the server's id, and it stays usable for
    // lookups after the group is gone.
    const std::uint64_t juniorsId = juniors->id();

    auto heldRename = service().hold(RequestMatch::soap("renameGroup"));
    auto renamed = delegate();
    juniors->rename("Minors", renamed);
    // Makes sure the rename has reached the service before the removal is asked for. The zero
    // requests below are then due to the held rename.
    ASSERT_TRUE(heldRename->waitForHeld(1, Latch::kGenerousTimeout));
    auto removed = delegate();
    club->remove(removed);
    EXPECT_EQ(service().requestCount(RequestMatch::soap("removeGroup")), 0u);
    EXPECT_EQ(removed->reports(), 0u);

    heldRename->release();
    ASSERT_TRUE(renamed->waitForReports(1));
    EXPECT_EQ(renamed->log.only(),
              "onGroupRenamed(\"" + std::to_string(juniorsId) + "/Minors\",\"Minors\")");
    ASSERT_TRUE(removed->waitForReports(1));
    EXPECT_EQ(removed->log.only().rfind("onGroupRemoved(", 0), 0u) << removed->log.only();
    // The order is read from the service's log, because the order of the two reports is not fixed.
    std::vector<std::string> order;
    for (const vt::testing::RecordedRequest& sent : service().requests()) {
        if (sent.soapAction() == "renameGroup" || sent.soapAction() == "removeGroup") {
            order.push_back(sent.soapAction());
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"renameGroup", "removeGroup"}));
    EXPECT_FALSE(manager().cachedGroup(juniorsId)) << "the removal took the group below along";
    // Looks at the service's side as well: the group below is gone there and not just forgotten by
    // the manager.
    EXPECT_FALSE(groups().group(juniorsId).has_value());
}

// The listing reports the user's groups: one removed or left is gone from it.
TEST_F(GroupManagerInternalTest, RemovedAndLeftGroupsAreNoLongerListed) {
    auto temporary = createdGroup("Temp");
    // The group is confirmed by now, so despite the variable's name this is the server's id.
    const std::uint64_t tempId = temporary->id();
    auto walkers = named(listed(), "Walkers");
    ASSERT_TRUE(walkers);

    auto removed = delegate();
    temporary->remove(removed);
    // Asked without waiting for the removal; the two concern different groups, and each has its
    // own delegate.
    auto left = delegate();
    walkers->leave(left);
    ASSERT_TRUE(removed->waitForReports(1));
    ASSERT_TRUE(left->waitForReports(1));
    EXPECT_EQ(removed->log.only(), "onGroupRemoved(" + std::to_string(tempId) + ",\"Temp\")");
    // Gives the name first and then the id, the other way round from the removal's report above.
    EXPECT_EQ(left->log.only(),
              "onMemberLeaveGroup(\"Walkers\"," + std::to_string(walkersId()) + ")");
    const auto groups = listed();
    EXPECT_FALSE(lists(groups, tempId));
    EXPECT_FALSE(lists(groups, walkersId()));
    EXPECT_FALSE(manager().cachedGroup(walkersId()));
}

// --- Members and roles --------------------------------------------------------------------

TEST_F(GroupManagerInternalTest, MembersAreListedWithTheirGroupAndCanBeKickedBannedAndUnbanned) {
    auto club = createdGroup("Club");
    const std::uint64_t clubId = club->id();
    // Added behind the manager's back, at the service. The listing therefore has to come from
    // there to show two members, the group's creator and this one.
    groups().addMember(clubId, {bobId(), "bobby"});

    auto members = delegate();
    club->listMembers(members);
    ASSERT_TRUE(members->waitForReports(1));
    ASSERT_EQ(members->members().size(), 2u);
    std::shared_ptr<VTN::Member> bob;
    for (const auto& member : members->members()) {
        // The listing fills in the group's id for each member. The member needs it later, since
        // `kick` and `ban` are called without naming a group.
        EXPECT_EQ(member->groupId(), clubId);
        EXPECT_EQ(member->visibility(), 2);
        if (member->memberId() == bobId()) {
            bob = member;
        }
    }
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->name(), "bobby");

    auto kicked = delegate();
    bob->kick("noise", kicked);
    ASSERT_TRUE(kicked->waitForReports(1));
    EXPECT_EQ(kicked->log.only(), "onMemberKicked(\"bobby\"," + std::to_string(bobId()) + ")");
    EXPECT_EQ(groups().group(clubId)->members.size(), 1u);

    // The kick took the member out at the service, so it is put back there before the ban. The
    // `bob` object from the first listing is used again.
    groups().addMember(clubId, {bobId(), "bobby"});
    auto banned = delegate();
    bob->ban("spam", banned);
    ASSERT_TRUE(banned->waitForReports(1));
    EXPECT_EQ(banned->log.only(), "onMemberBanned(\"bobby\"," + std::to_string(bobId()) + ")");

    auto bans = delegate();
    club->listBannedMembers(bans);
    ASSERT_TRUE(bans->waitForReports(1));
    ASSERT_EQ(bans->members().size(), 1u);
    const auto info = bans->members()[0]->getMemberBanInfo();
    ASSERT_EQ(info.size(), 1u);
    // The key of the ban is a pair: first the banned user, then the one who imposed the ban.
    EXPECT_EQ(info.begin()->first, std::make_pair(bobId(), userId()));
    EXPECT_NE(info.begin()->second.first, 0u);
    EXPECT_EQ(info.begin()->second.second, "spam");
    EXPECT_EQ(bans->members()[0]->groupId(), clubId);

    auto unbanned = delegate();
    // Goes through the member from the list of bans, which carries the group's id like one from
    // the member list.
    bans->members()[0]->unBan(unbanned);
    ASSERT_TRUE(unbanned->waitForReports(1));
    EXPECT_EQ(unbanned->log.only(), "onMemberUnBanned(\"bobby\"," + std::to_string(bobId()) + ")");
    EXPECT_TRUE(groups().group(clubId)->bans.empty());
}

TEST_F(GroupManagerInternalTest, ARoleListingReplacesTheRolesAndADuplicateRoleIsNamedSo) {
    auto club = createdGroup("Club");
    const std::uint64_t clubId = club->id();
    // The cast gives access to `roles()`, the roles the group keeps between listings.
    auto* group = dynamic_cast<VTN::GroupInternal*>(club.get());
    ASSERT_NE(group, nullptr);
    // One round would not tell replacing from adding: if the second listing were added to the
    // first, the group would hold four roles and not two.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto roles = delegate();
        club->listRoles(roles);
        ASSERT_TRUE(roles->waitForReports(1));
        EXPECT_EQ(roles->log.only(), "onListRoles(2)");
        EXPECT_EQ(group->roles().size(), 2u);
    }

    // A group the session does not hold still gets its roles.
    auto notHeld = delegate();
    // The roles go to the delegate, and asking for them does not make the manager hold the group,
    // as the check below shows.
    manager().listRoles(readersId(), notHeld);
    ASSERT_TRUE(notHeld->waitForReports(1));
    EXPECT_EQ(notHeld->log.only(), "onListRoles(2)");
    EXPECT_FALSE(manager().cachedGroup(readersId()));

    auto created = delegate();
    club->createRole("Editors", created);
    ASSERT_TRUE(created->waitForReports(1));
    EXPECT_EQ(created->log.only(), "onRoleCreated(\"Editors\")");
    // Taken from the report. The object has the role's id and its group's id, which its own calls
    // below work with.
    const auto role = created->role();
    EXPECT_NE(role->id(), 0u);
    EXPECT_EQ(role->groupId(), clubId);

    auto duplicate = delegate();
    club->createRole("Editors", duplicate);
    ASSERT_TRUE(duplicate->waitForReports(1));
    const std::string refusal = duplicate->log.only();
    EXPECT_EQ(refusal.rfind("onGroupError(409,", 0), 0u) << refusal;
    // The code is followed by texts of the service's; the last one, "Duplicate role", is what
    // callers can tell this refusal by.
    EXPECT_NE(refusal.find(",\"Duplicate role\")"), std::string::npos) << refusal;

    groups().addMember(clubId, {bobId(), "bobby"});
    auto added = delegate();
    role->addMember(bobId(), added);
    ASSERT_TRUE(added->waitForReports(1));
    EXPECT_EQ(added->log.only(), "onRoleMemberAdded()");
    EXPECT_TRUE(role->members().empty()) << "a role's members are listed on request";
    auto roleMembers = delegate();
    role->listMembers(roleMembers);
    ASSERT_TRUE(roleMembers->waitForReports(1));
    ASSERT_EQ(roleMembers->members().size(), 1u);
    EXPECT_EQ(roleMembers->members()[0]->memberId(), bobId());
    // Unlike members listed for a group, those listed for a role have 0 as their group id.
    EXPECT_EQ(roleMembers->members()[0]->groupId(), 0u);
    auto removedMember = delegate();
    role->removeMember(bobId(), removedMember);
    ASSERT_TRUE(removedMember->waitForReports(1));
    EXPECT_EQ(removedMember->log.only(), "onRoleMemberRemoved()");
    auto removed = delegate();
    club->removeRole(role->id(), removed);
    ASSERT_TRUE(removed->waitForReports(1));
    EXPECT_EQ(removed->log.only(), "onRoleRemoved(" + std::to_string(role->id()) + ")");
}

// --- Searching ----------------------------------------------------------------------------

TEST_F(GroupManagerInternalTest, ASearchRunsBelowTheTenantAndKeepsItsPageAndFilter) {
    VTN::GroupFilter filter;
    filter.setQuery("e");
    filter.setOffset(1);
    filter.setCount(2);
    auto d = delegate();
    // The id 0 stands for the tenant's group, which the request names by its real id.
    manager().searchGroups(filter, d, 0);
    ASSERT_TRUE(d->waitForReports(1));
    const std::string sent = sentElement("queryGroupDB");
    EXPECT_NE(sent.find("<group id='" + std::to_string(tenantGroupId()) + "' />"),
              std::string::npos)
        << sent;
    EXPECT_NE(sent.find("<query>e</query><count>2</count><offset>1</offset>"), std::string::npos)
        << sent;
    auto result = std::dynamic_pointer_cast<VTN::GroupQueryResultInternal>(d->result());
    ASSERT_TRUE(result);
    // "Chess", "Readers" and "Walkers" hold an "e"; the page holds two of them.
    EXPECT_EQ(result->GroupsLoaded(), 2u);
    EXPECT_EQ(result->totalCount(), 2u);
    ASSERT_EQ(result->loadedPages().size(), 1u);
    EXPECT_EQ(result->loadedPages()[0], std::make_pair(std::uint64_t{1}, std::uint64_t{2}));
    EXPECT_EQ(result->filter().getQuery(), "e");
}

// A search result holds copies of what it found (public, as a search says): the groups the
// session holds keep what they were, and a group only found is neither held nor listened to.
// Joining a found group listens to its drive.
TEST_F(GroupManagerInternalTest, ASearchResultHoldsCopiesAndOnlyAJoinListensToAGroup) {
    const auto walkers = named(listed(), "Walkers");
    ASSERT_TRUE(walkers);
    // Changes the held group locally so that it differs from what a search reports. If the search
    // wrote into the held object, its visibility would go from 2 back to 1.
    std::dynamic_pointer_cast<VTN::GroupInternal>(walkers)->visibilityWord("private");
    EXPECT_TRUE(manager().listensToDrive(groups().group(walkersId())->driveId));
    const std::uint64_t readersDrive = groups().group(readersId())->driveId;
    const auto found = searchAll();
    ASSERT_TRUE(named(found, "Walkers"));
    // The same id but another object: what a caller changes on the held group does not show in the
    // result, nor the other way round.
    EXPECT_NE(named(found, "Walkers"), walkers);
    EXPECT_EQ(named(found, "Walkers")->id(), walkers->id());
    EXPECT_EQ(named(found, "Walkers")->getVisibility(), 1);
    EXPECT_EQ(walkers->getVisibility(), 2) << "the held group is not changed by a search";
    const auto readers = named(found, "Readers");
    ASSERT_TRUE(readers);
    EXPECT_EQ(readers->getVisibility(), 1);
    EXPECT_FALSE(manager().cachedGroup(readersId())) << "a group only found is not held";
    EXPECT_FALSE(manager().listensToDrive(readersDrive));
    EXPECT_FALSE(lists(listed(), readersId()));

    auto d = delegate();
    // Asked on the found copy. From here on the manager holds the group, which is why its drive is
    // listened to afterwards.
    readers->join("ann", d, 1, "hello");
    ASSERT_TRUE(d->waitForReports(1));
    EXPECT_EQ(d->log.only().rfind("onMemberJoinGroup", 0), 0u) << d->log.only();
    EXPECT_TRUE(manager().listensToDrive(readersDrive));
    EXPECT_TRUE(lists(listed(), readersId()));
}

// Creations and joins still waiting for their answers are held, not listed; each is listed
// once the service has confirmed it.
TEST_F(GroupManagerInternalTest, PendingCreationsAndJoinsAreListedOnlyOnceConfirmed) {
    const auto readers = named(searchAll(), "Readers");
    ASSERT_TRUE(readers);
    auto heldCreate = service().hold(RequestMatch::soap("createGroup"));
    auto heldJoin = service().hold(RequestMatch::soap("requestGroupMembership"));
    auto created = delegate();
    auto hikers = manager().createGroup("Hikers", "ann", 0, created, 1, 1);
    auto joined = delegate();
    readers->join("ann", joined, 1, "hello");
    ASSERT_TRUE(heldCreate->waitForHeld(1, Latch::kGenerousTimeout));
    ASSERT_TRUE(heldJoin->waitForHeld(1, Latch::kGenerousTimeout));
    // Holding and listing differ: both groups can be looked up by id while their requests are out,
    // though neither is in the listing taken next.
    EXPECT_TRUE(manager().cachedGroup(hikers->id()));
    EXPECT_TRUE(manager().cachedGroup(readersId()));
    auto pending = listed();
    EXPECT_FALSE(named(pending, "Hikers"));
    EXPECT_FALSE(lists(pending, readersId()));
    EXPECT_TRUE(lists(pending, walkersId()));

    heldCreate->release();
    heldJoin->release();
    ASSERT_TRUE(created->waitForReports(1));
    ASSERT_TRUE(joined->waitForReports(1));
    const auto confirmed = listed();
    // The listed group is the object that the creation returned, not one built anew from the
    // answer.
    EXPECT_EQ(named(confirmed, "Hikers"), hikers);
    EXPECT_TRUE(lists(confirmed, readersId()));
}

// --- Invitations --------------------------------------------------------------------------

// Only categorised documents naming a group by a usable id and by name are invitations.
TEST_F(GroupManagerInternalTest, InvitationsAreReadFromTheInboxAndJoiningOneRemovesIt) {
    // Five documents, of which one counts. The first two have no group keys, the third has keys
    // but no category, and the fourth has an id that is not a number: "12ab" is refused and not
    // read as 12.
    inboxDocument("notes.txt", "", {});
    inboxDocument("memo", "note", {});
    inboxDocument("loose", "", invitationKeys(std::to_string(chessId()), "Chess"));
    inboxDocument("garbled", "invitation", invitationKeys("12ab", "Chess"));
    groups().addInvitation(chessId(), userId(), "do come");
    readInbox(1);
    const auto invitations = manager().invitations();
    const auto invite = invitations.begin()->second;
    EXPECT_EQ(invite->getGroupId(), chessId());
    EXPECT_EQ(invite->getName(), "Chess");
    EXPECT_EQ(invite->getMessage(), "");
    const std::uint64_t documentId = invite->messageId();
    EXPECT_TRUE(inInbox(documentId));

    auto d = delegate();
    invite->join("ann", "", 2, d);
    ASSERT_TRUE(d->waitForReports(1));
    EXPECT_EQ(d->log.only(), "onMemberJoinGroup(\"" + std::to_string(chessId()) + "/Chess\")");
    EXPECT_TRUE(lists(listed(), chessId()));
    EXPECT_TRUE(manager().invitations().empty());
    // The document is removed by a request of its own, for which the join's report does not wait,
    // so the test polls for it.
    EXPECT_TRUE(waitUntil([&] { return !inInbox(documentId); }));
}

// A group that is gone leaves its invitations useless: each document is removed, the next
// removal starting only once the previous one reported.
TEST_F(GroupManagerInternalTest, AJoinOfAGroupThatIsGoneRemovesItsInvitationsOneAfterTheOther) {
    // Two invitations to the same group, whose id the service does not know.
    const auto first = inboxDocument("gone-1", "invitation", invitationKeys("777777", "Gone"));
    const auto second = inboxDocument("gone-2", "invitation", invitationKeys("777777", "Gone"));
    readInbox(2);
    auto held = service().hold(RequestMatch::soap("deleteDocument"));
    auto d = delegate();
    // Joins by id and not through an invitation, so the manager has to find the documents for this
    // group by itself.
    manager().join(777777, "ann", d, 1, 1, "");
    ASSERT_TRUE(d->waitForReports(1));
    EXPECT_EQ(d->log.only().rfind("onGroupError(404,", 0), 0u) << d->log.only();
    EXPECT_FALSE(manager().cachedGroup(777777));
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    // One removal is out although two documents are due. If they were sent side by side, the
    // second could be here too.
    EXPECT_EQ(service().requestCount(RequestMatch::soap("deleteDocument")), 1u);
    held->release();
    EXPECT_TRUE(waitUntil([&] { return !inInbox(first) && !inInbox(second); }));
    EXPECT_EQ(service().requestCount(RequestMatch::soap("deleteDocument")), 2u);
}

TEST_F(GroupManagerInternalTest, AFailedInvitationRemovalHoldsUpNoOther) {
    const auto first = inboxDocument("gone-1", "invitation", invitationKeys("777777", "Gone"));
    const auto second = inboxDocument("gone-2", "invitation", invitationKeys("777777", "Gone"));
    readInbox(2);
    // The last argument limits the failure to one request, so the first removal fails and the
    // second goes through.
    service().failWith(RequestMatch::soap("deleteDocument"),
                       vt::testing::Reply(500, vt::testing::soapFault(500, "Busy", "Busy", "")),
                       1);
    auto d = delegate();
    manager().join(777777, "ann", d, 1, 1, "");
    ASSERT_TRUE(d->waitForReports(1));
    EXPECT_TRUE(waitUntil([&] {
        // Adds two truth values: exactly one document is left. Which one is not fixed, as the test
        // does not assume an order of removal.
        return service().requestCount(RequestMatch::soap("deleteDocument")) == 2u &&
               inInbox(first) + inInbox(second) == 1;
    }));
}

// An invitation whose document the cache no longer holds is passed over, and the clean-up
// after it still runs.
TEST_F(GroupManagerInternalTest, InvitationsWhoseDocumentIsNotCachedAreSkipped) {
    const auto first = inboxDocument("gone-1", "invitation", invitationKeys("777777", "Gone"));
    const auto second = inboxDocument("gone-2", "invitation", invitationKeys("777777", "Gone"));
    readInbox(2);
    // Empties the cache but not the manager's invitations, which now point to documents that the
    // cache cannot find.
    ASSERT_TRUE(hub().clearCache());
    auto refused = delegate();
    manager().join(777777, "ann", refused, 1, 1, "");
    ASSERT_TRUE(refused->waitForReports(1));
    EXPECT_EQ(service().requestCount(RequestMatch::soap("deleteDocument")), 0u);

    manager().queryInbox();
    // The invitations were there all along, so their number says nothing. The wait is for the two
    // documents to be back in the cache.
    ASSERT_TRUE(waitUntil([&] { return cache()->getObject(first) && cache()->getObject(second); }));
    auto again = delegate();
    // The same join again. It would remove nothing if the skipped invitations had been dropped or
    // the clean-up had been left unfinished.
    manager().join(777777, "ann", again, 1, 1, "");
    ASSERT_TRUE(again->waitForReports(1));
    EXPECT_TRUE(waitUntil([&] { return !inInbox(first) && !inInbox(second); }));
}

// --- The session's end --------------------------------------------------------------------

// Objects callers still hold answer at once once the session has ended; a request still
// waiting gets its one answer, and its late reply touches nothing.
TEST_F(GroupManagerInternalTest, AfterTheSessionEndsEveryRequestReportsItAtOnce) {
    // A second session, which this test can end while the fixture's own stays open.
    auto session = logInAgain();
    // A plain reference that keeps nothing alive, so it is used before the session is reset and
    // not after.
    auto& groups = dynamic_cast<VTN::GroupManagerInternal&>(*session->groupManager());
    const auto walkers = named(listed(groups), "Walkers");
    ASSERT_TRUE(walkers);
    // Members and roles come from listings, so they have to be fetched while the session can still
    // answer.
    auto members = delegate();
    walkers->listMembers(members);
    auto roles = delegate();
    walkers->listRoles(roles);
    ASSERT_TRUE(members->waitForReports(1));
    ASSERT_TRUE(roles->waitForReports(1));
    const auto member = members->members().at(0);
    const auto role = roles->roles().at(0);
    // Built directly, without a document in the inbox. It gets a weak pointer to the manager and
    // so does not keep it alive.
    VTN::GroupInviteInternal invite(chessId(), 1, "Chess", "", nullptr, groups.weak_from_this());

    auto held = service().hold(RequestMatch::soap("listGroupUsers"));
    auto waiting = delegate();
    walkers->listMembers(waiting);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    // Ends the session with one request still at the service. The walkers, the member, the role
    // and the invitation outlive it.
    session.reset();
    ASSERT_TRUE(waiting->waitForReports(1));
    const std::string ended = "onGroupError(400,\"Client Error\",\"Session has ended\")";
    EXPECT_EQ(waiting->log.only(), ended);

    struct Case {
        const char* what;
        std::function<void(std::shared_ptr<Delegate>)> call;
    } cases[] = {
        {"create below", [&](auto d) { EXPECT_FALSE(walkers->createGroup("Sub", "ann", d, 1)); }},
        {"join", [&](auto d) { walkers->join("ann", d, 1, "hi"); }},
        {"leave", [&](auto d) { walkers->leave(d); }},
        {"remove", [&](auto d) { walkers->remove(d); }},
        {"rename", [&](auto d) { walkers->rename("Strollers", d); }},
        {"list members", [&](auto d) { walkers->listMembers(d); }},
        {"list banned", [&](auto d) { walkers->listBannedMembers(d); }},
        {"list roles", [&](auto d) { walkers->listRoles(d); }},
        {"create role", [&](auto d) { walkers->createRole("Chairs", d); }},
        {"remove role", [&](auto d) { walkers->removeRole(role->id(), d); }},
        {"kick", [&](auto d) { member->kick("", d); }},
        {"ban", [&](auto d) { member->ban("", d); }},
        {"unban", [&](auto d) { member->unBan(d); }},
        {"role members", [&](auto d) { role->listMembers(d); }},
        {"add to role", [&](auto d) { role->addMember(bobId(), d); }},
        {"remove from role", [&](auto d) { role->removeMember(bobId(), d); }},
        {"join by invitation", [&](auto d) { invite.join("ann", "", 1, d); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = delegate();
        c.call(d);
        // Read without a wait, so each of these calls has to report before it returns.
        EXPECT_EQ(d->log.only(), ended);
    }
    EXPECT_EQ(walkers->name(), "Walkers");

    held->release();
    // Waits until the released reply has been worked off. Checked sooner, the count below could be
    // 1 merely because the reply was still on its way.
    NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish();
    EXPECT_EQ(waiting->reports(), 1u);
}

// --- Threads ------------------------------------------------------------------------------

// Searches, listings and name reads side by side with renames: each request reports once.
TEST_F(GroupManagerInternalTest, SearchesListingsAndNameReadsRunSideBySide) {
    auto own = createdGroup("Busy");
    // Gives 24 delegates in three blocks of eight: 0 to 7 for searches, 8 to 15 for listings and
    // 16 to 23 for renames.
    constexpr int kRounds = 8;
    std::vector<std::shared_ptr<Delegate>> delegates;
    for (int i = 0; i < 3 * kRounds; ++i) {
        // The vector is complete before the first thread starts and keeps its size afterwards, so
        // the threads can read it without a lock.
        delegates.push_back(delegate());
    }
    std::atomic<bool> stop{false};
    // Goes over all delegates again and again while their results come in, so names are read at
    // the same time as the renames change them.
    std::thread reader([&] {
        while (!stop.load()) {
            for (const auto& d : delegates) {
                for (const auto& group : d->groups()) {
                    (void)group->name();
                }
                // Null for a delegate whose search has not been answered yet, and for those used
                // by other requests.
                if (auto result = d->result()) {
                    for (const auto& group : result->getGroupsSnapshot()) {
                        (void)group->name();
                        (void)group->getVisibility();
                    }
                }
            }
        }
    });
    std::thread searcher([&] {
        for (int i = 0; i < kRounds; ++i) {
            manager().searchGroups(VTN::GroupFilter(), delegates[i], 0);
        }
    });
    std::thread lister([&] {
        for (int i = kRounds; i < 2 * kRounds; ++i) {
            manager().listGroups(delegates[i]);
        }
    });
    for (int i = 2 * kRounds; i < 3 * kRounds; ++i) {
        // Runs on the test's own thread, beside the two others, with names from "Busy 16" to "Busy
        // 23".
        own->rename("Busy " + std::to_string(i), delegates[i]);
    }
    searcher.join();
    lister.join();
    for (const auto& d : delegates) {
        EXPECT_TRUE(d->waitForReports(1));
    }
    // The reader is stopped after the reports are in, so that its reads overlap with the answers.
    // It has to be joined before the test ends, since destroying a running `std::thread` ends the
    // process.
    stop = true;
    reader.join();
    for (const auto& d : delegates) {
        // The wait above shows that a report came; this count shows that no second one followed.
        EXPECT_EQ(d->reports(), 1u);
    }
}

}  // namespace
