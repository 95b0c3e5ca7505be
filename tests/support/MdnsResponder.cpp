/*
 * Answers multicast DNS questions from a fixed list of rules, over IPv4 and IPv6. The constructor
 * opens both sockets, joins the groups and starts a thread; run() waits on the sockets and a stop
 * pipe, and answer() parses one datagram, records its questions, collects the records of matching
 * rules and replies. The recorded questions are shared with the test under queriesMutex_. The
 * destructor stops the thread through the pipe before it closes the descriptors.
 */
#include "support/MdnsResponder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <set>

#include "support/DnsMessageWriter.h"

namespace vt::testing {
namespace {

constexpr std::uint16_t kPort = 5353;
// Class IN (1) with the top bit set, which in multicast DNS tells the receiver to replace the
// records it has cached for that name and type.
constexpr std::uint16_t kCacheFlushIn = 0x8001;
constexpr std::uint32_t kTtl = 120;

int openListener(int family) {
    const int descriptor = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor < 0) return -1;
    // Both reuse options must be set before bind, so that the port can be shared with another
    // multicast DNS program on the machine that sets them too.
    const int one = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    int bound = -1;
    if (family == AF_INET) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(kPort);
        bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local);
    } else {
        ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        // IPV6_V6ONLY keeps this socket off IPv4 traffic, which has its own socket on the same
        // port.
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_port = htons(kPort);
        bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    if (bound != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Joins the groups on every non-loopback multicast interface, so that questions sent out of
// either end of the pair (or looped back on it) arrive.
int joinGroups(int ipv4, int ipv6) {
    int joined = 0;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    // An interface is listed once per address, but an IPv6 group is joined by interface index; the
    // set makes that one join for each interface.
    std::set<unsigned> v6Interfaces;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested before anything
        // reads the family.
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_MULTICAST) == 0 ||
            (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        if (entry->ifa_addr->sa_family == AF_INET) {
            ip_mreq membership{};
            ::inet_pton(AF_INET, "224.0.0.251", &membership.imr_multiaddr);
            membership.imr_interface =
                reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            if (::setsockopt(ipv4, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership,
                             sizeof membership) == 0) {
                ++joined;
            }
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            v6Interfaces.insert(::if_nametoindex(entry->ifa_name));
        }
    }
    ::freeifaddrs(list);
    for (unsigned index : v6Interfaces) {
        ipv6_mreq membership{};
        ::inet_pton(AF_INET6, "ff02::fb", &membership.ipv6mr_multiaddr);
        membership.ipv6mr_interface = index;
        if (::setsockopt(ipv6, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &membership,
                         sizeof membership) == 0) {
            ++joined;
        }
    }
    return joined;
}

// Network byte order, high byte first: 0x14 0xE9 gives 0x14E9, which is 5353. The caller must have
// checked that two bytes are there.
std::uint16_t read16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// The questions of a query as the client writes them (no compression). False when the
// message is not a well-formed query.
bool readQuestions(const std::uint8_t* bytes, std::size_t size,
                   std::vector<MdnsResponder::Question>& questions) {
    // A DNS header is 12 bytes, and the top bit of its flags word marks a response, so replies
    // from other responders are dropped here.
    if (size < 12 || (read16(bytes + 2) & 0x8000) != 0) return false;
    std::size_t offset = 12;
    for (std::uint16_t q = read16(bytes + 4); q > 0; --q) {
        std::string name;
        for (;;) {
            if (offset >= size) return false;
            const std::uint8_t length = bytes[offset++];
            if (length == 0) break;
            // A label has at most 63 bytes; a larger value would be a compression pointer, which
            // is refused. offset never exceeds size, so the subtraction can't wrap.
            if (length > 63 || size - offset < length) return false;
            // Each label gets a dot after it, so the labels "printer" and "local" become
            // "printer.local."; a rule's name needs the final dot to match.
            name.append(reinterpret_cast<const char*>(bytes + offset), length).push_back('.');
            offset += length;
        }
        if (size - offset < 4) return false;
        questions.push_back({read16(bytes + offset), name, read16(bytes + offset + 2)});
        offset += 4;
    }
    return true;
}

}  // namespace

