#pragma once

#include <memory>

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnectionFactory.h>

#include "ServiceCore.h"
#include "ServiceRequestHandlerFactory.h"

namespace vt::testing {

// Makes the server's connection for each accepted socket: an HTTP connection served by the
// request handlers, or, while the scripts stall or drop handshakes, one that never answers the
// client's TLS hello or one that resets the connection once the hello is in.
//
// Thread safety: safe for concurrent use (the server's acceptor calls it).
class ServiceConnectionFactory : public Poco::Net::TCPServerConnectionFactory {
public:
    ServiceConnectionFactory(std::shared_ptr<ServiceCore> core,
                             Poco::Net::HTTPServerParams::Ptr params,
                             Poco::Net::HTTPRequestHandlerFactory::Ptr handlers);
    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override;

private:
    std::shared_ptr<ServiceCore> core_;
    Poco::Net::HTTPServerParams::Ptr params_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr handlers_;
};

}  // namespace vt::testing
