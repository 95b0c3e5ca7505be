// The application's code runs inside its listeners too, and may do there whatever it does
// elsewhere. Every kind of pushed change a listener hears, times what the listener does
// inside it: throws (the listener after it still hears the change), calls a waiting form (it
// returns with its own outcome), drops the last session handle, or calls terminate() and then
// drops it. Each change is heard exactly once; a session ended inside a listener stops polling
// for changes, and nothing touches it once it has ended (the sanitizer builds run every cell).
//
// A session can end only once, so each ending runs in a process of its own; the cell that
// drops the handle first has the listener throw and wait on the same session.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "events/RemoteEventManager.h"
#include "push/PushMessages.h"
#include "support/InsideReport.h"
#include "support/Latch.h"
#include "support/PublicOperationFamilies.h"
#include "support/PublicWorkloadFixture.h"
#include "support/RecordingSessionDelegates.h"
#include "support/WaitBounds.h"
#include "vtr/Container.h"
#include "vtr/Filter.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"

namespace {

using vt::testing::PushMessages;

// What the changes are about: items the session has listed, so that every kind of change
// finds them in its cache. Step n of a test uses the n-th of each.
struct Scene {
    std::uint64_t homeId = 0;
    std::uint64_t tripsId = 0;
    std::uint64_t planId = 0;
    std::vector<std::uint64_t> documents;  // "d0.txt"... in Trips
    std::vector<std::uint64_t> folders;    // "c0"... in home
};

constexpr int kSteps = 3;

struct EventKind {
    const char* name;
    // The change pushed at `step` and how the listener records it.
    std::function<std::string(const Scene&, int step)> message;
    std::function<std::string(const Scene&, int step)> heard;
};

std::string n(int step) { return std::to_string(step); }

const EventKind kEventKinds[] = {
    {"ObjectAdded",
     [](const Scene& s, int i) {
         return PushMessages::documentChange("addEntry", false, "", 880000 + i, s.tripsId,
                                             "new" + n(i) + ".txt");
     },
     [](const Scene&, int i) { return "objectAdded new" + n(i) + ".txt"; }},
    {"ObjectMoved",
     [](const Scene& s, int i) {
         return PushMessages::documentChange("addEntry", true, "", s.documents[i], s.homeId,
                                             "d" + n(i) + ".txt");
     },
     [](const Scene&, int i) { return "objectMoved d" + n(i) + ".txt"; }},
    {"ObjectRenamed",
     [](const Scene& s, int i) {
         return PushMessages::documentChange("replaceEntry", false, "theirs", s.planId,
                                             s.tripsId, "plan" + n(i) + ".txt");
     },
     [](const Scene&, int i) { return "objectRenamed plan" + n(i) + ".txt"; }},
    {"ObjectRemoved",
     [](const Scene& s, int i) {
         return PushMessages::documentChange("removeEntry", false, "", s.documents[i],
                                             s.tripsId, "d" + n(i) + ".txt");
     },
     [](const Scene& s, int i) {
         return "objectRemoved " + std::to_string(s.documents[i]) + " d" + n(i) + ".txt";
     }},
    {"ContainerAdded",
     [](const Scene& s, int i) {
         return PushMessages::folderChange("addFolder", false, "", 890000 + i, s.homeId,
                                           "f" + n(i));
     },
     [](const Scene&, int i) { return "containerAdded f" + n(i); }},
    {"ContainerMoved",
     [](const Scene& s, int i) {
         return PushMessages::folderChange("addFolder", true, "", s.folders[i], s.tripsId,
                                           "c" + n(i));
     },
     [](const Scene&, int i) { return "containerMoved c" + n(i); }},
    {"ContainerRenamed",
     [](const Scene& s, int i) {
         return PushMessages::folderChange("replaceFolder", false, "", s.tripsId, s.homeId,
                                           "Trips" + n(i));
     },
     [](const Scene&, int i) { return "containerRenamed Trips" + n(i); }},
    {"ContainerRemoved",
     [](const Scene& s, int i) {
         return PushMessages::folderChange("removeFolder", false, "", s.folders[i], s.homeId,
                                           "c" + n(i));
     },
     [](const Scene& s, int i) {
         return "containerRemoved " + std::to_string(s.folders[i]) + " c" + n(i);
     }},
};

enum class ListenerEnding { DropLastHandle, TerminateThenDrop };

struct ListenerCell {
    const EventKind* kind;
    ListenerEnding ending;
};

std::string nameOfListenerCell(const ListenerCell& cell) {
    return std::string(cell.kind->name) +
           (cell.ending == ListenerEnding::DropLastHandle ? "_ThrowsWaitsThenDropsLastHandle"
                                                  : "_TerminatesThenDrops");
}

void PrintTo(const ListenerCell& cell, std::ostream* out) { *out << nameOfListenerCell(cell); }

class PublicListenerInsideTest : public PublicWorkloadTest,
                                 public ::testing::WithParamInterface<ListenerCell> {
protected:
    void SetUp() override {
        PublicWorkloadTest::SetUp();
        if (HasFatalFailure()) return;
        // Only the changes a step pushes reach the listeners, not the model's own.
        model().announceChangesTo({});
        scene_.homeId = homeId();
        scene_.tripsId = tripsId();
        scene_.planId = planId();
        for (int i = 0; i < kSteps; ++i) {
            scene_.documents.push_back(
                model().addDocument(tripsId(), {"d" + n(i) + ".txt"}));
            scene_.folders.push_back(model().addContainer(homeId(), "c" + n(i)));
        }
        // Listed, so that every change finds its item cached.
        ASSERT_TRUE(containerIn(home(), "c0"));
        ASSERT_TRUE(objectIn(containerIn(home(), "Trips"), "d0.txt"));
        // The session's first port carries the changes, so that each is heard once.
        ASSERT_TRUE(ports().waitForPolls(1, 1, Latch::kGenerousTimeout));
        settle();
    }
    void TearDown() override {
        InsideReport::disarm();
        PublicWorkloadTest::TearDown();
    }

    // Pushes the change of `step` and waits until `listener` has heard it and returned.
    void push(int step, const RecordingListener& listener) {
        ports().push(1, {GetParam().kind->message(scene_, step)});
        if (!listener.waitForEvents(static_cast<std::size_t>(step) + 1)) {
            InsideReport::giveUp("the listener never heard the change, or its call never returned");
        }
    }
    std::string heard(int step) const { return GetParam().kind->heard(scene_, step); }

    Scene scene_;
};

TEST_P(PublicListenerInsideTest, EachChangeIsHeardOnceAndWhatTheListenerDoesIsSafe) {
    auto acting = std::make_shared<RecordingListener>();
    auto after = std::make_shared<RecordingListener>();
    session().addListener(acting);
    session().addListener(after);
    std::vector<std::string> expected;
    int step = 0;

    if (GetParam().ending == ListenerEnding::DropLastHandle) {
        // Throws: the listener after it hears the change all the same.
        InsideReport::armOnce([] { throw std::runtime_error("the application failed"); });
        push(step, *acting);
        ASSERT_TRUE(after->waitForEvents(step + 1));
        expected.push_back(heard(step++));

        // Calls a waiting form, which returns with its own outcome: a listing of a folder no
        // change of this step is about (the service has not made the pushed changes, and a
        // listing would undo them in the cache).
        vtr::Container last = containerIn(this->home(), "c" + n(kSteps - 1));
        std::promise<std::string> nested;
        std::future<std::string> nestedOutcome = nested.get_future();
        InsideReport::armOnce([&nested, &last] {
            vtr::Filter fresh;
            fresh.setByPassCache(true);
            vtr::Container::QueryJoinError error;
            const vtr::QueryResult listed = last.query(fresh, error).getQueryResult();
            nested.set_value(error ? errorLine(error.error) : std::string("success"));
        });
        push(step, *acting);
        ASSERT_EQ(nestedOutcome.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(nestedOutcome.get(), "success");
        ASSERT_TRUE(after->waitForEvents(step + 1));
        expected.push_back(heard(step++));
    }

    // Ends the session: the change is heard by both listeners, once, and the session ends
    // on the listener's thread once the change's handling has returned.
    vtr::Vantrel& session = this->session();
    const bool terminates = GetParam().ending == ListenerEnding::TerminateThenDrop;
    InsideReport::armOnce([&session, terminates] {
        if (terminates) session.terminate();
        session = vtr::Vantrel(vtr::DefaultCtor{});
    });
    push(step, *acting);
    ASSERT_TRUE(after->waitForEvents(step + 1));
    expected.push_back(heard(step++));
    EXPECT_TRUE(vt::testing::eventually([] {
        return NIMB::RemoteEventManager::getInstance().countActivePortListeners() == 0;
    })) << "the session ended inside a listener still polls for changes";

    settle();
    EXPECT_EQ(acting->events(), expected);
    EXPECT_EQ(after->events(), expected);
}

std::vector<ListenerCell> listenerCells() {
    std::vector<ListenerCell> all;
    for (const EventKind& kind : kEventKinds) {
        for (ListenerEnding ending : {ListenerEnding::DropLastHandle, ListenerEnding::TerminateThenDrop}) {
            all.push_back({&kind, ending});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(EventKinds, PublicListenerInsideTest, ::testing::ValuesIn(listenerCells()),
                         [](const ::testing::TestParamInfo<ListenerCell>& info) {
                             return nameOfListenerCell(info.param);
                         });

}  // namespace
