#pragma once

#include <netinet/in.h>

#include <string>

#include "discovery/IpAddresses.h"

namespace VTN {
namespace mdns {

class IpUtils {
public:
    // Appends the addresses of the interfaces a multicast question can go out on: up and
    // multicast-capable, neither loopback nor point-to-point, leaving out 127.0.0.1, ::1,
    // ::ffff:127.0.0.1 and IPv6 addresses with a scope (link-local ones). An address listed
    // twice by the system is kept twice.
    static void get_addresses(IpAddresses& addresses);

    // Numeric text: "192.0.2.1" or "192.0.2.1:5353"; "2001:db8::1" or "[2001:db8::1]:5353".
    // Empty when the address cannot be converted.
    static std::string to_string(const sockaddr_in* address, bool with_port);
    static std::string to_string(const sockaddr_in6* address, bool with_port);
};

}  // namespace mdns
}  // namespace VTN
