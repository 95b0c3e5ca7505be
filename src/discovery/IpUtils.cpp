/*
 * Finds the local addresses a multicast question can go out on and turns socket addresses into
 * numeric text. The listing walks the system's interface list once, copies the entries that pass
 * its filters and frees the list. Both text forms share one helper and differ in how they join
 * host and port.
 */
#include "discovery/IpUtils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace VTN {
namespace mdns {
namespace {

bool isLoopbackV6(const in6_addr& address) {
    static const unsigned char mappedLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0xff, 0xff, 127, 0, 0, 1};
    return IN6_IS_ADDR_LOOPBACK(&address) ||
           std::memcmp(address.s6_addr, mappedLoopback, sizeof mappedLoopback) == 0;
}

// The numeric host and service of `address`; false when the system cannot convert it.
bool numeric(const sockaddr* address, socklen_t length, std::string& host, std::string& service) {
    char hostText[NI_MAXHOST];
    char serviceText[NI_MAXSERV];
    // The numeric flags keep getnameinfo from looking up names, which could block on the network.
    if (::getnameinfo(address, length, hostText, sizeof hostText, serviceText, sizeof serviceText,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return false;
    }
    host = hostText;
    service = serviceText;
    return true;
}

}  // namespace

void IpUtils::get_addresses(IpAddresses& addresses) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface may be listed without an address, so this test must come before sa_family
        // is read.
        if (entry->ifa_addr == nullptr) continue;
        const unsigned flags = entry->ifa_flags;
        if ((flags & IFF_UP) == 0 || (flags & IFF_MULTICAST) == 0) continue;
        if ((flags & IFF_LOOPBACK) != 0 || (flags & IFF_POINTOPOINT) != 0) continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            sockaddr_in address;
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            if (address.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) continue;
            addresses.ipv4.push_back(address);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            sockaddr_in6 address;
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            // A nonzero scope id marks an address that is valid on one link only.
            if (address.sin6_scope_id != 0 || isLoopbackV6(address.sin6_addr)) continue;
            addresses.ipv6.push_back(address);
        }
    }
    ::freeifaddrs(list);
}

std::string IpUtils::to_string(const sockaddr_in* address, bool with_port) {
    std::string host;
    std::string service;
    if (address == nullptr ||
        !numeric(reinterpret_cast<const sockaddr*>(address), sizeof *address, host, service)) {
        return {};
    }
    return with_port ? host + ":" + service : host;
}

std::string IpUtils::to_string(const sockaddr_in6* address, bool with_port) {
    std::string host;
    std::string service;
    if (address == nullptr ||
        !numeric(reinterpret_cast<const sockaddr*>(address), sizeof *address, host, service)) {
        return {};
    }
    // The brackets part the port from the address's own colons; without a port there is nothing to
    // part.
    return with_port ? "[" + host + "]:" + service : host;
}

}  // namespace mdns
}  // namespace VTN
