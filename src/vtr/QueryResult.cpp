/*
 * Wraps an internal query result in a value handle that can be read even when it is empty. peer()
 * folds the two empty cases, no Impl and an Impl around a null result, into one null pointer, and
 * the readers turn that into zero, false, an empty list or a default Filter. getVtnPeer() is the
 * strict way in and refuses an empty handle.
 */
#include "vtr/QueryResult.h"

#include <utility>

#include "internal/queries/QueryResult.h"
#include "vtr/Filter.h"
#include "vtr/Item.h"
#include "vtr/VTN_ostream.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

class QueryResult::Impl {
public:
    explicit Impl(std::shared_ptr<VTN::QueryResult> result) : result(std::move(result)) {}

    const std::shared_ptr<VTN::QueryResult> result;
};

QueryResult::QueryResult(DefaultCtor) {}

// A null result is accepted; the failed links of QueryChainSync are built this way.
QueryResult::QueryResult(std::shared_ptr<VTN::QueryResult> result)
    : impl_(std::make_shared<Impl>(std::move(result))) {}

QueryResult::~QueryResult() = default;

QueryResult::operator bool() const { return peer() != nullptr; }

VTN::QueryResult* QueryResult::peer() const {
    return impl_ != nullptr ? impl_->result.get() : nullptr;
}

VTN::QueryResult& QueryResult::getVtnPeer() const {
    detail::requireHandle(peer() != nullptr, "vtr::QueryResult", "*this");
    return *peer();
}

std::uint64_t QueryResult::itemsLoaded() const {
    return peer() != nullptr ? peer()->itemsLoaded() : 0;
}

std::uint64_t QueryResult::totalCount() const {
    return peer() != nullptr ? peer()->totalCount() : 0;
}

std::uint64_t QueryResult::objectsLoaded() const {
    return peer() != nullptr ? peer()->objectsLoaded() : 0;
}

std::uint64_t QueryResult::containersLoaded() const {
    return peer() != nullptr ? peer()->containersLoaded() : 0;
}

bool QueryResult::containsItem(unsigned long id) const {
    return peer() != nullptr && peer()->containsItem(id);
}

Filter QueryResult::filter() const {
    return peer() != nullptr ? Filter(peer()->filter()) : Filter();
}

std::vector<Item> QueryResult::getItemsSnapshot() const {
    std::vector<Item> items;
    if (peer() == nullptr) return items;
    std::vector<std::shared_ptr<VTN::Item>> snapshot = peer()->getItemsSnapshot();
    items.reserve(snapshot.size());
    // The snapshot vector is local, so its pointers can be moved into the handles, in the same
    // order.
    for (std::shared_ptr<VTN::Item>& item : snapshot) items.emplace_back(std::move(item));
    return items;
}

std::ostream& operator<<(std::ostream& out, const QueryResult& result) {
    if (!result) return out << "<<null>>";
    // Past the check above impl_ is set. The qualified name keeps std's shared_ptr inserter, which
    // prints the address, out of the choice.
    return VTN::operator<<(out, result.impl_->result);
}

}  // namespace vtr
