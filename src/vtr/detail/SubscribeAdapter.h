#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "internal/model/SubscribeEventProtocol.h"
#include "vtr/delegate/Error.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/detail/AdapterCore.h"
#include "vtr/util/Context.h"

namespace vtr::detail {

// The adapter of the item handles' unSubscribe: the subscribe manager's reports to the
// caller's UnSubscribeDelegate.
//   onItemUnsubscribed  -> onUnSubscribeSuccess (subscription id, item id)
//   onSubscribeError    -> onUnSubscribeError, without the error's leading item kind
// Other reports are ignored. Reports once (AdapterCore).
//
// Thread safety: as AdapterCore; reports come on operation threads.
class SubscribeAdapter final : public VTN::SubscribeEventProtocol {
public:
    SubscribeAdapter(std::shared_ptr<delegate::UnSubscribeDelegate> delegate,
                     util::Context context)
        : core_(std::move(delegate), std::move(context)) {}

    void onItemUnsubscribed(std::uint64_t subscribeId, std::uint64_t itemId) override {
        core_.succeed(subscribeId, itemId);
    }
    void onSubscribeError(std::int32_t, std::uint32_t code, std::string reason,
                          std::string message) override {
        core_.fail(delegate::Error(code, std::move(reason), std::move(message)));
    }

private:
    AdapterCore<delegate::UnSubscribeDelegate> core_;
};

}  // namespace vtr::detail
