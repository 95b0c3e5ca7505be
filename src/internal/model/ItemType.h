#pragma once

#include <cstdint>

namespace VTN {

// The item-type bits every layer shares. 0 is what a bare item answers: no type at all.
enum class ItemType : std::int32_t {
    Unapplicable = 1,
    Unknown = 2,
    Object = 4,
    Container = 8,
    Tag = 16,
    Group = 32,
};

}  // namespace VTN
