#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/cache/Change.h"
#include "threads/Mutex.h"

namespace VTN {

// The records of the requests still waiting for their answer, by operation id. Records are
// copied in and out, so a record taken out is the caller's own.
//
// Safe for concurrent use: `changesMutex_` guards the map and its index for the whole of every
// operation.
class ChangeManager {
public:
    // The first record stored under an id stays; a later one is dropped.
    void addChange(std::uint64_t id, const Change& change);
    // A copy of the record, which stays. With none stored, a default record is stored first.
    Change getChange(std::uint64_t id);
    // One part of the record stored under `id`, picked by `part` under the lock and copied
    // out alone (a delegate, say, where a progress notice needs nothing else); a default
    // value when none is stored. The record stays.
    template <typename Part>
    auto peek(std::uint64_t id, Part part) const
        -> std::decay_t<decltype(part(std::declval<const Change&>()))> {
        NIMB::MutexLock lock(changesMutex_);
        const auto stored = changes_.find(id);
        if (stored == changes_.end()) return {};
        return part(stored->second);
    }
    // The record, taken out. With none stored, a default record; the map stays as it was.
    Change popChange(std::uint64_t id);
    // The record, taken out; none when nothing is stored under `id`. An answer takes its
    // record with this, once: whoever comes second (a late or repeated answer, the session's
    // end) finds nothing and owes no report.
    std::optional<Change> take(std::uint64_t id);
    void removeChange(std::uint64_t id);
    // Every record, taken out in id order; the map is empty afterwards.
    std::map<std::uint64_t, Change> takeAllChanges();
    bool containsChange(std::uint64_t id) const;
    // The server gave the item known by `temporaryId` its id: a stored snapshot with that id
    // takes the server id, one with that parent id the server id as parent. The records' own
    // ids stay. Only the records whose snapshot named that temporary id when it was stored
    // are looked at, so a confirmation costs the same however many requests are out.
    void updateChangesItemIds(std::uint64_t temporaryId, std::uint64_t serverId);

private:
    // A record is indexed under the temporary ids its snapshot names (its own and its
    // parent's) while it is stored.
    void indexLocked(std::uint64_t operationId, const Change& change) REQUIRES(changesMutex_);
    void unindexLocked(std::uint64_t operationId, const Change& change) REQUIRES(changesMutex_);

    mutable NIMB::Mutex changesMutex_;  // item locks are taken inside it
    std::map<std::uint64_t, Change> changes_ GUARDED_BY(changesMutex_);
    // Temporary id -> the operation ids of the stored records whose snapshot names it.
    std::unordered_map<std::uint64_t, std::unordered_set<std::uint64_t>> namingTemporaryId_
        GUARDED_BY(changesMutex_);
};

}  // namespace VTN
