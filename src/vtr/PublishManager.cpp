#include "vtr/PublishManager.h"

#include <memory>

#include "internal/Item.h"
#include "internal/PublishManager.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

class PublishManager::Impl {
public:
    explicit Impl(VTN::PublishManager& manager) : manager(manager) {}

    VTN::PublishManager& manager;
};

PublishManager::PublishManager(VTN::PublishManager& manager) : pImpl(std::make_shared<Impl>(manager)) {}

PublishManager::PublishManager(DefaultCtor) {}

PublishManager::operator bool() const { return static_cast<bool>(pImpl); }

VTN::PublishManager& PublishManager::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(pImpl), "vtr::PublishManager", "*this");
    return pImpl->manager;
}

std::vector<Item> PublishManager::getPublished() const {
    std::vector<std::shared_ptr<VTN::Item>> items = getVtnPeer().getPublished();
    std::vector<Item> published;
    published.reserve(items.size());
    for (auto& item : items) published.emplace_back(std::move(item));
    return published;
}

}  // namespace vtr
