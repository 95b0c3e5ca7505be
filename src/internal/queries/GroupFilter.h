#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/model/FilterOrder.h"

namespace VTN {

class Group;

// One group search: search text, filter expression, page, direction, flags and the name of the
// sort field. A plain value: each thread works on its own copy (callers synchronise).
//
// Every filter maps sort-field ids to the same names, so the table is one shared constant;
// a filter only records whether it still has it. A filter whose contents were moved away
// has none: its scalars stay, its texts, table and group ids are empty.
class GroupFilter {
public:
    GroupFilter() = default;
    GroupFilter(const GroupFilter&) = default;
    GroupFilter& operator=(const GroupFilter&) = default;
    GroupFilter(GroupFilter&& other) noexcept;
    GroupFilter& operator=(GroupFilter&& other) noexcept;
    ~GroupFilter() = default;

    std::string getQuery() const { return _query; }
    void setQuery(std::string query) { _query = std::move(query); }
    std::string getFilter() const { return _filter; }
    void setFilter(std::string filter) { _filter = std::move(filter); }
    std::uint32_t getOffset() const { return _offset; }
    void setOffset(std::uint32_t offset) { _offset = offset; }
    std::uint32_t getCount() const { return _count; }
    void setCount(std::uint32_t count) { _count = count; }
    bool getAscending() const { return _ascending; }
    void setAscending(bool ascending) { _ascending = ascending; }
    bool getDeleted() const { return _deleted; }
    void setDeleted(bool deleted) { _deleted = deleted; }
    // Nothing sets it: public groups are never placed first.
    bool getPublicFirst() const { return _publicFirst; }

    // The sort field's name: empty until an order is set, then always an approved name.
    std::string order() const { return _order; }
    std::string getOrder() const { return _order; }
    // "name" means "title"; a name that is not approved (compared exactly) becomes "title".
    void order(std::string name);
    // Throws std::out_of_range ("map::at") for an id without a name (0, 2, above 9, or any
    // id once the filter was moved from) and then leaves the filter as it was.
    void setGroupOrder(FilterOrder id);
    // The id of the current name; Title when no id has it (a new filter), 0 without a table.
    FilterOrder getGroupOrder() const;

    bool matchesGroupId(std::uint64_t id) const;
    // The type is not consulted; a matched id asked for as deleted matches this filter's flag.
    bool matchesQuery(std::uint64_t id, int type, bool deleted) const;
    // Matches the group's parent against the group ids.
    bool matchesQuery(const std::shared_ptr<Group>& group) const;

    // Same query, order, direction, deleted flag and group ids; the page does not count.
    bool equals(GroupFilter other) const;
    // Writes "query/order/ascending/deleted" (flags as 1 or 0) into the compare value.
    void updateCompareValue();
    std::string compareValue() const { return _compareValue; }

    // The order names a filter accepts, in the service's order.
    static const std::array<std::string_view, 8> _approvedOrder;

private:
    bool _hasOrderTable = true;
    std::uint32_t _offset = 0;
    std::uint32_t _count = 0;
    bool _ascending = false;
    bool _deleted = false;
    bool _publicFirst = false;
    std::string _query;
    std::string _order;
    std::string _compareValue;
    std::string _filter;
    std::vector<std::uint64_t> _groupIds;
};

}  // namespace VTN
