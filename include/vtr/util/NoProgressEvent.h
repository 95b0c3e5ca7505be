#pragma once

namespace vtr::util {

// The progress event of every operation that reports no progress.
struct NoProgressEvent {};

}  // namespace vtr::util
