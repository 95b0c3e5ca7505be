#include "operations/DataLoaderOperation.h"

#include <utility>

namespace NIMB {

DataLoaderOperation::DataLoaderOperation(std::uint64_t id, ItemFilter filter,
                                         ItemEventProtocol* callback)
    : Operation(id), filter_(std::move(filter)), callback_(callback) {
    type_ = OperationKind::DataLoader;
}

DataLoaderOperation::~DataLoaderOperation() = default;

void DataLoaderOperation::setService(DataService* service) { service_ = service; }

std::string DataLoaderOperation::name() const {
    return std::to_string(id_) + "type" + std::to_string(filter_.dataType);
}

std::vector<std::uint64_t> DataLoaderOperation::listedFolderIds() const {
    return filter_.dataIds;
}

void DataLoaderOperation::execute() {
    if (callback_ == nullptr) {
        return;  // the loaders require a delegate; nobody would hear of the result
    }
    const auto refuseHere = [this](const OperationRefusal& refusal) { refuse(refusal); };
    if (service_ == nullptr) {
        refuseQuietly(refuseHere, OperationRefusal::missing("a loader", persistenceOperation_));
        return;
    }
    callGuarded(
        [this] {
            if (filter_.search) {
                service_->search(filter_.userId, filter_, callback_, id_);
            } else {
                service_->load(filter_.userId, filter_, callback_, id_);
            }
        },
        refuseHere);
}

void DataLoaderOperation::refuse(const OperationRefusal& refusal) {
    callback_->onLoadError(id_, filter_, OperationCode::LoadItems, refusal.code, refusal.reason,
                           refusal.message);
}

}  // namespace NIMB
