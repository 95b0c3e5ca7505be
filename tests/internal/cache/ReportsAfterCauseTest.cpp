/*
 * Each test keeps the service's answer to a creation on hold, queues requests against the
 * temporary id, then lets a refusal through. The proof of order is a snapshot: the creation's
 * listener copies the size of each watched log from inside its error callback, and
 * expectCauseFirst later requires those sizes to be 0 and each log to hold one purge. This works
 * only if the watched list is filled before the hold is released, in the same order as the list of
 * dependants.
 */
#include "internal/cache/ReportsAfterCause.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/cache/QueuedOperationsManager.h"
#include "internal/collaboration/GroupManagerInternal.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ItemInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/PublishManager.h"
#include "internal/model/ShareManager.h"
#include "internal/session/VantrelInternal.h"
#include "model/EndpointXml.h"
#include "support/AwaitedQueryEvents.h"
#include "support/CallLog.h"
#include "support/CountingItemEvents.h"
#include "support/GroupSessionFixture.h"
#include "support/Latch.h"
#include "support/RecordingGroupDelegate.h"
#include "support/RecordingShareDelegate.h"
#include "support/RecordingWebShareDelegates.h"

// A creation the service refuses takes down the work held for its temporary id: every kind of
// request waiting on it is answered "Queue Purge". Its caller hears the cause first: the
// creation's own failure report is made before any report of what waited on it, and so is
// the failure of a creation purged in turn before the work that waited on that one.
namespace reports_after_cause_test {

using vt::testing::EndpointXml;
using vt::testing::RequestMatch;

// What the other requests' logs held when the creation's failure was reported to this one.
struct SeenAtTheCause {
    // Borrowed pointers into the listeners' logs, so a test has to keep those listeners alive
    // until the callback has run.
    std::vector<const CallLog*> watched;
    std::vector<std::size_t> counts;
    // Tells a callback that ran with nothing to watch from one that never came, as counts is empty
    // in both cases.
    bool reported = false;

    // A second call replaces the first snapshot, so counts keeps one entry per watched log and
    // counts[i] belongs to watched[i].
    void look() {
        reported = true;
        counts.clear();
        for (const CallLog* log : watched) counts.push_back(log->size());
    }
};

class CauseItemEvents : public CountingItemEvents {
public:
    SeenAtTheCause seen;
    void onItemError(std::shared_ptr<VTN::Item> item, std::int32_t type, std::uint32_t code,
                     std::string reason, std::string message) override {
        // The snapshot is taken before the base class records the report, so a test whose wait on
        // this listener has succeeded finds counts already filled.
        seen.look();
        CountingItemEvents::onItemError(std::move(item), type, code, std::move(reason),
                                        std::move(message));
    }
};

// Takes the same snapshot for group requests, again ahead of the base class's recording. Only the
// error callback is overridden, so a creation that succeeded would leave reported false and fail
// expectCauseFirst.
class CauseGroupEvents : public RecordingGroupDelegate {
public:
    SeenAtTheCause seen;
    void onGroupError(std::uint32_t code, std::string reason, std::string message) override {
        seen.look();
        RecordingGroupDelegate::onGroupError(code, std::move(reason), std::move(message));
    }
};

// One request held behind a creation, and the log its one report goes to.
struct Dependant {
    std::string name;
    const CallLog* log;
    // Waits for the report and returns whether it came. The closures hold the listener by shared
    // pointer, so a Dependant also keeps the object behind its log alive.
    std::function<bool()> reported;
};

class ReportsAfterCauseTest : public GroupSessionTest {
protected:
    std::shared_ptr<VTN::ContainerInternal> root() {
        return std::dynamic_pointer_cast<VTN::ContainerInternal>(account()->rootContainer());
    }

