#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VTN {

class FilterInternal;
class Item;

// The order the service lists one container's items in for a filter, and the page it answers
// for an offset and count, so that a listing the cache holds whole answers as the service
// would.
//
// The service lists containers before objects whatever the filter says. Containers come from
// the container listing in its own order (names without regard to the case of A-Z, then ids),
// a page at a time, and each page is then sorted by the filter's order: over more containers
// than a page, a descending or "updated" order holds within each page only. Objects are
// sorted over the whole container: by name without regard to case, or by the time they were
// updated and then by name, in the filter's direction, equal ones by id. A filter without an
// order is listed by name, ascending whatever its direction says.
//
// A plain value: callers synchronise.
class ListingOrder {
public:
    explicit ListingOrder(const FilterInternal& filter);

    // Whether `first` stands before `second` when every container fits one page.
    bool before(const Item& first, const Item& second) const;
    // The page at `offset` of at most `count` items of the kinds the filter asks for, taken
    // from `items` (every item the container holds, in any order); `total` becomes the number
    // of matches.
    std::vector<std::shared_ptr<Item>> page(std::vector<std::shared_ptr<Item>> items,
                                            std::uint64_t offset, std::uint64_t count,
                                            std::uint64_t& total) const;

private:
    bool containerBefore(const Item& first, const Item& second) const;
    bool objectBefore(const Item& first, const Item& second) const;

    bool byUpdate_ = false;
    bool ascending_ = true;
    bool containers_ = true;
    bool objects_ = true;
};

}  // namespace VTN
