#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/model/Item.h"
#include "internal/model/PublishEventProtocol.h"
#include "vtr/Item.h"
#include "vtr/delegate/Error.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/detail/AdapterCore.h"
#include "vtr/util/Context.h"

namespace vtr::detail {

// The adapter of the item handles' publishing operations: the publish manager's reports to
// the caller's delegate of interface D. One operation is one row:
//   PublishDelegate     onItemsPublished    -> onPublishSuccess, each item a new handle
//   UnPublishDelegate   onItemsUnpublished  -> onUnPublishSuccess (publication id, item id)
// and either delegate's error operation for onPublishError, without the error's leading
// item kind. Other reports are ignored. Reports once (AdapterCore).
//
// Thread safety: as AdapterCore; reports come on operation threads.
template <typename D>
class PublishAdapter final : public VTN::PublishEventProtocol {
public:
    PublishAdapter(std::shared_ptr<D> delegate, util::Context context)
        : core_(std::move(delegate), std::move(context)) {}

    void onItemsPublished(std::vector<std::shared_ptr<VTN::Item>> items) override {
        if constexpr (std::is_same_v<D, delegate::PublishDelegate>) {
            std::vector<Item> handles;
            handles.reserve(items.size());
            for (std::shared_ptr<VTN::Item>& item : items) handles.emplace_back(std::move(item));
            core_.succeed(std::move(handles));
        }
    }
    void onItemsUnpublished(std::uint64_t publishId, std::uint64_t itemId) override {
        if constexpr (std::is_same_v<D, delegate::UnPublishDelegate>) {
            core_.succeed(PublishId(publishId), itemId);
        }
    }
    void onPublishError(std::int32_t, std::uint32_t code, std::string reason,
                        std::string message) override {
        core_.fail(delegate::Error(code, std::move(reason), std::move(message)));
    }

private:
    AdapterCore<D> core_;
};

}  // namespace vtr::detail