    // Every dependant reported once, a purge; none before the cause.
    static void expectCauseFirst(const SeenAtTheCause& seen, const std::vector<Dependant>& held) {
        ASSERT_TRUE(seen.reported);
        // Both lists are read with one index, so a missing or extra watched log has to end the
        // check here. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(seen.counts.size(), held.size());
        for (std::size_t i = 0; i < held.size(); ++i) {
            SCOPED_TRACE(held[i].name);
            // The wait comes before the log is read; a dependant that never reported ends the
            // helper here instead of reaching front() on an empty log.
            ASSERT_TRUE(held[i].reported());
            EXPECT_EQ(seen.counts[i], 0u) << "reported before the creation it waited on";
            EXPECT_EQ(held[i].log->size(), 1u);
            EXPECT_NE(held[i].log->calls().front().find("Queue Purge"), std::string::npos)
                << held[i].log->calls().front();
        }
    }
};

// Items: a container whose creation the service refuses, with work of every kind held for
// it; one of them a creation inside it, which has a rename of its own waiting on it.
TEST_F(ReportsAfterCauseTest, AFailedContainerIsReportedBeforeWhatWaitedOnIt) {
    settle();
    // The hold is placed before create, otherwise the service could answer before anything was
    // queued behind the temporary id.
    auto held = service().hold(RequestMatch::soap("newFolder"));
    auto cause = std::make_shared<CauseItemEvents>();
    const auto lost = root()->create("lost", cause);
    ASSERT_NE(lost, nullptr);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    const std::uint64_t id = lost->id();
    ASSERT_TRUE(VTN::ItemInternal::isTemporaryId(id));

    std::vector<Dependant> waiting;
    // The listeners have different types, so they are owned through shared_ptr<void>, which still
    // destroys each one as its real type.
    std::vector<std::shared_ptr<void>> keep;
    // Makes a listener, enters it as a dependant and returns it to be passed with the request, so
    // a request and the log checked for it always match.
    const auto itemReport = [&](const std::string& name) {
        auto events = std::make_shared<CountingItemEvents>();
        keep.push_back(events);
        waiting.push_back({name, &events->log, [events] { return events->waitFor(1); }});
        return events;
    };
    const auto shareReport = [&](const std::string& name) {
        auto events = std::make_shared<RecordingShareDelegate>();
        keep.push_back(events);
        waiting.push_back({name, &events->log, [events] { return events->waitForReports(1); }});
        return events;
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> request;
    };
    const std::uint64_t bob = bobId();
    // Declared outside the cases because the last one assigns it and the final checks read its own
    // snapshot.
    std::shared_ptr<CauseItemEvents> inner;
    const Case cases[] = {
        {"rename of it", [&](const std::string& n) { lost->rename("still lost", itemReport(n)); }},
        {"object made in it",
         [&](const std::string& n) { lost->createObject("in.txt", itemReport(n), {}); }},
        {"listing of it",
         [&](const std::string& n) {
             auto events = std::make_shared<AwaitedQueryEvents>();
             keep.push_back(events);
             waiting.push_back({n, &events->log, [events] { return events->waitFor(1); }});
             hub().query(id, events);
         }},
        {"share of it",
         [&](const std::string& n) { hub().shareManager()->createShare(bob, "", id, shareReport(n)); }},
        {"access list of it",
         [&](const std::string& n) { hub().shareManager()->getACL(id, homeId(), shareReport(n), false); }},
        {"publication of it",
         [&](const std::string& n) {
             auto events = std::make_shared<RecordingPublishEvents>();
             keep.push_back(events);
             waiting.push_back({n, &events->log, [events] { return events->reported.wait(); }});
             hub().publishManager()->publish(id, 1, 3, "", "", events);
         }},
        {"container made in it, renamed",
         [&](const std::string& n) {
             // This case enters two dependants, the inner creation and its rename, so the seven
             // cases give 6 + 2 = 8 entries in waiting.
             inner = std::make_shared<CauseItemEvents>();
             const auto made = lost->create("inner", inner);
             ASSERT_NE(made, nullptr);
             waiting.push_back({n, &inner->log, [events = inner] { return events->waitFor(1); }});
             auto renamed = std::make_shared<CountingItemEvents>();
             keep.push_back(renamed);
             made->rename("inner too", renamed);
             // The inner listener watches only the rename that waits on it, while the outer cause
             // watches both logs.
             inner->seen.watched.push_back(&renamed->log);
             waiting.push_back({"rename of the container made in it", &renamed->log,
                                [renamed] { return renamed->waitFor(1); }});
         }},
    };
    for (const Case& c : cases) c.request(c.name);
    // Done once all the requests are made and before the release, walking waiting from the front
    // so that the snapshot's indexes line up with it.
    for (const Dependant& d : waiting) cause->seen.watched.push_back(d.log);
    // One queued operation per dependant, 8 in all; the outer creation is not among them because
    // it has already reached the service.
    EXPECT_EQ(hub().queuedOperations().size(), waiting.size());

    // The refusal has to be in place while the request is still held, since the answer may follow
    // the release immediately.
    service().failWith(RequestMatch::soap("newFolder"), EndpointXml::fault(404, "Not Found", "gone"));
    // Standard output is captured until every dependant has been waited for. The result of the
    // first wait is only stored, because an ASSERT before GetCapturedStdout would return with the
    // capture still open.
    testing::internal::CaptureStdout();
    held->release();
    const bool reported = cause->waitFor(1);
    // The results are dropped here because expectCauseFirst asks again and names the dependant
    // that failed.
    for (const Dependant& d : waiting) d.reported();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reported);
    expectCauseFirst(cause->seen, waiting);
    // rfind with position 0 can match only at the start, so this is a prefix test on the one
    // recorded call.
    EXPECT_EQ(cause->log.only().rfind("onItemError(", 0), 0u) << cause->log.only();
    // The inner creation is the cause of its own rename's purge.
    ASSERT_TRUE(inner->seen.reported);
    EXPECT_EQ(inner->seen.counts, std::vector<std::size_t>{0u});
    EXPECT_TRUE(hub().queuedOperations().empty());
}

