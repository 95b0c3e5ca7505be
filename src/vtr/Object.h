#pragma once

#include <memory>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Item.h"

namespace VTN {
class Object;
}  // namespace VTN

namespace vtr {

// A stored object (document). Reads go to the internal object through vtr::Item. A value
// handle with the rules of vtr::Item.
class VTR_EXPORT Object : public Item {
public:
    class Impl;

    // The empty handle.
    explicit Object(DefaultCtor);
    // Over an internal object (moved in). An empty pointer gives a handle that has an
    // implementation but is false.
    explicit Object(std::shared_ptr<VTN::Object> object);

    Impl& getImpl() const;
    VTN::Object& getVtnPeer() const;
};

}  // namespace vtr
