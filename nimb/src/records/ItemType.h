#pragma once

#include <cstdint>

namespace NIMB {

// Item type codes. They form a bit set (filters combine them) and the same values are used in
// every layer, so they are plain 32-bit constants rather than a scoped enumeration.
namespace ItemType {
inline constexpr std::int32_t Unapplicable = 1;
inline constexpr std::int32_t Unknown = 2;
inline constexpr std::int32_t Object = 4;
inline constexpr std::int32_t Container = 8;
inline constexpr std::int32_t Tag = 16;
inline constexpr std::int32_t Group = 32;

// The names the web-service layer uses for the same bits.
inline constexpr std::int32_t Document = Object;
inline constexpr std::int32_t Folder = Container;
}  // namespace ItemType

}  // namespace NIMB
