// Multicast DNS answers are read from whoever sends to the client's port. Over any bytes: the
// reader keeps only the four known types with names no longer than the cut, touches nothing
// outside the datagram (AddressSanitizer sees each byte past it), and the name decoder gives the
// same bounded text from any offset. A question written from the bytes reads back as written.
#include "ReaderFuzzing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "discovery/MdnsClient.h"
#include "discovery/MdnsMessage.h"
#include "discovery/QueryResponse.h"

using vt::fuzzing::check;
using VTN::mdns::mdns_record_t;
using VTN::mdns::mdns_record_type;
using VTN::mdns::MdnsClient;
using VTN::mdns::MdnsMessage;

namespace {

bool known(mdns_record_type type) {
    return type == mdns_record_type::a || type == mdns_record_type::ptr ||
           type == mdns_record_type::aaaa || type == mdns_record_type::srv;
}

void readAsDatagram(const std::uint8_t* data, std::size_t size) {
    VTN::mdns::QueryResponse response;
    const std::size_t handed = MdnsMessage::read_records(3, nullptr, 0, data, size,
                                                         &MdnsClient::query_callback, &response);
    check(response.records().size() <= handed, "more records kept than read");
    for (const mdns_record_t& record : response.records()) {
        check(known(record.type), "a record of another type was kept");
        check(record.name.length <= MdnsMessage::max_name_text, "a name longer than the cut");
        if (record.type == mdns_record_type::ptr) {
            check(record.data.ptr.length <= MdnsMessage::max_name_text, "a long PTR target");
        }
        if (record.type == mdns_record_type::srv) {
            check(record.data.srv.name.length <= MdnsMessage::max_name_text, "a long SRV target");
        }
    }
    const std::size_t offsets = std::min<std::size_t>(size + 1, 256);
    for (std::size_t offset = 0; offset < offsets; ++offset) {
        const std::string name = MdnsMessage::read_name(data, size, offset);
        check(name.size() <= MdnsMessage::max_name_text, "a decoded name longer than the cut");
        check(name == MdnsClient::string_extract(data, size, offset), "the decoders differ");
    }
}

// The bytes as a question name: when it can be written, the written name decodes to the
// same labels, each followed by ".".
void writeAsQuestion(const std::uint8_t* data, std::size_t size) {
    if (size > 300) return;
    const std::string name(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> buffer(MdnsClient::buffer_capacity);
    const VTN::mdns::mdns_query_t question{mdns_record_type::a, name.data(), name.size()};
    const std::size_t length =
        MdnsMessage::write_query(buffer.data(), buffer.size(), {question}, true);
    if (length == 0) return;
    buffer.resize(length);
    std::string expected = name;
    if (!expected.empty() && expected.back() == '.') expected.pop_back();
    if (!expected.empty()) expected.push_back('.');
    const auto labels = std::count(expected.begin(), expected.end(), '.');
    if (labels > MdnsMessage::max_labels || expected.size() > MdnsMessage::max_name_text) return;
    check(
        MdnsMessage::read_name(buffer.data(), buffer.size(), MdnsMessage::header_size) == expected,
        "a written question name reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    readAsDatagram(data, size);
    writeAsQuestion(data, size);
    return 0;
}
