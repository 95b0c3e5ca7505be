#include "events/PortDeliveries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "records/Document.h"
#include "records/Folder.h"
#include "support/Latch.h"

namespace port_deliveries_test {

using NIMB::PortDeliveries;
using NIMB::RemoteEvent;

constexpr std::uint64_t kUser = 7;
const std::string kSession = "session";

RemoteEvent folderEvent(const std::string& action, bool moving, std::uint64_t id,
                        std::uint64_t parentId, const std::string& name) {
    auto folder = std::make_shared<NIMB::Folder>(name);
    folder->id = id;
    folder->parentId = parentId;
    RemoteEvent event;
    event.action = action;
    event.moving = moving;
    event.client = "other";
    event.itemType = 8;
    event.item = folder;
    return event;
}

RemoteEvent documentEvent(const std::string& action, bool moving, std::uint64_t id,
                          std::uint64_t folderId, const std::string& name) {
    auto document = std::make_shared<NIMB::Document>(name);
    document->id = id;
    document->folderId = folderId;
    RemoteEvent event;
    event.action = action;
    event.moving = moving;
    event.client = "other";
    event.item = document;
    return event;
}

// One delivery: the port it arrives on and the change, named for the log.
struct Arrival {
    std::uint64_t port;
    const char* change;
};

RemoteEvent named(const std::string& change) {
    if (change == "rename 5 to b") return documentEvent("replaceEntry", false, 5, 1, "b");
    if (change == "rename 5 to c") return documentEvent("replaceEntry", false, 5, 1, "c");
    if (change == "move 5 to 2") return documentEvent("addEntry", true, 5, 2, "b");
    if (change == "move 5 to 1") return documentEvent("addEntry", true, 5, 1, "b");
    if (change == "add 5") return documentEvent("addEntry", false, 5, 1, "b");
    if (change == "remove 5") return documentEvent("removeEntry", false, 5, 1, "b");
    if (change == "add folder 5") return folderEvent("addFolder", false, 5, 1, "b");
    ADD_FAILURE() << "no change named " << change;
    return RemoteEvent{};
}

// Each port delivers every change once and in the service's order; the changes handed on are
// each change once, in that order, however the ports' deliveries interleave.
TEST(PortDeliveries, EachChangeIsHandedOnOnceWhateverPortsDeliverIt) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> portsBefore;  // open before the first arrival
        std::vector<Arrival> arrivals;
        std::vector<std::string> handedOn;
    } cases[] = {
        {"one change on three ports", {1, 2, 3},
         {{1, "rename 5 to b"}, {2, "rename 5 to b"}, {3, "rename 5 to b"}},
         {"rename 5 to b"}},
        {"two changes of one item, ports interleaved", {1, 2},
         {{1, "add 5"}, {2, "add 5"}, {2, "remove 5"}, {1, "remove 5"}},
         {"add 5", "remove 5"}},
        {"moved away and back: the same change twice is two changes", {1, 2},
         {{1, "move 5 to 2"}, {1, "move 5 to 1"}, {2, "move 5 to 2"}, {1, "move 5 to 2"},
          {2, "move 5 to 1"}, {2, "move 5 to 2"}},
         {"move 5 to 2", "move 5 to 1", "move 5 to 2"}},
        {"renamed back and forth on a port ahead of the other", {1, 2},
         {{2, "rename 5 to b"}, {2, "rename 5 to c"}, {2, "rename 5 to b"}, {1, "rename 5 to b"},
          {1, "rename 5 to c"}, {1, "rename 5 to b"}},
         {"rename 5 to b", "rename 5 to c", "rename 5 to b"}},
        {"a folder and a document of one id and name are two changes", {1},
         {{1, "add 5"}, {1, "add folder 5"}}, {"add 5", "add folder 5"}},
        {"a port never opened counts from nothing", {},
         {{9, "add 5"}, {9, "remove 5"}}, {"add 5", "remove 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortDeliveries deliveries;
        for (const std::uint64_t port : c.portsBefore) deliveries.portOpens(port, kSession);
        std::vector<std::string> handedOn;
        for (const Arrival& arrival : c.arrivals) {
            deliveries.deliver(arrival.port, kSession, kUser, named(arrival.change),
                               [&handedOn, arrival] { handedOn.push_back(arrival.change); });
        }
        EXPECT_EQ(handedOn, c.handedOn);
    }
}

// A port opened after a change never hears of it: the same change made again later is a
// change of its own, handed on from whichever port delivers it first, and only once.
TEST(PortDeliveries, APortOpenedLaterCountsFromTheChangesHandedOnBefore) {
    PortDeliveries deliveries;
    std::vector<std::string> handedOn;
    const auto record = [&handedOn](std::string what) {
        return [&handedOn, what] { handedOn.push_back(what); };
    };
    deliveries.portOpens(1, kSession);
    deliveries.deliver(1, kSession, kUser, named("move 5 to 2"), record("first"));
    deliveries.deliver(1, kSession, kUser, named("move 5 to 1"), record("back"));
    deliveries.portOpens(2, kSession);
    deliveries.deliver(2, kSession, kUser, named("move 5 to 2"), record("again, on the new port"));
    deliveries.deliver(1, kSession, kUser, named("move 5 to 2"), record("again, on the old port"));
    // The old port ends; the new one goes on alone.
    deliveries.portCloses(1, kSession);
    deliveries.deliver(2, kSession, kUser, named("move 5 to 1"), record("back again"));
    EXPECT_EQ(handedOn, (std::vector<std::string>{"first", "back", "again, on the new port",
                                                  "back again"}));
}

// The same change of two users is two changes, and so is the same change heard by two
// sessions of one user: each session hears it.
TEST(PortDeliveries, ChangesOfTwoUsersOrTwoSessionsAreTold) {
    PortDeliveries deliveries;
    int handedOn = 0;
    deliveries.deliver(1, kSession, 7, named("add 5"), [&] { ++handedOn; });
    deliveries.deliver(2, kSession, 8, named("add 5"), [&] { ++handedOn; });
    deliveries.portOpens(3, "another session");
    deliveries.deliver(3, "another session", 7, named("add 5"), [&] { ++handedOn; });
    EXPECT_EQ(handedOn, 3);
}

// A session whose delivery is slow (its listener waits, here for the other session) holds
// back only its own changes: another session's port hands its changes on at once, on its own
// thread.
TEST(PortDeliveries, ASlowDeliveryHoldsBackOnlyItsOwnSession) {
    PortDeliveries deliveries;
    deliveries.portOpens(1, kSession);
    deliveries.portOpens(2, "another session");
    Latch inside;
    Latch otherHeard;
    bool otherHeardInTime = false;
    std::thread slow([&] {
        deliveries.deliver(1, kSession, kUser, named("add 5"), [&] {
            inside.countDown();
            otherHeardInTime = otherHeard.wait();
        });
    });
    ASSERT_TRUE(inside.wait());
    deliveries.deliver(2, "another session", kUser, named("add 5"), [&] { otherHeard.countDown(); });
    slow.join();
    EXPECT_TRUE(otherHeardInTime);
}

// While one port's thread hands a change on, a change another port finds waits for it and
// is handed on after it, on that thread; the finding port returns at once.
TEST(PortDeliveries, ChangesFoundWhileOneIsHandedOnFollowItInOrder) {
    PortDeliveries deliveries;
    Latch inside;
    Latch release;
    std::vector<std::string> handedOn;
    std::thread first([&] {
        deliveries.deliver(1, kSession, kUser, named("rename 5 to b"), [&] {
            inside.countDown();
            release.wait();
            handedOn.push_back("rename 5 to b");
        });
    });
    ASSERT_TRUE(inside.wait());
    deliveries.deliver(2, kSession, kUser, named("rename 5 to b"), [&] { handedOn.push_back("copy"); });
    deliveries.deliver(2, kSession, kUser, named("rename 5 to c"),
                       [&] { handedOn.push_back("rename 5 to c"); });
    release.countDown();
    first.join();
    EXPECT_EQ(handedOn, (std::vector<std::string>{"rename 5 to b", "rename 5 to c"}));
}

// What is forgotten past the bound is the change seen longest ago.
TEST(PortDeliveries, MemoryIsBoundedByForgettingTheOldest) {
    PortDeliveries deliveries;
    int handedOn = 0;
    for (std::size_t i = 0; i <= PortDeliveries::kRemembered; ++i) {
        deliveries.deliver(1, kSession, kUser, documentEvent("addEntry", false, i + 1, 1, "n"),
                           [&] { ++handedOn; });
    }
    // The newest is still known: its copy on another port is passed over.
    deliveries.deliver(2, kSession, kUser,
                       documentEvent("addEntry", false, PortDeliveries::kRemembered + 1, 1, "n"),
                       [&] { ++handedOn; });
    EXPECT_EQ(handedOn, static_cast<int>(PortDeliveries::kRemembered) + 1);
}

}  // namespace port_deliveries_test
