#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Handles.h"
#include "vtr/Item.h"

namespace VTN {
class QueryResult;
}  // namespace VTN

namespace vtr {

class QueryResult;
// "{filter={...}, itemsLoaded=2, totalCount=2, objectsLoaded=2, containersLoaded=0}", or
// "<<null>>" for an empty result.
VTR_EXPORT std::ostream& operator<<(std::ostream& out, const QueryResult& result);

// The result of a query or search: the one page the filter asked for (at most `getCount()`
// entries from `getOffset()` on), as the service answers that page. It never fills with the
// pages after it: to read a whole container, ask again with the offset moved on by the count
// until it reaches `totalCount()`. The first page of a plain listing that held the whole
// container is the session's own view of it, into which changes the session learns later are
// placed, so each accessor answers for the moment it is called.
//
// Copies share the result. An empty handle (DefaultCtor, or a result not delivered yet, as
// the asynchronous search returns it and a chain holds it before its delivery) converts to
// false, answers 0, false, no items and a default filter, and prints "<<null>>".
//
// No lock of its own: the live result guards itself, and handles may be used on any thread.
class VTR_EXPORT QueryResult {
public:
    class Impl;

    explicit QueryResult(DefaultCtor);
    explicit QueryResult(std::shared_ptr<VTN::QueryResult> result);
    QueryResult(const QueryResult&) = default;
    QueryResult(QueryResult&&) = default;
    QueryResult& operator=(const QueryResult&) = default;
    QueryResult& operator=(QueryResult&&) = default;
    ~QueryResult();

    explicit operator bool() const;
    // Precondition: not empty (std::logic_error otherwise).
    VTN::QueryResult& getVtnPeer() const;

    // Entries held now: the page's, at most the filter's count.
    std::uint64_t itemsLoaded() const;
    // Matches of the whole query the service reported, on every page and not only this one.
    std::uint64_t totalCount() const;
    std::uint64_t objectsLoaded() const;
    std::uint64_t containersLoaded() const;
    bool containsItem(unsigned long id) const;
    Filter filter() const;
    // One handle per entry, in the result's order.
    std::vector<Item> getItemsSnapshot() const;

private:
    friend std::ostream& operator<<(std::ostream& out, const QueryResult& result);

    // The live result, or null for an empty handle.
    VTN::QueryResult* peer() const;

    std::shared_ptr<Impl> impl_;
};

}  // namespace vtr

// What the declarations above take and return, complete for the includer. Included last:
// these headers include this one.
#include "vtr/Filter.h"
