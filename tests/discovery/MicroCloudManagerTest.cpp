/*
 * Checks which address MicroCloudManager::discover() finds and which questions it sends on the
 * way. Each case sets up a private network, with an MdnsResponder that follows a list of rules or
 * with none, calls discover() and compares the result, the address and the queries the responder
 * saw. Discovery goes from the service's PTR record to the instance's SRV record and from there to
 * the host's addresses; a step whose record already came with an earlier answer is not asked for.
 */
#include "discovery/MicroCloudManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/FreshProcess.h"
#include "support/DnsMessageWriter.h"
#include "support/MdnsResponder.h"
#include "support/PrivateNetwork.h"

namespace {

using vt::testing::DnsMessageWriter;
using vt::testing::MdnsResponder;
using vt::testing::PrivateLinks;
using vt::testing::runInPrivateNetwork;
using Record = MdnsResponder::Record;
using Rule = MdnsResponder::Rule;
using Question = MdnsResponder::Question;

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypePtr = 12;
constexpr std::uint16_t kTypeAaaa = 28;
constexpr std::uint16_t kTypeSrv = 33;
// Every question asks for a unicast answer.
constexpr std::uint16_t kAskedClass = 0x8001;

const std::string kNodeService = "_vantrel._tcp.local.";
const std::string kNode1 = "node1._vantrel._tcp.local.";
const std::string kNode2 = "node2._vantrel._tcp.local.";
const std::string kHost1 = "host1.local.";
const std::string kHost2 = "host2.local.";

Record pointerTo(const std::string& instance) {
    return {kNodeService, kTypePtr, DnsMessageWriter::nameData(instance)};
}
Record service(const std::string& instance, const std::string& host) {
    return {instance, kTypeSrv, DnsMessageWriter::srv(0, 0, 443, host)};
}
Record ipv4(const std::string& host, const std::string& address) {
    return {host, kTypeA, DnsMessageWriter::ipv4(address)};
}
Record ipv6(const std::string& host, const std::string& address) {
    return {host, kTypeAaaa, DnsMessageWriter::ipv6(address)};
}

const std::vector<Question> kAskPointer = {{kTypePtr, kNodeService, kAskedClass}};
const std::vector<Question> kAskService = {{kTypeSrv, kNode1, kAskedClass}};
// One query with two questions: both address types are asked for together.
const std::vector<Question> kAskAddresses = {{kTypeA, kHost1, kAskedClass},
                                             {kTypeAaaa, kHost1, kAskedClass}};

struct Case {
    const char* name;
    PrivateLinks links;
    // Without a responder nobody records the queries, so the test leaves that list unchecked.
    bool responder;
    // A rule holds the type and name it answers, then the answer records, then the additional
    // ones.
    std::vector<Rule> rules;
    bool found;
    // Empty where nothing is found: discover() has to clear what the caller's string held.
    std::string address;
    // One inner list per query, in the order in which they are expected.
    std::vector<std::vector<Question>> queries;
};

// Cases show by name in test listings.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// With the pointer alone in the first answer, the SRV record and then the addresses are asked for,
// three queries in all. When the SRV record comes along as an additional, the second query falls
// away. When a usable address does too, one query is enough.
std::vector<Case> cases() {
    return {
        {"OnlyLoopback", PrivateLinks::loopbackOnly, false, {}, false, "", {}},
        {"NoResponder", PrivateLinks::vethPair, false, {}, false, "", {}},
        {"EverythingInTheFirstAnswer",
         PrivateLinks::vethPair,
         true,
         {{kTypePtr,
           kNodeService,
           {pointerTo(kNode1)},
           {service(kNode1, kHost1), ipv4(kHost1, "192.0.2.10")}}},
         true,
         "192.0.2.10",
         {kAskPointer}},
        {"PointerOnlyTakesThreeQueries",
         PrivateLinks::vethPair,
         true,
         {{kTypePtr, kNodeService, {pointerTo(kNode1)}, {}},
          {kTypeSrv, kNode1, {service(kNode1, kHost1)}, {}},
          {kTypeA, kHost1, {ipv4(kHost1, "192.0.2.10")}, {}},
          {kTypeAaaa, kHost1, {ipv6(kHost1, "2001:db8::10")}, {}}},
         true,
         "192.0.2.10",
         {kAskPointer, kAskService, kAskAddresses}},
        {"OnlyAnIpv6Address",
         PrivateLinks::vethPair,
         true,
         {{kTypePtr, kNodeService, {pointerTo(kNode1)}, {service(kNode1, kHost1)}},
          {kTypeAaaa, kHost1, {ipv6(kHost1, "2001:db8::10")}, {}}},
         true,
         "2001:db8::10",
         {kAskPointer, kAskAddresses}},
        {"BothAddressesPreferIpv4",
         PrivateLinks::vethPair,
         true,
         {{kTypePtr,
           kNodeService,
           {pointerTo(kNode1)},
           {service(kNode1, kHost1), ipv6(kHost1, "2001:db8::10"), ipv4(kHost1, "192.0.2.10")}}},
         true,
         "192.0.2.10",
         {kAskPointer}},
        {"MalformedIpv4AddressFallsBackToIpv6",
         PrivateLinks::vethPair,
         true,
         {{kTypePtr,
           kNodeService,
           {pointerTo(kNode1)},
           {service(kNode1, kHost1),
            {kHost1, kTypeA, {192, 0, 2, 10, 0, 0}},
            ipv6(kHost1, "2001:db8::10")}}},
         true,
         "2001:db8::10",
         {kAskPointer}},
        {"AllZeroIpv4AddressIsNoFind",
         PrivateLinks::vethPair,
         true,
         {{kTypePtr, kNodeService, {pointerTo(kNode1)}, {service(kNode1, kHost1), ipv4(kHost1, "0.0.0.0")}},
          {kTypeA, kHost1, {ipv4(kHost1, "0.0.0.0")}, {}}},
         false,
         "",
         {kAskPointer, kAskAddresses}},
        {"TwoNodesTheFirstPointerDecides",
         PrivateLinks::vethPair,
         true,
         {{kTypePtr,
           kNodeService,
           {pointerTo(kNode1), pointerTo(kNode2)},
           {service(kNode2, kHost2), ipv4(kHost2, "192.0.2.20"), service(kNode1, kHost1),
            ipv4(kHost1, "192.0.2.10")}}},
         true,
         "192.0.2.10",
         {kAskPointer}},
        {"UnreadableInstanceName",
         PrivateLinks::vethPair,
         true,
         {{kTypePtr, kNodeService, {{kNodeService, kTypePtr, {0x80, 'x', 0}}}, {}}},
         false,
         "",
         {kAskPointer}},
        {"UnreadableHostName",
         PrivateLinks::vethPair,
         true,
         {{kTypePtr,
           kNodeService,
           {pointerTo(kNode1)},
           {{kNode1, kTypeSrv, {0, 0, 0, 0, 1, 187, 0x80, 'x', 0}}, ipv4("", "192.0.2.10")}}},
         false,
         "",
         {kAskPointer}},
    };
}

class DiscoverTest : public ::testing::TestWithParam<Case> {};

TEST_P(DiscoverTest, FindsTheNodeOfTheFirstAnswer) {
    if (vt::testing::rerunInFreshProcess()) return;
    const Case& c = GetParam();
    runInPrivateNetwork(c.links, [&c] {
        // Declared outside the if, so that it can answer during discover() and still be asked for
        // its queries afterwards.
        std::unique_ptr<MdnsResponder> responder;
        if (c.responder) responder = std::make_unique<MdnsResponder>(c.rules);

        // Not empty to begin with, so that a failed discovery that left the string alone would
        // fail the test.
        std::string address = "left over";
        EXPECT_EQ(VTN::MicroCloudManager::discover(address), c.found);
        EXPECT_EQ(address, c.address);
        if (responder) {
            EXPECT_EQ(responder->queries(), c.queries);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Nodes, DiscoverTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
