#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "discovery/IpAddresses.h"
#include "discovery/MdnsTypes.h"
#include "discovery/QueryResponse.h"
#include "discovery/QueryTiming.h"
#include "discovery/Sockets.h"

namespace VTN {
namespace mdns {

// Asks multicast DNS questions on every usable interface and collects the answers for a
// short window: 2000 ms after sending, cut to 100 ms after sending once a record of every
// asked type has come in. Answers are asked for by unicast, to each socket's own port.
//
// Typical use:
//     MdnsClient client;
//     client.initialize();
//     QueryResponse response;
//     client.query(response, {{mdns_record_type::ptr, name.data(), name.size()}});
//
// Callers synchronise: one thread at a time per client; clients are independent.
class MdnsClient {
public:
    static constexpr std::size_t buffer_capacity = 16384;
    static constexpr int mdns_port = 5353;
    static constexpr int window_ms = 2000;
    static constexpr int early_window_ms = 100;

    // `timing` gives the clock and the wait of the collection window; the default one is
    // the monotonic clock and poll(2).
    explicit MdnsClient(std::shared_ptr<QueryTiming> timing = std::make_shared<QueryTiming>());
    MdnsClient(const MdnsClient&) = delete;
    MdnsClient& operator=(const MdnsClient&) = delete;

    // Collects the interface addresses and opens the sockets on ephemeral ports.
    void initialize();

    // One socket per collected address; one that cannot be set up is closed and left out.
    void open_sockets(int port);

    // Sends the questions on every socket and adds the answers and additional records that
    // come in during the window to `response`. Blocks for at most window_ms.
    void query(QueryResponse& response, const std::vector<mdns_query_t>& questions);

    // Keeps an answer or additional record of a known type in `response`. Always 0: go on.
    int query_callback(int sock, const sockaddr* from, std::size_t addrlen, mdns_entry_type entry,
                       std::uint16_t query_id, std::uint16_t rtype, std::uint16_t rclass,
                       std::uint32_t ttl, const void* data, std::size_t size,
                       std::size_t name_offset, std::size_t name_length,
                       std::size_t record_offset, std::size_t record_length,
                       QueryResponse& response);
    // The same for the message reader: `user_data` is the QueryResponse.
    static int query_callback(int sock, const sockaddr* from, std::size_t addrlen,
                              mdns_entry_type entry, std::uint16_t query_id, std::uint16_t rtype,
                              std::uint16_t rclass, std::uint32_t ttl, const void* data,
                              std::size_t size, std::size_t name_offset, std::size_t name_length,
                              std::size_t record_offset, std::size_t record_length,
                              void* user_data);

    // The name at `offset` of a datagram; empty when malformed.
    static std::string string_extract(const void* data, std::size_t size, std::size_t offset);

    const IpAddresses& addresses() const { return addresses_; }
    std::size_t socket_count() const { return sockets_.size(); }
    // Per socket, after a query: 0 when the question went out on it, -1 when not.
    const std::vector<int>& send_results() const { return send_results_; }

private:
    void send_questions(const std::vector<mdns_query_t>& questions);
    void collect(QueryResponse& response, const std::vector<mdns_query_t>& questions);
    // The record handler; it keeps no state of its own, so clients share nothing.
    static int keep_record(mdns_entry_type entry, std::uint16_t rtype, std::uint16_t rclass,
                           std::uint32_t ttl, const void* data, std::size_t size,
                           std::size_t name_offset, std::size_t record_offset,
                           std::size_t record_length, QueryResponse& response);

    // The storage is three bytes larger than the buffer so that the buffer can start on a
    // 4-byte boundary inside it.
    std::unique_ptr<unsigned char[]> storage_;
    std::vector<int> send_results_;
    unsigned char* buffer_;
    std::size_t capacity_ = buffer_capacity;
    IpAddresses addresses_;
    Sockets sockets_;
    std::shared_ptr<QueryTiming> timing_;
};

}  // namespace mdns
}  // namespace VTN
