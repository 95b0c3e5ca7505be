/*
 * Builds a session query from a plain filter and tests items against it. An item passes in two
 * stages: container, kind and deleted flag first, then the terms of the query text. Sort names set
 * through the order methods are held to the approved list, while the constructor takes over the
 * name its source filter maps to.
 */
#include "internal/queries/FilterInternal.h"

#include <algorithm>
#include <utility>

#include "internal/model/Item.h"
#include "internal/model/Object.h"

namespace VTN {

namespace {

constexpr std::int32_t kObjects = 4;
constexpr std::int32_t kContainers = 8;
constexpr std::int32_t kTags = 16;
constexpr std::int32_t kUnapplicable = 1;

}  // namespace

FilterInternal::FilterInternal() = default;

FilterInternal::FilterInternal(const Filter& filter) {
    dataType_ = filter.getDataType();
    query_ = filter.getQuery();
    ascending_ = filter.getAscending();
    deleted_ = filter.getDeleted();
    containerFirst_ = filter.getContainerFirst();
    offset_ = filter.getOffset();
    count_ = filter.getCount();
    byPassCache_ = filter.getByPassCache();
    order_ = orderName(filter.getItemOrder());
    // Without its terms a listing of the text would take every item that joins it.
    terms_ = filter.getTerms();
}

void FilterInternal::setContainer(std::shared_ptr<Container> container) {
    container_ = std::move(container);
}

void FilterInternal::setIsJoined(bool joined) { joinedResult_ = joined; }

void FilterInternal::setDataId(std::uint64_t id) { dataIds_.push_back(id); }

// Replaces the whole list, whereas the single-id form appends to it.
void FilterInternal::setDataId(std::vector<std::uint64_t> ids) { dataIds_ = std::move(ids); }

void FilterInternal::order(const std::string& name) {
    const std::string wanted = name == "name" ? "title" : name;
    const bool approved =
        std::find(_approvedOrder.begin(), _approvedOrder.end(), wanted) != _approvedOrder.end();
    order_ = approved ? wanted : "title";
}

// An order without a name throws before order() runs, so the old sort field stays.
void FilterInternal::setOrder(FilterOrder value) { order(orderName(value)); }

std::vector<std::int32_t> FilterInternal::getDataTypes() const {
    std::vector<std::int32_t> types;
    // The kinds are bits tested one by one: 12 gives {8, 4}, while 17 gives only {16}, because 1
    // is considered only when the tag bit is clear.
    if (dataType_ & kContainers) {
        types.push_back(kContainers);
    }
    if (dataType_ & kObjects) {
        types.push_back(kObjects);
    }
    if (dataType_ & kTags) {
        types.push_back(kTags);
    } else if (dataType_ & kUnapplicable) {
        types.push_back(kUnapplicable);
    }
    return types;
}

bool FilterInternal::equals(FilterInternal other) const {
    return dataType_ == other.dataType_ && path_ == other.path_ && query_ == other.query_ &&
           order_ == other.order_ && ascending_ == other.ascending_ &&
           deleted_ == other.deleted_ && dataIds_ == other.dataIds_ &&
           isSearch == other.isSearch;
}

bool FilterInternal::matchesDataId(std::uint64_t id) const {
    return std::find(dataIds_.begin(), dataIds_.end(), id) != dataIds_.end();
}

bool FilterInternal::matchesQuery(std::uint64_t id, std::int32_t type, bool deleted) const {
    // One shared bit is enough for the kind, so type 4 passes a mask of 12 and type 0 never
    // passes.
    return matchesDataId(id) && (type & dataType_) != 0 && (!deleted || deleted_);
}

bool FilterInternal::matchesQuery(const Item& item) const {
    return matchesQuery(item.parentId(), static_cast<std::int32_t>(item.type()),
                        item.deleted() != 0) &&
           matchesQueryString(item);
}

bool FilterInternal::matchesQueryString(const Item& item) const {
    if (terms_.empty()) {
        return true;
    }
    const auto* object = dynamic_cast<const Object*>(&item);
    // Only objects carry key values, so once there are terms a container or tag cannot match.
    if (object == nullptr || item.type() != ItemType::Object) {
        return false;
    }
    const auto values = object->keyValues();
    return std::all_of(terms_.begin(), terms_.end(), [&values](const Term& term) {
        if (term.key.empty()) {
            return false;
        }
        const auto entry = values.find(term.key);
        // A missing key fails the term even under "-", which therefore means "has the key, but
        // without this text".
        if (entry == values.end()) {
            return false;
        }
        // This is a case-sensitive substring test: "port" is found in "report" but not in
        // "Report".
        const bool found = entry->second.first.find(term.value) != std::string::npos;
        return (term.prefix == "+" && found) || (term.prefix == "-" && !found);
    });
}

}  // namespace VTN
