/*
 * Combines item types as bit sets through their 32-bit values and prints them through
 * VTN::ItemTypePrinter.
 */
#include "vtr/ItemType.h"

#include "vtr/VTN_ostream.h"

namespace vtr {

ItemType operator|(ItemType a, ItemType b) {
    return static_cast<ItemType>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}

std::ostream& operator<<(std::ostream& out, ItemType type) {
    return out << VTN::ItemTypePrinter(static_cast<int>(type));
}

}  // namespace vtr
