/*
 * Gives callers a value handle over one internal publication. Copies share a single Impl, so a
 * setter called through one copy acts on the same internal object as the others. Setters and
 * getters first go through getVtnPeer(), whose check names vtr::Publish when it refuses, and then
 * forward; nothing is cached here.
 */
#include "vtr/Publish.h"

#include <utility>

#include "internal/model/Publish.h"
#include "vtr/detail/PeerHandle.h"

namespace vtr {

class Publish::Impl : public detail::PeerImpl<std::shared_ptr<VTN::Publish>> {
public:
    using PeerImpl::PeerImpl;
};

Publish::Publish(std::shared_ptr<VTN::Publish> publication)
    : pImpl(std::make_shared<Impl>(std::move(publication))) {}

// Leaves pImpl null, a state that operator bool and getVtnPeer() have to cope with.
Publish::Publish(DefaultCtor) {}

Publish::operator bool() const { return detail::holdsPeer(pImpl); }

VTN::Publish& Publish::getVtnPeer() const { return detail::requirePeer(pImpl, "vtr::Publish"); }

void Publish::setTitle(const std::string& title) { getVtnPeer().setTitle(title); }

void Publish::setPrivacy(PublishVisibility privacy) {
    getVtnPeer().setPrivacy(static_cast<VTN::PublishVisibility>(privacy));
}

// The cast keeps the number, so both enums must number their values alike: PublishAccess::Update
// goes across as 2.
void Publish::setSecurity(PublishAccess security) {
    getVtnPeer().setSecurity(static_cast<VTN::PublishAccess>(security));
}

void Publish::setPassword(const std::string& password) { getVtnPeer().setPassword(password); }

void Publish::setDescription(const std::string& description) {
    getVtnPeer().setDescription(description);
}

std::string Publish::getTitle() const { return getVtnPeer().getTitle(); }

PublishVisibility Publish::getPrivacy() const {
    return static_cast<PublishVisibility>(getVtnPeer().getPrivacy());
}

PublishAccess Publish::getSecurity() const {
    return static_cast<PublishAccess>(getVtnPeer().getSecurity());
}

std::string Publish::getPassword() const { return getVtnPeer().getPassword(); }
std::string Publish::getDescription() const { return getVtnPeer().getDescription(); }
PublishId Publish::getPublishId() const { return getVtnPeer().getPublishId(); }

}  // namespace vtr
