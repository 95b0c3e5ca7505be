/*
 * Orders and pages one container's items as the service would. The constructor reduces the filter
 * to four flags, and page() then splits the items by kind, cuts the containers' share of the page,
 * sorts that share and fills the rest with objects. before() uses the same two comparisons on a
 * single pair, without paging. Nothing is remembered between calls, so page() needs the full item
 * list each time.
 */
#include "internal/queries/ListingOrder.h"

#include <algorithm>

#include "internal/model/Item.h"
#include "internal/queries/FilterInternal.h"

namespace VTN {

namespace {

// Byte order with A-Z folded to a-z (the service folds no other letter): below 0 when
// `first` comes first.
int compareFolded(const std::string& first, const std::string& second) {
    // Going through unsigned char keeps bytes from 0x80 up above ASCII; where char is signed they
    // would otherwise be negative and sort first.
    const auto fold = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte;
    };
    const std::size_t common = std::min(first.size(), second.size());
    for (std::size_t i = 0; i < common; ++i) {
        const int left = fold(first[i]);
        const int right = fold(second[i]);
        if (left != right) {
            return left < right ? -1 : 1;
        }
    }
    // With an equal common part the shorter name comes first: "Ab" against "abc" gives -1.
    return first.size() == second.size() ? 0 : (first.size() < second.size() ? -1 : 1);
}

bool isContainer(const Item& item) { return item.type() == ItemType::Container; }

// The container listing's own order, in which the service pages containers.
bool listedBefore(const Item& first, const Item& second) {
    const int names = compareFolded(first.name(), second.name());
    return names != 0 ? names < 0 : first.id() < second.id();
}

}  // namespace

// An order other than "updated" sorts by name. Containers need both their type bit and a query of
// size below two; otherwise page() drops them and leaves them out of the total.
ListingOrder::ListingOrder(const FilterInternal& filter)
    : byUpdate_(filter.order() == "updated"),
      ascending_(filter.order().empty() || filter.getAscending()),
      containers_((filter.getDataType() & static_cast<std::int32_t>(ItemType::Container)) != 0 && filter.getQuery().size() < 2),
      objects_((filter.getDataType() & static_cast<std::int32_t>(ItemType::Object)) != 0) {}

bool ListingOrder::containerBefore(const Item& first, const Item& second) const {
    if (byUpdate_ && first.updated() != second.updated()) {
        return ascending_ ? first.updated() < second.updated()
                          : first.updated() > second.updated();
    }
    // In an "updated" order, equal times skip this name step and go straight to the listing's
    // order, which ignores the filter's direction.
    if (!byUpdate_) {
        const int names = compareFolded(first.name(), second.name());
        if (names != 0) {
            return ascending_ ? names < 0 : names > 0;
        }
    }
    // The service leaves equal containers in no particular order; the listing's own order
    // keeps the cache's answer steady.
    return listedBefore(first, second);
}

bool ListingOrder::objectBefore(const Item& first, const Item& second) const {
    if (byUpdate_ && first.updated() != second.updated()) {
        return ascending_ ? first.updated() < second.updated()
                          : first.updated() > second.updated();
    }
    const int names = compareFolded(first.name(), second.name());
    if (names != 0) {
        return ascending_ ? names < 0 : names > 0;
    }
    // Ids break ties upwards even in a descending order, so sorting gives one fixed result for
    // distinct ids.
    return first.id() < second.id();
}

bool ListingOrder::before(const Item& first, const Item& second) const {
    if (isContainer(first) != isContainer(second)) {
        return isContainer(first);
    }
    return isContainer(first) ? containerBefore(first, second) : objectBefore(first, second);
}

std::vector<std::shared_ptr<Item>> ListingOrder::page(std::vector<std::shared_ptr<Item>> items,
                                                      std::uint64_t offset, std::uint64_t count,
                                                      std::uint64_t& total) const {
    std::vector<std::shared_ptr<Item>> containers;
    std::vector<std::shared_ptr<Item>> objects;
    for (auto& item : items) {
        // Empty entries are dropped here because the sorts below dereference each pointer.
        if (item == nullptr) {
            continue;
        }
        if (isContainer(*item)) {
            if (containers_) containers.push_back(std::move(item));
        } else if (objects_) {
            objects.push_back(std::move(item));
        }
    }
    // Counted before slicing, so the total is the same for each page of the listing.
    total = containers.size() + objects.size();
    std::vector<std::shared_ptr<Item>> answer;
    const auto slice = [&answer](const std::vector<std::shared_ptr<Item>>& from,
                                 std::uint64_t first, std::uint64_t most) {
        // Comparing i - first with the limit avoids first + most, which could wrap for a huge
        // count. An offset past the end adds nothing.
        for (std::uint64_t i = first; i < from.size() && i - first < most; ++i) {
            answer.push_back(from[i]);
        }
    };
    // The page must be cut in listing order before the filter's order is applied. With containers
    // a, b, c, d, descending and a count of 2, offset 0 gives b, a and offset 2 gives d, c.
    std::sort(containers.begin(), containers.end(),
              [](const auto& a, const auto& b) { return listedBefore(*a, *b); });
    slice(containers, offset, count);
    std::sort(answer.begin(), answer.end(),
              [this](const auto& a, const auto& b) { return containerBefore(*a, *b); });
    // Objects fill what the containers left of the page, from where the containers end.
    const std::uint64_t left = count - answer.size();
    // With 3 containers and a count of 5, offset 2 takes one container and then objects from 0, at
    // most 4; offset 5 takes no container and objects from 2.
    const std::uint64_t first = offset > containers.size() ? offset - containers.size() : 0;
    std::sort(objects.begin(), objects.end(),
              [this](const auto& a, const auto& b) { return objectBefore(*a, *b); });
    slice(objects, first, left);
    return answer;
}

}  // namespace VTN
