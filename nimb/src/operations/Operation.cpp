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
    // A record the operation never wrote names nothing, and stays unwritten.
    if (folder_.written()) {
        Folder& folder = folder_.write();
        folder.id = rewrite(folder.id);
        folder.parentId = rewrite(folder.parentId);
        folder.oldParentId = rewrite(folder.oldParentId);
        folder.ownerId = owner(folder.ownerId);
    }
    if (document_.written()) {
        Document& document = document_.write();
        document.id = rewrite(document.id);
        document.folderId = rewrite(document.folderId);
        document.ownerId = owner(document.ownerId);
    }
    for (std::uint64_t& id : within_) id = rewrite(id);
}

void Operation::failUnsent(const UnsentFailure&) noexcept {}

}  // namespace NIMB
