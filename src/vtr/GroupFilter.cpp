/*
 * Wraps an internal VTN::GroupFilter in a value type that forwards its getters and setters to one
 * heap-allocated filter. Every constructor allocates that filter and both assignments swap in a
 * full one, so filter_ is never null and the forwarding methods don't check it. The setters return
 * the wrapper itself, so calls can be chained.
 */
#include "vtr/GroupFilter.h"

#include <utility>

#include "internal/queries/GroupFilter.h"

namespace vtr {

GroupFilter::GroupFilter() : filter_(std::make_unique<VTN::GroupFilter>()) {}

GroupFilter::GroupFilter(VTN::GroupFilter&& filter)
    : filter_(std::make_unique<VTN::GroupFilter>(std::move(filter))) {}

GroupFilter::GroupFilter(const GroupFilter& other)
    : filter_(std::make_unique<VTN::GroupFilter>(*other.filter_)) {}

// Not defaulted: the other filter keeps an internal filter of its own, emptied.
GroupFilter::GroupFilter(GroupFilter&& other) noexcept
    : filter_(std::make_unique<VTN::GroupFilter>(std::move(*other.filter_))) {}

// Copying before the swap leaves this filter unchanged if the copy throws, and makes
// self-assignment work. The old internal filter is freed with the local copy.
GroupFilter& GroupFilter::operator=(const GroupFilter& other) {
    GroupFilter copy(other);
    std::swap(filter_, copy.filter_);
    return *this;
}

// On self-move the contents go to taken and come back with the swap.
GroupFilter& GroupFilter::operator=(GroupFilter&& other) noexcept {
    GroupFilter taken(std::move(other));
    std::swap(filter_, taken.filter_);
    return *this;
}

GroupFilter::~GroupFilter() = default;

std::string GroupFilter::getQuery() const { return filter_->getQuery(); }
bool GroupFilter::getAscending() const { return filter_->getAscending(); }
bool GroupFilter::getDeleted() const { return filter_->getDeleted(); }
std::uint32_t GroupFilter::getOffset() const { return filter_->getOffset(); }
std::uint32_t GroupFilter::getCount() const { return filter_->getCount(); }

GroupFilter& GroupFilter::setQuery(std::string query) {
    filter_->setQuery(std::move(query));
    return *this;
}

GroupFilter& GroupFilter::setFilter(std::string filter) {
    filter_->setFilter(std::move(filter));
    return *this;
}

GroupFilter& GroupFilter::setOffset(std::uint32_t offset) {
    filter_->setOffset(offset);
    return *this;
}

GroupFilter& GroupFilter::setCount(std::uint32_t count) {
    filter_->setCount(count);
    return *this;
}

GroupFilter& GroupFilter::setAscending(bool ascending) {
    filter_->setAscending(ascending);
    return *this;
}

GroupFilter& GroupFilter::setDeleted(bool deleted) {
    filter_->setDeleted(deleted);
    return *this;
}

// Const on the wrapper doesn't extend to the internal filter: callers get a mutable reference,
// which dangles once this wrapper is assigned to or destroyed.
VTN::GroupFilter& GroupFilter::getVtnPeer() const { return *filter_; }

}  // namespace vtr
