#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "internal/cache/DirectoryCache.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/Filter.h"
#include "internal/queries/QueryResult.h"
#include "internal/session/VantrelInternal.h"
#include "support/AwaitedQueryEvents.h"
#include "support/BookkeepingDrained.h"
#include "support/CountingItemEvents.h"
#include "support/PushedChangesFixture.h"
#include "support/SanitizerBuild.h"

// Two sessions of one user create, fill, list and remove containers below one container for
// a few hundred seeded rounds, each call waited for and each change pushed to the other
// session: objects are removed before their container and with it, containers inside
// containers, by either session. At the end, once each session has listed every container the
// service still holds, each cache's maps, listings and records hold what the service holds and
// nothing of what it removed.
//
// VT_FORGET_SEED picks the seed (1 unless set), VT_FORGET_ROUNDS the rounds (300 unless set, 80
// under a sanitizer: later rounds run the same code on the same kind of state); a failure names
// both, and the same pair makes the same calls.
namespace removed_containers_test {

std::uint32_t fromEnvironment(const char* name, std::uint32_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

struct Side {
    std::shared_ptr<VTN::Vantrel> session;
    VTN::VantrelInternal& hub() { return dynamic_cast<VTN::VantrelInternal&>(*session); }
    std::shared_ptr<VTN::DirectoryCache> cache() { return hub().sharedDirectoryCache(); }
};

class RemovedContainersLongRunTest : public PushedChangesTest {
protected:
    // The service's containers below `root` (root included) and their documents.
    struct Tree {
        std::vector<std::uint64_t> containers;
        std::vector<std::uint64_t> documents;
    };
    Tree treeBelow(std::uint64_t root) {
        Tree tree;
        std::vector<std::uint64_t> open{root};
        while (!open.empty()) {
            const std::uint64_t id = open.back();
            open.pop_back();
            tree.containers.push_back(id);
            for (const auto& child : model().children(id)) open.push_back(child.id);
            for (const auto& document : model().documentsIn(id)) tree.documents.push_back(document.id);
        }
        return tree;
    }

    void waitForPushesToSettle() {
        for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
            ASSERT_TRUE(ports().waitForAnswersTaken(port, Latch::kGenerousTimeout)) << port;
        }
    }

    static std::shared_ptr<VTN::QueryResult> list(Side& side, std::uint64_t containerId,
                                                  bool cached = true) {
        auto events = std::make_shared<AwaitedQueryEvents>();
        VTN::Filter filter;
        filter.setByPassCache(!cached);
        side.hub().query(containerId, filter, events);
        EXPECT_TRUE(events->waitFor(1)) << "listing of " << containerId;
        return events->lastResult();
    }

    static void expectReported(const std::shared_ptr<CountingItemEvents>& report,
                               const std::string& what) {
        ASSERT_TRUE(report->waitFor(1)) << what;
        const auto calls = report->log.calls();
        EXPECT_TRUE(!calls.empty() && calls.front().rfind("onItemError", 0) != 0)
            << what << ": " << report->log.only();
    }
};

TEST_F(RemovedContainersLongRunTest, OverManyRoundsEachCacheHoldsWhatTheServiceHolds) {
    const std::uint32_t seed = fromEnvironment("VT_FORGET_SEED", 1);
    const std::uint32_t rounds = fromEnvironment(
        "VT_FORGET_ROUNDS", static_cast<std::uint32_t>(vt::testing::roundsUnderSanitizer(300, 80)));
    SCOPED_TRACE("VT_FORGET_SEED=" + std::to_string(seed) +
                 " VT_FORGET_ROUNDS=" + std::to_string(rounds) + " replays it");
    std::mt19937 random(seed);
    const auto pick = [&random](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };

    Side ann{session()};
    Side other{logInAgain()};
    Side* sides[] = {&ann, &other};
    ASSERT_EQ(ports().lastPort(), 4u);
    for (std::uint64_t port = 1; port <= 4; ++port) {
        ASSERT_TRUE(ports().waitForPolls(port, 1, Latch::kGenerousTimeout));
    }
    const std::uint64_t root = model().addContainer(homeId(), "rounds");
    std::map<Side*, VTN::DirectoryCache::Footprint> before;
    for (Side* side : sides) {
        list(*side, homeId(), false);
        list(*side, root);
        before[side] = side->cache()->footprint();
    }

    int named = 0;
    for (std::uint32_t round = 1; round <= rounds && !HasFatalFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Tree tree = treeBelow(root);
        Side& side = *sides[pick(2)];
        const auto cache = side.cache();
        const std::uint64_t in = tree.containers[pick(tree.containers.size())];
        auto report = std::make_shared<CountingItemEvents>();
        const std::size_t kind = pick(6);
        std::string what;
        if (kind == 0) {
            const auto parent = cache->getContainer(in);
            if (parent == nullptr || tree.containers.size() > 12) continue;
            what = "create a container in " + std::to_string(in);
            parent->create("c" + std::to_string(++named), report);
            expectReported(report, what);
        } else if (kind == 1) {
            const auto parent = cache->getContainer(in);
            if (parent == nullptr) continue;
            const std::size_t count = 1 + pick(3);
            for (std::size_t i = 0; i < count; ++i) {
                auto made = std::make_shared<CountingItemEvents>();
                what = "create an object in " + std::to_string(in);
                parent->createObject("o" + std::to_string(++named) + ".txt", made, {});
                expectReported(made, what);
            }
        } else if (kind == 2) {
            list(side, in);
            continue;
        } else if (kind == 3) {
            if (tree.documents.empty()) continue;
            const std::uint64_t id = tree.documents[pick(tree.documents.size())];
            const auto object = cache->getObject(id);
            if (object == nullptr) continue;
            what = "remove object " + std::to_string(id);
            object->remove(report);
            expectReported(report, what);
        } else {
            if (tree.containers.size() < 2) continue;
            const std::uint64_t id = tree.containers[1 + pick(tree.containers.size() - 1)];
            const auto container = cache->getContainer(id);
            if (container == nullptr) continue;
            what = "remove container " + std::to_string(id);
            container->remove(report);
            expectReported(report, what);
        }
        ASSERT_NO_FATAL_FAILURE(waitForPushesToSettle()) << what;
    }
    ASSERT_FALSE(HasFailure());

    // Every container the service holds, listed by each session: each cache then holds the
    // service's tree below the container, and what it held before the rounds.
    const Tree tree = treeBelow(root);
    for (Side* side : sides) {
        SCOPED_TRACE(side == &ann ? "first session" : "second session");
        for (const std::uint64_t id : tree.containers) {
            const auto listing = list(*side, id);
            ASSERT_NE(listing, nullptr);
            std::set<std::uint64_t> listed;
            for (const auto& item : listing->getItemsSnapshot()) listed.insert(item->id());
            std::set<std::uint64_t> held;
            for (const auto& child : model().children(id)) held.insert(child.id);
            for (const auto& document : model().documentsIn(id)) held.insert(document.id);
            EXPECT_EQ(listed, held) << "listing of " << id;
        }
        const VTN::DirectoryCache::Footprint start = before[side];
        const VTN::DirectoryCache::Footprint end = side->cache()->footprint();
        const std::size_t below = tree.containers.size() - 1;  // root was cached before
        EXPECT_EQ(end.containers, start.containers + below);
        EXPECT_EQ(end.objects, start.objects + tree.documents.size());
        EXPECT_EQ(end.listings, start.listings + below);
        EXPECT_EQ(end.keyValueListings, start.keyValueListings);
        EXPECT_EQ(end.removing, start.removing);
        EXPECT_EQ(end.arrivals, start.arrivals);
        // A container's ids stay at most twice what lies there.
        EXPECT_LE(end.placed, 2 * (end.containers + end.objects) + 2 * (below + 1));
        expectBookkeepingDrained(side->hub());
        // A cache that replaces a cleared one starts with no request's records either.
        side->hub().clearCache();
        expectBookkeepingDrained(side->hub());
    }
    other.session.reset();
}

}  // namespace removed_containers_test
