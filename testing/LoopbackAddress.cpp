#include <unistd.h>

#include <stdexcept>
#include <string>

#include "LocalService.h"

namespace vt::testing {

std::string uniqueLoopbackAddress(unsigned index) {
    if (index > 2) {
        throw std::invalid_argument("uniqueLoopbackAddress: index must be 0, 1 or 2");
    }
    // Linux pids stay below 2^22; their 22 bits fill the last three octets, so two live
    // processes never share an address. The second octet starts at 64 to keep clear of
    // 127.0.0.1 and its neighbours, which other software on the machine may use.
    const auto pid = static_cast<unsigned long>(::getpid());
    const unsigned long second = 64 * (index + 1) + ((pid >> 16) & 63);
    return "127." + std::to_string(second) + "." + std::to_string((pid >> 8) & 255) + "." +
           std::to_string(pid & 255);
}

}  // namespace vt::testing
