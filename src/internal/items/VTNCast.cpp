/*
 * Turns interface pointers into internal class pointers by checking the object's runtime type; the
 * includes supply the complete class definitions these casts need, which the header only
 * forward-declares.
 */
#include "internal/items/VTNCast.h"

#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"

namespace VTN {

std::shared_ptr<ObjectInternal> VTNCast::castObjectInternal(const std::shared_ptr<Object>& object) {
    // A static cast would not compile here, because ObjectInternal inherits Object virtually.
    return std::dynamic_pointer_cast<ObjectInternal>(object);
}

std::shared_ptr<ContainerInternal> VTNCast::castContainerInternal(
    const std::shared_ptr<Container>& container) {
    return std::dynamic_pointer_cast<ContainerInternal>(container);
}

std::shared_ptr<ItemInternal> VTNCast::castItemInternal(const std::shared_ptr<Item>& item) {
    return std::dynamic_pointer_cast<ItemInternal>(item);
}

std::shared_ptr<ItemInternal> VTNCast::castItemInternal(
    const std::shared_ptr<Container>& container) {
    return std::dynamic_pointer_cast<ItemInternal>(container);
}

std::shared_ptr<ItemInternal> VTNCast::castItemInternal(const std::shared_ptr<Object>& object) {
    return std::dynamic_pointer_cast<ItemInternal>(object);
}

}  // namespace VTN
