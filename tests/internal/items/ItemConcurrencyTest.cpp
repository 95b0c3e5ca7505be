// Items are written by the caller's thread (local changes) while confirmations and pushed
// changes read and write them on other threads. Run under ThreadSanitizer, these cases show
// each item's own lock at work; without it they also check that a merge is seen whole.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"
#include "support/RecordingInternalDelegates.h"
#include "support/RecordingObjectUpdater.h"

namespace {

// The final checks are worked out from this number, so it can be changed without touching them.
constexpr int kRounds = 2000;

// Each round stores the same number under "a" and "b" in one merge. A reader that finds them
// different has seen a merge half done.
TEST(ItemConcurrency, ADocumentRenamedAndGivenKeyValuesIsReadWholeMeanwhile) {
    RecordingObjectUpdater hub;
    auto object = std::make_shared<VTN::ObjectInternal>(&hub);
    // Both keys must exist before the writer starts, or at() in the reading loop could throw.
    object->setKeyValues({{"a", {"0", true}}, {"b", {"0", true}}});
    auto delegate = std::make_shared<RecordingInternalItemEvents>();
    std::atomic<bool> done{false};

    std::thread writer([&] {
        for (int round = 1; round <= kRounds; ++round) {
            const std::string value = std::to_string(round);
            object->rename("name" + value, delegate);
            object->updateKeyValues(delegate, {{"a", {value, true}}, {"b", {value, true}}});
            object->move(static_cast<std::uint64_t>(round), delegate);
        }
        done = true;
    });
    int mismatches = 0;
    while (!done) {
        // Both values come from one returned map; two separate reads could straddle a merge and
        // differ without any fault.
        const auto values = object->keyValues();
        if (values.at("a") != values.at("b")) {
            ++mismatches;
        }
        (void)object->name();
        (void)object->parentId();
        (void)object->getShareIds();
        (void)RecordingObjectUpdater::describe(*object);
    }
    // The join comes before the final checks, so they see the writer's last round.
    writer.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(object->name(), "name" + std::to_string(kRounds));
    // Rename, key-value save and move each reach the hub once a round: 3 * 2000 = 6000 calls.
    EXPECT_EQ(hub.log.size(), static_cast<std::size_t>(3 * kRounds));
    EXPECT_EQ(delegate->log.size(), 0u);
}

TEST(ItemConcurrency, AContainerRenamedAndSharedIsReadMeanwhile) {
    RecordingObjectUpdater hub;
    auto container = std::make_shared<VTN::ContainerInternal>(&hub);
    container->name("start");
    auto delegate = std::make_shared<RecordingInternalItemEvents>();
    std::atomic<bool> done{false};

    std::thread writer([&] {
        for (int round = 1; round <= kRounds; ++round) {
            container->rename("name" + std::to_string(round), delegate);
            // Each round adds a new share that lists id 7, so the map grows while the other thread
            // searches and copies it.
            container->addShareId(static_cast<std::uint64_t>(round), 7, true);
            container->setACLMap(7, round);
        }
        done = true;
    });
    while (!done) {
        (void)container->name();
        (void)container->getShareFromUserId(7);
        (void)container->ACLMap();
        (void)RecordingObjectUpdater::describe(*container);
    }
    writer.join();
    EXPECT_EQ(container->getShareIds().size(), static_cast<std::size_t>(kRounds));
    // Shares 1 to 2000 all list id 7, and the lowest one answers.
    EXPECT_EQ(container->getShareFromUserId(7), 1u);
    // Only the rename is sent to the hub; share and access changes stay in the item.
    EXPECT_EQ(hub.log.size(), static_cast<std::size_t>(kRounds));
}

}  // namespace
