#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "internal/model/ShareEventProtocol.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/detail/AdapterCore.h"

namespace vtr::detail {

// The adapters of the share manager's two lists, over the internal share protocol: the error
// path once, then one row per list naming the internal success event and what the delegate's
// success receives. The item type of an error is not passed on.
template <typename D>
class ShareListAdapter : public VTN::ShareEventProtocol {
public:
    ShareListAdapter(std::shared_ptr<D> delegate, util::Context context)
        : core_(std::move(delegate), std::move(context)) {}

    void onShareError(std::int32_t, std::uint32_t code, std::string description,
                      std::string detail) final {
        core_.fail(delegate::Error(code, std::move(description), std::move(detail)));
    }

protected:
    AdapterCore<D> core_;
};

#define VTR_SHARE_LIST_ADAPTER(NAME, D, EVENT, PARAMETERS, ...)        \
    class NAME final : public ShareListAdapter<D> {                    \
    public:                                                            \
        using ShareListAdapter<D>::ShareListAdapter;                   \
        void EVENT PARAMETERS override { core_.succeed(__VA_ARGS__); } \
    };

VTR_SHARE_LIST_ADAPTER(ListAvailableSharesAdapter, delegate::ListSharesDelegate,
                       onListAvailableShares, (std::shared_ptr<VTN::QueryResult> result),
                       QueryResult(std::move(result)))
VTR_SHARE_LIST_ADAPTER(ListMySharesAdapter, delegate::ListSharesDelegate, onListMyShares,
                       (std::shared_ptr<VTN::QueryResult> result), QueryResult(std::move(result)))

#undef VTR_SHARE_LIST_ADAPTER

}  // namespace vtr::detail
