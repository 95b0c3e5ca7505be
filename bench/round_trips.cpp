// One call after another over a network with a round trip, as an application meets the
// service: the library's SOAP exchanges (through ConnectionFactory and RequestManager::sendSoap,
// with digest authorisation) and curl sending the same requests over one connection it keeps
// (all URLs in one call), both through a relay that gives loopback a round trip R (DelayRelay),
// to a local service that keeps connections open. Each figure is set against the floor of one
// round trip per exchange, 100 R. Run at R = 20 ms and 50 ms, each with a relay of its own.
// The library is warmed up first (its challenge probe and first connection), as is a session
// that has logged in; curl's figure includes its one connection's set-up. Prints figures;
// there is no pass or fail.
//
//     bench_round_trips [calls per row]      (default 100)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <Poco/String.h>

#include "CurlReplay.h"
#include "DelayRelay.h"
#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "Network/ConnectionPool.h"
#include "Network/RequestManager.h"
#include "PrivateDirectory.h"
#include "Timing.h"

namespace {

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password";

struct Action {
    const char* key;    // the row's name
    const char* name;   // the SOAP action
    const char* label;
};
const Action kActions[] = {
    {"listing", "queryFolder", "listings one after another"},
    {"creation", "newFolder", "creations one after another"},
};

std::string bodyOf(const char* action) {
    const RequestManager& manager = *RequestManager::getInstance();
    return manager.soapPrefix + "<" + action + "><folder id='1'/></" + action + ">" + manager.soapSuffix;
}

bool libraryCall(const char* action) {
    auto connection = ConnectionFactory::getInstance().getSecureConnection(kUser, kPassword);
    connection->setBody(bodyOf(action));
    bool answered = false;
    connection->setCallback([&answered](bool ok, std::string, unsigned int status, NIMB::EventProtocol*) {
        answered = ok && status == 200;
    });
    RequestManager::getInstance()->sendSoap(connection, action);
    return answered;
}

// curl sending `count` times what the library sent last for `action`, over one connection.
double curlRun(vt::testing::LocalService& service, const vt::testing::PrivateDirectory& directory,
               const std::string& relay, const char* action, int count) {
    const auto log = service.requests();
    const auto sent = std::find_if(log.rbegin(), log.rend(),
                                   [action](const vt::testing::RecordedRequest& r) { return r.soapAction() == action; });
    if (sent == log.rend()) return -1;
    const std::string bodyPath = directory.path() + "/" + action + ".xml";
    const std::string configPath = directory.path() + "/" + action + ".conf";
    std::ofstream(bodyPath, std::ios::binary | std::ios::trunc) << sent->body;
    writeCurlConfig(configPath, bodyPath, *sent, relay, count, "");
    return curlRound(configPath, count);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress(),
                                      vt::testing::LocalService::KeptConnections{std::chrono::seconds(30),
                                                                                 std::chrono::milliseconds(30000)});
    service.addUser(kUser, kPassword);
    service.setRequireAuthentication(true);
    for (const Action& action : kActions) {
        service.onRequest(vt::testing::RequestMatch::soap(action.name), vt::testing::Reply{200, "<ok/>"});
    }
    vt::testing::PrivateDirectory directory("vt-bench-round-trips");
    bool ok = true;
    std::printf("Calls one after another through a relay with a round trip R, %d per row, load average %s; "
                "time / floor of one round trip per call (library, curl over one kept connection)\n",
                count, vt::bench::loadAverage().c_str());
    unsigned index = 1;
    for (const int roundTripMs : {20, 50}) {
        const std::string relayAddress = vt::testing::uniqueLoopbackAddress(index++);
        vt::bench::DelayRelay relay(relayAddress, service.address(), std::chrono::milliseconds(roundTripMs));
        ConnectionFactory::getInstance().setHost(relayAddress);
        const double floor = count * roundTripMs / 1000.0;
        for (const Action& action : kActions) {
            for (int i = 0; i < 3; ++i) ok = libraryCall(action.name) && ok;
            const std::size_t before = relay.connections();
            bool answered = true;
            const double library = vt::bench::seconds([&] {
                for (int i = 0; i < count; ++i) answered = libraryCall(action.name) && answered;
            });
            const std::size_t opened = relay.connections() - before;
            const double curl = curlRun(service, directory, relayAddress, action.name, count);
            ok = ok && answered && curl > 0;
            std::printf("R = %d ms, %d %s: library %.2f s (%.2f of the floor, %zu new connections), curl %.2f s "
                        "(%.2f of the floor), library / curl %.2f\n",
                        roundTripMs, count, action.label, library, library / floor, opened, curl, curl / floor,
                        library / curl);
            std::printf("bench-result round_trips.r%d.%s.floor %.2f\n", roundTripMs, action.key, library / floor);
            std::printf("bench-result round_trips.r%d.%s.curl %.2f\n", roundTripMs, action.key, library / curl);
            std::printf("bench-result round_trips.r%d.%s.curl_floor %.2f\n", roundTripMs, action.key, curl / floor);
        }
        ConnectionPool::instance().closeIdle();
    }
    std::printf("bench-result round_trips.ok %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
