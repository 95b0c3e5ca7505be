/*
 * Stores the given id and byte count as they come, unchecked.
 */
#include "internal/model/Stream.h"

namespace VTN {

Stream::Stream(std::uint64_t id, std::uint64_t bytes) : streamId(id), size(bytes) {}

}  // namespace VTN
