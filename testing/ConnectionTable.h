#pragma once

#include <string>

namespace vt::testing {

// The kernel's view of one TCP connection of this process's network namespace, read from
// its table of IPv4 sockets: for a test that finds a request still in flight and must tell
// whether either end still holds the connection open, and which of them stopped moving bytes.
//
// Thread safety: stateless; safe for concurrent use.
class ConnectionTable {
public:
    // Both ends of the connection from `local` to `peer` (each "a.b.c.d:port"): the state of
    // each socket, the bytes it has not had acknowledged and those it holds unread, and
    // whether a descriptor still holds it (which of this process's, or one of another
    // process's, such as a child that inherited it). An end that is gone, or not an IPv4 one,
    // says so.
    static std::string describe(const std::string& local, const std::string& peer);
};

}  // namespace vt::testing
