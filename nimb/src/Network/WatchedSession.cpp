#include "Network/WatchedSession.h"

#include <utility>

#include <sys/socket.h>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/StreamSocketImpl.h>

#include "Network/TlsContexts.h"

namespace {

// A TCP socket made close-on-exec in the call that makes it. A child process that the
// application starts (fork and exec, posix_spawn, system()) would otherwise get a copy of
// every connection open at that moment, and the copy would keep the connection open after
// this process closes it: the service would never see it go, and a request it holds would
// stay in flight for as long as the child lives. Made at once rather than marked afterwards,
// so that no child started by another thread in between gets it. A session that reconnects
// makes its new descriptor here too.
class CloseOnExecSocketImpl : public Poco::Net::StreamSocketImpl {
protected:
    void init(int af) override { initSocket(af, SOCK_STREAM | SOCK_CLOEXEC); }
};

}  // namespace

Poco::Net::StreamSocket closeOnExecSocket() { return Poco::Net::StreamSocket(new CloseOnExecSocketImpl); }

WatchedSession::WatchedSession(const std::string& host, Poco::UInt16 port,
                               Poco::Net::Context::Ptr context, Connected connected,
                               Poco::Net::Session::Ptr resumable)
    : Poco::Net::HTTPSClientSession(host, port, context),
      connected_(std::move(connected)),
      resumable_(std::move(resumable)) {
    // The TLS layer keeps a reference of its own to the plain socket beneath it.
    Poco::AutoPtr<CloseOnExecSocketImpl> plain(new CloseOnExecSocketImpl);
    socket() = Poco::Net::StreamSocket(new Poco::Net::SecureStreamSocketImpl(plain.get(), context));
}

void WatchedSession::connect(const Poco::Net::SocketAddress& address) {
    Poco::Net::SecureStreamSocket secure(socket());
    // The usual connect, but it stops after TCP: the handshake waits for the watch.
    secure.setLazyHandshake(true);
    // The host's last TLS session, if the server still knows it, spares the handshake's
    // certificate and key exchange; a server that does not simply makes a new one. The
    // certificate it was verified with comes back with it and is checked below all the same.
    if (!resumable_.isNull()) secure.useSession(resumable_);
    Poco::Net::HTTPSClientSession::connect(address);
    if (connected_) connected_(secure.impl()->sockfd());
    secure.completeHandshake();
    // A verifying context is shared by every host, so the name is checked here, per
    // connection, before anything is sent.
    if (secure.context()->verificationMode() != Poco::Net::Context::VERIFY_NONE) {
        TlsContexts::checkHost(secure.peerCertificate(), getHost());
    }
}

int WatchedSession::write(const char* buffer, std::streamsize length) {
    // Set before the write: one that fails may still have put some bytes on the wire.
    requestStarted_ = true;
    return Poco::Net::HTTPSClientSession::write(buffer, length);
}

WatchedSession::Arrival WatchedSession::awaitReply(const Poco::Timespan& wait) {
    if (buffered() > 0) return Arrival::Bytes;
    Poco::Net::StreamSocket& connection = socket();
    if (!connection.poll(wait, Poco::Net::Socket::SELECT_READ)) return Arrival::Nothing;
    const Poco::Timespan perRead = connection.getReceiveTimeout();
    connection.setReceiveTimeout(wait);
    Arrival arrival = Arrival::Nothing;
    try {
        peek();
        arrival = buffered() > 0 ? Arrival::Bytes : Arrival::End;
    } catch (const Poco::TimeoutException&) {
        // Only TLS records without data: nothing has been taken from the reply.
        clearException();
    }
    connection.setReceiveTimeout(perRead);
    return arrival;
}
