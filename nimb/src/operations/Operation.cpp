#include "operations/Operation.h"

#include "Network/AnswerArrival.h"

namespace NIMB {

Operation::Operation(std::uint64_t id) : id_(id) {}

Operation::Operation(std::uint64_t id, std::uint64_t userId) : id_(id), userId_(userId) {}

Operation::~Operation() = default;

void Operation::execute() {
    if (!hasCallback()) {
        return;  // nobody to report to, and the service would report to nobody
    }
    std::optional<AnswerArrival::Settling> settling;
    if (settlesBeforeReport()) {
        settling.emplace();
    }
    const auto refuseHere = [this](const OperationRefusal& refusal) { refuse(refusal); };
    std::optional<OperationRefusal> refusal = beforeExecute_ ? beforeExecute_(*this) : std::nullopt;
    if (!refusal) {
        refusal = unready();
    }
    if (refusal) {
        refuseQuietly(refuseHere, *refusal);
        return;
    }
    bool called = true;
    callGuarded([&] { called = callService(); }, refuseHere);
    if (!called) {
        // Refused in every build, never asserted: the caller's pending change is owed its one
        // report whatever code it queued.
        refuseQuietly(refuseHere, OperationRefusal::noRequestFor(persistenceOperation_));
    }
}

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

void Operation::failUnsent(const UnsentFailure& failure) noexcept {
    if (!hasCallback()) {
        return;
    }
    // The report has been made once `refuse` is called; a throwing callback costs nobody else
    // theirs.
    refuseQuietly([this](const OperationRefusal& refusal) { refuse(refusal); },
                  unsentRefusal(failure));
}

}  // namespace NIMB
