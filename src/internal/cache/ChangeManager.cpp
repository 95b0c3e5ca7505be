#include "internal/cache/ChangeManager.h"

#include "internal/items/ItemInternal.h"

namespace VTN {

void ChangeManager::addChange(std::uint64_t id, const Change& change) {
    std::lock_guard<std::mutex> lock(changesMutex_);
    changes_.emplace(id, change);
}

Change ChangeManager::getChange(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(changesMutex_);
    return changes_[id];
}

Change ChangeManager::popChange(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(changesMutex_);
    const auto stored = changes_.find(id);
    if (stored == changes_.end()) {
        return Change();
    }
    Change change = std::move(stored->second);
    changes_.erase(stored);
    return change;
}

std::map<std::uint64_t, Change> ChangeManager::takeAllChanges() {
    std::lock_guard<std::mutex> lock(changesMutex_);
    std::map<std::uint64_t, Change> all;
    all.swap(changes_);
    return all;
}

void ChangeManager::removeChange(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(changesMutex_);
    changes_.erase(id);
}

bool ChangeManager::containsChange(std::uint64_t id) const {
    std::lock_guard<std::mutex> lock(changesMutex_);
    return changes_.count(id) != 0;
}

void ChangeManager::updateChangesItemIds(std::uint64_t temporaryId, std::uint64_t serverId) {
    std::lock_guard<std::mutex> lock(changesMutex_);
    for (auto& entry : changes_) {
        auto* item = dynamic_cast<ItemInternal*>(entry.second.item.get());
        if (item == nullptr) {
            continue;
        }
        if (item->id() == temporaryId) {
            item->id(serverId);
        } else if (item->parentId() == temporaryId) {
            item->parentId(serverId);
        }
    }
}

}  // namespace VTN
