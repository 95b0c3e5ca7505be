/*
 * Gives callers a filter they can copy, move and set up in chained calls, while the values live in
 * an internal filter that each object owns alone. The constructors allocate that internal filter,
 * and moving transfers its contents rather than the pointer. So peer_ stays non-null, even in a
 * moved-from filter, and the getters and setters use it without a check.
 */
#include "vtr/Filter.h"

#include <utility>

#include "internal/model/Filter.h"
#include "internal/model/FilterOrder.h"
#include "vtr/Container.h"
#include "vtr/VTN_ostream.h"

namespace vtr {

Filter::Filter() : peer_(std::make_unique<VTN::Filter>()) {}

Filter::Filter(VTN::Filter&& filter) : peer_(std::make_unique<VTN::Filter>(std::move(filter))) {}

Filter::Filter(const Filter& other) : peer_(std::make_unique<VTN::Filter>(*other.peer_)) {}

// The other filter keeps an internal filter of its own (see VTN::Filter's move), so it stays
// usable.
Filter::Filter(Filter&& other) : peer_(std::make_unique<VTN::Filter>(std::move(*other.peer_))) {}

Filter& Filter::operator=(const Filter& other) {
    // The copy is made before anything here changes, so a copy that throws leaves this filter as
    // it was, and self-assignment works.
    Filter copy(other);
    std::swap(peer_, copy.peer_);
    return *this;
}

Filter& Filter::operator=(Filter&& other) {
    if (this != &other) {
        Filter taken(std::move(other));
        // After the swap, taken owns the old internal filter and frees it at the end of the block.
        std::swap(peer_, taken.peer_);
    }
    return *this;
}

// Defaulted here because unique_ptr needs the complete VTN::Filter to delete it.
Filter::~Filter() = default;

VTN::Filter* Filter::getVtnPeer() const { return peer_.get(); }

std::int32_t Filter::getDataType() const { return peer_->getDataType(); }

Filter& Filter::setDataType(ItemType type) {
    peer_->setDataType(static_cast<std::int32_t>(type));
    return *this;
}

std::string Filter::getQuery() const { return peer_->getQuery(); }

Filter& Filter::setQuery(std::string query) {
    peer_->setQuery(std::move(query));
    return *this;
}

bool Filter::getAscending() const { return peer_->getAscending(); }

Filter& Filter::setAscending(bool ascending) {
    peer_->setAscending(ascending);
    return *this;
}

bool Filter::getDeleted() const { return peer_->getDeleted(); }

Filter& Filter::setDeleted(bool deleted) {
    peer_->setDeleted(deleted);
    return *this;
}

bool Filter::getContainerFirst() const { return peer_->getContainerFirst(); }

Filter& Filter::setContainerFirst(bool containerFirst) {
    peer_->setContainerFirst(containerFirst);
    return *this;
}

bool Filter::isJoinedResult() const { return peer_->isJoinedResult(); }

std::uint32_t Filter::getOffset() const { return peer_->getOffset(); }

Filter& Filter::setOffset(std::uint32_t offset) {
    peer_->setOffset(offset);
    return *this;
}

std::uint32_t Filter::getCount() const { return peer_->getCount(); }

Filter& Filter::setCount(std::uint32_t count) {
    peer_->setCount(count);
    return *this;
}

bool Filter::getByPassCache() const { return peer_->getByPassCache(); }

Filter& Filter::setByPassCache(bool byPassCache) {
    peer_->setByPassCache(byPassCache);
    return *this;
}

FilterOrder Filter::getItemOrder() const {
    // Orders are converted by number in both directions, unchecked, so FilterOrder and
    // VTN::FilterOrder must give the same order the same value.
    return static_cast<FilterOrder>(peer_->getItemOrder());
}

Filter& Filter::setItemOrder(FilterOrder order) {
    peer_->setItemOrder(static_cast<VTN::FilterOrder>(order));
    return *this;
}

Container Filter::container() const { return Container(peer_->container()); }

std::ostream& operator<<(std::ostream& out, const Filter& filter) {
    return VTN::operator<<(out, *filter.getVtnPeer());
}

}  // namespace vtr
