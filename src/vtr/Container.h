#pragma once

#include <memory>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Item.h"

namespace VTN {
class Container;
}  // namespace VTN

namespace vtr {

// A container (folder) of the service: the account's root, a database's top container, one a
// query returned or one just created. Reads go to the internal container through vtr::Item.
// A value handle with the rules of vtr::Item.
class VTR_EXPORT Container : public Item {
public:
    class Impl;

    // The empty handle.
    explicit Container(DefaultCtor);
    // Over an internal container (moved in). An empty pointer gives a handle that has an
    // implementation but is false.
    explicit Container(std::shared_ptr<VTN::Container> container);

    Impl& getImpl() const;
    // The internal container, shared.
    std::shared_ptr<VTN::Container> getVtnPeerPtr() const;
};

}  // namespace vtr
