/*
 * Wraps one internal subscription in a value handle and forwards each getter to it. The calls go
 * through getVtnPeer(), so the check for an empty handle sits in one place and runs before the
 * internal object is touched.
 */
#include "vtr/Subscribe.h"

#include <utility>

#include "internal/model/Subscribe.h"
#include "vtr/detail/PeerHandle.h"

namespace vtr {

// Holds the subscription through a shared pointer, so the handle keeps it alive, unlike the
// manager handles, which hold a raw pointer.
class Subscribe::Impl : public detail::PeerImpl<std::shared_ptr<VTN::Subscribe>> {
public:
    using PeerImpl::PeerImpl;
};

Subscribe::Subscribe(std::shared_ptr<VTN::Subscribe> subscription)
    : pImpl(std::make_shared<Impl>(std::move(subscription))) {}

Subscribe::Subscribe(DefaultCtor) {}

Subscribe::operator bool() const { return detail::holdsPeer(pImpl); }

VTN::Subscribe& Subscribe::getVtnPeer() const {
    return detail::requirePeer(pImpl, "vtr::Subscribe");
}

std::uint64_t Subscribe::getDate() const { return getVtnPeer().getDate(); }
std::string Subscribe::getTitle() const { return getVtnPeer().getTitle(); }
std::string Subscribe::getDescription() const { return getVtnPeer().getDescription(); }
std::string Subscribe::getPassword() const { return getVtnPeer().getPassword(); }

// The cast carries the number over unchanged, so PublishAccess must number its values as the
// internal side does; getPrivacy() relies on the same for PublishVisibility.
PublishAccess Subscribe::getSecurity() const {
    return static_cast<PublishAccess>(getVtnPeer().getSecurity());
}

PublishVisibility Subscribe::getPrivacy() const {
    return static_cast<PublishVisibility>(getVtnPeer().getPrivacy());
}

std::uint64_t Subscribe::getSubscribeId() const { return getVtnPeer().getSubscribeId(); }
PublishId Subscribe::getPublishId() const { return getVtnPeer().getPublishId(); }
UserId Subscribe::getOwner() const { return getVtnPeer().getOwner(); }
void Subscribe::unSubscribe() { getVtnPeer().unsubscribe(); }

}  // namespace vtr
