/*
 * Fills and edits the listing of one query: entries are appended, replaced, placed in order or
 * erased, with the total and the recorded pages kept beside them. Methods that touch the list hold
 * resultMutex_ from the first check to the last change, and helpers ending in Locked expect it
 * held. The filter is fixed at construction, so it is read without the lock. Whatever drops
 * entries must rebuild the id index before the next lookup, since that index can hold raw pointers
 * to listed items.
 */
#include "internal/queries/QueryResultInternal.h"

#include <algorithm>
#include <utility>

#include "internal/model/Item.h"
#include "internal/queries/ListingOrder.h"

namespace VTN {

QueryResultInternal::QueryResultInternal() = default;

QueryResultInternal::QueryResultInternal(FilterInternal filter) : filter_(std::move(filter)) {}

QueryResultInternal::QueryResultInternal(const QueryResult& other) { copyFrom(other); }

QueryResultInternal::~QueryResultInternal() = default;

Filter QueryResultInternal::filter() const { return filter_; }

bool QueryResultInternal::isPageLoaded(const FilterInternal& filter) const {
    NIMB::MutexLock lock(resultMutex_);
    return pages_.isPageLoaded(filter.getOffset(), filter.getCount());
}

std::int64_t QueryResultInternal::intercepts(std::uint64_t offset, std::uint64_t count,
                                             std::uint64_t& pageOffset,
                                             std::uint64_t& pageCount) const {
    NIMB::MutexLock lock(resultMutex_);
    return pages_.intercepts(offset, count, pageOffset, pageCount);
}

void QueryResultInternal::addPage(std::uint64_t offset, std::uint64_t count) {
    NIMB::MutexLock lock(resultMutex_);
    pages_.addPage(offset, count);
}

std::vector<PageList::Page> QueryResultInternal::loadedPages() const {
    NIMB::MutexLock lock(resultMutex_);
    return pages_.pages();
}

void QueryResultInternal::totalCount(std::uint64_t total) {
    NIMB::MutexLock lock(resultMutex_);
    total_ = total;
}

void QueryResultInternal::addItem(std::shared_ptr<Item> item, bool counted) {
    if (!item) {
        return;
    }
    // The check and the append share one hold of the lock; otherwise two threads could both find
    // the id absent and list it twice.
    NIMB::MutexLock lock(resultMutex_);
    if (containsLocked(item->id())) {
        return;
    }
    appendLocked(std::move(item));
    if (counted) {
        ++total_;
    }
}

void QueryResultInternal::addItems(std::uint64_t /*offset*/,
                                   std::vector<std::shared_ptr<Item>> items) {
    NIMB::MutexLock lock(resultMutex_);
    // With nothing listed to compare against, the vector is taken over whole. Neither path changes
    // the total.
    if (items_.empty()) {
        takeAsListLocked(std::move(items));
        return;
    }
    reserveLocked(items.size());
    for (auto& item : items) {
        // Checked after each append, so a repeat inside `items` is dropped too: ids 4, 5, 4 added
        // to a list holding 5 append only the first 4.
        if (item && !containsLocked(item->id())) {
            appendLocked(std::move(item));
        }
    }
}

void QueryResultInternal::replaceItems(std::vector<std::shared_ptr<Item>> items) {
    NIMB::MutexLock lock(resultMutex_);
    items_.clear();
    // The index must be emptied with the list: old ids would pass for listed ones, and temporary_
    // would point at items the clear may have destroyed.
    reindexLocked();
    takeAsListLocked(std::move(items));
}

void QueryResultInternal::addItemsByIdentity(std::vector<std::shared_ptr<Item>> items) {
    NIMB::MutexLock lock(resultMutex_);
    for (auto& item : items) {
        // Compares pointers, not ids, so two objects that both carry id 0 are both listed.
        if (item && std::find(items_.begin(), items_.end(), item) == items_.end()) {
            appendLocked(std::move(item));
        }
    }
}

bool QueryResultInternal::eraseFirstLocked(const std::function<bool(const Item&)>& matches) {
    const auto entry =
        std::find_if(items_.begin(), items_.end(),
                     [&](const std::shared_ptr<Item>& item) { return item && matches(*item); });
    if (entry == items_.end()) {
        return false;
    }
    items_.erase(entry);
    // The total is unsigned: taking one from 0 would wrap to a huge number.
    if (total_ > 0) {
        --total_;
    }
    reindexLocked();
    return true;
}

bool QueryResultInternal::removeItem(std::uint64_t id) {
    NIMB::MutexLock lock(resultMutex_);
    return eraseFirstLocked([id](const Item& item) { return item.id() == id; });
}

// `item` need not be the listed object: one with id 12 removes a listed item with id 40 if parent
// and name agree.
bool QueryResultInternal::removeItemByName(const std::shared_ptr<Item>& item) {
    if (!item) {
        return false;
    }
    const std::string name = item->name();
    const std::uint64_t parentId = item->parentId();
    NIMB::MutexLock lock(resultMutex_);
    return eraseFirstLocked([&](const Item& listed) {
        return listed.parentId() == parentId && listed.name() == name;
    });
}

std::shared_ptr<Item> QueryResultInternal::getItem(std::uint64_t id) const {
    NIMB::MutexLock lock(resultMutex_);
    // Walks the list because the index holds no shared_ptr to hand out. Ids are compared as they
    // are now, so an item that has taken its server id is no longer found by its temporary one.
    for (const auto& item : items_) {
        if (item && item->id() == id) {
            return item;
        }
    }
    return nullptr;
}

bool QueryResultInternal::isBefore(std::uint64_t position,
                                   const std::shared_ptr<Item>& item) const {
    if (!item) {
        return false;
    }
    NIMB::MutexLock lock(resultMutex_);
    if (position >= items_.size() || !items_[position]) {
        return false;
    }
    return ListingOrder(filter_).before(*item, *items_[position]);
}

bool QueryResultInternal::place(std::shared_ptr<Item> item) {
    if (!item) {
        return false;
    }
    const ListingOrder order(filter_);
    NIMB::MutexLock lock(resultMutex_);
    if (containsLocked(item->id())) {
        return false;
    }
    // Searches by halving, which relies on the list being in order already (see keepInOrder).
    // Entries that tie with the item stay before it.
    const auto at = std::upper_bound(
        items_.begin(), items_.end(), item,
        [&order](const std::shared_ptr<Item>& added, const std::shared_ptr<Item>& listed) {
            return listed != nullptr && order.before(*added, *listed);
        });
    // Indexed first, because the insert moves `item` away and leaves it empty.
    index(item.get());
    items_.insert(at, std::move(item));
    ++total_;
    placedSinceAnswer_ = true;
    return true;
}

void QueryResultInternal::keepInOrder() {
    const ListingOrder order(filter_);
    const auto before = [&order](const std::shared_ptr<Item>& first,
                                 const std::shared_ptr<Item>& second) {
        // Empty entries last.
        if (first == nullptr || second == nullptr) {
            return first != nullptr && second == nullptr;
        }
        return order.before(*first, *second);
    };
    NIMB::MutexLock lock(resultMutex_);
    // The stable sort keeps ties as they stood. The index needs no rebuild, since it knows ids and
    // items, not positions.
    if (!std::is_sorted(items_.begin(), items_.end(), before)) {
        std::stable_sort(items_.begin(), items_.end(), before);
    }
}

bool QueryResultInternal::holdsWholeContainer() const {
    NIMB::MutexLock lock(resultMutex_);
    return whole_;
}

void QueryResultInternal::holdsWholeContainer(bool whole) {
    NIMB::MutexLock lock(resultMutex_);
    whole_ = whole;
}

void QueryResultInternal::answeredAsOf(std::uint64_t builtAt) {
    NIMB::MutexLock lock(resultMutex_);
    answeredAsOf_ = builtAt;
    // From here the flag tells only of items that place() adds after this answer was noted.
    placedSinceAnswer_ = false;
}

std::uint64_t QueryResultInternal::answeredAsOf() const {
    NIMB::MutexLock lock(resultMutex_);
    return answeredAsOf_;
}

bool QueryResultInternal::placedSinceAnswer() const {
    NIMB::MutexLock lock(resultMutex_);
    return placedSinceAnswer_;
}

}  // namespace VTN
