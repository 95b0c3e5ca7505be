#include "Network/WatchedSession.h"

#include <utility>

#include <Poco/Net/SecureStreamSocket.h>

#include "Network/TlsContexts.h"

WatchedSession::WatchedSession(const std::string& host, Poco::UInt16 port,
                               Poco::Net::Context::Ptr context, Connected connected)
    : Poco::Net::HTTPSClientSession(host, port, std::move(context)), connected_(std::move(connected)) {}

void WatchedSession::connect(const Poco::Net::SocketAddress& address) {
    Poco::Net::SecureStreamSocket secure(socket());
    // The usual connect, but it stops after TCP: the handshake waits for the watch.
    secure.setLazyHandshake(true);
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
