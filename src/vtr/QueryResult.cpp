#include "vtr/QueryResult.h"

#include <utility>

#include "internal/QueryResult.h"
#include "vtr/Filter.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

class QueryResult::Impl {
public:
    explicit Impl(std::shared_ptr<VTN::QueryResult> result) : result(std::move(result)) {}

    const std::shared_ptr<VTN::QueryResult> result;
};

QueryResult::QueryResult(DefaultCtor) {}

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

}  // namespace vtr
