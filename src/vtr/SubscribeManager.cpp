#include "vtr/SubscribeManager.h"

#include "internal/SubscribeManager.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

class SubscribeManager::Impl {
public:
    explicit Impl(VTN::SubscribeManager& manager) : manager(manager) {}

    VTN::SubscribeManager& manager;
};

SubscribeManager::SubscribeManager(VTN::SubscribeManager& manager) : pImpl(std::make_shared<Impl>(manager)) {}

SubscribeManager::SubscribeManager(DefaultCtor) {}

SubscribeManager::operator bool() const { return static_cast<bool>(pImpl); }

VTN::SubscribeManager& SubscribeManager::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(pImpl), "vtr::SubscribeManager", "*this");
    return pImpl->manager;
}

}  // namespace vtr
