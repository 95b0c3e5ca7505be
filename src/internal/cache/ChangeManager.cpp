#include "internal/cache/ChangeManager.h"

#include "internal/items/ItemInternal.h"

namespace VTN {

namespace {

// The ids of a record's snapshot that a confirmation may rewrite: its own and its parent's,
// while temporary. Two zeros for a record without an item snapshot.
std::pair<std::uint64_t, std::uint64_t> temporaryIdsOf(const Change& change) {
    const auto* item = dynamic_cast<const ItemInternal*>(change.item.get());
    if (item == nullptr) {
        return {0, 0};
    }
    const auto temporary = [](std::uint64_t id) { return ItemInternal::isTemporaryId(id) ? id : 0; };
    return {temporary(item->id()), temporary(item->parentId())};
}

}  // namespace

void ChangeManager::indexLocked(std::uint64_t operationId, const Change& change) {
    const auto [own, parent] = temporaryIdsOf(change);
    for (const auto id : {own, parent}) {
        if (id != 0) {
            // Temporary ids grow too: a new item's entry goes last.
            namingTemporaryId_.emplace_hint(namingTemporaryId_.end(), id, operationId);
        }
    }
}

void ChangeManager::unindexLocked(std::uint64_t operationId, const Change& change) {
    // The snapshot may have taken server ids since it was indexed: an entry whose id went is
    // already gone with its confirmation, so only the temporary ids it still names remain.
    const auto [own, parent] = temporaryIdsOf(change);
    for (const auto id : {own, parent}) {
        if (id != 0) {
            namingTemporaryId_.erase({id, operationId});
        }
    }
}

void ChangeManager::countedInLocked(const Change& change) {
    builtAts_.insert(change.builtAt);
    publishOldestLocked();
}

void ChangeManager::countedOutLocked(const Change& change) {
    const auto counted = builtAts_.find(change.builtAt);
    if (counted != builtAts_.end()) {
        builtAts_.erase(counted);
    }
    publishOldestLocked();
}

void ChangeManager::publishOldestLocked() {
    oldest_->builtAt_.store(builtAts_.empty() ? OldestRequestOut::kNone : *builtAts_.begin());
}

void ChangeManager::addChange(std::uint64_t id, Change change) {
    // Every request stores its record while answers take theirs: the record's node is made
    // before the lock is taken, which then only links it in.
    // So is its count among the records out.
    std::multiset<std::uint64_t> counting{change.builtAt};
    auto counted = counting.extract(counting.begin());
    std::map<std::uint64_t, Change> made;
    made.emplace(id, std::move(change));
    auto node = made.extract(made.begin());
    NIMB::MutexLock lock(changesMutex_);
    // Operation ids and build ticks grow with every request, so a new record nearly always
    // goes last: the hints place it there at once, where a search from the root would read a
    // path through the whole tree.
    const auto stored = changes_.insert(changes_.end(), std::move(node));
    if (node.empty()) {  // taken: no record had that id
        indexLocked(id, stored->second);
        builtAts_.insert(builtAts_.end(), std::move(counted));
        publishOldestLocked();
    }
}

Change ChangeManager::getChange(std::uint64_t id) {
    NIMB::MutexLock lock(changesMutex_);
    const auto [stored, made] = changes_.try_emplace(id);
    if (made) {
        countedInLocked(stored->second);
    }
    return stored->second;
}

std::optional<Change> ChangeManager::take(std::uint64_t id) {
    return take(id, [](const Change&) { return true; });
}

std::optional<Change> ChangeManager::take(std::uint64_t id, bool (*wanted)(const Change&)) {
    std::map<std::uint64_t, Change>::node_type taken;
    {
        NIMB::MutexLock lock(changesMutex_);
        const auto stored = changes_.find(id);
        if (stored == changes_.end() || !wanted(stored->second)) {
            return std::nullopt;
        }
        taken = changes_.extract(stored);
        unindexLocked(id, taken.mapped());
        countedOutLocked(taken.mapped());
    }
    // The node is freed once the lock is let go.
    return std::optional<Change>(std::move(taken.mapped()));
}

std::map<std::uint64_t, Change> ChangeManager::takeAllChanges() {
    NIMB::MutexLock lock(changesMutex_);
    std::map<std::uint64_t, Change> all;
    all.swap(changes_);
    namingTemporaryId_.clear();
    builtAts_.clear();
    publishOldestLocked();
    return all;
}

void ChangeManager::removeChange(std::uint64_t id) {
    NIMB::MutexLock lock(changesMutex_);
    const auto stored = changes_.find(id);
    if (stored != changes_.end()) {
        unindexLocked(id, stored->second);
        countedOutLocked(stored->second);
        changes_.erase(stored);
    }
}

bool ChangeManager::containsChange(std::uint64_t id) const {
    NIMB::MutexLock lock(changesMutex_);
    return changes_.count(id) != 0;
}

void ChangeManager::updateChangesItemIds(std::uint64_t temporaryId, std::uint64_t serverId) {
    NIMB::MutexLock lock(changesMutex_);
    const auto first = namingTemporaryId_.lower_bound({temporaryId, 0});
    auto last = first;
    for (; last != namingTemporaryId_.end() && last->first == temporaryId; ++last) {
        const auto stored = changes_.find(last->second);
        auto* item = stored == changes_.end()
                         ? nullptr
                         : dynamic_cast<ItemInternal*>(stored->second.item.get());
        if (item == nullptr) {
            continue;
        }
        if (item->id() == temporaryId) {
            item->id(serverId);
        } else if (item->parentId() == temporaryId) {
            item->parentId(serverId);
        }
    }
    namingTemporaryId_.erase(first, last);
}

std::map<std::string, std::size_t> ChangeManager::bookkeepingCounts() const {
    NIMB::MutexLock lock(changesMutex_);
    return {{"records", changes_.size()},
            {"byTemporaryId", namingTemporaryId_.size()},
            {"builtAts", builtAts_.size()}};
}

}  // namespace VTN
