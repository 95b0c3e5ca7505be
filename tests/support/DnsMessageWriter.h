#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vt::testing {

// Writes DNS messages byte by byte, well-formed or not, for parser tables and the test
// responder. Nothing is checked: a count may disagree with what follows, a length may point
// past the end, a name may loop.
class DnsMessageWriter {
public:
    DnsMessageWriter& header(std::uint16_t id, std::uint16_t flags, std::uint16_t questions,
                             std::uint16_t answers, std::uint16_t authorities,
                             std::uint16_t additionals);
    DnsMessageWriter& u8(std::uint8_t value);
    DnsMessageWriter& u16(std::uint16_t value);
    DnsMessageWriter& u32(std::uint32_t value);
    DnsMessageWriter& bytes(const std::vector<std::uint8_t>& values);
    // Labels of a dotted name without compression, ending in the root; "" is the root alone.
    DnsMessageWriter& name(const std::string& dotted);
    // A compression pointer to `offset`.
    DnsMessageWriter& pointer(std::uint16_t offset);
    DnsMessageWriter& question(const std::string& name, std::uint16_t type, std::uint16_t rclass);
    // A record with its data length taken from `data`.
    DnsMessageWriter& record(const std::string& name, std::uint16_t type, std::uint16_t rclass,
                             std::uint32_t ttl, const std::vector<std::uint8_t>& data);

    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& message() const { return bytes_; }

    // Record data of the usual shapes.
    static std::vector<std::uint8_t> nameData(const std::string& dotted);
    static std::vector<std::uint8_t> ipv4(const std::string& text);
    static std::vector<std::uint8_t> ipv6(const std::string& text);
    static std::vector<std::uint8_t> srv(std::uint16_t priority, std::uint16_t weight,
                                         std::uint16_t port, const std::string& target);

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace vt::testing
