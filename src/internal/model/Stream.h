#pragma once

#include <cstdint>

namespace VTN {

// One stored stream of a document: the number the service gives it and its size in bytes.
class Stream {
public:
    Stream(std::uint64_t streamId, std::uint64_t size);

    std::uint64_t streamId = 0;
    std::uint64_t size = 0;
};

}  // namespace VTN
