/*
 * Supplies the real clock and wait behind a query's collection window.
 */
#include "discovery/QueryTiming.h"

namespace VTN {
namespace mdns {

std::chrono::milliseconds QueryTiming::now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

int QueryTiming::poll(pollfd* descriptors, nfds_t count, int timeout_ms) {
    // Without the leading :: this would call itself.
    return ::poll(descriptors, count, timeout_ms);
}

}  // namespace mdns
}  // namespace VTN
