#include "vtr/Subscribe.h"

#include <utility>

#include "internal/Subscribe.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

class Subscribe::Impl {
public:
    explicit Impl(std::shared_ptr<VTN::Subscribe> peer) : peer(std::move(peer)) {}

    const std::shared_ptr<VTN::Subscribe> peer;
};

Subscribe::Subscribe(std::shared_ptr<VTN::Subscribe> subscription) : pImpl(std::make_shared<Impl>(std::move(subscription))) {}

Subscribe::Subscribe(DefaultCtor) {}

Subscribe::operator bool() const { return pImpl && pImpl->peer; }

VTN::Subscribe& Subscribe::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(*this), "vtr::Subscribe", "*this");
    return *pImpl->peer;
}

}  // namespace vtr
