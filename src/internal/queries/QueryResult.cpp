/*
 * Stores a result's items together with an index of their ids, all guarded by resultMutex_. Items
 * whose id is loaded are indexed in a set, the others in a list that lookups scan. The Locked
 * helpers and index() take no lock themselves, so their caller must hold it. A change to the items
 * has to update the index in the same locked section, or containsItem() answers from stale
 * entries.
 */
#include "internal/queries/QueryResult.h"

#include <algorithm>

#include "internal/model/Item.h"

namespace VTN {

QueryResult::QueryResult() = default;
QueryResult::~QueryResult() = default;

Filter QueryResult::filter() const { return Filter(); }

std::vector<std::shared_ptr<Item>> QueryResult::getItemsSnapshot() const {
    // The list is copied under the lock, but the items themselves are shared with the result.
    NIMB::MutexLock lock(resultMutex_);
    return items_;
}

std::uint64_t QueryResult::itemsLoaded() const {
    NIMB::MutexLock lock(resultMutex_);
    return items_.size();
}

std::uint64_t QueryResult::totalCount() const {
    NIMB::MutexLock lock(resultMutex_);
    return total_;
}

namespace {

std::uint64_t countOfType(const std::vector<std::shared_ptr<Item>>& items, ItemType type) {
    return static_cast<std::uint64_t>(
        std::count_if(items.begin(), items.end(), [type](const std::shared_ptr<Item>& item) {
            // Empty slots, such as those initItems() adds, count for neither type.
            return item && item->type() == type;
        }));
}

}  // namespace

std::uint64_t QueryResult::objectsLoaded() const {
    NIMB::MutexLock lock(resultMutex_);
    return countOfType(items_, ItemType::Object);
}

std::uint64_t QueryResult::containersLoaded() const {
    NIMB::MutexLock lock(resultMutex_);
    return countOfType(items_, ItemType::Container);
}

bool QueryResult::containsItem(std::uint64_t id) const {
    NIMB::MutexLock lock(resultMutex_);
    return containsLocked(id);
}

void QueryResult::initItems() {
    NIMB::MutexLock lock(resultMutex_);
    // Growing adds empty slots and shrinking drops items from the end, so the index is rebuilt to
    // shed pointers to dropped items.
    items_.resize(static_cast<std::size_t>(total_));
    reindexLocked();
}

void QueryResult::copyFrom(const QueryResult& other) {
    // Copying through locals means the two mutexes are never held together: results copied into
    // each other on two threads cannot deadlock, and copying a result onto itself does not lock
    // twice.
    std::vector<std::shared_ptr<Item>> items;
    std::uint64_t total = 0;
    PageList pages;
    {
        NIMB::MutexLock lock(other.resultMutex_);
        items = other.items_;
        total = other.total_;
        pages = other.pages_;
    }
    NIMB::MutexLock lock(resultMutex_);
    items_ = std::move(items);
    total_ = total;
    pages_ = std::move(pages);
    reindexLocked();
}

bool QueryResult::containsLocked(std::uint64_t id) const {
    return serverIds_.count(id) != 0 ||
           std::any_of(temporary_.begin(), temporary_.end(),
                       [id](const Item* item) { return item->id() == id; });
}

void QueryResult::appendLocked(std::shared_ptr<Item> item) {
    // Indexing comes first because the move below leaves the pointer empty.
    index(item.get());
    items_.push_back(std::move(item));
}

void QueryResult::reserveLocked(std::size_t incoming) {
    const std::size_t needed = items_.size() + incoming;
    if (needed > items_.capacity()) {
        // At least doubling keeps repeated appends cheap: with 100 items, a capacity of 100 and 10
        // incoming, it reserves 200 rather than 110.
        items_.reserve(std::max(needed, 2 * items_.size()));
    }
    const std::size_t indexed = serverIds_.size() + incoming;
    if (static_cast<double>(indexed) >
        static_cast<double>(serverIds_.bucket_count()) * serverIds_.max_load_factor()) {
        serverIds_.reserve(std::max(indexed, 2 * serverIds_.size()));
    }
}

// Keeps the first item for each id and closes the gaps in place: A, empty, A, B becomes A, B. The
// index is not cleared beforehand, so an id already in it makes the incoming item a duplicate.
void QueryResult::takeAsListLocked(std::vector<std::shared_ptr<Item>> items) {
    items_ = std::move(items);
    serverIds_.reserve(serverIds_.size() + items_.size());
    std::size_t kept = 0;
    for (std::size_t slot = 0; slot < items_.size(); ++slot) {
        const Item* item = items_[slot].get();
        if (item == nullptr || containsLocked(item->id())) {
            continue;
        }
        index(item);
        if (kept != slot) {
            items_[kept] = std::move(items_[slot]);
        }
        ++kept;
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end());
}

void QueryResult::index(const Item* item) {
    if (item == nullptr) {
        return;
    }
    if (item->idLoaded()) {
        serverIds_.insert(item->id());
    } else {
        // A plain pointer that owns nothing: it is valid only while the items list keeps the item
        // alive.
        temporary_.push_back(item);
    }
}

void QueryResult::reindexLocked() {
    serverIds_.clear();
    temporary_.clear();
    for (const auto& item : items_) {
        index(item.get());
    }
}

}  // namespace VTN
