#pragma once

#include <cstdint>
#include <utility>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Object.h"

namespace vtr::delegate {

// One progress report of a transfer, as the synchronous transfer forms hand it to the
// caller's progress function: the object and the bytes moved so far of the total.
struct VTR_EXPORT ChunkTransferred {
    ChunkTransferred() = default;
    explicit ChunkTransferred(DefaultCtor) {}
    ChunkTransferred(Object&& object, std::uint64_t transferred, std::uint64_t total)
        : object(std::move(object)), transferred(transferred), total(total) {}

    Object object{DefaultCtor{}};
    std::uint64_t transferred = 0;
    std::uint64_t total = 0;
};

}  // namespace vtr::delegate
