/*
 * Fills the folder record for one request and later replays it as a single service call. A setup
 * writes an operation code and the record; callService reads both back to choose the service
 * method and its arguments, and footprint derives from the same record what the request touches.
 * The code and the record must therefore agree, and a setup has to come before either reader.
 */
#include "operations/FolderOperation.h"

#include <utility>

#include "records/ItemType.h"

namespace NIMB {

FolderOperation::FolderOperation(std::uint64_t id, FolderService* service,
                                 ItemEventProtocol* callback)
    : Operation(id), service_(service), callback_(callback) {
    type_ = OperationKind::Folder;
}

FolderOperation::~FolderOperation() = default;

void FolderOperation::setupCreate(std::uint64_t ownerId, std::uint64_t parentId,
                                  std::string name) {
    persistenceOperation_ = OperationCode::Create;
    Folder& folder = folder_.write();
    folder.ownerId = ownerId;
    folder.parentId = parentId;
    folder.name = std::move(name);
}

// The caller must already have put the present parent in oldParentId, because nothing here fills
// it. A folder 7 with oldParentId 3 moved to 9 is sent as 3, 7, 9, and its footprint leaves 3 and
// has 9 as container.
void FolderOperation::setupMove(Folder folder, std::uint64_t newParentId) {
    persistenceOperation_ = OperationCode::Move;
    folder.parentId = newParentId;
    folder_.write() = std::move(folder);
}

void FolderOperation::setupRemove(Folder folder) {
    persistenceOperation_ = OperationCode::Remove;
    folder_.write() = std::move(folder);
}

void FolderOperation::setupRename(Folder folder, std::string newName) {
    persistenceOperation_ = OperationCode::Rename;
    // The change goes into the parameter before it is moved into the record; after the move it
    // would be lost. The old name is gone from then on.
    folder.name = std::move(newName);
    folder_.write() = std::move(folder);
}

void FolderOperation::setupRestore(Folder folder) {
    persistenceOperation_ = OperationCode::Restore;
    folder_.write() = std::move(folder);
}

std::optional<OperationRefusal> FolderOperation::unready() const {
    if (service_ == nullptr) {
        return OperationRefusal::missing("its folder service", persistenceOperation_);
    }
    return std::nullopt;
}

bool FolderOperation::callService() {
    const Folder& f = folder_.read();
    // True means that the call was made, not that it succeeded: the outcome reaches the callback
    // under id_.
    switch (persistenceOperation_) {
    case OperationCode::Create:
        service_->create(f.ownerId, f.parentId, f.name, callback_, id_);
        return true;
    case OperationCode::Move:
        // Source folder, moved folder, target folder.
        service_->move(f.ownerId, f.oldParentId, f.id, f.parentId, f.name, callback_, id_);
        return true;
    case OperationCode::Remove:
        service_->remove(f.ownerId, f.parentId, f.id, callback_, id_);
        return true;
    case OperationCode::Rename:
        service_->rename(f.ownerId, f.parentId, f.id, f.name, callback_, id_);
        return true;
    case OperationCode::Restore:
        service_->restore(f.ownerId, f.parentId, f.id, f.name, callback_, id_);
        return true;
    default:
        return false;
    }
}

void FolderOperation::refuse(const OperationRefusal& refusal) {
    // The callback is dereferenced unchecked, so hasCallback must hold before a refusal is
    // delivered.
    callback_->onItemError(id_, ItemType::Folder, static_cast<std::uint32_t>(persistenceOperation_),
                           kReportedState, refusal.code, refusal.reason, refusal.message);
}

RequestFootprint FolderOperation::footprint() const {
    RequestFootprint footprint = Operation::footprint();
    const Folder& folder = folder_.read();
    footprint.item = folder.id;
    footprint.itemIsFolder = true;
    footprint.container = folder.parentId;
    footprint.leaves = folder.oldParentId;
    footprint.makesItsItem = persistenceOperation_ == OperationCode::Create;
    // Set for every code, since none of the folder setups is a mere listing.
    footprint.changes = true;
    return footprint;
}

}  // namespace NIMB
