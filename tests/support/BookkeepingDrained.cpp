#include "support/BookkeepingDrained.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "internal/cache/CrossingLog.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/items/ServiceOrder.h"
#include "internal/session/VantrelInternal.h"
#include "support/WaitBounds.h"

namespace {

using Counts = std::map<std::string, std::size_t>;

// The tables that may hold entries once the session is quiet, each with its bound and why it
// keeps them. Every other table is kept per request or per change and must be empty.
struct Kept {
    const char* table;
    std::function<std::size_t(const Counts&)> bound;
    const char* why;
};

std::size_t at(const Counts& counts, const std::string& table) {
    const auto found = counts.find(table);
    return found == counts.end() ? 0 : found->second;
}

const Kept kKept[] = {
    // What the cache holds, and the ids it knows placed in each container: a container's ids
    // stay at most twice what lies there, beside one entry for each listed container.
    {"cache.items", [](const Counts&) { return ~std::size_t(0); }, "the cache itself"},
    {"cache.listings", [](const Counts&) { return ~std::size_t(0); }, "the cache itself"},
    {"cache.placed",
     [](const Counts& c) { return 2 * (at(c, "cache.items") + at(c, "cache.listings") + 1); },
     "ids placed in each container, made again once more than half are gone"},
    // What the service removed is read by pushed changes too, which may tell of such an item
    // whatever requests are out: bounded, the older half forgotten when full.
    {"cache.removed", [](const Counts&) { return VTN::CrossingLog::kRemembered; },
     "removals made at the service"},
    {"cache.removedHolding", [](const Counts& c) { return at(c, "cache.removed"); },
     "removals that hold the item they took, for a change of it still to be told then"},
    {"cache.wentWith", [](const Counts&) { return VTN::CrossingLog::kRemembered; },
     "items gone with a removed container"},
    // What an answer still to come could have crossed (refused moves and renames, other
    // clients' moves, renames and saves, new documents, arrivals answered) goes once no
    // request built before it is out, as the session's next record comes or a listing's answer
    // is merged: a quiet session keeps what came since the last of those, each record bounded
    // by the log.
    {"cache.refusedMoves", [](const Counts&) { return VTN::CrossingLog::kRemembered; },
     "let go at the next record or merge"},
    {"cache.movedElsewhere", [](const Counts&) { return VTN::CrossingLog::kRemembered; },
     "let go at the next record or merge"},
    {"cache.renamedElsewhere", [](const Counts&) { return VTN::CrossingLog::kRemembered; },
     "let go at the next record or merge"},
    {"cache.savedElsewhere", [](const Counts&) { return VTN::CrossingLog::kRemembered; },
     "let go at the next record or merge"},
    {"cache.refusedRenames", [](const Counts&) { return VTN::CrossingLog::kRemembered; },
     "let go at the next record or merge"},
    {"cache.newDocuments", [](const Counts&) { return VTN::CrossingLog::kRemembered; },
     "let go at the next record or merge"},
    // One entry per item that arrived in a container, its latest arrival there; answered,
    // let go at the next record or merge.
    {"cache.arrivals",
     [](const Counts& c) { return at(c, "cache.items") + at(c, "cache.arrivalsAnswered"); },
     "the latest arrival of items, answered ones until the next record or merge"},
    {"cache.arrivalsAnswered", [](const Counts&) { return VTN::CrossingLog::kRemembered; },
     "let go at the next record or merge"},
    // The latest confirmations, for a bare id read just before its confirmation, and the
    // latest failed creations, for a request naming what one made: bounded.
    {"held.confirmations",
     [](const Counts&) { return VTN::QueuedOperationsManager::kRememberedConfirmations; },
     "the latest confirmations"},
    {"held.failedCreations",
     [](const Counts&) { return VTN::QueuedOperationsManager::kRememberedFailures; },
     "the latest failed creations"},
    // The drives of the groups the session belongs to, and the drives and folders it listens to.
    {"groups.listenedDrives", [](const Counts&) { return ~std::size_t(0); },
     "one per group the session belongs to"},
    {"listening.listeners", [](const Counts&) { return ~std::size_t(0); },
     "one per drive or folder the session listens to"},
};

const Kept* keptRule(const std::string& table) {
    for (const Kept& kept : kKept) {
        if (table == kept.table) return &kept;
    }
    return nullptr;
}

// Without a push port, a session's own requests never come back: each item keeps the latest.
const Kept kAwaitedWithoutPorts{
    "cache.ownRequestsAwaited",
    [](const Counts& c) { return VTN::ServiceOrder::kMostAwaited * at(c, "cache.items"); },
    "each item's own requests not told back, the earliest let go past the bound"};

// The tables kept per request that still hold entries, one line each.
std::string undrained(const Counts& counts, const Kept* alsoKept) {
    std::ostringstream lines;
    for (const auto& [table, size] : counts) {
        const bool kept = keptRule(table) != nullptr || (alsoKept != nullptr && table == alsoKept->table);
        if (!kept && size != 0) lines << table << " = " << size << "\n";
    }
    return lines.str();
}

}  // namespace

void expectBookkeepingDrained(VTN::VantrelInternal& hub, OwnChanges own) {
    const Kept* alsoKept = own == OwnChanges::NeverComeBack ? &kAwaitedWithoutPorts : nullptr;
    // An operation's thread ends just after its report: what it keeps goes with it.
    vt::testing::eventually(
        [&hub, alsoKept] { return undrained(hub.bookkeepingCounts(), alsoKept).empty(); });
    const Counts counts = hub.bookkeepingCounts();
    EXPECT_EQ(undrained(counts, alsoKept), "") << "tables kept per request that did not drain";
    for (const Kept& kept : kKept) {
        EXPECT_LE(at(counts, kept.table), kept.bound(counts)) << kept.table << ": " << kept.why;
    }
    if (alsoKept != nullptr) {
        EXPECT_LE(at(counts, alsoKept->table), alsoKept->bound(counts)) << alsoKept->why;
    }
}
