#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <Poco/Net/Context.h>

#include "Network/Connection.h"
#include "threads/Mutex.h"

// The process-wide source of connections: the service's host, the digest credentials and
// tenant of every logged-in user, and the digest challenge of each host, fetched with a
// HEAD "/v1/" probe the first time a connection for that host is made. A service that has
// restarted hands out a new challenge and refuses the old one: a 401 that offers another
// challenge than the one its request went with (or a log-in's 401 that offers none) has the
// host probed once more, and its request is sent once more with what the probe gives.
//
// Thread safety: safe for concurrent use. `mapsMutex` guards the three maps, `HOSTNAME` (when
// set through setHost), `customHost` and `failedProbes`; it is never held during a probe, so two threads may
// probe the same host at once (the second answer simply replaces the first).
class ConnectionFactory {
public:
    // The host of the service. Starts as the service's default host; setHost replaces it.
    static std::string HOSTNAME;

    static ConnectionFactory& getInstance();

    // Every connection made afterwards goes to `host` (port 443), without TLS verification
    // unless `host` is the service's default host.
    void setHost(const std::string& host);
    bool addCredential(std::uint64_t userId, const std::string& userName, const std::string& password);
    bool addTenantSource(std::uint64_t userId, const std::string& tenant);
    bool doesCredentialExist(std::uint64_t userId);

    // The host's challenge parameters (without the scheme name); probes on first use.
    std::string getAuthParams(const std::string& host);

    // An anonymous connection (user id 0) with these digest credentials.
    std::shared_ptr<Connection> getSecureConnection(const std::string& userName, const std::string& password);
    // The connection of a logged-in user (credentials and "TENANT" header); an anonymous one
    // with empty credentials for a user that never logged in.
    std::shared_ptr<Connection> getSecureConnection(std::uint64_t userId);

    // For a caller that opens connections of its own (the push listener): whether TLS to
    // `host` is relaxed, as for the host the caller set, or verified, as for any other.
    bool relaxesTlsFor(const std::string& host);

    ConnectionFactory(const ConnectionFactory&) = delete;
    ConnectionFactory& operator=(const ConnectionFactory&) = delete;

private:
    ConnectionFactory() = default;

    struct Target {
        std::string host;
        bool customHost = false;
    };
    Target currentTarget();
    // Returns the cached challenge or probes for it, within the exchange's `deadline`. Only
    // a non-empty challenge is cached; a host whose probe failed is left alone for the
    // bounds' back-off (connections to it go without a challenge), then probed again.
    std::string challengeFor(const std::string& host, bool customHost,
                             std::chrono::steady_clock::time_point deadline);
    static std::string probe(const std::string& host, bool customHost,
                             std::chrono::steady_clock::time_point deadline);
    // What a connection asks on a 401: a `logIn` is a connection made with a user name.
    Connection::ChallengeRenewal renewalFor(const Target& target, bool logIn);
    std::optional<std::string> renewedChallenge(const Target& target, bool logIn,
                                                const std::string& offered, const std::string& kept,
                                                std::chrono::steady_clock::time_point deadline);

    NIMB::Mutex mapsMutex;
    bool customHost GUARDED_BY(mapsMutex) = false;
    std::map<std::string, std::string> authParams GUARDED_BY(mapsMutex);
    // Until when.
    std::map<std::string, std::chrono::steady_clock::time_point> failedProbes GUARDED_BY(mapsMutex);
    std::map<std::uint64_t, std::pair<std::string, std::string>> credentials GUARDED_BY(mapsMutex);
    std::map<std::uint64_t, std::string> tenants GUARDED_BY(mapsMutex);
};
