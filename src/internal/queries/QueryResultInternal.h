#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/queries/FilterInternal.h"
#include "internal/queries/PageList.h"
#include "internal/queries/QueryResult.h"

namespace VTN {

// The listing the directory cache and the join step fill: the result with the filter it was
// made for, and the operations that add, page and remove.
//
// Safe for concurrent use (see QueryResult).
class QueryResultInternal : public virtual QueryResult {
public:
    QueryResultInternal();
    explicit QueryResultInternal(FilterInternal filter);
    // The other result's list (sharing the items), total and pages, with a default filter.
    explicit QueryResultInternal(const QueryResult& other);
    ~QueryResultInternal() override;

    // The filter part of the listing's internal filter: paging, order, flags, query text,
    // kinds, container and terms.
    Filter filter() const override;
    // The whole internal filter; fixed at construction, so it needs no lock.
    const FilterInternal& internalFilter() const { return filter_; }

    // Whether one recorded page covers the filter's whole page.
    bool isPageLoaded(const FilterInternal& filter) const;
    // The first recorded page the range meets, or -1 (see PageList).
    std::int64_t intercepts(std::uint64_t offset, std::uint64_t count, std::uint64_t& pageOffset,
                            std::uint64_t& pageCount) const;
    void addPage(std::uint64_t offset, std::uint64_t count);
    std::vector<PageList::Page> loadedPages() const;

    using QueryResult::totalCount;
    void totalCount(std::uint64_t total);

    // Appends the item unless an item with its id is listed; a counted item raises the total
    // by one. An empty pointer is ignored.
    void addItem(std::shared_ptr<Item> item, bool counted);
    // addItem(item, false) for each, in order; the offset takes no part.
    void addItems(std::uint64_t offset, std::vector<std::shared_ptr<Item>> items);
    // Lists exactly `items` (empty ones and repeats of an id left out), in their order.
    void replaceItems(std::vector<std::shared_ptr<Item>> items);
    // For items told apart by identity rather than by id (objects built from tags, which all
    // carry id 0): appends each item unless that very object is listed.
    void addItemsByIdentity(std::vector<std::shared_ptr<Item>> items);
    // Erase the first entry with this id, or with the same name and parent; the total goes
    // down by one but never below 0 (a listing may hold more than its reported total).
    bool removeItem(std::uint64_t id);
    bool removeItemByName(const std::shared_ptr<Item>& item);
    // The first entry with this id, or empty.
    std::shared_ptr<Item> getItem(std::uint64_t id) const;
    // Whether `item` is to stand before the entry at `position` in the service's order for
    // the listing's filter (see ListingOrder). False when the position holds no item.
    bool isBefore(std::uint64_t position, const std::shared_ptr<Item>& item) const;
    // Lists the item at its place in the service's order unless an item with its id is
    // listed; the total counts it. False when it was listed already (or empty).
    bool place(std::shared_ptr<Item> item);
    // Puts the entries back into the service's order: a rename, or a record's name or time,
    // changes an item in place.
    void keepInOrder();

    // Whether the listing holds every item of its container that the filter takes, as the
    // service lists them: only such a listing answers a page from the cache.
    bool holdsWholeContainer() const;
    void holdsWholeContainer(bool whole);
    // The session learns an item's update time only from the service's records: a listing by
    // that time notes when the answer it holds was asked for, and whether an item was placed
    // in it since.
    void answeredAsOf(std::uint64_t builtAt);
    std::uint64_t answeredAsOf() const;
    bool placedSinceAnswer() const;

private:
    // Erases the first non-empty entry that `matches`.
    bool eraseFirstLocked(const std::function<bool(const Item&)>& matches) REQUIRES(resultMutex_);

    FilterInternal filter_;  // set at construction only
    // Guarded by resultMutex_.
    bool whole_ = false;
    std::uint64_t answeredAsOf_ = 0;
    bool placedSinceAnswer_ = false;
};

}  // namespace VTN
