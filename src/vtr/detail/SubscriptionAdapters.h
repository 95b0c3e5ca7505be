#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/model/SubscribeEventProtocol.h"
#include "vtr/Item.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/detail/AdapterCore.h"
#include "vtr/detail/HandlesOf.h"

namespace vtr::detail {

// The adapters of the subscribe manager's listing and subscribing, over the internal subscribe
// protocol: the error path once, then one row per operation naming the internal success event
// and what the delegate's success receives. The item type of an error is not passed on.
template <typename D>
class SubscriptionAdapter : public VTN::SubscribeEventProtocol {
public:
    SubscriptionAdapter(std::shared_ptr<D> delegate, util::Context context)
        : core_(std::move(delegate), std::move(context)) {}

    void onSubscribeError(std::int32_t, std::uint32_t code, std::string reason,
                          std::string message) final {
        core_.fail(delegate::Error(code, std::move(reason), std::move(message)));
    }

protected:
    AdapterCore<D> core_;
};

#define VTR_SUBSCRIPTION_ADAPTER(NAME, D, EVENT, PARAMETERS, ...)      \
    class NAME final : public SubscriptionAdapter<D> {                 \
    public:                                                            \
        using SubscriptionAdapter<D>::SubscriptionAdapter;             \
        void EVENT PARAMETERS override { core_.succeed(__VA_ARGS__); } \
    };

VTR_SUBSCRIPTION_ADAPTER(GetSubscriptionsAdapter, delegate::GetSubscriptionsDelegate,
                         onListMySubscriptions, (std::shared_ptr<VTN::QueryResult> result),
                         QueryResult(std::move(result)))
VTR_SUBSCRIPTION_ADAPTER(SubscribeItemsAdapter, delegate::SubscribeDelegate, onItemSubscribed,
                         (std::vector<std::shared_ptr<VTN::Item>> items),
                         handlesOf<Item>(std::move(items)))

#undef VTR_SUBSCRIPTION_ADAPTER

}  // namespace vtr::detail
