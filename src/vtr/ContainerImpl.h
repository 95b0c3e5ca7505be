#pragma once

#include <memory>

#include "vtr/Container.h"
#include "vtr/ItemImpl.h"

namespace vtr {

// The implementation behind a container handle; its peer is an internal container (or none).
// The container's operations are written here, each once in its asynchronous form.
class Container::Impl : public Item::Impl {
public:
    using Item::Impl::Impl;
    ~Impl() override;

    // The internal container; throws std::logic_error when there is none.
    std::shared_ptr<VTN::Container> getVtnContainerPeerPtr() const;
};

}  // namespace vtr
