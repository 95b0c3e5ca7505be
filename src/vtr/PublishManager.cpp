/*
 * Reads the account's published items through the internal manager and gives them out as vtr::Item
 * handles. The constructor stores a reference to the manager along with the session link derived
 * from it, and copies of the handle share both. getPublished() checks the handle first and then
 * makes its internal call under that link.
 */
#include "vtr/PublishManager.h"

#include <memory>

#include "internal/model/Item.h"
#include "internal/model/PublishManager.h"
#include "vtr/detail/Preconditions.h"
#include "vtr/detail/SessionReach.h"

namespace vtr {

// The manager is reached through the session's link: once the session has ended there is
// nothing published to read.
class PublishManager::Impl {
public:
    explicit Impl(VTN::PublishManager& manager)
        : manager(manager), session(detail::sessionOf(manager)) {}

    VTN::PublishManager& manager;
    const detail::SessionLink session;
};

PublishManager::PublishManager(VTN::PublishManager& manager) : pImpl(std::make_shared<Impl>(manager)) {}

PublishManager::PublishManager(DefaultCtor) {}

PublishManager::operator bool() const { return static_cast<bool>(pImpl); }

VTN::PublishManager& PublishManager::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(pImpl), "vtr::PublishManager", "*this");
    return pImpl->manager;
}

std::vector<Item> PublishManager::getPublished() const {
    VTN::PublishManager& manager = getVtnPeer();
    std::vector<std::shared_ptr<VTN::Item>> items;
    // The callback fills items by reference, so the wrapping below relies on it having run before
    // startInSession() returns.
    detail::startInSession(pImpl->session, [&] { items = manager.getPublished(); });
    std::vector<Item> published;
    published.reserve(items.size());
    for (auto& item : items) published.emplace_back(std::move(item));
    return published;
}

}  // namespace vtr
