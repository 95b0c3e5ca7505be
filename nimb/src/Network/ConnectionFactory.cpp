#include "Network/ConnectionFactory.h"

#include <Poco/String.h>

#include "ServiceContract.h"

std::string ConnectionFactory::HOSTNAME = ServiceContract::kDefaultHost;

const Poco::Timespan ConnectionFactory::kAttemptTimeout(20, 0);  // as each Connection's session

ConnectionFactory& ConnectionFactory::getInstance() {
    static ConnectionFactory instance;
    return instance;
}

void ConnectionFactory::setHost(const std::string& host) {
    std::lock_guard<std::mutex> lock(mapsMutex);
    HOSTNAME = host;
    customHost = true;
}

bool ConnectionFactory::addCredential(std::uint64_t userId, const std::string& userName,
                                      const std::string& password) {
    std::lock_guard<std::mutex> lock(mapsMutex);
    credentials[userId] = {userName, password};
    return true;
}

bool ConnectionFactory::addTenantSource(std::uint64_t userId, const std::string& tenant) {
    std::lock_guard<std::mutex> lock(mapsMutex);
    tenants[userId] = tenant;
    return true;
}

bool ConnectionFactory::doesCredentialExist(std::uint64_t userId) {
    std::lock_guard<std::mutex> lock(mapsMutex);
    return credentials.count(userId) != 0;
}

ConnectionFactory::Target ConnectionFactory::currentTarget() {
    std::lock_guard<std::mutex> lock(mapsMutex);
    return {HOSTNAME, customHost};
}

std::string ConnectionFactory::getAuthParams(const std::string& host) {
    bool custom;
    {
        // Only the host the caller set goes unverified; any other host is probed with full
        // verification, as the default host is.
        std::lock_guard<std::mutex> lock(mapsMutex);
        custom = customHost && host == HOSTNAME;
    }
    return challengeFor(host, custom);
}

std::string ConnectionFactory::challengeFor(const std::string& host, bool custom) {
    {
        std::lock_guard<std::mutex> lock(mapsMutex);
        const auto cached = authParams.find(host);
        if (cached != authParams.end()) return cached->second;
    }
    std::string challenge = probe(host, custom);
    if (!challenge.empty()) {
        std::lock_guard<std::mutex> lock(mapsMutex);
        authParams[host] = challenge;
    }
    return challenge;
}

std::string ConnectionFactory::probe(const std::string& host, bool custom) {
    // Made here rather than through getSecureConnection: the probe carries no credentials.
    // It verifies TLS exactly as the connections it serves will.
    Connection probe(0);
    probe.customHost = custom;
    probe.setHostName(host);
    probe.setHttpType(5);
    probe.setUri("/v1/");
    probe.send();

    // A service may offer several schemes, one header each; only the Digest one is usable.
    // The header name is matched exactly as the service spells it.
    std::string challenge;
    for (const auto& header : probe.getResponse()) {
        if (header.first != "WWW-Authenticate") continue;
        const std::string& value = header.second;
        const auto blank = value.find(' ');
        if (Poco::icompare(value.substr(0, blank), "Digest") == 0) {
            if (blank != std::string::npos) challenge = value.substr(blank + 1);
            break;
        }
    }
    return challenge;
}

std::shared_ptr<Connection> ConnectionFactory::getSecureConnection(const std::string& userName,
                                                                   const std::string& password) {
    const Target target = currentTarget();
    const std::string challenge = challengeFor(target.host, target.customHost);
    auto connection = std::make_shared<Connection>(0);
    connection->customHost = target.customHost;
    connection->setHostName(target.host);
    connection->setDigestCredential(userName, password, challenge);
    return connection;
}

std::shared_ptr<Connection> ConnectionFactory::getSecureConnection(std::uint64_t userId) {
    bool known = false;
    Target target;
    std::pair<std::string, std::string> credential;
    std::string tenant;
    {
        std::lock_guard<std::mutex> lock(mapsMutex);
        const auto found = credentials.find(userId);
        if (found != credentials.end()) {
            known = true;
            target = {HOSTNAME, customHost};
            credential = found->second;
            tenant = tenants.at(userId);  // the log-in registers both together
        }
    }
    if (!known) return getSecureConnection("", "");  // note: user id 0, not the one asked for

    auto connection = std::make_shared<Connection>(userId);
    connection->customHost = target.customHost;
    connection->setHostName(target.host);
    connection->setHeader("TENANT", tenant);
    connection->setDigestCredential(credential.first, credential.second,
                                    challengeFor(target.host, target.customHost));
    return connection;
}

Poco::Net::Context::Ptr ConnectionFactory::tlsContextFor(const std::string& host) {
    Connection connection(0);
    {
        std::lock_guard<std::mutex> lock(mapsMutex);
        connection.customHost = customHost && host == HOSTNAME;
    }
    connection.setHostName(host);
    return connection.makeContext();
}
