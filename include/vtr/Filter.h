#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "vtr/Export.h"
#include "vtr/FilterOrder.h"
#include "vtr/Handles.h"
#include "vtr/ItemType.h"

namespace VTN {
class Filter;
}  // namespace VTN

namespace vtr {

// What a query or search asks for: which kinds of item (a mask of ItemType bits, objects and
// containers by default), an optional query text, a page (offset 0, count 1000), the sort
// order and direction, whether deleted items count, whether containers come first and
// whether the cache may answer.
//
// A value with a filter of its own: copies are deep and independent (they share only the
// container a result's filter is bound to). A moved-from filter keeps its numbers, flags and
// order table and can still be used; its query text is empty. Setters return *this, so they
// chain: Filter().setCount(50).setOffset(100). Nothing is checked here: a query text the
// request cannot carry is refused by the lookup that would send it.
//
// Not locked: one thread uses a filter at a time; copies may go to other threads.
class VTR_EXPORT Filter {
public:
    Filter();
    // Takes over the contents of an internal filter, e.g. the filter of a result.
    explicit Filter(VTN::Filter&& filter);
    Filter(const Filter& other);
    Filter(Filter&& other);
    Filter& operator=(const Filter& other);
    Filter& operator=(Filter&& other);
    ~Filter();

    // For the library's own code: the owned internal filter, never null.
    VTN::Filter* getVtnPeer() const;

    std::int32_t getDataType() const;
    Filter& setDataType(ItemType type);
    std::string getQuery() const;
    Filter& setQuery(std::string query);
    bool getAscending() const;
    Filter& setAscending(bool ascending);
    bool getDeleted() const;
    Filter& setDeleted(bool deleted);
    bool getContainerFirst() const;
    Filter& setContainerFirst(bool containerFirst);
    // Set by the library on the filter of a joined result.
    bool isJoinedResult() const;
    std::uint32_t getOffset() const;
    Filter& setOffset(std::uint32_t offset);
    std::uint32_t getCount() const;
    Filter& setCount(std::uint32_t count);
    bool getByPassCache() const;
    Filter& setByPassCache(bool byPassCache);
    // The service sorts by title or by the time an item was updated, nothing else: only Title
    // and Updated are taken. Any other order (Relevance, Published, Length, S1-S4) leaves the
    // order as it was, so getItemOrder() still answers the order in force (Title when none
    // was set) and the query is sorted by it.
    FilterOrder getItemOrder() const;
    Filter& setItemOrder(FilterOrder order);

    // The container a result's filter is bound to; an empty handle for a caller's filter.
    // vtr::Container is complete through vtr/Container.h (and vtr/Vantrel.h), not through this
    // header: the query error types include this one and are needed before a Container.
    Container container() const;

private:
    std::unique_ptr<VTN::Filter> peer_;
};

// "{dataType=(Object|Container), query=\"\", ascending=true, ..., itemOrder=1}"
VTR_EXPORT std::ostream& operator<<(std::ostream& out, const Filter& filter);

}  // namespace vtr
