#pragma once

#include <functional>
#include <string>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SocketAddress.h>

// An HTTPS session that hands its socket to the caller between the TCP connect and the TLS
// handshake, so that a watch can bound the handshake too: inside the usual connect, POCO
// shakes hands on a socket nobody else can reach. With a verifying context it also checks
// that the certificate names the session's host. Otherwise it is the usual session, and
// what it sends is the same.
//
// Thread safety: one thread at a time, like any session.
class WatchedSession : public Poco::Net::HTTPSClientSession {
public:
    // Receives the connected socket's descriptor before the handshake; it may throw to end
    // the attempt.
    using Connected = std::function<void(int descriptor)>;

    WatchedSession(const std::string& host, Poco::UInt16 port, Poco::Net::Context::Ptr context,
                   Connected connected);

protected:
    void connect(const Poco::Net::SocketAddress& address) override;

private:
    Connected connected_;
};
