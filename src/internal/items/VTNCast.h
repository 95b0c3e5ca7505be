#pragma once

#include <memory>

namespace VTN {

class Container;
class ContainerInternal;
class Item;
class ItemInternal;
class Object;
class ObjectInternal;

// Downcasts from the item interfaces to the internal classes, sharing ownership with the
// argument. Empty when the argument is empty or not of the target class.
class VTNCast {
public:
    static std::shared_ptr<ObjectInternal> castObjectInternal(
        const std::shared_ptr<Object>& object);
    static std::shared_ptr<ContainerInternal> castContainerInternal(
        const std::shared_ptr<Container>& container);
    static std::shared_ptr<ItemInternal> castItemInternal(const std::shared_ptr<Item>& item);
    static std::shared_ptr<ItemInternal> castItemInternal(
        const std::shared_ptr<Container>& container);
    static std::shared_ptr<ItemInternal> castItemInternal(const std::shared_ptr<Object>& object);
};

}  // namespace VTN
