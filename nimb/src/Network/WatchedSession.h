#pragma once

#include <functional>
#include <utility>
#include <string>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/Session.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

// An HTTPS session that hands its socket to the caller between the TCP connect and the TLS
// handshake, so that a watch can bound the handshake too: inside the usual connect, POCO
// shakes hands on a socket nobody else can reach. With a verifying context it also checks
// that the certificate names the session's host, and it tells whether anything of a request
// has been written yet. Otherwise it is the usual session, and what it sends is the same.
// A session kept between exchanges (ConnectionPool) is watched afresh by each exchange that
// takes it; a new one may offer a TLS session to resume.
//
// Thread safety: one thread at a time, like any session.
class WatchedSession : public Poco::Net::HTTPSClientSession {
public:
    // Receives the connected socket's descriptor before the handshake; it may throw to end
    // the attempt.
    using Connected = std::function<void(int descriptor)>;

    WatchedSession(const std::string& host, Poco::UInt16 port, Poco::Net::Context::Ptr context,
                   Connected connected, Poco::Net::Session::Ptr resumable = nullptr);

    // Who hears of the next connect, should the session have to make one (a kept session
    // changes hands between exchanges).
    void watchWith(Connected connected) { connected_ = std::move(connected); }
    // For an exchange that takes a kept session: nothing of its request is written yet.
    void beginRequest() { requestStarted_ = false; }
    // The connected socket's descriptor.
    int descriptor() { return socket().impl()->sockfd(); }

    // Whether a write of request bytes has begun: until then the service cannot have seen
    // the request (a refused connection, a failed handshake, a rejected certificate).
    bool requestStarted() const { return requestStarted_; }

    // What the connection holds for a reply after waiting up to `wait`: nothing yet, reply
    // bytes, or its end. A readable socket alone is not enough: after a TLS 1.3 handshake the
    // server's session tickets arrive with no reply behind them, so the first byte is fetched
    // with `wait` as its bound. Throws what the socket fails with (a reset).
    enum class Arrival { Nothing, Bytes, End };
    Arrival awaitReply(const Poco::Timespan& wait);

protected:
    void connect(const Poco::Net::SocketAddress& address) override;
    // Never for its age: how long a kept connection may still serve is the pool's to say
    // (POCO would count from the start of the last request, long ago after a long poll).
    bool mustReconnect() const override { return false; }
    // Every byte of a request, its head included, goes through here.
    int write(const char* buffer, std::streamsize length) override;

private:
    Connected connected_;
    Poco::Net::Session::Ptr resumable_;
    bool requestStarted_ = false;
};

// An unconnected plain TCP socket whose descriptor, once made, is closed on exec, as the
// sessions' sockets are: a child process never holds a connection of this process open.
Poco::Net::StreamSocket closeOnExecSocket();
