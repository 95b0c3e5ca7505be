#include "vtr/GroupManager.h"

#include "internal/GroupManager.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

class GroupManager::Impl {
public:
    explicit Impl(VTN::GroupManager& manager) : manager(manager) {}

    VTN::GroupManager& manager;
};

GroupManager::GroupManager(VTN::GroupManager& manager) : pImpl(std::make_shared<Impl>(manager)) {}

GroupManager::GroupManager(DefaultCtor) {}

GroupManager::operator bool() const { return static_cast<bool>(pImpl); }

VTN::GroupManager& GroupManager::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(pImpl), "vtr::GroupManager", "*this");
    return pImpl->manager;
}

}  // namespace vtr