// Groups: a group whose creation the service refuses (no such group above it), with every
// kind of group request held for it.
TEST_F(ReportsAfterCauseTest, AFailedGroupIsReportedBeforeWhatWaitedOnIt) {
    settle();
    auto held = service().hold(RequestMatch::soap("createGroup"));
    auto cause = std::make_shared<CauseGroupEvents>();
    VTN::GroupManagerInternal& m = manager();
    // The parent id 424242 is what gets this creation refused, so unlike the item test no failure
    // is set up, and the 404 checked below is the service's own answer.
    const auto group = m.createGroup("Hikers", "ann", 424242, cause, 1, 1);
    ASSERT_TRUE(group);
    const std::uint64_t id = group->id();
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    const std::uint64_t bob = bobId();
    // The delegate is a parameter, so the loop can give each of the eleven requests a fresh one
    // and tell their reports apart.
    const struct Case {
        const char* name;
        std::function<void(std::shared_ptr<RecordingGroupDelegate>)> call;
    } cases[] = {
        {"rename", [&](auto d) { m.rename("Ramblers", 0, id, d); }},
        {"members", [&](auto d) { m.listMembers(id, d); }},
        {"banned members", [&](auto d) { m.listBannedMembers(id, d); }},
        {"roles", [&](auto d) { m.listRoles(id, d); }},
        {"create role", [&](auto d) { m.createRole(id, "guides", d); }},
        {"add role member", [&](auto d) { m.addRoleMember(id, 5, bob, d); }},
        {"kick", [&](auto d) { m.kickMember(id, bob, "bob", "why", d); }},
        {"search below", [&](auto d) { m.searchGroups(VTN::GroupFilter(), d, id); }},
        {"create below", [&](auto d) { EXPECT_TRUE(m.createGroup("Kids", "ann", id, d, 1, 1)); }},
        {"leave", [&](auto d) { m.leaveGroup(id, "Hikers", d); }},
        {"remove", [&](auto d) { m.removeGroup(id, 0, "Hikers", d); }},
    };
    std::vector<Dependant> waiting;
    std::vector<std::shared_ptr<RecordingGroupDelegate>> keep;
    for (const Case& c : cases) {
        keep.push_back(std::make_shared<RecordingGroupDelegate>());
        c.call(keep.back());
        waiting.push_back({c.name, &keep.back()->log,
                           [d = keep.back()] { return d->waitForReports(1); }});
        // Added in the same pass as the entry in waiting, which keeps the two lists in step; the
        // release comes only after the loop.
        cause->seen.watched.push_back(&keep.back()->log);
    }
    held->release();
    ASSERT_TRUE(cause->waitForReports(1));
    EXPECT_EQ(cause->log.only().rfind("onGroupError(404,", 0), 0u) << cause->log.only();
    expectCauseFirst(cause->seen, waiting);
    // Checked after expectCauseFirst has waited for each dependant, when no purge should be left
    // to run.
    EXPECT_TRUE(hub().queuedOperations().empty());
}

}  // namespace reports_after_cause_test
