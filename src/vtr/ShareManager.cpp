#include "vtr/ShareManager.h"

#include "internal/ShareManager.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

class ShareManager::Impl {
public:
    explicit Impl(VTN::ShareManager& manager) : manager(manager) {}

    VTN::ShareManager& manager;
};

ShareManager::ShareManager(VTN::ShareManager& manager) : pImpl(std::make_shared<Impl>(manager)) {}

ShareManager::ShareManager(DefaultCtor) {}

ShareManager::operator bool() const { return static_cast<bool>(pImpl); }

VTN::ShareManager& ShareManager::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(pImpl), "vtr::ShareManager", "*this");
    return pImpl->manager;
}

}  // namespace vtr
