#pragma once

#include <cstdint>
#include <string>

#include "operations/Operation.h"
#include "operations/OperationRefusal.h"
#include "records/Folder.h"
#include "services/FolderService.h"
#include "services/ItemEventProtocol.h"

namespace NIMB {

// A queued change of a folder. The setups store the folder (the base's record, which the
// scheduler and the queue of operations waiting for server ids read) and pick the request;
// `execute` makes exactly that one call. Neither the service nor the callback is owned.
//
// Not synchronised, like every operation: set up on one thread, run on its own.
class FolderOperation : public Operation {
public:
    FolderOperation(std::uint64_t id, FolderService* service, ItemEventProtocol* callback);
    ~FolderOperation() override;

    void setupCreate(std::uint64_t ownerId, std::uint64_t parentId, std::string name);
    // The folder is moved from its `oldParentId` to `newParentId`.
    void setupMove(Folder folder, std::uint64_t newParentId);
    void setupRemove(Folder folder);
    void setupRename(Folder folder, std::string newName);
    void setupRestore(Folder folder);

    ItemEventProtocol* callback() const { return callback_; }

    RequestFootprint footprint() const override;

private:
    bool hasCallback() const override { return callback_ != nullptr; }
    // The session applies the answer before a later operation on the folder may go.
    bool settlesBeforeReport() const override { return true; }
    std::optional<OperationRefusal> unready() const override;
    // Makes the call the operation code names; false when the code names none.
    bool callService() override;
    void refuse(const OperationRefusal& refusal) override;

    FolderService* service_;
    ItemEventProtocol* callback_;
};

}  // namespace NIMB
