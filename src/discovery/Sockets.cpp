/*
 * Closes the owned descriptors on destruction, in the order they were added.
 */
#include "discovery/Sockets.h"

#include <unistd.h>

namespace VTN {
namespace mdns {

Sockets::~Sockets() {
    for (int descriptor : descriptors_) {
        ::close(descriptor);
    }
}

}  // namespace mdns
}  // namespace VTN
