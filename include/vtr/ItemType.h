#pragma once

#include <cstdint>
#include <ostream>

#include "vtr/Export.h"

namespace vtr {

// What kind of thing an item is: a bit set with the same values in every layer. A set may
// combine kinds (Object | Container, what a query lists by default).
enum class ItemType : std::int32_t {
    Unapplicable = 1,
    Unknown = 2,
    Object = 4,
    Container = 8,
    Tag = 16,
    Group = 32,
};

VTR_EXPORT ItemType operator|(ItemType a, ItemType b);

// Writes the kinds by name: "Object", "(Object|Container)", "?(0)" for no known kind.
VTR_EXPORT std::ostream& operator<<(std::ostream& out, ItemType type);

}  // namespace vtr
