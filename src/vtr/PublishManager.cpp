#include "vtr/PublishManager.h"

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

}  // namespace vtr
