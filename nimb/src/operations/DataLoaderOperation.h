#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "operations/Operation.h"
#include "operations/OperationRefusal.h"
#include "records/ItemFilter.h"
#include "services/DataService.h"
#include "services/ItemEventProtocol.h"

namespace NIMB {

// A queued listing: runs the loader it is given over its filter (a copy), `search` when the
// filter asks for a search, `load` otherwise. It has no operation code. While it waits, the
// scheduler holds it back behind any running change of a folder it lists (the filter's data
// ids). Neither the loader nor the callback is owned.
//
// Not synchronised, like every operation: set up on one thread, run on its own.
class DataLoaderOperation : public Operation {
public:
    DataLoaderOperation(std::uint64_t id, ItemFilter filter, ItemEventProtocol* callback);
    ~DataLoaderOperation() override;

    // The loader that `execute` runs, picked by the caller by item type.
    void setService(DataService* service);

    // The filter as it will be sent; the queue of operations waiting for server ids reads and
    // rewrites its user id and data ids while the operation is held.
    const ItemFilter& filter() const { return filter_; }
    void filter(ItemFilter filter) { filter_ = std::move(filter); }
    ItemEventProtocol* callback() const { return callback_; }

    // The id, "type" and the filter's data type: "17type12".
    std::string name() const override;
    // Lists the filter's containers.
    RequestFootprint footprint() const override;
    // The filter's containers, the ids in its address and its user.
    void rewriteIds(const IdRewrite& rewrite, const IdRewrite& owner) override;

private:
    // The loaders require a delegate: without one nobody would hear of the result.
    bool hasCallback() const override { return callback_ != nullptr; }
    std::optional<OperationRefusal> unready() const override;
    bool callService() override;
    void refuse(const OperationRefusal& refusal) override;
    // A listing hears the listing texts.
    OperationRefusal unsentRefusal(const UnsentFailure& failure) const override {
        return {failure.status, failure.reason, failure.loadMessage};
    }

    ItemFilter filter_;
    ItemEventProtocol* callback_;
    DataService* service_ = nullptr;
};

}  // namespace NIMB
