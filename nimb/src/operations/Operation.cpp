#include "operations/Operation.h"

namespace NIMB {

Operation::Operation(std::uint64_t id) : id_(id) {}

Operation::Operation(std::uint64_t id, std::uint64_t userId) : id_(id), userId_(userId) {}

Operation::~Operation() = default;

void Operation::execute() {}

std::string Operation::name() const { return std::to_string(id_); }

RequestFootprint Operation::footprint() const {
    RequestFootprint footprint;
    footprint.kind = type_;
    footprint.code = persistenceOperation_;
    footprint.within = within_;
    return footprint;
}

void Operation::rewriteIds(const IdRewrite& rewrite, const IdRewrite& owner) {
    userId_ = owner(userId_);
    folder_.id = rewrite(folder_.id);
    folder_.parentId = rewrite(folder_.parentId);
    folder_.oldParentId = rewrite(folder_.oldParentId);
    folder_.ownerId = owner(folder_.ownerId);
    document_.id = rewrite(document_.id);
    document_.folderId = rewrite(document_.folderId);
    document_.ownerId = owner(document_.ownerId);
    for (std::uint64_t& id : within_) id = rewrite(id);
}

void Operation::failUnsent(const UnsentFailure&) noexcept {}

}  // namespace NIMB
