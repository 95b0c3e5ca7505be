/*
 * Asks DNS questions over multicast on the local network and gathers the answers into a response.
 * Setup lists the usable interface addresses and opens a UDP socket for each; a query then writes
 * its message to every socket and polls them all for a limited time. Each datagram received is
 * parsed record by record through a callback that copies the kept types into the response. Sending
 * and receiving share one buffer, so a message must be sent before the next is written or read.
 * Initialization has to come before a query, as it opens the sockets.
 */
#include "discovery/MdnsClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "discovery/IpUtils.h"
#include "discovery/MdnsMessage.h"

namespace VTN {
namespace mdns {
namespace {

// Moving the start up to a multiple of 4 skips at most 3 bytes, so buffer_capacity bytes still
// remain behind it.
constexpr std::size_t kStorageSize = MdnsClient::buffer_capacity + 3;
const char kGroupV4[] = "224.0.0.251";
const char kGroupV6[] = "ff02::fb";

bool isKeptType(std::uint16_t type) {
    switch (static_cast<mdns_record_type>(type)) {
        case mdns_record_type::a:
        case mdns_record_type::ptr:
        case mdns_record_type::aaaa:
        case mdns_record_type::srv:
            return true;
        default:
            return false;
    }
}

// The current flags are read first and kept, since F_SETFL replaces the whole set.
bool makeNonBlocking(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL, 0);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Must run before bind to have an effect there. It lets several sockets share one port, as happens
// when open_sockets gets a nonzero port. The results are ignored: if sharing matters and is
// refused, bind fails and reports it.
void setReuse(int descriptor) {
    const int one = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
}

// Returns a bound, non-blocking socket that the caller owns, or -1 with nothing left open.
int openV4(const sockaddr_in& address, int port) {
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor < 0) return -1;
    setReuse(descriptor);
    // A TTL of 1 keeps the question on the local link: no router passes it on. Loopback is on so
    // that responders on this same host hear it too.
    const unsigned char ttl = 1;
    const unsigned char loop = 1;
    ::setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    ::setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);

    ip_mreq membership{};
    ::inet_pton(AF_INET, kGroupV4, &membership.imr_multiaddr);
    // Joins the group on the interface that has this address, not on one the system would choose.
    membership.imr_interface = address.sin_addr;
    if (::setsockopt(descriptor, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership,
                     sizeof membership) != 0) {
        ::close(descriptor);
        return -1;
    }
    ::setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_IF, &address.sin_addr,
                 sizeof address.sin_addr);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Bound to the wildcard address, because on Linux a socket bound to the interface's own
    // address would not get datagrams sent to the group.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system pick a free port; send_questions reads it back with getsockname.
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        !makeNonBlocking(descriptor)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Same contract as openV4, but no address is taken: the sockets it opens are not tied to one
// interface.
int openV6(int port) {
    const int descriptor = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor < 0) return -1;
    setReuse(descriptor);
    const int hops = 1;
    const int loop = 1;
    ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
    ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof loop);

    // Interface 0: the system picks the interface for the group.
    ipv6_mreq membership{};
    ::inet_pton(AF_INET6, kGroupV6, &membership.ipv6mr_multiaddr);
    membership.ipv6mr_interface = 0;
    if (::setsockopt(descriptor, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &membership,
                     sizeof membership) != 0) {
        ::close(descriptor);
        return -1;
    }
    const unsigned int anyInterface = 0;
    ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_MULTICAST_IF, &anyInterface,
                 sizeof anyInterface);

    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_any;
    local.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        !makeNonBlocking(descriptor)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Sends `length` bytes of `message` to the group of the socket's family, port 5353.
bool sendToGroup(int descriptor, const sockaddr_storage& own, const unsigned char* message,
                 std::size_t length) {
    // Stays -1 for a family that is neither IPv4 nor IPv6, so the function then returns false.
    ssize_t sent = -1;
    if (own.ss_family == AF_INET6) {
        sockaddr_in6 group{};
        group.sin6_family = AF_INET6;
        group.sin6_port = htons(MdnsClient::mdns_port);
        ::inet_pton(AF_INET6, kGroupV6, &group.sin6_addr);
        sent = ::sendto(descriptor, message, length, MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&group), sizeof group);
    } else if (own.ss_family == AF_INET) {
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(MdnsClient::mdns_port);
        ::inet_pton(AF_INET, kGroupV4, &group.sin_addr);
        sent = ::sendto(descriptor, message, length, MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&group), sizeof group);
    }
    return sent >= 0 && static_cast<std::size_t>(sent) == length;
}

// The family must be IPv4 or IPv6: whatever is not IPv6 is read as sockaddr_in.
int ownPort(const sockaddr_storage& own) {
    if (own.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(own).sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in&>(own).sin_port);
}

}  // namespace

