#pragma once

#include "vtr/delegate/ChunkTransferred.h"
#include "vtr/delegate/TransferDelegates.h"
#include "vtr/detail/WaitingDelegate.h"

namespace vtr::delegate {

// The waiting delegate of every synchronous upload (a container's, an object's stream):
// keeps the object or the error for the waiting caller and queues progress for its progress
// function, which then runs on the caller's thread. Without a progress function nothing is
// queued.
using UploadSyncDelegate = detail::WaitingDelegate<UploadDelegate, ChunkTransferred>;

}  // namespace vtr::delegate
