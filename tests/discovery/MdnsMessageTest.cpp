/*
 * Checks the DNS messages that MdnsMessage writes and what is kept of the ones it reads. For
 * writing, written() returns the bytes of a query, or none when it is refused, and a table
 * compares them with messages built by DnsMessageWriter. For reading, kept() passes a datagram
 * from memory through read_records() with MdnsClient::query_callback as the callback and a
 * QueryResponse as its target, then turns each kept record into a line of text. The last tests
 * look at record fields, the callback's arguments and single names directly.
 */
#include "discovery/MdnsMessage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "discovery/IpUtils.h"
#include "discovery/MdnsClient.h"
#include "discovery/QueryResponse.h"
#include "support/DnsMessageWriter.h"

namespace {

using vt::testing::DnsMessageWriter;
using VTN::mdns::mdns_query_t;
using VTN::mdns::mdns_record_t;
using VTN::mdns::mdns_record_type;
using VTN::mdns::MdnsClient;
using VTN::mdns::MdnsMessage;
using VTN::mdns::QueryResponse;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kA = 1;
constexpr std::uint16_t kPtr = 12;
constexpr std::uint16_t kTxt = 16;
constexpr std::uint16_t kAaaa = 28;
constexpr std::uint16_t kSrv = 33;
// Class IN. Where the cases use 0x8001 instead, the top bit is set as well: in a question it asks
// for a unicast answer, in a record it tells caches to replace what they hold.
constexpr std::uint16_t kIn = 1;

// Keeps a pointer into name, so the tables need named strings that live as long as the queries; a
// temporary would leave the pointer dangling.
mdns_query_t questionFor(mdns_record_type type, const std::string& name) {
    return mdns_query_t{type, name.data(), name.size()};
}

Bytes written(const std::vector<mdns_query_t>& questions, bool unicast,
              std::size_t capacity = MdnsClient::buffer_capacity) {
    Bytes buffer(capacity);
    const std::size_t length =
        MdnsMessage::write_query(buffer.data(), capacity, questions, unicast);
    // A refused query has length 0 and so becomes an empty vector, which
    // RefusesWhatCannotBeWritten relies on.
    buffer.resize(length);
    return buffer;
}

// ---- Writing questions ---------------------------------------------------------------------

const std::string kQueriedService = "_vantrel._tcp.local.";
const std::string kServiceNoDot = "_vantrel._tcp.local";
const std::string kHost = "node.local";

struct WriteCase {
    const char* name;
    std::vector<mdns_query_t> questions;
    bool unicast;
    Bytes expected;
};

// Cases show by name in test listings.
void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

Bytes serviceQuestion(std::uint16_t rclass) {
    DnsMessageWriter message;
    message.header(0, 0, 1, 0, 0, 0).question("_vantrel._tcp.local", kPtr, rclass);
    return message.message();
}

Bytes hostQuestions() {
    DnsMessageWriter message;
    message.header(0, 0, 2, 0, 0, 0)
        .question("node.local", kA, 0x8001)
        .question("node.local", kAaaa, 0x8001);
    return message.message();
}

// The plain tests below can share this suite name because the parameterized ones register as
// Questions/WriteQueryTest.
class WriteQueryTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteQueryTest, WritesTheMessage) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(written(c.questions, c.unicast), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Questions, WriteQueryTest,
    ::testing::Values(
        WriteCase{
            "TrailingDot", {questionFor(mdns_record_type::ptr, kQueriedService)}, true, serviceQuestion(0x8001)},
        WriteCase{"NoTrailingDot",
                  {questionFor(mdns_record_type::ptr, kServiceNoDot)},
                  true,
                  serviceQuestion(0x8001)},
        WriteCase{"OnTheSharedPortNoUnicastBit",
                  {questionFor(mdns_record_type::ptr, kQueriedService)},
                  false,
                  serviceQuestion(0x0001)},
        WriteCase{"TwoQuestionsInOrder",
                  {questionFor(mdns_record_type::a, kHost), questionFor(mdns_record_type::aaaa, kHost)},
                  true,
                  hostQuestions()}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// Compares with literal bytes, so that a mistake shared by write_query and DnsMessageWriter would
// still show. The 37 bytes are 12 of header, 9 + 5 + 6 for the three labels with their length
// bytes, 1 for the end of the name, and 2 each for type and class.
TEST(WriteQueryTest, TheExactBytesOfAServiceQuestion) {
    const Bytes expected = {0,   0,   0,   0,   0,   1,   0,   0,   0,  0,    0,   0,   8,
                            '_', 'v', 'a', 'n', 't', 'r', 'e', 'l', 4,  '_',  't', 'c', 'p',
                            5,   'l', 'o', 'c', 'a', 'l', 0,   0,   12, 0x80, 0x01};
    EXPECT_EQ(written({questionFor(mdns_record_type::ptr, kQueriedService)}, true), expected);
}

TEST(WriteQueryTest, RefusesWhatCannotBeWritten) {
    const std::string emptyLabel = "a..local";
    const std::string twoTrailingDots = "a.local..";
    // 63 is the longest label, since the two top bits of a length byte are taken: 63 is 0x3F,
    // while 64 would be 0x40.
    const std::string longLabel = std::string(64, 'x') + ".local.";
    const std::string label63 = std::string(63, 'x') + ".local.";
    const std::string root = "";
    const std::string rootDot = ".";
    // The least room is 12 bytes plus 6 per question, so with two questions 23 bytes are refused
    // and 24 are enough. The last case has more than that, 20 against 18, yet its name alone takes
    // 21 bytes, so the message is refused as a whole.
    const struct {
        const char* what;
        std::vector<mdns_query_t> questions;
        std::size_t capacity;
        bool refused;
    } cases[] = {
        {"an empty label", {questionFor(mdns_record_type::a, emptyLabel)}, 512, true},
        {"two trailing dots", {questionFor(mdns_record_type::a, twoTrailingDots)}, 512, true},
        {"a label over 63 bytes", {questionFor(mdns_record_type::a, longLabel)}, 512, true},
        {"a label of 63 bytes", {questionFor(mdns_record_type::a, label63)}, 512, false},
        {"less room than a header and six bytes per question",
         {questionFor(mdns_record_type::a, root), questionFor(mdns_record_type::a, rootDot)},
         12 + 6 * 2 - 1,
         true},
        {"a header and six bytes per question",
         {questionFor(mdns_record_type::a, root), questionFor(mdns_record_type::a, rootDot)},
         12 + 6 * 2,
         false},
        {"a name that does not fit", {questionFor(mdns_record_type::a, kQueriedService)}, 20, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.questions, true, c.capacity).empty(), c.refused) << c.what;
    }
}

const Bytes kAddress = DnsMessageWriter::ipv4("192.0.2.7");

// ---- Reading records -----------------------------------------------------------------------

// One line per kept record, so that a table can say what a datagram leaves behind.
std::string describe(const mdns_record_t& record) {
    std::string line;
    // The pointer can be null when there is no name, and std::string must not be built from it, so
    // a literal takes its place. This counts on the length being 0 then.
    const std::string name(record.name.str == nullptr ? "" : record.name.str, record.name.length);
    switch (record.type) {
        case mdns_record_type::a:
            line = "A " + name + " " + VTN::mdns::IpUtils::to_string(&record.data.a, false);
            break;
        case mdns_record_type::aaaa:
            line = "AAAA " + name + " " + VTN::mdns::IpUtils::to_string(&record.data.aaaa, false);
            break;
        case mdns_record_type::ptr:
            line = "PTR " + name + " " +
                   std::string(record.data.ptr.str == nullptr ? "" : record.data.ptr.str,
                               record.data.ptr.length);
            break;
        case mdns_record_type::srv:
            line = "SRV " + name + " " + std::to_string(record.data.srv.priority) + " " +
                   std::to_string(record.data.srv.weight) + " " +
                   std::to_string(record.data.srv.port) + " " +
                   std::string(record.data.srv.name.str == nullptr ? "" : record.data.srv.name.str,
                               record.data.srv.name.length);
            break;
        // Keeps an unexpected type visible: a TXT record that was kept would show as type 16 and
        // fail its case.
        default:
            line = "type " + std::to_string(static_cast<int>(record.type));
    }
    return line;
}

std::vector<std::string> kept(const Bytes& datagram) {
    QueryResponse response;
    // 3, nullptr and 0 take the places of the socket, the sender's address and its length, which
    // the callback receives first. The response goes in as the user pointer, through which the
    // callback stores what it keeps.
    MdnsMessage::read_records(3, nullptr, 0, datagram.data(), datagram.size(),
                              &MdnsClient::query_callback, &response);
    std::vector<std::string> lines;
    for (const mdns_record_t& record : response.records()) lines.push_back(describe(record));
    return lines;
}

std::string labelsOf63(int count) {
    std::string name;
    for (int i = 0; i < count; ++i) name += std::string(63, 'x') + ".";
    return name;
}

// Two characters per label keep 65 of them at 130, far below the 256 characters where names are
// cut, so the cases reach the limit on labels and not the one on length.
std::string labels(int count) {
    std::string name;
    for (int i = 0; i < count; ++i) name += "a.";
    return name;
}

// An A record whose name is a chain of `pointers` compression pointers in a row: its own
// pointer, then links after the record, the last one pointing at "node.local.".
Bytes pointerChain(int pointers) {
    DnsMessageWriter message;
    message.header(0, 0x8400, 0, 1, 0, 0);
    // Offset of the first byte behind the record: 12 of header, 2 for the name's pointer, 10 for
    // type, class, TTL and length, and 4 of address, together 28.
    const std::uint16_t tail = 12 + 2 + 10 + 4;
    // Each further link takes 2 bytes, so with 16 pointers the 15 links fill offsets 28 to 57 and
    // the name starts at 58.
    const auto name = static_cast<std::uint16_t>(tail + 2 * (pointers - 1));
    message.pointer(pointers > 1 ? tail : name).u16(kA).u16(kIn).u32(120).u16(4).bytes(kAddress);
    for (int i = 1; i < pointers; ++i) {
        // Link i lies at tail + 2 * (i - 1) and points at the place right behind itself; for the
        // last link that is the name.
        message.pointer(static_cast<std::uint16_t>(tail + 2 * i));
    }
    message.name("node.local");
    return message.message();
}

struct ReadCase {
    const char* name;
    Bytes datagram;
    std::vector<std::string> expected;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

// Nothing here compares the counts with what body writes. The counts alone assign records to
// sections, so body has to write answers first, then authorities, then additionals.
Bytes message(std::uint16_t answers, std::uint16_t authorities, std::uint16_t additionals,
              const std::function<void(DnsMessageWriter&)>& body) {
    DnsMessageWriter writer;
    writer.header(0, 0x8400, 0, answers, authorities, additionals);
    body(writer);
    return writer.message();
}

std::vector<ReadCase> readCases() {
    std::vector<ReadCase> cases;
    cases.push_back(
        {"AnswerAndAdditional",
         message(1, 0, 2,
                 [](DnsMessageWriter& m) {
                     m.record("_vantrel._tcp.local", kPtr, 1, 120,
                              DnsMessageWriter::nameData("n1._vantrel._tcp.local"));
                     m.record("n1._vantrel._tcp.local", kSrv, 0x8001, 120,
                              DnsMessageWriter::srv(1, 2, 8443, "node.local"));
                     m.record("node.local", kAaaa, 0x8001, 120,
                              DnsMessageWriter::ipv6("2001:db8::7"));
                 }),
         {"PTR _vantrel._tcp.local. n1._vantrel._tcp.local.",
          "SRV n1._vantrel._tcp.local. 1 2 8443 node.local.", "AAAA node.local. 2001:db8::7"}});
    // Questions have no TTL and no data, so both must be stepped over in their own form before the
    // record is found.
    cases.push_back({"QuestionsAreSkipped",
                     [] {
                         DnsMessageWriter m;
                         m.header(0, 0x8400, 2, 1, 0, 0)
                             .question("node.local", kA, 1)
                             .question("node.local", kAaaa, 1)
                             .record("node.local", kA, 1, 120, kAddress);
                         return m.message();
                     }(),
                     {"A node.local. 192.0.2.7"}});
    // The counts 0, 1, 1 put the first record into the authority section. read_records() still
    // hands such a record to its callback, as the last ReadRecordsTest shows, so it is
    // query_callback that drops it.
    cases.push_back({"AuthorityIsIgnored",
                     message(0, 1, 1,
                             [](DnsMessageWriter& m) {
                                 m.record("other.local", kA, 1, 120,
                                          DnsMessageWriter::ipv4("192.0.2.99"));
                                 m.record("node.local", kA, 1, 120, kAddress);
                             }),
                     {"A node.local. 192.0.2.7"}});
    cases.push_back(
        {"TxtIsNotKept",
         message(1, 0, 1,
                 [](DnsMessageWriter& m) {
                     m.record("node.local", kA, 1, 120, kAddress);
                     m.record("n1._vantrel._tcp.local", kTxt, 1, 120, {4, 'p', '=', '1', '2'});
                 }),
         {"A node.local. 192.0.2.7"}});
    // A wrong length does not drop the record: its name stays and the address becomes zero.
    // Discovery depends on this when a malformed IPv4 address has to give way to an IPv6 one.
    cases.push_back({"ASixBytesLongIsKeptAsZero",
                     message(1, 0, 0,
                             [](DnsMessageWriter& m) {
                                 m.record("node.local", kA, 1, 120, {192, 0, 2, 7, 0, 0});
                             }),
                     {"A node.local. 0.0.0.0"}});
    cases.push_back(
        {"AaaaFourBytesLongIsKeptAsZero",
         message(1, 0, 0,
                 [](DnsMessageWriter& m) { m.record("node.local", kAaaa, 1, 120, kAddress); }),
         {"AAAA node.local. ::"}});
    // Priority, weight and port take 6 bytes and the target is given at least 2, which makes 8.
    // These 7 bytes hold 1, 2, 8443 and a one-byte name, but none of that reaches the record.
    cases.push_back(
        {"SrvShorterThanEightBytesHasNoFields",
         message(1, 0, 0,
                 [](DnsMessageWriter& m) {
                     m.record("n1._vantrel._tcp.local", kSrv, 1, 120, {0, 1, 0, 2, 0x20, 0xFB, 0});
                 }),
         {"SRV n1._vantrel._tcp.local. 0 0 0 "}});
    cases.push_back(
        {"PtrShorterThanTwoBytesHasNoTarget",
         message(1, 0, 0,
                 [](DnsMessageWriter& m) { m.record("_vantrel._tcp.local", kPtr, 1, 120, {0}); }),
         {"PTR _vantrel._tcp.local. "}});
    cases.push_back({"CompressedTarget",
                     [] {
                         DnsMessageWriter m;
                         m.header(0, 0x8400, 0, 2, 0, 0);
                         const auto service = static_cast<std::uint16_t>(m.size());
                         // The target ends in a pointer to offset 12, right behind the header. Its
                         // second byte can hold the offset alone because that is below 256; a
                         // later position would need the low bits of the 0xC0 byte as well.
                         m.record("_vantrel._tcp.local", kPtr, 1, 120,
                                  {2, 'n', '1', 0xC0, static_cast<std::uint8_t>(service)});
                         // The second record's own name is compressed the same way. Its data
                         // length of 8 is made of 6 bytes of fields and a 2-byte pointer, the
                         // least that is read.
                         m.u8(2)
                             .bytes({'n', '1'})
                             .pointer(service)
                             .u16(kSrv)
                             .u16(1)
                             .u32(120)
                             .u16(8)
                             .u16(0)
                             .u16(0)
                             .u16(443)
                             .pointer(service);
                         return m.message();
                     }(),
                     {"PTR _vantrel._tcp.local. n1._vantrel._tcp.local.",
                      "SRV n1._vantrel._tcp.local. 0 0 443 _vantrel._tcp.local."}});
    // The name's pointer leads to offset 12, its own position. Following it must come to an end,
    // and the record is still kept, because reading goes on behind the two pointer bytes. The two
    // spaces after A stand around an empty name.
    cases.push_back({"NameThatPointsAtItself",
                     [] {
                         DnsMessageWriter m;
                         m.header(0, 0x8400, 0, 1, 0, 0);
                         m.pointer(static_cast<std::uint16_t>(m.size()))
                             .u16(kA)
                             .u16(kIn)
                             .u32(120)
                             .u16(4)
                             .bytes(kAddress);
                         return m.message();
                     }(),
                     {"A  192.0.2.7"}});
    cases.push_back({"SixteenPointersInARow", pointerChain(16), {"A node.local. 192.0.2.7"}});
    // One pointer over the limit of 16 empties the name but leaves the record.
    cases.push_back({"SeventeenPointersInARow", pointerChain(17), {"A  192.0.2.7"}});
    cases.push_back(
        {"SixtyFourLabels",
         message(1, 0, 0, [](DnsMessageWriter& m) { m.record(labels(64), kA, 1, 120, kAddress); }),
         {"A " + labels(64) + " 192.0.2.7"}});
    // One label over the limit of 64 gives an empty name, not a shortened one.
    cases.push_back(
        {"SixtyFiveLabels",
         message(1, 0, 0, [](DnsMessageWriter& m) { m.record(labels(65), kA, 1, 120, kAddress); }),
         {"A  192.0.2.7"}});
    // Unlike a name with too many labels, a long one is shortened. Four labels of 63 with their
    // dots fill the 256 characters, so the y and its dot are cut.
    cases.push_back({"LongNameIsCutAt256Characters",
                     message(1, 0, 0,
                             [](DnsMessageWriter& m) {
                                 const std::string label(63, 'x');
                                 m.record(label + "." + label + "." + label + "." + label + ".y",
                                          kA, 1, 120, kAddress);
                             }),
                     {"A " + labelsOf63(4) + " 192.0.2.7"}});
    // 0xC0FF points at offset 255, while the datagram ends after 45 bytes.
    cases.push_back({"TargetPointerPastTheEnd",
                     message(1, 0, 0,
                             [](DnsMessageWriter& m) {
                                 m.record("_vantrel._tcp.local", kPtr, 1, 120, {0xC0, 0xFF});
                             }),
                     {"PTR _vantrel._tcp.local. "}});
    // The top bits of 0x41 are 01, neither a length (00) nor a pointer (11), so the end of the
    // name cannot be found. The second record is well formed but out of reach, and nothing is
    // kept.
    cases.push_back({"ExtendedLabelByteEndsTheDatagram",
                     message(2, 0, 0,
                             [](DnsMessageWriter& m) {
                                 m.u8(0x41)
                                     .bytes(Bytes(10, 'a'))
                                     .u8(0)
                                     .u16(kA)
                                     .u16(1)
                                     .u32(1)
                                     .u16(4)
                                     .bytes(kAddress);
                                 m.record("node.local", kA, 1, 120, kAddress);
                             }),
                     {}});
    // Inside the data such a byte costs less, because the data length still says where the record
    // ends: the target is empty, the record stays.
    cases.push_back({"ExtendedLabelByteInATargetGivesAnEmptyName",
                     message(1, 0, 0,
                             [](DnsMessageWriter& m) {
                                 m.record("_vantrel._tcp.local", kPtr, 1, 120, {0x80, 'a', 0});
                             }),
                     {"PTR _vantrel._tcp.local. "}});
    // 11 bytes, one less than a header takes.
    cases.push_back({"TruncatedHeader", Bytes{0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0}, {}});
    cases.push_back({"TruncatedQuestion",
                     [] {
                         DnsMessageWriter m;
                         m.header(0, 0x8400, 1, 1, 0, 0).name("node.local").u16(kA);
                         return m.message();
                     }(),
                     {}});
    // TTL and data length of the second record are cut off. The record read before it stays.
    cases.push_back({"TruncatedSecondRecord",
                     [] {
                         DnsMessageWriter m;
                         m.header(0, 0x8400, 0, 2, 0, 0).record("node.local", kA, 1, 120, kAddress);
                         m.name("other.local").u16(kA).u16(1);
                         return m.message();
                     }(),
                     {"A node.local. 192.0.2.7"}});
    // The length says 40 but 4 bytes follow, so the record is dropped whole, not kept with a zero
    // address as when a wrong length still fits the datagram.
    cases.push_back({"DataPastTheEndIsNotKept",
                     [] {
                         DnsMessageWriter m;
                         m.header(0, 0x8400, 0, 2, 0, 0).record("node.local", kA, 1, 120, kAddress);
                         m.name("other.local").u16(kA).u16(1).u32(120).u16(40).bytes(kAddress);
                         return m.message();
                     }(),
                     {"A node.local. 192.0.2.7"}});
    // The end of the datagram stops the reading long before the counts of 65535 per section are
    // reached.
    cases.push_back({"CountsAboveWhatFollows",
                     [] {
                         DnsMessageWriter m;
                         m.header(0, 0x8400, 0, 0xFFFF, 0xFFFF, 0xFFFF)
                             .record("node.local", kA, 1, 120, kAddress);
                         return m.message();
                     }(),
                     {"A node.local. 192.0.2.7"}});
    return cases;
}

class ReadRecordsTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRecordsTest, KeepsWhatTheDatagramHolds) {
    EXPECT_EQ(kept(GetParam().datagram), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, ReadRecordsTest, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ReadRecordsTest, KeepsClassAndTimeToLiveAsRead) {
    DnsMessageWriter m;
    m.header(0, 0x8400, 0, 1, 0, 0).record("node.local", kA, 0x8001, 4500, kAddress);
    QueryResponse response;
    MdnsMessage::read_records(3, nullptr, 0, m.message().data(), m.size(),
                              &MdnsClient::query_callback, &response);
    // Stops the test before [0] would reach into an empty list.
    ASSERT_EQ(response.records().size(), 1u);
    EXPECT_EQ(response.records()[0].rclass, 0x8001);
    EXPECT_EQ(response.records()[0].ttl, 4500u);
}

// Uses its own callback to see what read_records() hands over before anything is filtered: the
// authority record, the TXT record and the SRV record of just 3 bytes all arrive and count.
TEST(ReadRecordsTest, HandsEachRecordWithItsSectionAndQueryId) {
    DnsMessageWriter m;
    m.header(0x1234, 0x8400, 0, 1, 1, 1)
        .record("a.local", kA, 1, 1, kAddress)
        .record("b.local", kTxt, 1, 1, {0})
        .record("c.local", kSrv, 1, 1, Bytes(3, 0));
    struct Seen {
        std::vector<int> sections;
        std::vector<std::uint16_t> ids;
    } seen;
    const auto count = MdnsMessage::read_records(
        3, nullptr, 0, m.message().data(), m.size(),
        [](int, const sockaddr*, std::size_t, VTN::mdns::mdns_entry_type entry, std::uint16_t id,
           std::uint16_t, std::uint16_t, std::uint32_t, const void*, std::size_t, std::size_t,
           std::size_t, std::size_t, std::size_t, void* user) {
            // The lambda captures nothing, so it reaches seen through the user pointer. Sections
            // are numbered 1 for answers, 2 for authorities and 3 for additionals.
            static_cast<Seen*>(user)->sections.push_back(static_cast<int>(entry));
            static_cast<Seen*>(user)->ids.push_back(id);
            return 0;
        },
        &seen);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(seen.sections, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(seen.ids, (std::vector<std::uint16_t>(3, 0x1234)));
}

TEST(StringExtractTest, OffsetsOutsideTheDatagramGiveNoName) {
    const Bytes name = DnsMessageWriter::nameData("node.local");
    EXPECT_EQ(MdnsClient::string_extract(name.data(), name.size(), 0), "node.local.");
    // An offset equal to the size is already outside, one past the closing zero.
    EXPECT_EQ(MdnsClient::string_extract(name.data(), name.size(), name.size()), "");
    // Without its closing zero the name runs past the end and comes back empty, not as the part
    // read so far.
    EXPECT_EQ(MdnsClient::string_extract(name.data(), name.size() - 1, 0), "");
    EXPECT_EQ(MdnsClient::string_extract(nullptr, 0, 0), "");
}

}  // namespace
