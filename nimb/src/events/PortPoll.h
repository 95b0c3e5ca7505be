#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace NIMB {

// One long-poll exchange with a push port: a GET of the port URI's path, then a wait for the
// answer that the service sends when something has changed. Everything the listener does
// with the transport happens here.
//
// TLS follows the transport's rule for the URI's host: relaxed for the host the caller set,
// verified (system CAs and host name) for any other. Nothing process-wide is registered.
// Connecting, the handshake and sending the request keep the transport's bound of one
// attempt, and the answer's body must keep moving like any reply body; the wait for the
// answer has no bound, as the service answers only when something changes. It ends when
// `stopped` says so, or when the transport cuts every exchange at process exit.
//
// Polls go on the connections the transport keeps (ConnectionPool), as any exchange does: a
// connection goes back after a whole answer, and closes after a stop, a cut or an answer not
// read to its end. A poll whose kept connection turns out closed before any byte of an
// answer goes again, once, on a new connection: it changes nothing at the service.
//
// Stateless; safe for concurrent use (each exchange has a connection of its own while it runs).
class PortPoll {
public:
    using StopCheck = std::function<bool()>;

    // How often `stopped` is asked while the answer is awaited.
    static constexpr int kStopCheckMilliseconds = 25;
    // The body is read in pieces of this size, up to kMaxBodySize in all.
    static constexpr std::size_t kReadPiece = 8192;
    static constexpr std::size_t kMaxBodySize = 64u << 20;

    // The answer's body; nullopt when `stopped` returned true during the wait. Port 443 is
    // used whatever port the URI names, and the path is sent without query or fragment.
    // Throws for a URI that cannot be parsed, a transport failure, an answer whose status is
    // not 2xx, a body that breaks off or one larger than kMaxBodySize.
    static std::optional<std::string> exchange(const std::string& portUri, const StopCheck& stopped);
};

}  // namespace NIMB
