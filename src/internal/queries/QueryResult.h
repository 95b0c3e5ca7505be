#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "internal/model/Filter.h"
#include "internal/queries/PageList.h"
#include "threads/Mutex.h"

namespace VTN {

class Item;

// The live listing of one query: the items loaded so far in the order they arrived (an entry
// may be empty, see initItems), the total number of matches, and the pages loaded.
//
// Safe for concurrent use: the cache and the join step change a result while callers read it,
// so `resultMutex_` guards the items, the total, the pages and the id index. While holding it
// a result reads its items' ids, names and types; item locks are leaves, and nothing else is
// called under it.
class QueryResult {
public:
    QueryResult();
    virtual ~QueryResult();

    // A default filter; the internal result answers its own.
    virtual Filter filter() const;
    // A copy of the list; the items themselves are shared, empty entries included.
    virtual std::vector<std::shared_ptr<Item>> getItemsSnapshot() const;
    // The number of entries, empty ones included.
    virtual std::uint64_t itemsLoaded() const;
    virtual std::uint64_t totalCount() const;
    virtual std::uint64_t objectsLoaded() const;
    virtual std::uint64_t containersLoaded() const;

    // Whether a non-empty entry has this id.
    bool containsItem(std::uint64_t id) const;
    // Makes the list exactly as long as the total: empty entries are appended, or entries are
    // dropped from the end.
    void initItems();

protected:
    // Takes the other result's list, total and pages; for a result not yet shared.
    void copyFrom(const QueryResult& other);
    bool containsLocked(std::uint64_t id) const REQUIRES(resultMutex_);
    void appendLocked(std::shared_ptr<Item> item) REQUIRES(resultMutex_);
    // Room for `incoming` more items in the list and its index at once, growing them at least
    // twofold, so that a large page costs one allocation each and pages in turn stay cheap.
    void reserveLocked(std::size_t incoming) REQUIRES(resultMutex_);
    // For an empty list: `items` becomes the list, in place of a copy of each entry, without
    // its empty entries and its repeats of an id (the first kept), as appending each would.
    void takeAsListLocked(std::vector<std::shared_ptr<Item>> items) REQUIRES(resultMutex_);
    void reindexLocked() REQUIRES(resultMutex_);
    void index(const Item* item) REQUIRES(resultMutex_);

    mutable NIMB::Mutex resultMutex_;  // guards every field below
    std::vector<std::shared_ptr<Item>> items_ GUARDED_BY(resultMutex_);
    std::uint64_t total_ GUARDED_BY(resultMutex_) = 0;
    PageList pages_ GUARDED_BY(resultMutex_);

private:
    // Lookups by id without a walk over the list. A server id never changes, so an item that
    // had one when it was added is indexed by it for good. Only an item that still carried a
    // temporary id can take a new one (its server id) while listed; those are kept aside and
    // their current ids compared one by one.
    std::unordered_set<std::uint64_t> serverIds_ GUARDED_BY(resultMutex_);
    std::vector<const Item*> temporary_ GUARDED_BY(resultMutex_);
};

}  // namespace VTN