MdnsResponder::MdnsResponder(std::vector<Rule> rules) : rules_(std::move(rules)) {
    ipv4_ = openListener(AF_INET);
    ipv6_ = openListener(AF_INET6);
    if (ipv4_ < 0 || ipv6_ < 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "the test responder cannot listen on port " << kPort << ": "
                      << std::strerror(errno);
        // Leaves without a thread; the destructor copes with that by testing joinable() and
        // skipping negative descriptors.
        return;
    }
    if (joinGroups(ipv4_, ipv6_) == 0) ADD_FAILURE() << "the test responder joined no group";
    thread_ = std::thread([this] { run(); });
}

MdnsResponder::~MdnsResponder() {
    if (thread_.joinable()) {
        const char stop = 's';
        (void)!::write(stopPipe_[1], &stop, 1);
        // The thread must be finished before the descriptors are closed, or it could go on using a
        // number the system has already given to something else.
        thread_.join();
    }
    for (int descriptor : {ipv4_, ipv6_, stopPipe_[0], stopPipe_[1]}) {
        if (descriptor >= 0) ::close(descriptor);
    }
}

// Returns a copy taken under the lock, so a test can look at it while the thread goes on
// recording.
std::vector<std::vector<MdnsResponder::Question>> MdnsResponder::queries() const {
    std::lock_guard<std::mutex> lock(queriesMutex_);
    return queries_;
}

void MdnsResponder::run() {
    pollfd descriptors[3] = {{ipv4_, POLLIN, 0}, {ipv6_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        if (::poll(descriptors, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the sockets, so a stop request wins over questions that are still waiting.
        if (descriptors[2].revents != 0) return;
        for (int i = 0; i < 2; ++i) {
            if (descriptors[i].revents != 0) answer(descriptors[i].fd);
        }
    }
}

void MdnsResponder::answer(int socket) {
    std::uint8_t buffer[9000];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    // Doesn't block even if the datagram poll() announced is gone by now; a blocked thread would
    // never see the stop byte.
    const ssize_t received = ::recvfrom(socket, buffer, sizeof buffer, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
    std::vector<Question> questions;
    if (received <= 0 || !readQuestions(buffer, static_cast<std::size_t>(received), questions)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(queriesMutex_);
        // A client repeats its queries, so an identical list of questions is kept once. The same
        // questions in another order count as a new entry.
        if (std::find(queries_.begin(), queries_.end(), questions) == queries_.end()) {
            queries_.push_back(questions);
        }
    }

    // Pointers into rules_, which therefore must not change while the thread runs.
    std::vector<const Record*> answers;
    std::vector<const Record*> additionals;
    for (const Question& question : questions) {
        for (const Rule& rule : rules_) {
            // The class is not compared, so a question that asks for a unicast reply through the
            // class's top bit matches as well. Names are compared case-sensitively.
            if (rule.type != question.type || rule.name != question.name) continue;
            for (const Record& record : rule.answers) answers.push_back(&record);
            for (const Record& record : rule.additionals) additionals.push_back(&record);
        }
    }
    // A question without a matching rule gets no reply at all, so the client sees silence rather
    // than an error.
    if (answers.empty() && additionals.empty()) return;

    DnsMessageWriter message;
    // Repeats the query's id and sets the response and authoritative bits (0x8400). The counts
    // must equal the records written below, answers first, because they are what separates the
    // sections. The reply then goes to the sender's own address, not to the group.
    message.header(read16(buffer), 0x8400, 0, static_cast<std::uint16_t>(answers.size()), 0,
                   static_cast<std::uint16_t>(additionals.size()));
    for (const auto* section : {&answers, &additionals}) {
        for (const Record* record : *section) {
            message.record(record->name, record->type, kCacheFlushIn, kTtl, record->data);
        }
    }
    ::sendto(socket, message.message().data(), message.size(), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&from), fromLength);
}

}  // namespace vt::testing
