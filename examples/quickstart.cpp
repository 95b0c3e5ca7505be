// Quick start: talk to the service through the transport layer.
//
//   quickstart <address>
//
// Points the library at a service of your choosing, fetches its digest challenge and sends
// one SOAP request, then prints the HTTP status and the reply.
#include <iostream>
#include <memory>
#include <string>

#include "Network/Connection.h"
#include "Network/ConnectionFactory.h"
#include "Network/RequestManager.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <service address>\n";
        return 2;
    }
    const std::string address = argv[1];

    // A host set by the caller replaces the service's default one. Its certificate is not
    // verified (only the default host's is), which suits a local test service.
    ConnectionFactory& factory = ConnectionFactory::getInstance();
    factory.setHost(address);

    // The first connection for a host probes it (HEAD "/v1/") for its digest challenge; every
    // later connection reuses the cached one. An empty user name means an anonymous request.
    std::shared_ptr<Connection> connection = factory.getSecureConnection("", "");
    const std::string challenge = factory.getAuthParams(address);
    std::cout << "challenge: " << (challenge.empty() ? "(none)" : challenge) << "\n";

    // A SOAP body is the envelope prefix, one element named after the action, and the suffix.
    RequestManager* requests = RequestManager::getInstance();
    connection->setBody(requests->soapPrefix + "<getFolderXML><folder id='0'/></getFolderXML>" +
                        requests->soapSuffix);

    // The callback runs exactly once, before sendSoap returns: with ok true and the reply
    // (whatever its status), or with ok false and "name:...;message:...;retries:N" once every
    // attempt has failed.
    connection->setCallback([](bool ok, std::string body, unsigned int status, NIMB::EventProtocol*) {
        std::cout << (ok ? "reply" : "failure") << " status " << status << "\n" << body << "\n";
    });
    const bool answered = requests->sendSoap(connection, "getFolderXML");
    return answered ? 0 : 1;
}