MdnsClient::MdnsClient(std::shared_ptr<QueryTiming> timing)
    : storage_(new unsigned char[kStorageSize]()), timing_(std::move(timing)) {
    // With start % 4 == 1 the buffer begins 3 bytes in. With start % 4 == 0 the inner term is 4,
    // and the outer modulo turns it into 0, so an aligned start is not moved.
    const auto start = reinterpret_cast<std::uintptr_t>(storage_.get());
    buffer_ = storage_.get() + ((4 - start % 4) % 4);
    if (!timing_) timing_ = std::make_shared<QueryTiming>();
}

void MdnsClient::initialize() {
    // Addresses must be listed before sockets are opened for them. get_addresses appends, so a
    // repeated call would add to the earlier list.
    IpUtils::get_addresses(addresses_);
    open_sockets(0);
}

void MdnsClient::open_sockets(int port) {
    for (const sockaddr_in& address : addresses_.ipv4) {
        const int descriptor = openV4(address, port);
        // An address whose socket cannot be opened is skipped, and the others still serve.
        if (descriptor >= 0) sockets_.add(descriptor);
    }
    for (std::size_t i = 0; i < addresses_.ipv6.size(); ++i) {
        const int descriptor = openV6(port);
        if (descriptor >= 0) sockets_.add(descriptor);
    }
}

void MdnsClient::query(QueryResponse& response, const std::vector<mdns_query_t>& questions) {
    // A failed send does not stop the collecting: its outcome is only noted in send_results_, and
    // other sockets may still get answers.
    send_questions(questions);
    collect(response, questions);
}

void MdnsClient::send_questions(const std::vector<mdns_query_t>& questions) {
    // One entry per socket, in the order of sockets_: -1 until its message has gone out whole,
    // then 0. With no questions all stay -1.
    send_results_.assign(sockets_.size(), -1);
    if (questions.empty()) return;
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
        sockaddr_storage own{};
        socklen_t ownLength = sizeof own;
        // Gives both the family, which selects the group to send to, and the port the system
        // picked at bind.
        if (::getsockname(sockets_[i], reinterpret_cast<sockaddr*>(&own), &ownLength) != 0) {
            continue;
        }
        // Answers come straight back to this socket unless it sits on the shared port.
        const bool unicastResponse = ownPort(own) != mdns_port;
        // Written anew for each socket, because unicastResponse depends on the socket's port. A
        // length of 0 means there is nothing to send.
        const std::size_t length =
            MdnsMessage::write_query(buffer_, capacity_, questions, unicastResponse);
        if (length > 0 && sendToGroup(sockets_[i], own, buffer_, length)) send_results_[i] = 0;
    }
}

void MdnsClient::collect(QueryResponse& response, const std::vector<mdns_query_t>& questions) {
    // The types still unanswered. Questions of the same type share one entry, and names are not
    // compared: one record of a type settles every question of that type.
    std::set<mdns_record_type> pending;
    for (const mdns_query_t& question : questions) pending.insert(question.type);

    std::vector<pollfd> descriptors(sockets_.size());
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
        descriptors[i].fd = sockets_[i];
        descriptors[i].events = POLLIN;
    }

    // The window is the sum of the forward steps of the clock, so a clock that steps back
    // can neither stretch it nor end it early.
    long long windowMs = window_ms;
    long long elapsedMs = 0;
    std::chrono::milliseconds last = timing_->now();
    for (;;) {
        const std::chrono::milliseconds current = timing_->now();
        // Readings of 1000, 1040, 1010 and 1030 ms count 40 + 0 + 20 = 60 ms.
        if (current > last) elapsedMs += (current - last).count();
        last = current;
        // Also keeps the timeout passed to poll above zero; a negative one would make poll wait
        // without end.
        if (elapsedMs >= windowMs) break;

        for (pollfd& descriptor : descriptors) descriptor.revents = 0;
        const int ready = timing_->poll(descriptors.data(), descriptors.size(),
                                        static_cast<int>(windowMs - elapsedMs));
        if (ready < 0 && errno == EINTR) continue;  // a signal: wait out the rest of the window
        // Zero means the window ran out. Another error ends the collecting too, and the response
        // keeps what it has so far.
        if (ready <= 0) break;

        const std::size_t recordsBefore = response.records().size();
        for (const pollfd& descriptor : descriptors) {
            // Error events are read as well: recvfrom takes the pending error off the socket,
            // which would otherwise make the next poll return at once.
            if (descriptor.revents == 0) continue;
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            // Takes one datagram per socket and pass; if more are queued, the next poll reports
            // the socket again. Being non-blocking, the socket cannot hold up the window if
            // nothing is there after all.
            const ssize_t received = ::recvfrom(descriptor.fd, buffer_, capacity_, 0,
                                                reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received <= 0) continue;
            MdnsMessage::read_records(descriptor.fd, reinterpret_cast<const sockaddr*>(&from),
                                      fromLength, buffer_, static_cast<std::size_t>(received),
                                      &MdnsClient::query_callback, &response);
        }
        const std::vector<mdns_record_t>& records = response.records();
        // Looks only at the records this pass added. Erasing a type that was not asked for does
        // nothing.
        for (std::size_t i = recordsBefore; i < records.size(); ++i) pending.erase(records[i].type);
        // The shorter window also counts from the start of the collecting, not from now. If more
        // than early_window_ms has already passed, the next check ends the loop; otherwise late
        // answers still get the remainder.
        if (pending.empty()) windowMs = early_window_ms;
    }
}

