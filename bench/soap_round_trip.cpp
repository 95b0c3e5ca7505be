// One small SOAP request and its answer, each over a TLS connection of its own (the service
// closes each after its answer; the library and curl both resume their TLS session), through the
// library's ConnectionFactory and RequestManager::sendSoap and through curl sending the same
// body with the same headers, against the same local service in this process, on both paths:
// - the service's default host, verified against the service's test CA alone, named by
//   SSL_CERT_FILE (curl verifies against the same CA). A trust store of many CAs would weigh
//   on curl alone, which reads it for every connection, while the library reads it once per
//   process: with one CA the two do the same verification work;
// - a host the caller set, not verified (curl runs with --insecure).
// Library and curl take turns (library, curl, library, curl, ...); curl's time is the sum of
// its own per-transfer timers, so the start of its process does not count. Prints figures;
// there is no pass or fail.
//
//     bench_soap_round_trip [requests per round] [rounds]      (default 200, 7 paired rounds)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <Poco/String.h>

#include "CurlReplay.h"
#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "Network/RequestManager.h"
#include "PrivateDirectory.h"
#include "Timing.h"

namespace {

using vt::bench::Paired;
using vt::bench::paired;
using vt::bench::seconds;

constexpr const char* kAction = "getFolderXML";
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password";

const char* const kReply =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<SOAP-ENV:Body><getFolderXMLResponse><folder id=\"1\" name=\"bench\"/></getFolderXMLResponse>"
    "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string requestBody() {
    const RequestManager& manager = *RequestManager::getInstance();
    return manager.soapPrefix + "<" + kAction + "><folder id='1'/></" + kAction + ">" + manager.soapSuffix;
}

// One round trip through the library; true when the service answered 200.
bool libraryRoundTrip(const std::string& body) {
    std::shared_ptr<Connection> connection = ConnectionFactory::getInstance().getSecureConnection(kUser, kPassword);
    connection->setBody(body);
    bool answered = false;
    connection->setCallback([&answered](bool ok, std::string, unsigned int status, NIMB::EventProtocol*) {
        answered = ok && status == 200;
    });
    RequestManager::getInstance()->sendSoap(connection, kAction);
    return answered;
}

struct PathFigures {
    Paired times;
    bool libraryOk = true;
    bool curlOk = true;
    std::size_t bodySize = 0;
};

// Warms the library's path up, then runs `rounds` paired rounds of `count` round trips each.
PathFigures measurePath(vt::testing::LocalService& service, const vt::testing::PrivateDirectory& directory,
                        const std::string& body, int count, int rounds, const std::string& caBundle) {
    PathFigures figures;
    // The first connection fetches the digest challenge; that is not part of a round trip.
    for (int i = 0; i < 5; ++i) {
        if (!libraryRoundTrip(body)) {
            figures.libraryOk = false;
            return figures;
        }
    }
    const std::vector<vt::testing::RecordedRequest> log = service.requests();
    const auto sent = std::find_if(log.rbegin(), log.rend(),
                                   [](const vt::testing::RecordedRequest& request) { return request.soapAction() == kAction; });
    if (sent == log.rend() || !sent->authenticated) {
        std::fprintf(stderr, "the service logged no authenticated request from the library\n");
        figures.libraryOk = false;
        return figures;
    }
    figures.bodySize = sent->body.size();
    const std::string bodyPath = directory.path() + "/body.xml";
    const std::string configPath = directory.path() + "/curl.conf";
    std::ofstream(bodyPath, std::ios::binary | std::ios::trunc) << sent->body;
    writeCurlConfig(configPath, bodyPath, *sent, service.address(), count, caBundle);

    std::size_t curlAnswered = 0;
    figures.times = paired(
        rounds,
        [&] {
            return seconds([&] {
                for (int i = 0; i < count; ++i) figures.libraryOk = libraryRoundTrip(body) && figures.libraryOk;
            });
        },
        [&] {
            const std::size_t before = service.requestCount(vt::testing::RequestMatch::soap(kAction));
            const double time = curlRound(configPath, count);
            figures.curlOk = figures.curlOk && time >= 0;
            curlAnswered += service.requestCount(vt::testing::RequestMatch::soap(kAction)) - before;
            return time;
        });
    // Proof that curl's requests passed the same digest check as the library's did.
    figures.curlOk = figures.curlOk && curlAnswered == static_cast<std::size_t>(count * rounds);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress());
    service.addUser(kUser, kPassword);
    service.setRequireAuthentication(true);
    service.onRequest(vt::testing::RequestMatch::soap(kAction), vt::testing::Reply{200, kReply});
    vt::testing::PrivateDirectory directory("vt-bench-soap");
    const std::string body = requestBody();

    // The verified path first: once a caller has set a host, it stays unverified. The trust
    // store is chosen before the first TLS set-up, as the tests of the verified path do.
    const std::string trusted = service.caCertificatePath();
    ::setenv("SSL_CERT_FILE", trusted.c_str(), 1);
    ConnectionFactory::HOSTNAME = service.address();  // the default host, verified
    const PathFigures verified = measurePath(service, directory, body, count, rounds, trusted);
    ConnectionFactory::getInstance().setHost(service.address());
    const PathFigures relaxed = measurePath(service, directory, body, count, rounds, "");

    std::printf("SOAP round trip, %zu-byte request, %zu-byte reply, new TLS connection each, %d paired rounds of "
                "%d, service on %s, load average %s; round trips/s, median (best)\n",
                verified.bodySize, std::char_traits<char>::length(kReply), rounds, count, service.address().c_str(),
                vt::bench::loadAverage().c_str());
    vt::bench::reportRates("verified default host", "soap.verified", "round trips/s", count, verified.times);
    vt::bench::reportRates("caller-set host, not verified", "soap.caller_set", "round trips/s", count, relaxed.times);
    const double verifiedShare = vt::bench::median(relaxed.times.library) / vt::bench::median(verified.times.library);
    std::printf("library, verified / not verified (round trips per second): %.2f\n", verifiedShare);
    std::printf("bench-result soap.verified_share %.2f\n", verifiedShare);
    const bool ok = verified.libraryOk && verified.curlOk && relaxed.libraryOk && relaxed.curlOk;
    if (!ok) {
        std::printf("FAILED: library verified %d, curl verified %d, library caller-set %d, curl caller-set %d\n",
                    verified.libraryOk, verified.curlOk, relaxed.libraryOk, relaxed.curlOk);
    }
    std::printf("bench-result soap.ok %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
