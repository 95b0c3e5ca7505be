#pragma once

#include <cstdint>

#include "vtr/Export.h"

namespace VTN {
class Stream;
}  // namespace VTN

namespace vtr {

// One stored stream of an object: its number on the service and its size in bytes. A plain
// value.
class VTR_EXPORT Stream {
public:
    Stream() = default;
    Stream(const VTN::Stream& stream);
    operator VTN::Stream() const;

    std::uint64_t streamId = 0;
    std::uint64_t size = 0;
};

}  // namespace vtr
