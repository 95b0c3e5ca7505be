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

// The result of a query or search: a view of the library's live result, which keeps
// filling as pages arrive, so each accessor answers for the moment it is called.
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

    // Entries held now, empty places of a partly loaded listing included.
    std::uint64_t itemsLoaded() const;
    // Matches the service reported.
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
