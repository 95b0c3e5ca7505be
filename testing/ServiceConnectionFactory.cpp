#include "ServiceConnectionFactory.h"

#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/TCPServerConnection.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <utility>

#include <Poco/Exception.h>
#include <Poco/Net/SecureStreamSocket.h>

namespace vt::testing {
namespace {

// Holds an accepted connection without ever starting TLS: what the client sends is read raw
// and dropped, so it waits for a server hello that never comes. Ends when the client goes
// or the service stops.
class StalledHandshake : public Poco::Net::TCPServerConnection {
public:
    StalledHandshake(const Poco::Net::StreamSocket& socket, std::shared_ptr<ServiceCore> core)
        : Poco::Net::TCPServerConnection(socket), core_(std::move(core)) {}

    void run() override {
        const int fd = socket().impl()->sockfd();
        pollfd watched{fd, POLLIN, 0};
        constexpr int kWatchSliceMs = 100;
        char scratch[4096];
        while (!core_->scripts.shuttingDown()) {
            const int ready = ::poll(&watched, 1, kWatchSliceMs);
            if (ready < 0) {
                break;
            }
            // Below the TLS layer on purpose: the hello is swallowed, never answered.
            if (ready > 0 && ::recv(fd, scratch, sizeof scratch, 0) <= 0) {
                break;  // the client gave up
            }
        }
        ::shutdown(fd, SHUT_RDWR);
    }

private:
    std::shared_ptr<ServiceCore> core_;
};

// Reads the client's TLS hello raw, then resets the connection: the client's handshake fails
// before it could send any request.
class DroppedHandshake : public Poco::Net::TCPServerConnection {
public:
    explicit DroppedHandshake(const Poco::Net::StreamSocket& socket)
        : Poco::Net::TCPServerConnection(socket) {}

    void run() override {
        const int fd = socket().impl()->sockfd();
        pollfd watched{fd, POLLIN, 0};
        constexpr int kHelloWaitMs = 10000;  // the client's hello comes at once
        char scratch[4096];
        if (::poll(&watched, 1, kHelloWaitMs) > 0) {
            (void)::recv(fd, scratch, sizeof scratch, 0);
        }
        // Closed with a reset rather than in good order (the socket closes as this returns):
        // what a proxy dropping the connection does.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
};

// An HTTP connection that counts itself closed once its socket is: the client has seen the
// close (close_notify and FIN) by then.
class CountedConnection : public Poco::Net::HTTPServerConnection {
public:
    CountedConnection(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                      Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, std::shared_ptr<ServiceCore> core)
        : Poco::Net::HTTPServerConnection(socket, std::move(params), std::move(handlers)),
          core_(std::move(core)) {}

    void run() override {
        Poco::Net::HTTPServerConnection::run();
        try {
            if (Poco::Net::SecureStreamSocket(socket()).sessionWasReused()) ++core_->connectionsResumed;
        } catch (const Poco::Exception&) {
            // No TLS session came about.
        }
        try {
            socket().close();
        } catch (const Poco::Exception&) {
            // Already gone.
        }
        ++core_->connectionsClosed;
    }

private:
    std::shared_ptr<ServiceCore> core_;
};

}  // namespace

ServiceConnectionFactory::ServiceConnectionFactory(
    std::shared_ptr<ServiceCore> core, Poco::Net::HTTPServerParams::Ptr params,
    Poco::Net::HTTPRequestHandlerFactory::Ptr handlers)
    : core_(std::move(core)), params_(std::move(params)), handlers_(std::move(handlers)) {}

Poco::Net::TCPServerConnection* ServiceConnectionFactory::createConnection(
    const Poco::Net::StreamSocket& socket) {
    // A child process that a test starts must not hold the service's end of a connection
    // open after the service has closed it.
    ::fcntl(socket.impl()->sockfd(), F_SETFD, FD_CLOEXEC);
    ++core_->connectionsAccepted;
    if (core_->scripts.takeHandshakeStall()) {
        return new StalledHandshake(socket, core_);
    }
    if (core_->scripts.takeHandshakeDrop()) {
        return new DroppedHandshake(socket);
    }
    return new CountedConnection(socket, params_, handlers_, core_);
}

}  // namespace vt::testing
