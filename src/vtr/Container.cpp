#include "vtr/Container.h"

#include <utility>

#include "internal/Container.h"
#include "internal/Vantrel.h"
#include "vtr/ContainerImpl.h"

namespace vtr {

Container::Impl::~Impl() = default;

std::shared_ptr<VTN::Container> Container::Impl::getVtnContainerPeerPtr() const {
    return VTN::Vantrel::castContainer(peerPtr());
}

Container::Container(DefaultCtor) : Item(DefaultCtor{}) {}

Container::Container(std::shared_ptr<VTN::Container> container)
    : Item(std::static_pointer_cast<Item::Impl>(
          std::make_shared<Impl>(std::shared_ptr<VTN::Item>(std::move(container))))) {}

Container::Impl& Container::getImpl() const { return castImpl<Impl>(); }

std::shared_ptr<VTN::Container> Container::getVtnPeerPtr() const {
    return getImpl().getVtnContainerPeerPtr();
}

}  // namespace vtr
