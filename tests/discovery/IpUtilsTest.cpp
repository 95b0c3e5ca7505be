/*
 * Checks how socket addresses are turned into text and which addresses are gathered as usable. The
 * first test formats fixed addresses; the second gathers them inside private networks of a chosen
 * kind. Small helpers build addresses from text and turn gathered ones back into text for
 * comparing.
 */
#include "discovery/IpUtils.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/FreshProcess.h"
#include "support/PrivateNetwork.h"

namespace {

using vt::testing::PrivateLinks;
using vt::testing::runInPrivateNetwork;
using VTN::mdns::IpAddresses;
using VTN::mdns::IpUtils;

sockaddr_in v4(const char* text, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Stored in network byte order, so the 5353 expected below also shows that the port is
    // converted back.
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

sockaddr_in6 v6(const char* text, std::uint16_t port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    ::inet_pton(AF_INET6, text, &address.sin6_addr);
    return address;
}

TEST(IpUtilsTest, NumericText) {
    const sockaddr_in ipv4 = v4("192.0.2.7", 5353);
    const sockaddr_in6 ipv6 = v6("2001:db8::7", 5353);
    EXPECT_EQ(IpUtils::to_string(&ipv4, false), "192.0.2.7");
    EXPECT_EQ(IpUtils::to_string(&ipv4, true), "192.0.2.7:5353");
    EXPECT_EQ(IpUtils::to_string(&ipv6, false), "2001:db8::7");
    // The brackets keep the port's colon apart from those of the address.
    EXPECT_EQ(IpUtils::to_string(&ipv6, true), "[2001:db8::7]:5353");

    sockaddr_in noFamily = ipv4;
    noFamily.sin_family = AF_UNSPEC;
    sockaddr_in6 noFamily6 = ipv6;
    noFamily6.sin6_family = AF_UNSPEC;
    // Address and port are still filled in, so only the missing family can make the text empty.
    EXPECT_EQ(IpUtils::to_string(&noFamily, true), "");
    EXPECT_EQ(IpUtils::to_string(&noFamily6, true), "");
    EXPECT_EQ(IpUtils::to_string(static_cast<const sockaddr_in*>(nullptr), false), "");
}

std::vector<std::string> texts(const IpAddresses& addresses) {
    std::vector<std::string> out;
    for (const sockaddr_in& address : addresses.ipv4)
        out.push_back(IpUtils::to_string(&address, false));
    for (const sockaddr_in6& address : addresses.ipv6)
        out.push_back(IpUtils::to_string(&address, false));
    // Sorting makes the result independent of the order of gathering. Expected lists must be
    // sorted as text too, where "192" comes before "2001".
    std::sort(out.begin(), out.end());
    return out;
}

TEST(IpUtilsTest, UsableAddressesLeaveOutLoopbackLinkLocalAndPointToPoint) {
    if (vt::testing::rerunInFreshProcess()) return;
    const struct {
        PrivateLinks links;
        std::vector<std::string> expected;
    } cases[] = {
        {PrivateLinks::loopbackOnly, {}},
        {PrivateLinks::pointToPoint, {}},
        {PrivateLinks::vethPair, {"192.0.2.1", "192.0.2.2", "2001:db8::1", "2001:db8::2"}},
    };
    for (const auto& c : cases) {
        runInPrivateNetwork(c.links, [&] {
            IpAddresses addresses;
            IpUtils::get_addresses(addresses);
            // The whole list is compared, so an extra address, such as a link-local one, fails the
            // case just as a missing one does.
            EXPECT_EQ(texts(addresses), c.expected);
        });
    }
}

}  // namespace
