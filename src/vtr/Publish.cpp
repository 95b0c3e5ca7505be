#include "vtr/Publish.h"

#include <utility>

#include "internal/Publish.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

class Publish::Impl {
public:
    explicit Impl(std::shared_ptr<VTN::Publish> peer) : peer(std::move(peer)) {}

    const std::shared_ptr<VTN::Publish> peer;
};

Publish::Publish(std::shared_ptr<VTN::Publish> publication) : pImpl(std::make_shared<Impl>(std::move(publication))) {}

Publish::Publish(DefaultCtor) {}

Publish::operator bool() const { return pImpl && pImpl->peer; }

VTN::Publish& Publish::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(*this), "vtr::Publish", "*this");
    return *pImpl->peer;
}

}  // namespace vtr
