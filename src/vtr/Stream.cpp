/*
 * Converts a stream's id and size between the public and internal Stream types.
 */
#include "vtr/Stream.h"

#include "internal/model/Stream.h"

namespace vtr {

Stream::Stream(const VTN::Stream& stream) : streamId(stream.streamId), size(stream.size) {}

Stream::operator VTN::Stream() const { return VTN::Stream(streamId, size); }

}  // namespace vtr
