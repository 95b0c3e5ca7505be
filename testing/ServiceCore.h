#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>

#include "DigestVerifier.h"
#include "InFlightGauge.h"
#include "RequestLog.h"
#include "RouteTable.h"
#include "ScriptBook.h"
#include "SoapActionCheck.h"
#include "TemporaryIdCheck.h"

namespace vt::testing {

// What the request threads share with the test that drives the service. Held by shared
// pointer so that a connection thread finishing late never outlives it.
//
// Thread safety: each member is safe for concurrent use.
struct ServiceCore {
    // `freshChallenge`: a challenge of its own rather than the one of this process.
    ServiceCore(std::string realm, bool freshChallenge)
        : digest(freshChallenge ? DigestVerifier(std::move(realm))
                                : DigestVerifier::forThisProcess(std::move(realm))) {}

    DigestVerifier digest;
    RequestLog log;
    InFlightGauge inFlight;
    ScriptBook scripts;
    RouteTable routes;
    SoapActionCheck soapCheck;
    TemporaryIdCheck temporaryIds;
    std::atomic<bool> requireAuthentication{false};
    std::atomic<bool> lowerCaseHeaderNames{false};
    // Set before the server starts: the Keep-Alive timeout announced with each answer, in
    // seconds, or 0 to close every connection after its answer.
    long keepAliveSeconds = 0;
    // TCP connections accepted, and those whose serving has ended and whose socket has closed.
    std::atomic<std::size_t> connectionsAccepted{0};
    std::atomic<std::size_t> connectionsClosed{0};
    std::atomic<std::size_t> connectionsResumed{0};  // of the closed ones: TLS session resumed
};

}  // namespace vt::testing
