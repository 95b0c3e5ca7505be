#include "vtr/Object.h"

#include <utility>

#include "internal/Object.h"
#include "internal/Vantrel.h"
#include "vtr/ObjectImpl.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

Object::Impl::~Impl() = default;

std::shared_ptr<VTN::Object> Object::Impl::getVtnObjectPeerPtr() const {
    return VTN::Vantrel::castObject(peerPtr());
}

Object::Object(DefaultCtor) : Item(DefaultCtor{}) {}

Object::Object(std::shared_ptr<VTN::Object> object)
    : Item(std::static_pointer_cast<Item::Impl>(
          std::make_shared<Impl>(std::shared_ptr<VTN::Item>(std::move(object))))) {}

Object::Impl& Object::getImpl() const { return castImpl<Impl>(); }

VTN::Object& Object::getVtnPeer() const {
    const std::shared_ptr<VTN::Object> object = getImpl().getVtnObjectPeerPtr();
    detail::requireHandle(static_cast<bool>(object), "vtr::Object", "*this");
    // The implementation holds the same object, so the reference outlives `object`.
    return *object;
}

}  // namespace vtr