int MdnsClient::keep_record(mdns_entry_type entry, std::uint16_t rtype, std::uint16_t rclass,
                            std::uint32_t ttl, const void* data, std::size_t size,
                            std::size_t name_offset, std::size_t record_offset,
                            std::size_t record_length, QueryResponse& response) {
    // Skipped and kept records alike return 0.
    if (entry == mdns_entry_type::authority || !isKeptType(rtype) || data == nullptr) return 0;

    mdns_record_t record;
    // Fields not filled below read as zero. An A record with a wrong length is thus still added,
    // with the address 0.0.0.0.
    std::memset(&record, 0, sizeof record);
    response.add_string(string_extract(data, size, name_offset), record.name);
    record.type = static_cast<mdns_record_type>(rtype);
    record.rclass = rclass;
    record.ttl = ttl;

    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Written without record_offset + record_length, which could overflow. The first test guards
    // the unsigned subtraction: with size 100, offset 90 and length 20 fail as 20 > 10, and offset
    // 110 fails before 100 - 110 is computed.
    const bool inside = record_offset <= size && record_length <= size - record_offset;
    // Falls back to the start of the message so that no pointer outside it is formed; the cases
    // read through it only when `inside` holds.
    const unsigned char* recordData = bytes + (inside ? record_offset : 0);
    switch (record.type) {
        case mdns_record_type::a:
            record.data.a.sin_family = AF_INET;
            if (inside && record_length == 4) {
                std::memcpy(&record.data.a.sin_addr, recordData, 4);
            }
            break;
        case mdns_record_type::aaaa:
            record.data.aaaa.sin6_family = AF_INET6;
            if (inside && record_length == 16) {
                std::memcpy(&record.data.aaaa.sin6_addr, recordData, 16);
            }
            break;
        case mdns_record_type::ptr:
            if (inside && record_length >= 2) {
                response.add_string(string_extract(data, size, record_offset), record.data.ptr);
            }
            break;
        case mdns_record_type::srv:
            // Six bytes of fixed fields and at least two of name. For a record at offset 40,
            // priority is at 40, weight at 42, port at 44 and the name at 46.
            if (inside && record_length >= 8) {
                record.data.srv.priority = MdnsMessage::read16(recordData);
                record.data.srv.weight = MdnsMessage::read16(recordData + 2);
                record.data.srv.port = MdnsMessage::read16(recordData + 4);
                response.add_string(string_extract(data, size, record_offset + 6),
                                    record.data.srv.name);
            }
            break;
        default:
            break;
    }
    // Reached even when the data did not fit its type, so such a record also counts as an answer
    // in collect.
    response.add_record(record);
    return 0;
}

int MdnsClient::query_callback(int, const sockaddr*, std::size_t, mdns_entry_type entry,
                               std::uint16_t, std::uint16_t rtype, std::uint16_t rclass,
                               std::uint32_t ttl, const void* data, std::size_t size,
                               std::size_t name_offset, std::size_t, std::size_t record_offset,
                               std::size_t record_length, void* user_data) {
    // user_data must point to a QueryResponse, as collect passes it; with null the record is
    // dropped.
    if (user_data == nullptr) return 0;
    return keep_record(entry, rtype, rclass, ttl, data, size, name_offset, record_offset,
                       record_length, *static_cast<QueryResponse*>(user_data));
}

int MdnsClient::query_callback(int, const sockaddr*, std::size_t, mdns_entry_type entry,
                               std::uint16_t, std::uint16_t rtype, std::uint16_t rclass,
                               std::uint32_t ttl, const void* data, std::size_t size,
                               std::size_t name_offset, std::size_t, std::size_t record_offset,
                               std::size_t record_length, QueryResponse& response) {
    return keep_record(entry, rtype, rclass, ttl, data, size, name_offset, record_offset,
                       record_length, response);
}

// Takes the whole message, not just the record, because a compressed DNS name may point back to an
// earlier offset in it.
std::string MdnsClient::string_extract(const void* data, std::size_t size, std::size_t offset) {
    return MdnsMessage::read_name(data, size, offset);
}

}  // namespace mdns
}  // namespace VTN
