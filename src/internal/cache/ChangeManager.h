#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "internal/cache/Change.h"
#include "threads/Mutex.h"

namespace VTN {

// When the oldest request still waiting for its answer was built (`Change::builtAt`), as the
// change manager last published it; `kNone` while none waits. Read without any lock, so the
// cache may ask it under its own locks; kept alive by whoever reads it.
class OldestRequestOut {
public:
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);
    std::uint64_t builtAt() const { return builtAt_.load(); }

private:
    friend class ChangeManager;
    std::atomic<std::uint64_t> builtAt_{kNone};
};

// The records of the requests still waiting for their answer, by operation id. Records are
// copied in and out, so a record taken out is the caller's own.
//
// Safe for concurrent use: `changesMutex_` guards the map and its index for the whole of every
// operation.
class ChangeManager {
public:
    ChangeManager() = default;
    ChangeManager(const ChangeManager&) = delete;
    ChangeManager& operator=(const ChangeManager&) = delete;

    // When the oldest record stored was built, kept up to date as records come and go: no
    // answer to a request built before it can still arrive.
    std::shared_ptr<const OldestRequestOut> oldestOut() const { return oldest_; }

    // The first record stored under an id stays; a later one is dropped.
    void addChange(std::uint64_t id, Change change);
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
    // The record, taken out; none when nothing is stored under `id`. Every answer takes its
    // record with this, once: whoever comes second (a late or repeated answer, the session's
    // end) finds nothing and owes no report. With `wanted`, a record it turns down stays (an
    // answer of one kind arriving under another kind's id).
    std::optional<Change> take(std::uint64_t id);
    std::optional<Change> take(std::uint64_t id, bool (*wanted)(const Change&));
    void removeChange(std::uint64_t id);
    // Every record, taken out in id order; the map is empty afterwards.
    std::map<std::uint64_t, Change> takeAllChanges();
    bool containsChange(std::uint64_t id) const;
    // Whether a stored record satisfies `matches` (called under the lock: it must not call
    // the manager).
    template <typename Matches>
    bool anyOut(Matches matches) const {
        NIMB::MutexLock lock(changesMutex_);
        for (const auto& [id, change] : changes_) {
            if (matches(change)) return true;
        }
        return false;
    }
    // Runs `note` on the first stored record, in id order, that satisfies `matches` (both
    // called under the lock: they must not call the manager). Whether one did.
    template <typename Matches, typename Note>
    bool noteOnFirst(Matches matches, Note note) {
        NIMB::MutexLock lock(changesMutex_);
        for (auto& [id, change] : changes_) {
            if (matches(change)) {
                note(change);
                return true;
            }
        }
        return false;
    }
    // The server gave the item known by `temporaryId` its id: a stored snapshot with that id
    // takes the server id, one with that parent id the server id as parent. The records' own
    // ids stay. Only the records whose snapshot named that temporary id when it was stored
    // are looked at, so a confirmation costs the same however many requests are out.
    void updateChangesItemIds(std::uint64_t temporaryId, std::uint64_t serverId);

    // For tests: the records, their index entries and their `builtAt`s, by name. Each is
    // empty once every request recorded has been answered.
    std::map<std::string, std::size_t> bookkeepingCounts() const;

private:
    // A record is indexed under the temporary ids its snapshot names (its own and its
    // parent's) while it is stored.
    void indexLocked(std::uint64_t operationId, const Change& change) REQUIRES(changesMutex_);
    void unindexLocked(std::uint64_t operationId, const Change& change) REQUIRES(changesMutex_);
    // A record came or went: `builtAts_` and what `oldest_` tells follow it.
    void countedInLocked(const Change& change) REQUIRES(changesMutex_);
    void countedOutLocked(const Change& change) REQUIRES(changesMutex_);
    void publishOldestLocked() REQUIRES(changesMutex_);

    mutable NIMB::Mutex changesMutex_;  // item locks are taken inside it
    std::map<std::uint64_t, Change> changes_ GUARDED_BY(changesMutex_);
    // (temporary id, operation id) for each stored record whose snapshot names that id, in
    // one tree: one node for each, where a set for each id made three blocks for nearly every
    // creation's record, the one record naming its new item.
    std::set<std::pair<std::uint64_t, std::uint64_t>> namingTemporaryId_
        GUARDED_BY(changesMutex_);
    // The stored records' `builtAt`s, each as often as stored: the oldest in O(log n).
    std::multiset<std::uint64_t> builtAts_ GUARDED_BY(changesMutex_);
    const std::shared_ptr<OldestRequestOut> oldest_ = std::make_shared<OldestRequestOut>();
};

}  // namespace VTN
