/*
 * Assembles DNS wire-format bytes in one growing vector. The member writers return the writer
 * itself, so a message is chained in the order its fields stand on the wire. Wider writers break
 * their values down until u8 or bytes appends them. The static helpers touch no writer of the
 * caller's; they return record data to hand to record.
 */
#include "support/DnsMessageWriter.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace vt::testing {

DnsMessageWriter& DnsMessageWriter::header(std::uint16_t id, std::uint16_t flags,
                                           std::uint16_t questions, std::uint16_t answers,
                                           std::uint16_t authorities,
                                           std::uint16_t additionals) {
    return u16(id).u16(flags).u16(questions).u16(answers).u16(authorities).u16(additionals);
}

DnsMessageWriter& DnsMessageWriter::u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

// High byte first, whatever the host's byte order: 0x1234 is appended as 0x12, 0x34.
DnsMessageWriter& DnsMessageWriter::u16(std::uint16_t value) {
    return u8(static_cast<std::uint8_t>(value >> 8)).u8(static_cast<std::uint8_t>(value));
}

DnsMessageWriter& DnsMessageWriter::u32(std::uint32_t value) {
    return u16(static_cast<std::uint16_t>(value >> 16)).u16(static_cast<std::uint16_t>(value));
}

DnsMessageWriter& DnsMessageWriter::bytes(const std::vector<std::uint8_t>& values) {
    // `values` must not be this writer's own message(), since insert needs a range from outside
    // the vector it grows.
    bytes_.insert(bytes_.end(), values.begin(), values.end());
    return *this;
}

DnsMessageWriter& DnsMessageWriter::name(const std::string& dotted) {
    return bytes(nameData(dotted));
}

DnsMessageWriter& DnsMessageWriter::pointer(std::uint16_t offset) {
    // The two top bits mark a pointer rather than a label length; offset 12, just past the header,
    // gives 0xC0 0x0C.
    return u16(static_cast<std::uint16_t>(0xC000 | offset));
}

DnsMessageWriter& DnsMessageWriter::question(const std::string& name, std::uint16_t type,
                                             std::uint16_t rclass) {
    return this->name(name).u16(type).u16(rclass);
}

DnsMessageWriter& DnsMessageWriter::record(const std::string& name, std::uint16_t type,
                                           std::uint16_t rclass, std::uint32_t ttl,
                                           const std::vector<std::uint8_t>& data) {
    this->name(name).u16(type).u16(rclass).u32(ttl);
    return u16(static_cast<std::uint16_t>(data.size())).bytes(data);
}

std::vector<std::uint8_t> DnsMessageWriter::nameData(const std::string& dotted) {
    std::vector<std::uint8_t> out;
    std::size_t start = 0;
    // "a.bc" gives 1 'a' 2 'b' 'c' 0. A trailing dot adds nothing, because `start` then equals the
    // size and the loop ends; "a..b" gets a zero length in its middle.
    while (start < dotted.size()) {
        std::size_t end = dotted.find('.', start);
        if (end == std::string::npos) end = dotted.size();
        out.push_back(static_cast<std::uint8_t>(end - start));
        out.insert(out.end(), dotted.begin() + static_cast<std::ptrdiff_t>(start),
                   dotted.begin() + static_cast<std::ptrdiff_t>(end));
        start = end + 1;
    }
    out.push_back(0);
    return out;
}

std::vector<std::uint8_t> DnsMessageWriter::ipv4(const std::string& text) {
    std::vector<std::uint8_t> out(4);
    // inet_pton returns 1 only when it has parsed the text, and writes the address in network
    // order already.
    if (::inet_pton(AF_INET, text.c_str(), out.data()) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + text);
    }
    return out;
}

std::vector<std::uint8_t> DnsMessageWriter::ipv6(const std::string& text) {
    std::vector<std::uint8_t> out(16);
    if (::inet_pton(AF_INET6, text.c_str(), out.data()) != 1) {
        throw std::invalid_argument("not an IPv6 address: " + text);
    }
    return out;
}

std::vector<std::uint8_t> DnsMessageWriter::srv(std::uint16_t priority, std::uint16_t weight,
                                                std::uint16_t port, const std::string& target) {
    // A writer of its own keeps these bytes apart from any message; they are copied out before it
    // goes.
    DnsMessageWriter writer;
    writer.u16(priority).u16(weight).u16(port).name(target);
    return writer.message();
}

}  // namespace vt::testing
