#pragma once

#include <netinet/in.h>

#include <vector>

namespace VTN {
namespace mdns {

// One entry per usable interface address, in the order the system lists them.
struct IpAddresses {
    std::vector<sockaddr_in> ipv4;
    std::vector<sockaddr_in6> ipv6;
};

}  // namespace mdns
}  // namespace VTN
