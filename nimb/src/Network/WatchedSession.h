#pragma once

#include <functional>
#include <string>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

// An HTTPS session that hands its socket to the caller between the TCP connect and the TLS
// handshake, so that a watch can bound the handshake too: inside the usual connect, POCO
// shakes hands on a socket nobody else can reach. With a verifying context it also checks
// that the certificate names the session's host, and it tells whether anything of a request
// has been written yet. Otherwise it is the usual session, and what it sends is the same.
//
// Thread safety: one thread at a time, like any session.
class WatchedSession : public Poco::Net::HTTPSClientSession {
public:
    // Receives the connected socket's descriptor before the handshake; it may throw to end
    // the attempt.
    using Connected = std::function<void(int descriptor)>;

    WatchedSession(const std::string& host, Poco::UInt16 port, Poco::Net::Context::Ptr context,
                   Connected connected);

    // Whether a write of request bytes has begun: until then the service cannot have seen
    // the request (a refused connection, a failed handshake, a rejected certificate).
    bool requestStarted() const { return requestStarted_; }

protected:
    void connect(const Poco::Net::SocketAddress& address) override;
    // Every byte of a request, its head included, goes through here.
    int write(const char* buffer, std::streamsize length) override;

private:
    Connected connected_;
    bool requestStarted_ = false;
};

// An unconnected plain TCP socket whose descriptor, once made, is closed on exec, as the
// sessions' sockets are: a child process never holds a connection of this process open.
Poco::Net::StreamSocket closeOnExecSocket();
