#pragma once

#include <string>

namespace VTN {

// Looks for a node of the service on the local network by DNS service discovery over
// multicast DNS, on the caller's thread.
//
// Each call has its own client, sockets and response; calls from several threads do not
// interfere.
class MicroCloudManager {
public:
    static const char* const service_type;

    // Clears `address`, then follows the first PTR answer for the service type to its SRV
    // record and the A and AAAA records of the SRV target. True with the node's numeric
    // address (IPv4 preferred, IPv6 without brackets, never a port); false with `address`
    // empty. Blocks for up to three query windows.
    //
    // An unreadable or all-zero address is not a find: a malformed record would otherwise
    // point every connection at this host.
    static bool discover(std::string& address);
};

}  // namespace VTN
