#include "internal/queries/GroupFilter.h"

#include <algorithm>
#include <stdexcept>

#include "internal/model/Group.h"

namespace VTN {

namespace {

// The names the service accepts for a group search's sort field, in its own order.
constexpr std::array<std::string_view, 8> groupOrdersVTN{
    "title", "updated", "published", "length", "s1", "s2", "s3", "s4"};

// Sort-field id to name, the same for every filter. Relevance has no name: groups are not
// sorted by it.
const std::map<FilterOrder, std::string>& orderNames() {
    static const std::map<FilterOrder, std::string> names{
        {FilterOrder::Title, "title"},   {FilterOrder::Published, "published"},
        {FilterOrder::Updated, "updated"}, {FilterOrder::Length, "length"},
        {FilterOrder::S1, "s1"},         {FilterOrder::S2, "s2"},
        {FilterOrder::S3, "s3"},         {FilterOrder::S4, "s4"},
    };
    return names;
}

}  // namespace

// Constant-initialised, so it is ready before any code of the library runs.
const std::array<std::string_view, 8> GroupFilter::_approvedOrder = groupOrdersVTN;

GroupFilter::GroupFilter(GroupFilter&& other) noexcept
    : _hasOrderTable(other._hasOrderTable),
      _offset(other._offset),
      _count(other._count),
      _ascending(other._ascending),
      _deleted(other._deleted),
      _publicFirst(other._publicFirst),
      _query(std::move(other._query)),
      _order(std::move(other._order)),
      _compareValue(std::move(other._compareValue)),
      _filter(std::move(other._filter)),
      _groupIds(std::move(other._groupIds)) {
    // A moved-from string or vector is only "valid but unspecified": make it empty for sure.
    other._hasOrderTable = false;
    other._query.clear();
    other._order.clear();
    other._compareValue.clear();
    other._filter.clear();
    other._groupIds.clear();
}

GroupFilter& GroupFilter::operator=(GroupFilter&& other) noexcept {
    if (this != &other) {
        _hasOrderTable = other._hasOrderTable;
        _offset = other._offset;
        _count = other._count;
        _ascending = other._ascending;
        _deleted = other._deleted;
        _publicFirst = other._publicFirst;
        _query = std::move(other._query);
        _order = std::move(other._order);
        _compareValue = std::move(other._compareValue);
        _filter = std::move(other._filter);
        _groupIds = std::move(other._groupIds);
        other._hasOrderTable = false;
        other._query.clear();
        other._order.clear();
        other._compareValue.clear();
        other._filter.clear();
        other._groupIds.clear();
    }
    return *this;
}

void GroupFilter::order(std::string name) {
    if (name == "name") {
        name = "title";
    }
    const bool approved =
        std::find(_approvedOrder.begin(), _approvedOrder.end(), name) != _approvedOrder.end();
    _order = approved ? std::move(name) : std::string("title");
}

void GroupFilter::setGroupOrder(FilterOrder id) {
    if (!_hasOrderTable) {
        // The same failure the shared table gives for an id it lacks.
        throw std::out_of_range("map::at");
    }
    order(orderNames().at(id));
}

FilterOrder GroupFilter::getGroupOrder() const {
    if (!_hasOrderTable) {
        return static_cast<FilterOrder>(0);
    }
    for (const auto& [id, name] : orderNames()) {
        if (name == _order) {
            return id;
        }
    }
    return FilterOrder::Title;
}

bool GroupFilter::matchesGroupId(std::uint64_t id) const {
    return std::find(_groupIds.begin(), _groupIds.end(), id) != _groupIds.end();
}

bool GroupFilter::matchesQuery(std::uint64_t id, int /*type*/, bool deleted) const {
    const bool found = matchesGroupId(id);
    if (found && deleted) {
        return _deleted;
    }
    return found;
}

bool GroupFilter::matchesQuery(const std::shared_ptr<Group>& group) const {
    return group && matchesGroupId(group->parentId());
}

bool GroupFilter::equals(GroupFilter other) const {
    return _query == other._query && _order == other._order &&
           _ascending == other._ascending && _deleted == other._deleted &&
           _groupIds == other._groupIds;
}

void GroupFilter::updateCompareValue() {
    _compareValue = _query + "/" + _order + "/" + (_ascending ? "1" : "0") + "/" +
                    (_deleted ? "1" : "0");
}

}  // namespace VTN
