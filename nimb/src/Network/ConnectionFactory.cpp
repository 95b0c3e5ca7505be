#include "Network/ConnectionFactory.h"

#include <Poco/String.h>

#include "ServiceContract.h"

std::string ConnectionFactory::HOSTNAME = ServiceContract::kDefaultHost;

namespace {

// An exchange starts when its connection is asked for: the challenge probe is part of it.
std::chrono::steady_clock::time_point exchangeDeadline() {
    return std::chrono::steady_clock::now() + Connection::bounds().exchange;
}

// The parameter list of the Digest challenge a response offers; empty when it offers none. A
// service may offer several schemes, one header each; only the Digest one is usable. Header
// names are read in any letter case, as HTTP has them: a front that writes them in lower case
// (as HTTP/2 does) must not lock every user out.
std::string digestChallengeOf(const Poco::Net::HTTPResponse& response) {
    for (const auto& header : response) {
        if (Poco::icompare(header.first, "WWW-Authenticate") != 0) continue;
        const std::string& value = header.second;
        const auto blank = value.find(' ');
        if (Poco::icompare(value.substr(0, blank), "Digest") == 0) {
            return blank != std::string::npos ? value.substr(blank + 1) : std::string();
        }
    }
    return {};
}

}  // namespace

ConnectionFactory& ConnectionFactory::getInstance() {
    // Never destroyed: a request made while the process exits, after the library has shut
    // down, still runs (and fails) through it.
    static ConnectionFactory* const instance = new ConnectionFactory;
    return *instance;
}

void ConnectionFactory::setHost(const std::string& host) {
    NIMB::MutexLock lock(mapsMutex);
    HOSTNAME = host;
    // The service's own host is verified however it was set: relaxed checks are for hosts
    // the caller brings (a service node on the local network, a test service).
    customHost = host != ServiceContract::kDefaultHost;
}

bool ConnectionFactory::addCredential(std::uint64_t userId, const std::string& userName,
                                      const std::string& password) {
    NIMB::MutexLock lock(mapsMutex);
    credentials[userId] = {userName, password};
    return true;
}

bool ConnectionFactory::addTenantSource(std::uint64_t userId, const std::string& tenant) {
    NIMB::MutexLock lock(mapsMutex);
    tenants[userId] = tenant;
    return true;
}

bool ConnectionFactory::doesCredentialExist(std::uint64_t userId) {
    NIMB::MutexLock lock(mapsMutex);
    return credentials.count(userId) != 0;
}

ConnectionFactory::Target ConnectionFactory::currentTarget() {
    NIMB::MutexLock lock(mapsMutex);
    return {HOSTNAME, customHost};
}

std::string ConnectionFactory::getAuthParams(const std::string& host) {
    bool custom;
    {
        // Only the host the caller set goes unverified; any other host is probed with full
        // verification, as the default host is.
        NIMB::MutexLock lock(mapsMutex);
        custom = customHost && host == HOSTNAME;
    }
    return challengeFor(host, custom, exchangeDeadline());
}

std::string ConnectionFactory::challengeFor(const std::string& host, bool custom,
                                            std::chrono::steady_clock::time_point deadline) {
    const auto now = std::chrono::steady_clock::now();
    {
        NIMB::MutexLock lock(mapsMutex);
        const auto cached = authParams.find(host);
        if (cached != authParams.end()) return cached->second;
        const auto failed = failedProbes.find(host);
        if (failed != failedProbes.end() && now < failed->second) return {};
    }
    std::string challenge = probe(host, custom, deadline);
    NIMB::MutexLock lock(mapsMutex);
    if (challenge.empty()) {
        failedProbes[host] = std::chrono::steady_clock::now() + Connection::bounds().probeBackOff;
    } else {
        authParams[host] = challenge;
        failedProbes.erase(host);
    }
    return challenge;
}

std::string ConnectionFactory::probe(const std::string& host, bool custom,
                                     std::chrono::steady_clock::time_point deadline) {
    // Made here rather than through getSecureConnection: the probe carries no credentials.
    // It verifies TLS exactly as the connections it serves will, and spends the time of the
    // exchange it is made for.
    Connection probe(0);
    probe.setDeadline(deadline);
    probe.customHost = custom;
    probe.setHostName(host);
    probe.setHttpType(5);
    probe.setUri("/v1/");
    probe.send();
    return digestChallengeOf(probe.getResponse());
}

Connection::ChallengeRenewal ConnectionFactory::renewalFor(const Target& target, bool logIn) {
    return [this, target, logIn](const Poco::Net::HTTPResponse& refusal, const std::string& kept,
                                 std::chrono::steady_clock::time_point deadline) {
        return renewedChallenge(target, logIn, digestChallengeOf(refusal), kept, deadline);
    };
}

std::optional<std::string> ConnectionFactory::renewedChallenge(const Target& target, bool logIn,
                                                               const std::string& offered,
                                                               const std::string& kept,
                                                               std::chrono::steady_clock::time_point deadline) {
    // A refusal that offers the very challenge the request went with is about the
    // credentials: a fresh challenge would not change it. One that offers none can only be
    // told apart for a log-in, which an application retries to recover.
    if (offered.empty() ? !logIn : offered == kept) return std::nullopt;
    {
        NIMB::MutexLock lock(mapsMutex);
        const auto cached = authParams.find(target.host);
        if (cached != authParams.end()) {
            // Another request has fetched it again meanwhile.
            if (cached->second != kept) return cached->second;
            authParams.erase(cached);
        }
        failedProbes.erase(target.host);
    }
    std::string fresh = challengeFor(target.host, target.customHost, deadline);
    if (fresh.empty() || fresh == kept) return std::nullopt;
    return fresh;
}

std::shared_ptr<Connection> ConnectionFactory::getSecureConnection(const std::string& userName,
                                                                   const std::string& password) {
    const auto deadline = exchangeDeadline();
    const Target target = currentTarget();
    const std::string challenge = challengeFor(target.host, target.customHost, deadline);
    auto connection = std::make_shared<Connection>(0);
    connection->setDeadline(deadline);
    connection->customHost = target.customHost;
    connection->setHostName(target.host);
    connection->setDigestCredential(userName, password, challenge);
    connection->challengeRenewal = renewalFor(target, !userName.empty());
    return connection;
}

std::shared_ptr<Connection> ConnectionFactory::getSecureConnection(std::uint64_t userId) {
    const auto deadline = exchangeDeadline();
    bool known = false;
    Target target;
    std::pair<std::string, std::string> credential;
    std::string tenant;
    {
        NIMB::MutexLock lock(mapsMutex);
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
    connection->setDeadline(deadline);
    connection->customHost = target.customHost;
    connection->setHostName(target.host);
    connection->setHeader("TENANT", tenant);
    connection->setDigestCredential(credential.first, credential.second,
                                    challengeFor(target.host, target.customHost, deadline));
    connection->challengeRenewal = renewalFor(target, false);
    return connection;
}

bool ConnectionFactory::relaxesTlsFor(const std::string& host) {
    NIMB::MutexLock lock(mapsMutex);
    return customHost && host == HOSTNAME;
}
