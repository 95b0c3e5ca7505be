#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace VTN {
namespace mdns {

// The record types the client keeps; every other type read from the wire is dropped.
// `none` is the type of a zeroed record.
enum class mdns_record_type : std::uint16_t {
    none = 0,
    a = 1,
    ptr = 12,
    aaaa = 28,
    srv = 33,
};

// The section of a message a record came from.
enum class mdns_entry_type : int {
    answer = 1,
    authority = 2,
    additional = 3,
};

// Characters that somebody else owns (a response's name store, a caller's text). Plain data,
// like every type here, so that a record can be zeroed as a whole.
struct mdns_string_t {
    const char* str;
    std::size_t length;
};

// One question. The name is not owned: the caller keeps it alive for the query.
struct mdns_query_t {
    mdns_record_type type = mdns_record_type::none;
    const char* name = nullptr;
    std::size_t length = 0;
};

struct mdns_record_srv_t {
    std::uint16_t priority;
    std::uint16_t weight;
    std::uint16_t port;
    mdns_string_t name;
};

// One kept record. Names point into the store of the response that holds the record, so a
// copy is good only while that response lives. Addresses are in network form with port 0.
struct mdns_record_t {
    mdns_string_t name;
    mdns_record_type type;
    union {
        mdns_string_t ptr;
        mdns_record_srv_t srv;
        sockaddr_in a;
        sockaddr_in6 aaaa;
    } data;
    std::uint16_t rclass;
    std::uint32_t ttl;
};

// What the message reader hands each record to; a non-zero return stops the reading.
// `data`/`size` is the whole datagram; the offsets and lengths locate the record's name and
// data inside it and are already checked against `size`.
using mdns_record_callback_fn = int (*)(int sock, const sockaddr* from, std::size_t addrlen,
                                        mdns_entry_type entry, std::uint16_t query_id,
                                        std::uint16_t rtype, std::uint16_t rclass,
                                        std::uint32_t ttl, const void* data, std::size_t size,
                                        std::size_t name_offset, std::size_t name_length,
                                        std::size_t record_offset, std::size_t record_length,
                                        void* user_data);

}  // namespace mdns
}  // namespace VTN
