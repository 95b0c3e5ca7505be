#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/MdnsTypes.h"

namespace VTN {
namespace mdns {

// Writing questions and reading answers in the DNS message format. A received datagram is
// untrusted: every count, offset and length is checked against the bytes received before it
// is read, and nothing outside them is ever touched.
class MdnsMessage {
public:
    static constexpr std::size_t header_size = 12;
    // A decoded name is cut at this many characters.
    static constexpr std::size_t max_name_text = 256;
    // Beyond these a name is taken as malformed (a loop through labels or through pointers).
    static constexpr int max_labels = 64;
    static constexpr int max_pointers_in_a_row = 16;
    static constexpr std::uint16_t class_in = 1;
    static constexpr std::uint16_t unicast_response_bit = 0x8000;

    // Writes a query with id 0, flags 0 and the questions in order, each name as labels
    // without compression (one trailing "." of a name is ignored), class IN, with the
    // unicast-response bit when `unicast_response` holds. Returns the message length, or 0
    // when it does not fit or a name has an empty label or one over 63 bytes.
    static std::size_t write_query(void* buffer, std::size_t capacity,
                                   const std::vector<mdns_query_t>& questions,
                                   bool unicast_response);

    // Skips the header and the questions, then hands each answer, authority and additional
    // record to `callback` with its section. A record whose data runs past the end, or a
    // record or question that cannot be read, ends the datagram. Datagrams shorter than a
    // header are ignored. Returns the number of records handed over.
    static std::size_t read_records(int sock, const sockaddr* from, std::size_t addrlen,
                                    const void* data, std::size_t size,
                                    mdns_record_callback_fn callback, void* user_data);

    // The name at `offset`, compression pointers followed, each label followed by ".", cut at
    // max_name_text characters. Empty when it runs past the end, has more than max_labels
    // labels, more than max_pointers_in_a_row pointers in a row, or a length byte from 0x40
    // to 0xBF (no label is that long, and those bits mark no pointer either).
    static std::string read_name(const void* data, std::size_t size, std::size_t offset);

    // Moves `offset` past the name written there (a pointer ends it). False, `offset` then
    // unspecified, when the name runs past the end or has a malformed length byte.
    static bool skip_name(const void* data, std::size_t size, std::size_t& offset);

    // The number in network byte order at `bytes`; the caller has checked that it is there.
    static std::uint16_t read16(const unsigned char* bytes) {
        return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    }
};

}  // namespace mdns
}  // namespace VTN
