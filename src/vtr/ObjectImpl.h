#pragma once

#include <memory>

#include "vtr/ItemImpl.h"
#include "vtr/Object.h"

namespace vtr {

// The implementation behind an object handle; its peer is an internal object (or none). The
// object's operations are written here, each once in its asynchronous form.
class Object::Impl : public Item::Impl {
public:
    using Item::Impl::Impl;
    ~Impl() override;

    // The internal object; throws std::logic_error when there is none.
    std::shared_ptr<VTN::Object> getVtnObjectPeerPtr() const;
};

}  // namespace vtr
