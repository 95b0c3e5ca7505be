/*
 * Finds a node's address by following DNS service discovery records: PTR to an instance name, SRV
 * to a host name, then A or AAAA to an address. One response gathers the records of all steps, and
 * after the first query each step looks there before asking the network, which can save whole
 * windows. A step that yields no name or address ends the search with false.
 */
#include "discovery/MicroCloudManager.h"

#include <netinet/in.h>

#include <vector>

#include "discovery/IpUtils.h"
#include "discovery/MdnsClient.h"

namespace VTN {
namespace {

using mdns::mdns_query_t;
using mdns::mdns_record_t;
using mdns::mdns_record_type;

// The question borrows the characters of name, so that string has to outlive the query.
mdns_query_t question(mdns_record_type type, const std::string& name) {
    return mdns_query_t{type, name.data(), name.size()};
}

std::string text(const mdns::mdns_string_t& value) {
    return value.str == nullptr ? std::string() : std::string(value.str, value.length);
}

// A record of `type` for `name` whose address could be read and is not all zeros.
bool usableAddress(const mdns::QueryResponse& response, mdns_record_type type,
                   const std::string& name, mdns_record_t& record) {
    if (!response.get_record(type, name, record)) return false;
    if (type == mdns_record_type::a) return record.data.a.sin_addr.s_addr != 0;
    return !IN6_IS_ADDR_UNSPECIFIED(&record.data.aaaa.sin6_addr);
}

}  // namespace

// The final dot is needed: read_name puts one after each label, and get_record compares byte for
// byte.
const char* const MicroCloudManager::service_type = "_vantrel._tcp.local.";

bool MicroCloudManager::discover(std::string& address) {
    address.clear();
    mdns::MdnsClient client;
    client.initialize();
    // Shared by every step, so that records an earlier answer brought along are found later.
    mdns::QueryResponse response;

    const std::string service = service_type;
    client.query(response, {question(mdns_record_type::ptr, service)});
    mdns_record_t pointer;
    if (!response.get_record(mdns_record_type::ptr, service, pointer)) return false;
    // An instance name that could not be read names nothing to follow.
    const std::string instance = text(pointer.data.ptr);
    if (instance.empty()) return false;

    mdns_record_t service_record;
    if (!response.get_record(mdns_record_type::srv, instance, service_record)) {
        client.query(response, {question(mdns_record_type::srv, instance)});
        if (!response.get_record(mdns_record_type::srv, instance, service_record)) return false;
    }
    const std::string host = text(service_record.data.srv.name);
    if (host.empty()) return false;

    mdns_record_t v4;
    mdns_record_t v6;
    bool haveV4 = usableAddress(response, mdns_record_type::a, host, v4);
    bool haveV6 = usableAddress(response, mdns_record_type::aaaa, host, v6);
    // One usable family is enough. If an AAAA record came along without an A record, no further
    // query is sent and the IPv6 address is the result.
    if (!haveV4 && !haveV6) {
        // Both types go into one query so that they share a window.
        client.query(response, {question(mdns_record_type::a, host),
                                question(mdns_record_type::aaaa, host)});
        haveV4 = usableAddress(response, mdns_record_type::a, host, v4);
        haveV6 = usableAddress(response, mdns_record_type::aaaa, host, v6);
    }
    if (haveV4) {
        address = mdns::IpUtils::to_string(&v4.data.a, false);
    } else if (haveV6) {
        address = mdns::IpUtils::to_string(&v6.data.aaaa, false);
    }
    return !address.empty();
}

}  // namespace VTN
